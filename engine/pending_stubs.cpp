// Stand-ins for engine steps not built yet, each declared in its owner's header. When
// an owner lands, its definitions here go and no #include changes.

#include "engine/air_motion.h"
#include "engine/arrival.h"
#include "engine/commands.h"
#include "engine/engine_state.h"
#include "engine/spawn.h"

namespace ovd {

// Replaced by the spawn of live aircraft (placement and the creation request).
void spawnLiveAc(LiveAc& aircraft) {
    aircraft.simState = SimState::adding2sim;
    addingStack.push_back(aircraft.hexid);
}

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

// Replaced by the commands to one aircraft (the throttle event sent).
void lf_setThrottle(AcRecord& aircraft, uint32_t step) {
    aircraft.throttleIndex = step;
}

// Replaced by the commands to one aircraft (the flaps event sent).
void gf_setFlaps(AcRecord& aircraft, int32_t step) {
    if (aircraft.category != AircraftCategory::Rotorcraft && step <= 4)
        aircraft.flapsIndex = step;
}

// Replaced by the commands to one aircraft (the spoilers event sent).
void lf_setSpoilers(AcRecord&, bool) {}

} // namespace ovd
