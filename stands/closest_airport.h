#pragma once

// Which airport the user's aircraft stands at, from the airport database: the nearest
// airport within 5 nm; when a second airport lies within 5 nm too, the one that has a
// stand nearer to the user wins. Main thread.

#include "foundation/value_types.h"
#include "refdata/airport_data.h"

#include <string>

namespace ovd {

inline constexpr double closestAirportLimitNm = 5.0;
// The stand distance that stands for "no stand": no file, no stand or an error.
inline constexpr double noStandDistanceNm = 100.0;

// The chosen airport of airportTable, or null when no airport lies within 5 nm. With two
// airports within 5 nm (the nearest and the next nearest) both airport files are read:
// "Airport {} is closest, neighbour is {}" is logged, and the next nearest wins only when
// one of its stands is strictly nearer than every stand of the nearest, which is logged as
// "Airport {} is closest, but stand {} at neighbouring airport {} is closer at {:.0F}
// meters ...". Equal distances keep the airport first in table order; a code listed
// twice in the table counts as one airport.
const AirportData* closestAirport(const LatLon& position);
// Whether closestAirport(position) downloads: two airports lie within 5 nm and the file
// of one of them is in the maker's archive (also when looking for the files fails).
bool closestAirportFetches(const LatLon& position);

// The distance in nm from the position to the nearest stand (parkpos) of the airport's
// file, that stand's id in standName (emptied first); 100 when there is no file, no
// stand or an error (logged as the warning "gf_readDestApfForClosestStand: {}"). An
// archived file is downloaded to airport.xml in the working folder, which is removed
// again whatever the outcome.
double gf_readDestApfForClosestStand(const AirportCode& code, const LatLon& position, std::string& standName);

} // namespace ovd
