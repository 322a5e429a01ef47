#pragma once

// Report intake: each engine tick takes two traffic reports from reportQueue (more when
// the feed runs ahead, see gf_takeReports) and merges each into liveAircraft. Engine
// thread; reportQueue under trafficMutex.

#include "engine/engine_state.h"
#include "links/realtraffic/traffic_report.h"
#include "records/aircraft_records.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ovd {

// Reports merged per engine tick while the feed is no faster than that.
inline constexpr size_t reportsPerTick = 2;
// The longest a report waits in reportQueue (ticks from receipt to merge): a feed faster
// than reportsPerTick would otherwise grow the queue, and the delay of every report,
// for as long as it lasts, and the aircraft would fall ever further behind their reports.
inline constexpr int32_t reportWaitTicks = 100;

// Takes reportsPerTick reports from the front of reportQueue (under trafficMutex), and
// after them every report received reportWaitTicks or more ago, so the queue holds about
// a second of the feed; merges them in arrival order, their due ticks as received. The
// lock is not held while they are merged. Returns how many were taken.
size_t gf_takeReports();

// The whole intake of one report.
void mergeReport(const TrafficReport& report);
// A report for an unknown aircraft: completes its key from the registration database
// and, for a known model code of an accepted category, appends a new LiveAc.
void newAircraftFromReport(const TrafficReport& report);
// Not empty, not the placeholder of eight at signs, at most 8 characters.
bool isRealCallsign(const LiveAc& aircraft);
// Removes the live aircraft whose callsign is callsign + "_" (a ghost of the same
// flight); the aircraft numbered exceptHexid is never taken for its own ghost.
void lf_removeGhostOf(std::string_view callsign, uint32_t exceptHexid = 0);
// A live aircraft not being removed has the callsign without its last character.
bool lf_hasRealTwin(std::string_view callsign);

} // namespace ovd
