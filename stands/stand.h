#pragma once

// The stands of the park airport and their weekly schedules: which aircraft stood at a
// stand on which day at which half-hours. Everything here runs on the start-up thread
// (the main loop once it runs); nothing is locked.

#include "foundation/value_types.h"
#include "records/aircraft_records.h"
#include "refdata/categories.h"
#include "refdata/code_tables.h"
#include "refdata/dbase.h" // nmPerMeter
#include "stands/half_hours.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ovd {

// One schedule entry of a stand: an aircraft seen there on one day of the week.
struct StandOption {
    AircraftKey key;
    std::string registration;
    std::string callsign1;
    std::string callsign2; // empty when none
    HalfHourSet hours;     // the half-hours of `day` at which it stands here
    int32_t number = 0;    // 1-based within its stand; 0: not in use
    int32_t day = 0;       // 1 (Monday) .. 7
    int32_t origin = 0;    // 1: read from an airport file's stand list; 0: learned
    int32_t real = 1;      // 1: a real option; 0: a soft one
    bool cpl = false;
    // Not offered again this run (its aircraft is live or placed already). Run-time
    // only: the option itself stays and is written back with the learned file.
    bool excluded = false;
};

// One stand of the park airport.
struct Stand {
    std::vector<StandOption> options; // in the order read or learned
    std::string name;                 // the `id` of its parkpos, unique within the airport
    std::vector<int32_t> adjacentIds; // ids of the stands that touch this one
    LatLon position;                  // degrees
    double heading = 0.0;             // radians
    double radius = 0.0;              // nautical miles
    int32_t id = 0;                   // 1..N once the airport is loaded; 0 until then
    int16_t type = 0;                 // parking type code 0..15
    bool manual = false;              // created by hand in a learned file
    bool radiusChange = false;        // radius replaced from a learned file
    bool cargoChange = false;         // cargo flag replaced from a learned file
    bool occupied = false;            // chosen for a static parked aircraft
    bool liveOccupied = false;        // a live aircraft is parked on it
    bool reserved = false;            // the user's reserved stand
    bool neighbourOccupied = false;   // an adjacent stand is occupied
    bool cargo = false;
    bool ramp = false;
    bool heli = false;

    Stand() = default;
    // The heading is already in radians; the radius is in metres.
    Stand(std::string name, std::vector<StandOption> options, const LatLon& position, double heading,
          double radiusMeters, int16_t type, bool cargo, bool ramp, bool heli);

    // Whether an aircraft of the category may use a stand of this parking type.
    bool acceptsCategory(AircraftCategory category) const;

    struct AddResult {
        int32_t number = 0;
        bool added = false;
    };
    // Adds one learned option for the week time; throws std::out_of_range for a
    // half-hour outside 0..47. An empty registration, or an option of the same
    // registration, day and half-hours already there, adds nothing.
    AddResult addStandOption(AircraftKey key, const WeekSlot& now, std::string callsign,
                             const std::string& registration, bool cpl);
    // Records a callsign in the option with that number: as callsign1 when it has
    // none, else as its (replaced) callsign2 unless it is one of the two already.
    void updateOptionCallsigns(int32_t number, std::string callsign);
    // Sets the half-hours of the list (consumed from its back) in the option with that
    // number. False when there is no such option or a half-hour is out of range.
    bool updateOptions(std::vector<int32_t>& list, int32_t number);
    // Spreads a list from previousHalfHours that crosses midnight: the part before the
    // first 47 (from the back) to the option of the earlier day, the rest but the
    // list's first value (the current half-hour) to the option of the later day.
    bool updateOptionsWrapped(std::vector<int32_t>& list, int32_t firstNumber, int32_t secondNumber);
};

// Whether a parking type code accepts an aircraft category (any code outside 0..15
// accepts nothing).
bool gf_typeAcceptsCategory(int32_t type, AircraftCategory category);

// The stands of the current park airport, ordered by id (1..N once numbered).
extern std::vector<Stand> parkStands;
// The quality factors (real, soft) of the park airport; (-1, -1): no schedule at all.
extern std::pair<int32_t, int32_t> parkQuality;

// Empties parkStands and forgets the remembered nearest-stand answers; raises
// parkStandsGeneration, so the copy other threads read is made anew.
void gf_clearStands();
// Raised by every gf_clearStands.
extern std::atomic<uint64_t> parkStandsGeneration;

std::pair<int32_t, int32_t> gf_qualityFactors();
// Two blanks when both factors are negative; "{:2}" of the real one from 45 up;
// else "{:2}/{:2}".
std::string gf_qualityText();

// The first option of `day` with the aircraft's registration and airline, operator and
// model codes that holds a half-hour in [max(0, slot - window), slot]; null when none.
// `out` is -1 after every identity match that is tested, and the number of half-hours
// the window reaches into the previous day (at most 46) after one without a hit while
// the window reaches back before half-hour 0; it keeps its last value without a result.
const StandOption* findOptionInWindow(const std::vector<StandOption>& options, const WeekSlot& now,
                                      const AcRecord& aircraft, int32_t window, int32_t& out);

// The airline, operator and model codes agree (cargo and database flags not compared).
inline bool sameCodes(const AircraftKey& a, const AircraftKey& b) {
    return a.airlineIndex == b.airlineIndex && a.operatorIndex == b.operatorIndex &&
           a.modelIndex == b.modelIndex;
}

// A static aircraft record stands for the option already: its schedule callsign1 is
// one of the option's callsigns, or its registration is the option's.
bool optionUsedByStatic(const std::vector<AcRecord>& staticList, const StandOption& option);

// The same test over the static placements still to be placed (any list of records
// with callsign1 and registration).
template <typename Placements>
bool optionUsedByEntry(const Placements& placements, const StandOption& option) {
    for (const auto& placement : placements) {
        // An empty text is no identity: it would match every option that lacks one.
        const std::string& callsign = placement.callsign1;
        if (!callsign.empty() && (callsign == option.callsign1 || callsign == option.callsign2))
            return true;
        if (!placement.registration.empty() && placement.registration == option.registration)
            return true;
    }
    return false;
}

// Removes the options read from an airport file and those not in use, keeping the
// order of the rest; the number removed.
size_t dropFileOptions(Stand& stand);

// Changes learned since the park airport was read; shown in the main window.
extern std::atomic<int32_t> learnedUpdates;
// Raises learnedUpdates by one and has the status area repainted.
void gf_countLearnedUpdate();

} // namespace ovd
