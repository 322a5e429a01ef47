#pragma once

#include <cstdint>

namespace ovd {

// Keeps the number of parked aircraft within the wanted number when a live aircraft
// parks (extra 1 when that aircraft is not active yet).
void gf_enforceMaxParked(int32_t extra);

} // namespace ovd
