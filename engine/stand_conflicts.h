#pragma once

// A live aircraft gets a stand of the park airport at its spawn (its first reports show
// it standing near one) or after landing (the ground logic looks for a stand to drive
// to). The stand is cleared first: static aircraft on it or on colliding neighbours
// make way, an older live aircraft on it is removed, ghosts are replaced. Every check
// is made before anything is removed, so a claim that fails removes nobody. Engine
// thread.

#include "engine/engine_state.h"
#include "records/aircraft_records.h"
#include "stands/stand.h"

#include <cstdint>
#include <string_view>

namespace ovd {

// The live aircraft that holds a stand: parked, pushing back or just pushed back (it
// still stands there), and active.
bool gf_holdsStand(const LiveAc& aircraft);

// The stand the new aircraft stands at, cleared for it; null when it has none (the
// aircraft is then not created when the stand is taken by another one that stays).
Stand* lf_findArrivalStand(LiveAc& aircraft);
// A landed aircraft taxiing in looks for a stand at its newest report (within 55 m with
// near, else 20 m) and drives onto it.
void try2Park(LiveAc& aircraft, bool near);
// Static aircraft on the stand and colliding ones on its neighbours make way.
void lf_makeWay(const LiveAc& aircraft, const Stand& stand);
void lf_makeWayAtNeighbour(const LiveAc& aircraft, int32_t neighbourId, const Stand& stand);
// Whether the aircraft may take the stand from the live aircraft on it; with apply, the
// one that must go is removed (else nothing changes).
bool lf_claimStand(int32_t standId, std::string_view callsign, bool apply = true);
// No live aircraft on the neighbour stand collides with the aircraft at the stand.
bool lf_neighbourFree(int32_t neighbourId, const LiveAc& aircraft, const Stand& stand);
// A colliding live aircraft on the neighbour stand is removed.
void lf_clearNeighbour(int32_t neighbourId, const LiveAc& aircraft, const Stand& stand);

// Two aircraft of these models on the two stands would touch.
bool gf_standsCollide(const LatLon& a, uint16_t modelA, const LatLon& b, uint16_t modelB);

} // namespace ovd
