#pragma once

// The user's park airports: the airports that become the park airport when the user
// aircraft comes near them in the air, each with an optional reserved stand (where the
// user parks, kept free of static aircraft). Kept in memory as parkAirportList and in
// the user's file airports/my_park_airports.txt, one airport a line:
//     EHAM
//     EDDF,V155
// The list also takes the airports of airports/my_thirdparty. Everything here runs on
// the start-up thread, later the main loop; the list is not locked.

#include "foundation/value_types.h"

#include <list>
#include <optional>
#include <string>

namespace ovd {

struct ParkAirportEntry {
    std::string stand;     // the reserved stand; empty when none
    LatLon position;       // from the airport table
    double distance = 0.0; // nm from the user aircraft at the last ordering; 0 when added
    AirportCode code;

    friend bool operator==(const ParkAirportEntry&, const ParkAirportEntry&) = default;
};

// First the airport chosen last, otherwise in ascending distance.
extern std::list<ParkAirportEntry> parkAirportList;

// The user position of the last full ordering (gf_updateParkAirportDistances); none
// before the first one. Part of the run state: a restart forgets it.
extern std::optional<LatLon> parkAirportOrderPosition;

// Reads airports/my_park_airports.txt (any text encoding) into a fresh parkAirportList
// and adds the airports of airports/my_thirdparty. False when an airport was unknown
// (the other lines are used), the file could not be read, or a line held an invalid
// airport code (the reading stops there, keeping what was read before it, and the
// my_thirdparty airports are not added). A missing file is no error.
bool lf_readMyParkAirports();

// Appends every airport named by a file in airports/my_thirdparty (its name without
// extension is the code) that the airport table knows and the list does not hold yet.
void gf_addMyThirdpartyAirports();

// Puts the first entry of the list into the file: replaces the line of its code or
// adds a new one, then writes the lines sorted by bytes without repeats. The file is
// written to a temporary file that is renamed over it after one backup generation
// (my_park_airports0.txt) was saved; a file that exists but cannot be read is left
// as it is. Nothing for an empty list.
void gf_writeMyParkAirports();

// The airport chosen in the DESTINATION box goes to the front of the list: a new
// entry (and the file is written) or the one already listed (the file is left).
void gf_selectParkAirport(const AirportCode& code, const LatLon& position);
// The airport's entry, moved to the front of the list; null when it is not listed.
ParkAirportEntry* gf_bringParkAirportToFront(const AirportCode& code);

// Orders the list by distance from the user position, unless DESTINATION holds a
// text (then the chosen airport stays first). At the same position as the last call
// only the first entry's distance is refreshed.
void gf_updateParkAirportDistances(const LatLon& user);

} // namespace ovd
