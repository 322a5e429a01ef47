#pragma once

// The run-time stand bookkeeping of the park airport's stands (parkStands). Engine
// thread.

#include "records/aircraft_records.h"

#include <cstdint>
#include <string>

namespace ovd {

// Name of the stand with that id in parkStands; "sid==0?" for 0 and "sid==?" for a
// negative or unknown id.
std::string lf_standName(int32_t standId);
// Marks the stand as held (or no longer held) by a live aircraft; an unknown id or an
// id <= 0 changes nothing.
void gf_setStandLiveOccupied(int32_t standId, bool occupied);
// The stand learns one sighting of the aircraft (mode 0 registration, 1 arrival,
// 2 stay, 3 departure).
void lf_addRealStandOption(int32_t standId, const LiveAc& aircraft, int32_t mode);

} // namespace ovd
