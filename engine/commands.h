#pragma once

// Commands to one AI aircraft: each wrapper turns a small step number into the value of
// a client event and queues it for the aircraft's object (the frame flush sends it).
// Throttle and flaps remember the step last sent and skip a repeat; spoilers and gear
// are sent every time. Nothing is queued for a record without an object. Engine thread;
// each append takes simConnectMutex.

#include "engine/engine_state.h"
#include "records/aircraft_records.h"

#include <cstdint>

namespace ovd {

// Step 0..4 -> THROTTLE_SET 0, 4914, 8191, 11468, 16383; step 5 sends nothing and only
// forgets the last step. A step above 5 is refused (logged once per run).
void lf_setThrottle(AcRecord& aircraft, uint32_t step);
// Step 0..3 -> FLAPS_SET 0, 3072, 10240, 16383; step 4 -> 0. Nothing for a Rotorcraft;
// a step outside 0..4 is refused with a warning.
void gf_setFlaps(AcRecord& aircraft, int32_t step);
// SPOILERS_SET 16383 (on) or 0; nothing for a Rotorcraft.
void lf_setSpoilers(AcRecord& aircraft, bool on);
// GEAR_SET 1 (down) or 0; nothing for a Rotorcraft.
void lf_setGear(AcRecord& aircraft, bool down);
// An aircraft standing parked: throttle 0, flaps 0, engines off, the parked lights.
void lf_parkedReset(AcRecord& aircraft);

// Appends one event for the object under simConnectMutex; nothing for object id 0.
void gf_queueEvent(uint32_t objectId, uint32_t eventId, uint32_t value);

} // namespace ovd
