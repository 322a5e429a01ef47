// Stand-ins for engine steps not built yet, each declared in its owner's header. When
// an owner lands, its definitions here go and no #include changes.

#include "engine/commands.h"
#include "engine/engine_state.h"
#include "engine/engine_tick.h"
#include "engine/spawn.h"
#include "engine/stand_conflicts.h"
#include "engine/static_placement.h"

namespace ovd {

// Replaced by the spawn of live aircraft (placement and the creation request).
void spawnLiveAc(LiveAc& aircraft) {
    aircraft.simState = SimState::adding2sim;
    addingStack.push_back(aircraft.hexid);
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

// Replaced by the commands to one aircraft (the gear event sent).
void lf_setGear(AcRecord&, bool) {}

// Replaced by the commands to one aircraft (throttle and flaps 0, engine shutdown, the
// parked light set).
void lf_parkedReset(AcRecord& aircraft) {
    lf_setThrottle(aircraft, 0);
    gf_setFlaps(aircraft, 0);
}

// Replaced by the engine tick (the flag selects the 20-tick polling of objects in range).
std::atomic<bool> fastGroundPolling{false};

// Replaced by the stand conflicts of live aircraft (the stand search and the drive in).
void try2Park(LiveAc&, bool) {}

// Replaced by the placement of static aircraft (the park limit).
void gf_enforceMaxParked(int32_t) {}

} // namespace ovd
