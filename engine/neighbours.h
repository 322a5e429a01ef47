#pragma once

// What report intake and the report stream use of engine steps and neighbouring
// subsystems that are not in the tree yet: the spawn of a live aircraft, the motion
// steps, the take-off and respawn helpers, the event wrappers of one aircraft, the
// stand bookkeeping, the livery caches and the park airport. These are small
// stand-ins with the names and meanings their owners will give them; when those
// land, their definitions replace the ones in neighbours.cpp and this header shrinks
// to declarations.

#include "engine/aircraft_records.h"
#include "engine/motion_helpers.h"
#include "liveries/regcodes.h"
#include "refdata/airport_data.h"
#include "refdata/categories.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ovd {

// ---- Park airport ---------------------------------------------------------------------

// The current park airport's record from the airport database; an empty code while
// there is none. Engine thread.
extern AirportData parkAirport;

// ---- Liveries -------------------------------------------------------------------------

// Title chosen earlier for a live aircraft, by hexid. Engine thread.
extern std::unordered_map<uint32_t, std::string_view> chosenLiveryCache;

// ---- Stands ---------------------------------------------------------------------------

// Name of the stand with that id in parkStands; "sid==0?" for 0 and "sid==?" for a
// negative or unknown id.
std::string lf_standName(int32_t standId);
// Marks the stand as held (or no longer held) by a live aircraft; an unknown id or an
// id <= 0 changes nothing.
void gf_setStandLiveOccupied(int32_t standId, bool occupied);
// The stand learns one sighting of the aircraft (mode 0 registration, 1 arrival,
// 2 stay, 3 departure).
void lf_addRealStandOption(int32_t standId, const LiveAc& aircraft, int32_t mode);

// ---- Later engine steps ---------------------------------------------------------------

// Places a buffered aircraft whose stream allows it and stacks it for creation.
void spawnLiveAc(LiveAc& aircraft);
// Per-leg set-up when the engine clock reaches the front report's due tick: consumes
// the front report.
void nextPosMain(LiveAc& aircraft);
// The air or ground step of one tick.
void moveOneTick(LiveAc& aircraft);
// The take-off run of a taxiing aircraft begins.
void startDeparture(LiveAc& aircraft);
// Removes the object so that the aircraft is created again with another livery.
void liveryRespawn(LiveAc& aircraft);
// The farthest active live aircraft beyond distanceNm + 0.1 nm from the user aircraft
// is removed; true when nothing was removed.
bool gf_removeFarthestLiveAc(double distanceNm);

// ---- Commands to one aircraft ---------------------------------------------------------

void lf_setThrottle(AcRecord& aircraft, uint32_t step);
void gf_setFlaps(AcRecord& aircraft, int32_t step);
void lf_setSpoilers(AcRecord& aircraft, bool on);

} // namespace ovd
