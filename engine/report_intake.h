#pragma once

// Report intake: each engine tick takes at most two traffic reports from reportQueue
// and merges each into liveAircraft. Engine thread; reportQueue under trafficMutex.

#include "engine/engine_state.h"
#include "links/realtraffic/traffic_report.h"
#include "records/aircraft_records.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ovd {

// Reports merged per engine tick at most.
inline constexpr size_t reportsPerTick = 2;

// Takes up to reportsPerTick reports from the front of reportQueue (under
// trafficMutex) and merges them in arrival order; the lock is not held while they
// are merged. Returns how many were taken.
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
