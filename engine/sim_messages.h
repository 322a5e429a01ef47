#pragma once

// The engine side of the simulator's messages: at the start of every tick the messages
// the SimClient thread posted are drained (new objects, removed objects, ground contact,
// static centre of gravity, refused creations), then the new objects settle. Also the
// user's reserved stand, which the dispatch asks for on a new flight: the request is
// only noted there and carried out here on the engine thread, where the stands and the
// park-airport list live.

#include "engine/engine_state.h"
#include "records/aircraft_records.h"

#include <cstdint>

namespace ovd {

// Engine thread, every tick; holds simMessageMutex while it drains.
void gf_processSimMessages();
// The simulator removed the object: a respawning aircraft goes back to the buffer, any
// other record leaves its list (its flight-plan file is deleted).
void gf_removeFlightPlan(uint32_t objectId);
// Removes the record from liveAircraft by moving the last one into its place.
void lf_eraseLiveAc(LiveAc& aircraft);

// Any thread (installed as the simulator link's reserved-stand hook): asks the engine
// thread to take the stand the user aircraft stands on as its reserved stand.
void gf_requestReservedStandFromUser();
// Engine thread: carries out a request made since the last call; true when there was
// one. The tick calls it; so does the closing after the SimClient thread ended.
bool gf_takeReservedStandRequest();
// Engine thread: when the user aircraft stands still at a stand of the park airport that
// is not its reserved stand yet, the park-airport list's first entry takes it and the
// user's file is written again.
void gf_updateReservedStandFromUser();

} // namespace ovd
