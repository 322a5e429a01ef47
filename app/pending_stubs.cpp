// Stand-ins for what the shell calls of pieces not in the tree yet (see pending_stubs.h).
// Each does the least that keeps a run going; each goes when its owner lands.

#include "app/pending_stubs.h"

namespace ovd {

// Replaced by the park-airport handling.
void gf_handleParkAirport(bool) {}
void gf_resetParkAirport() {}
bool gf_checkReservedStands(bool, std::string&) {
    return false;
}
// Replaced by the placement of static aircraft.
void gf_removeNearUserAc() {}
void gf_removeTrafficOnUserPath() {}
// Replaced by the static parking adjustment.
void gf_adjustParking() {}
// Replaced when the spawn keeps the aircraft it set aside for want of a livery.
void gf_clearNoLiveryCandidates() {}

} // namespace ovd
