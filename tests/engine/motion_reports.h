#pragma once

// The position reports the motion tests and the motion benchmark feed their aircraft
// (no test framework here, so the benchmark can use it too).

#include "foundation/value_types.h"
#include "records/position_report.h"

#include <cstdint>

namespace ovd::test {

// A report at the position, due at the tick.
inline PositionReport reportAt(const LatLon& position, double altitude, double groundSpeed, int32_t dueTick,
                               double verticalRate = 0.0) {
    PositionReport report;
    report.pos = position;
    report.altitude = altitude;
    report.groundSpeed = groundSpeed;
    report.trueAirspeed = groundSpeed;
    report.verticalRate = verticalRate;
    report.dueTick = dueTick;
    report.airborne = altitude > 0.0;
    return report;
}

} // namespace ovd::test
