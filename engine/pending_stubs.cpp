// Stand-ins for engine steps not built yet, each declared in its owner's header. When
// an owner lands, its definitions here go and no #include changes.

#include "engine/engine_state.h"
#include "engine/park_airport_handling.h"
#include "engine/static_placement.h"

namespace ovd {

// Replaced by the park-airport handling.
std::string reservedStandName;

// Replaced by the placement of static aircraft.
void lf_detcs() {}

// Replaced by the park limits of the static placement.
void gf_enforceMaxParked(int32_t) {}

} // namespace ovd
