#pragma once

#include "engine/engine_state.h"
#include "records/aircraft_records.h"

namespace ovd {

// Removes the object so that the aircraft is created again with another livery.
void liveryRespawn(LiveAc& aircraft);

} // namespace ovd
