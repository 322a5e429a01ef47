#pragma once

#include "foundation/value_types.h"
#include "records/position_report.h"
#include "refdata/code_tables.h"

#include <cstdint>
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
    // The schedule callsigns were looked for once (main loop, the first twin check).
    bool scheduleSearched = false;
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

} // namespace ovd
