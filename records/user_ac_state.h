#pragma once

#include "foundation/value_types.h"

#include <cmath>
#include <cstdint>

namespace ovd {

// The user aircraft's state as the simulator packs its reply to the user-state request:
// degrees, radians, feet, knots; zulu time in seconds of the day, the zulu day of the
// year (1 = January 1st), the zulu year and the light-states mask.
struct UserAcState {
    double lat = 0.0;
    double lon = 0.0;
    double pitch = 0.0;
    double bank = 0.0;
    double heading = 0.0;
    double altitude = 0.0; // never negative: a negative altitude is stored as 0
    double heightAboveGround = 0.0;
    double groundSpeed = 0.0;
    int64_t zuluTime = 0;
    int64_t zuluDayOfYear = 0;
    int64_t zuluYear = 0;
    int64_t lightStates = 0;
};
static_assert(sizeof(UserAcState) == 96, "the reply to the user-state request is 96 bytes");

// A position counts as known when either coordinate is above 1e-4 degrees in magnitude
// (the simulator gives 0, 0 before a flight is loaded).
inline bool gf_positionKnown(const LatLon& position) {
    return std::fabs(position.lat) > 1e-4 || std::fabs(position.lon) > 1e-4;
}
inline bool gf_positionKnown(const UserAcState& state) {
    return gf_positionKnown(LatLon{state.lat, state.lon});
}

// The user aircraft's state as the start-up and the main loop last took it from the
// simulator link (gf_requestUserAcState); main thread only.
extern UserAcState userAcState;

} // namespace ovd
