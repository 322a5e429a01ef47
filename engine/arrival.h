#pragma once

#include "engine/engine_state.h"
#include "records/aircraft_records.h"

namespace ovd {

// Removes the object so that the aircraft is created again with another livery.
void liveryRespawn(LiveAc& aircraft);
// A cargo stand that a passenger aircraft uses is no cargo stand (learned).
void learnCargoStand(AcRecord& aircraft);

} // namespace ovd
