#pragma once

// Spawn and creation of live aircraft: a buffered aircraft whose stream allows it gets
// a livery, a first phase (flying, parked at a stand, or taxi), its first simulator
// position and state adding2sim, and is stacked for a creation request. When the
// simulator reports the new object, the creation is completed (flight plan, static CG
// request) and, 200 ticks later, the aircraft is activated with its engine and light
// events. Engine thread.

#include "engine/engine_state.h"
#include "links/simconnect/sim_queues.h"
#include "records/aircraft_records.h"

#include <cstdint>

namespace ovd {

// Ticks an object settles, frozen where it was created, before it becomes active.
inline constexpr uint32_t settlingTicks = 200;

// Places a buffered aircraft whose stream allows it and stacks it for creation.
void spawnLiveAc(LiveAc& aircraft);
// The first simulator position from the front report.
void lf_initSimPosition(LiveAc& aircraft);
// The creation request of the stacked aircraft goes to liveCreateBacklog.
void lf_makeCreateRequest(uint32_t hexid);
// The simulator reported the aircraft's object; false for an object id of 2 or less.
// The flight plan is left to gf_setPendingFlightPlans (file work, outside the message
// lock).
bool onAiCreated(LiveAc& aircraft, const SimMessage& message);
// An aircraft created on the ground.
void lf_parkOnCreation(LiveAc& aircraft);
// Writes the aircraft's .pln and has the simulator load it; the file goes again when
// the simulator cannot take it.
void setFlightPlan(LiveAc& aircraft);
// The flight plans of the aircraft created during the last message drain.
void gf_setPendingFlightPlans();
// One tick of the objects in createdThisTick; those that have settled become active.
void gf_activateCreated();

} // namespace ovd
