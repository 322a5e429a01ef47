#pragma once

// Ground legs, turn curves, push-back and stand entry.

#include "engine/engine_state.h"
#include "records/aircraft_records.h"

namespace ovd {

// The aircraft that took a stand drives onto it.
void drive2Stand(LiveAc& aircraft);

} // namespace ovd
