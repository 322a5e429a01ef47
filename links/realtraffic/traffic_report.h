#pragma once

#include "engine/records.h"
#include "foundation/value_types.h"
#include "refdata/code_tables.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace ovd {

// Who an aircraft is: shared by traffic reports and the engine's aircraft records.
struct AcIdentity {
    // A traffic report sets only the model index; the engine completes the rest.
    AircraftKey key;
    RouteCode origin;      // empty (three zero bytes) when none
    RouteCode destination; // likewise
    std::string callsign;
    // Empty in every traffic report; the engine fills them in its records.
    std::string scheduleCallsign1;
    std::string scheduleCallsign2;
    std::string registration;
};

// Copies the key and the two codes and moves the four texts, leaving the source's
// texts empty.
void moveAcIdentity(AcIdentity& target, AcIdentity& source);

// What one traffic datagram yields.
struct TrafficReport {
    AcIdentity identity;
    PositionReport position;
    double reportTime = 0.0; // the datagram's time stamp, UTC seconds since 1970
    uint32_t hexid = 0;      // aircraft number, above 10000 in every queued report
};

// Parsed reports, oldest at the front: the Traffic Reader appends at the back, the
// engine pops from the front. reportQueue and trafficProcessing are touched only
// with trafficMutex held.
extern std::mutex trafficMutex;
extern std::deque<TrafficReport> reportQueue;
// Reports are queued only while this is set (the main loop sets it while a flight
// runs).
extern bool trafficProcessing;

// The engine's tick counter (10 ms ticks), advanced by the main thread and read by
// the Traffic Reader for the due tick of a report.
extern std::atomic<int32_t> engineClock;

// Ticks from receipt of a report to the moment the aircraft is to be at its position.
inline constexpr int32_t reportDelayTicks = 3000;

} // namespace ovd
