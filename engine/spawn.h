#pragma once

#include "engine/engine_state.h"
#include "records/aircraft_records.h"

namespace ovd {

// Places a buffered aircraft whose stream allows it and stacks it for creation.
void spawnLiveAc(LiveAc& aircraft);

} // namespace ovd
