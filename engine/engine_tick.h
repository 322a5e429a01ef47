#pragma once

// The engine step the main loop runs every 10 ms tick while the flight runs, the pacing
// of creations and removals towards the simulator link, the one-time reservation and
// the reset of the engine's containers. Engine thread.

#include "engine/engine_state.h"

#include <cstdint>

namespace ovd {

// Ticks between two removals handed to the simulator link, and between two creations.
inline constexpr int32_t removalTicks = 10;
inline constexpr int32_t creationTicks = 50;

// One engine step: simulator messages, every live aircraft, the position hand-over, the
// backlogs, new reports, one creation request, the aircraft in range, the clock.
void lf_handleAddingStack();
// One removal every 10 ticks, one creation every 50 (live ones first).
void gf_pumpBacklogs();
// The aircraft in range every 100 ticks (20 while one lands); every 100 ticks the user
// position to RealTraffic and a fresh copy of the user aircraft's state.
void gf_requestObjectsInRange();
// Once per process, at connection.
void gf_reserveEngineContainers();
// Before an internal restart: every engine container and flag as at the start.
void gf_resetEngine();
// The callsigns the Traffic Reader gathered become liveCallsignSet.
void gf_takeLiveCallsigns();

} // namespace ovd
