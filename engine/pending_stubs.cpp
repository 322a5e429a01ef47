// Stand-ins for engine steps not built yet, each declared in its owner's header. When
// an owner lands, its definitions here go and no #include changes.

#include "engine/air_motion.h"
#include "engine/arrival.h"
#include "engine/engine_state.h"
#include "engine/ground_motion.h"

namespace ovd {

// Replaced by the air motion's per-leg set-up.
void nextPosMain(LiveAc& aircraft) {
    if (aircraft.reports.empty())
        return;
    const PositionReport& front = aircraft.reports.front();
    aircraft.simPos.lat = front.pos.lat;
    aircraft.simPos.lon = front.pos.lon;
    aircraft.simPos.altitude = front.altitude;
    aircraft.airspeed = front.groundSpeed;
    aircraft.reports.pop_front();
}

// Replaced by the air and ground motion of one tick.
void moveOneTick(LiveAc&) {}

// Replaced by the take-off of the air motion.
void startDeparture(LiveAc& aircraft) {
    aircraft.departing = true;
}

// Replaced by the livery respawn of the arrival code.
void liveryRespawn(LiveAc& aircraft) {
    aircraft.simState = SimState::liveryrespawn;
}

// Replaced by the arrival code's cargo-stand learning.
void learnCargoStand(AcRecord&) {}

// Replaced by the ground motion's drive onto the stand.
void drive2Stand(LiveAc&) {}

} // namespace ovd
