#pragma once

#include "records/ac_identity.h"
#include "records/aircraft_records.h"

namespace ovd {

// Gives a new aircraft record its identity and type data from a traffic report: the
// identity, the half wingspan, the category and the per-category slots, pitches (varied
// at random by 2.5 and 5 percent) and turn rate; every other field zero. Main thread.
void makeAircraftType(AcRecord& target, const TrafficReport& report);

} // namespace ovd
