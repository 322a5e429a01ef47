#pragma once

// The run-time stand bookkeeping and search of the park airport's stands (parkStands):
// live and static marks, the stand at a position, the stand that fits an aircraft, the
// schedule callsigns of a live aircraft, and the learning of the week's half-hours at
// which live aircraft stand at a stand. Engine thread (the main loop), unlocked, except
// gf_nearestStandNameShared, which any thread may call.

#include "foundation/value_types.h"
#include "records/aircraft_records.h"
#include "records/week_slot.h"
#include "stands/stand.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace ovd {

// The current week time; the main loop sets it from the week-slot clock. Engine thread.
extern WeekSlot weekNow;

// A live aircraft parked at a stand, as the parking adjustment lists them (the
// callsign, the stand and how long it stands there).
struct LiveParkedEntry {
    std::string callsign;
    int32_t standId = 0;
    int64_t minutes = 0;
};
// Built by the check of aircraft parked too long; read by the option exclusion.
extern std::vector<LiveParkedEntry> liveParked;

// One static aircraft to be placed: a schedule option chosen by the stand search.
struct StaticPlacement {
    int32_t standId = 0;
    int32_t offset = 0; // half-hours back from the current week time (0: now)
    AircraftKey key;
    std::string callsign1;
    std::string callsign2;
    std::string registration;
    bool continues = false; // the option's stay goes on after the matched half-hour
};

// What the search for static aircraft reads of the engine's lists; the engine points
// these at its containers at start-up (null: empty).
struct StandSearchInputs {
    const std::vector<AcRecord>* staticAircraft = nullptr;
    const std::vector<StaticPlacement>* placements = nullptr;
    const std::unordered_set<std::string>* liveCallsigns = nullptr;
};
extern StandSearchInputs standSearchInputs;

// Week-slot index of a week time: day x 48 + half-hour - 48 (0..335 for a valid time).
inline int32_t gf_weekSlotIndex(const WeekSlot& slot) {
    return slot.day * 48 + slot.halfHour - 48;
}

// The stand with that id (binary search over parkStands, ordered by id); null for an
// id <= 0 or an unknown one.
Stand* gf_standById(int32_t standId);

// Name of the stand with that id in parkStands; "sid==0?" for 0 and "sid==?" for a
// negative or unknown id.
std::string lf_standName(int32_t standId);
// Marks the stand as held (or no longer held) by a live aircraft; an unknown id or an
// id <= 0 changes nothing.
void gf_setStandLiveOccupied(int32_t standId, bool occupied);
// The stand is chosen for a static aircraft; its neighbours are marked.
void markOccupied(Stand& stand);

// The name of the stand within 55 m of the position (the nearest), empty without
// stands or while the user aircraft is airborne. Remembers the last position asked.
// Engine thread.
std::string gf_nearestStandName(const LatLon& position);
// The same answer for any thread: reads the copy of the stands' names and positions
// the engine thread last published, never parkStands itself.
std::string gf_nearestStandNameShared(const LatLon& position);
// Publishes the names and positions of parkStands for gf_nearestStandNameShared when
// they changed since the last call (the stands were cleared or their number changed).
// Engine thread, once per tick.
void gf_publishStandNames();
// Forgets the remembered answers of both searches (the stands were replaced).
void gf_forgetNearestStand();

// The stand that fits the aircraft within maxDistNm of the position (by a schedule
// option of its own within 85 m, while byOption is set and nothing nearer fits); none
// when no stand fits. A stand that does not fit but lies within 20 m is found too.
Stand* gf_findStandForAircraft(const LiveAc& aircraft, const LatLon& position, double maxDistNm,
                               bool byOption);
// The aircraft has taken the stand found for it: a stand it does not fit learns a radius
// the aircraft fits (never smaller than it was). Called only once the stand is taken,
// so a stand refused afterwards learns nothing.
void gf_learnStandRadius(Stand& stand, const LiveAc& aircraft);

// Fills the aircraft's two schedule callsigns from the first option of the day that
// names its callsign within a window around the half-hour.
void gf_findScheduledCallsigns(const WeekSlot& now, LiveAc& aircraft);

// The stand learns one sighting of the aircraft (mode 0 registration, 1 arrival,
// 2 stay, 3 departure); the aircraft takes the database key of its registration.
void lf_addRealStandOption(int32_t standId, LiveAc& aircraft, int32_t mode);
// Fills the half-hours between an option's last recorded one and now; false when the
// gap is too long for one stay (a new option is then added instead).
bool gf_learnStandStay(const WeekSlot& now, Stand& stand, int32_t optionNumber, const WeekSlot& last,
                       const AcRecord& aircraft);

// The offsets (half-hours back) at which the last static selection's real and soft
// passes stopped; the static selection sets them. Engine thread.
extern int32_t realFitReached;
extern int32_t softFitReached;
// Whether the static aircraft still matches the schedule of its stand at the week time:
// an option of its identity within the window the last selection reached back, across
// midnight into the day before when the window reaches there.
bool gf_standOptionMatches(const WeekSlot& now, int32_t standId, const AcRecord& aircraft);

// Whether the option may be shown as a static aircraft at the stand at {day, half-hour}:
// real mode 1 real options only, 0 soft ones only, any other value both; day-check
// mode 1 the option's own day only.
bool optionFits(const StandOption& option, int32_t realMode, int32_t dayCheckMode, int32_t day,
                int32_t halfHour, const Stand& stand);
// Puts the option whose static aircraft stands there already first, else shuffles the
// list (RANDOM on, two or more numbers).
void pickStandOption(std::vector<int32_t>& numbers, const Stand& stand);
// The option's aircraft is live, parked live or placed already.
bool isOptionExcluded(const StandOption& option);
// For the week time taken `offset` half-hours back, one placement per free stand whose
// fitting option is not excluded; an excluded option is not offered again this run.
// While a StandOptionIndex lives, only the options that hold that half-hour (of that
// day, with day-check mode 1) are tested; the result is the same.
void lf_searchStands(const WeekSlot& now, int32_t realMode, int32_t dayCheckMode, int32_t offset,
                     std::vector<StaticPlacement>& out);

// The options of parkStands by day and half-hour, for a cascade of stand searches: each
// search would otherwise test every option of every stand, at every offset of every
// pass. Made from parkStands as they are; while it lives nothing may change the stands
// or the days and half-hours of their options (numbers and exclusions may change: the
// search tests those itself). Engine thread; one at a time.
class StandOptionIndex {
  public:
    StandOptionIndex();
    ~StandOptionIndex();
    StandOptionIndex(const StandOptionIndex&) = delete;
    StandOptionIndex& operator=(const StandOptionIndex&) = delete;
};

} // namespace ovd
