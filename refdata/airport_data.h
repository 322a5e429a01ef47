#pragma once

#include "foundation/value_types.h"

#include <cstdint>

namespace ovd {

// One airport of the airport database. A default-constructed record is all zero:
// that is "no airport" (an empty code) wherever a single airport is kept, such as
// the park airport. The database reader gives code3 "XXX" when the airport has no
// second code.
struct AirportData {
    AirportCode code;
    RouteCode code3;
    double lat = 0.0;
    double lon = 0.0;
    float alt = 0.0F; // feet
    int32_t stands = 0;

    friend bool operator==(const AirportData&, const AirportData&) = default;
};

} // namespace ovd
