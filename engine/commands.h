#pragma once

#include "engine/engine_state.h"
#include "records/aircraft_records.h"

#include <cstdint>

namespace ovd {

// Commands to one aircraft.
void lf_setThrottle(AcRecord& aircraft, uint32_t step);
void gf_setFlaps(AcRecord& aircraft, int32_t step);
void lf_setSpoilers(AcRecord& aircraft, bool on);

} // namespace ovd
