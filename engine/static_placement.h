#pragma once

// Placement of static aircraft and the park limits.

#include "engine/engine_state.h"
#include "records/aircraft_records.h"

#include <cstdint>

namespace ovd {

// Places the next static aircraft of staticPlacements (one per call).
void lf_detcs();
// Keeps the number of parked aircraft within the wanted number when a live aircraft
// parks (extra 1: the aircraft that parks is not active yet).
void gf_enforceMaxParked(int32_t extra);

} // namespace ovd
