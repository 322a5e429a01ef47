#pragma once

// What the application shell calls of pieces that are being built beside it and are not
// in the tree yet: the park-airport handling, the static placement and adjustment, and
// the spawn's set of aircraft set aside for want of a livery. Each is declared with the
// name and meaning its owner gives it and defined as the smallest stand-in in
// pending_stubs.cpp; when the owner lands, its declarations here and its stand-ins go
// and the owner's header is included instead.

#include <string>

namespace ovd {

// engine/park_airport_handling.h: the park-airport step (first: at the start of the main
// loop), the reset that removes the park airport's aircraft, the "Re-read" check.
void gf_handleParkAirport(bool first);
void gf_resetParkAirport();
bool gf_checkReservedStands(bool reread, std::string& text);
// engine/static_placement.h: the collision removals near the user aircraft.
void gf_removeNearUserAc();
void gf_removeTrafficOnUserPath();
// engine/static_adjust.h: phase 2 of the static-parking update.
void gf_adjustParking();
// engine/spawn.h: the aircraft set aside for want of a livery are tried again.
void gf_clearNoLiveryCandidates();

} // namespace ovd
