#pragma once

#include "engine/engine_state.h"
#include "records/aircraft_records.h"

namespace ovd {

// Per-leg set-up when the engine clock reaches the front report's due tick: consumes
// the front report.
void nextPosMain(LiveAc& aircraft);
// The air or ground step of one tick.
void moveOneTick(LiveAc& aircraft);
// The take-off run of a taxiing aircraft begins.
void startDeparture(LiveAc& aircraft);

} // namespace ovd
