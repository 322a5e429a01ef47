#pragma once

// Bookkeeping of the liveries the simulator could not create, so that matching never
// offers them again, and the two reports on matching that go to Log.txt: how many
// live aircraft were matched at each step, and which aircraft found no livery.
// Everything here runs on the engine (start-up) thread.

#include "liveries/regcodes.h"
#include "records/aircraft_records.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace ovd {

// Texts hashed with FNV-1a over their bytes, searchable with a view.
using TextSet = std::unordered_set<std::string, RegcodeHash, std::equal_to<>>;

// Titles the simulator could not create. Grows for the life of the process.
extern TextSet failedLiveryTitles;
// "{model code} {airline code}" of every aircraft whose creation failed.
extern TextSet failedModelAirlines;

// The twentieth distinct failed title ends the run with a user error.
inline constexpr size_t maxFailedLiveries = 20;
inline constexpr const char* tooManyFailedText = "There are too many liveries that could not be created!";

// FNV-1a over the four bytes of a hexid, lowest byte first: the same value in every
// process, unlike std::hash.
struct HexidHash {
    size_t operator()(uint32_t hexid) const noexcept {
        uint32_t hash = 2166136261U;
        for (int shift = 0; shift < 32; shift += 8)
            hash = (hash ^ ((hexid >> shift) & 0xFFU)) * 16777619U;
        return hash;
    }
};

// Title chosen earlier for a live aircraft, by hexid.
extern std::unordered_map<uint32_t, std::string_view, HexidHash> chosenLiveryCache;
// Type-and-registration texts of live aircraft for which no livery matched.
extern std::unordered_set<std::string> unmatchedAircraft;

// The title matching gave the aircraft earlier, unless the simulator has refused that
// title since (the entry is then erased and matching runs again).
std::optional<std::string_view> cachedLiveryTitle(uint32_t hexid);

// The simulator could not create the aircraft (live or static) with its liveryTitle:
// tells the user, remembers the title and the model and airline, and throws
// UserErrorException 81 once maxFailedLiveries distinct titles have failed.
void liveryCreationFailed(const AcRecord& aircraft);

// The matching summary; writes nothing while no live aircraft has been matched.
void logMatchingSummary();
// The live aircraft without a livery (unmatchedAircraft); nothing while there is none.
void logUnmatched();

} // namespace ovd
