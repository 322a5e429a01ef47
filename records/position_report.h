#pragma once

#include "foundation/value_types.h"

#include <cstdint>
#include <optional>

namespace ovd {

// One position sample of a live aircraft: filled by the traffic-datagram parser and
// kept in the aircraft's report stream. Angles in degrees except bank and true
// heading (radians), altitudes in feet, speeds in knots, vertical rate in feet per
// minute.
struct PositionReport {
    LatLon pos;
    double altitude = 0.0;
    double groundSpeed = 0.0;
    double track = 0.0;
    double verticalRate = 0.0;
    double trueAirspeed = 0.0;
    // Engine tick at which the position is to be reached: the engine clock at
    // receipt + 3000 (30 s).
    int32_t dueTick = 0;
    bool airborne = false;
    // Not moving at this report (same position as the previous one, or stopped by
    // the engine at a stand or in a hold).
    bool standing = false;
    bool hasTrueHeading = false;
    // Bank as the simulator expects its sign, when the datagram carried one.
    std::optional<double> bank;
    // A reported true heading of 0 is stored as 2 pi.
    std::optional<double> trueHeading;
};

} // namespace ovd
