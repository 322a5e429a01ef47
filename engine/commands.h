#pragma once

#include "engine/engine_state.h"
#include "records/aircraft_records.h"

#include <cstdint>

namespace ovd {

// Commands to one aircraft.
void lf_setThrottle(AcRecord& aircraft, uint32_t step);
void gf_setFlaps(AcRecord& aircraft, int32_t step);
void lf_setSpoilers(AcRecord& aircraft, bool on);
void lf_setGear(AcRecord& aircraft, bool down);
// An aircraft standing parked: throttle 0, flaps 0, engine shutdown, parked lights.
void lf_parkedReset(AcRecord& aircraft);

} // namespace ovd
