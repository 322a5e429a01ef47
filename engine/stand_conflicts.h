#pragma once

#include "records/aircraft_records.h"

namespace ovd {

// While an aircraft taxis in: looks for a stand near its newest report (within 55 m
// with allowNear, else 20 m), clears it and starts the drive into it.
void try2Park(LiveAc& aircraft, bool allowNear);

} // namespace ovd
