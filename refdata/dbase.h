#pragma once

#include "refdata/code_tables.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pugi {
class xml_document;
}

namespace ovd {

// The aircraft and airline reference (input/dbase.enc). readDbase fills these tables
// once per process on the start-up thread, before any other thread runs; afterwards
// they are only read, without locks (an internal restart keeps them). The one
// exception is prefixAlternatives, which reorders a stored list on the main thread.

using CodeSet = std::set<std::string, std::less<>>;

// Lets the hash maps keyed by text be searched with a view, without a copy.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

struct DbaseRecord {
    std::string registration;
    AircraftKey key; // fromDatabase is 1 on every record
};

struct ThirdPartyAirports {
    std::string publisher;
    std::vector<std::string> airports;
};

// Model indices at or above this have no slot in halfWingspans.
inline constexpr size_t halfWingspanSlots = 2700;
// The error text logged for a model index outside halfWingspans.
inline constexpr const char* halfWingspanRangeText = "invalid array<T, N> subscript";
// Metres to nautical miles.
inline constexpr double nmPerMeter = 0.0005399568034557236;

extern CodeSet knownModelCodes;
// The size lists, as model indices.
extern std::set<uint16_t> heavyModels;
extern std::set<uint16_t> largeModels;
extern std::set<uint16_t> buzjetModels;
extern std::set<uint16_t> highPerformanceModels;
extern std::set<uint16_t> rotorcraftModels;
// Groups of model codes that stand for one another, each sorted.
extern std::vector<std::vector<std::string>> similarGroups;
// Groups of registration prefixes that stand for one another, each sorted, and for
// every prefix of a group of two or more the other prefixes of its group.
extern std::vector<std::vector<std::string>> prefixGroups;
extern std::unordered_map<std::string, std::vector<std::string>, TextHash, std::equal_to<>>
    prefixAlternativesMap;
extern CodeSet knownAirlineCodes;
// The names under which one scenery publisher is known; the first is its name. No
// group is empty and no name is empty (an empty name would match every file name).
extern std::vector<std::vector<std::string>> publisherGroups;
// Model code -> half wingspan in nautical miles.
extern std::map<std::string, double, std::less<>> wingspanMap;
extern std::array<double, halfWingspanSlots> halfWingspans;
extern double maxHalfWingspan;
extern CodeSet simaddonAirports;
extern std::vector<ThirdPartyAirports> thirdPartyAirports;
// Sorted by registration (bytes), registrations unique and never empty.
extern std::vector<DbaseRecord> dbaseRecords;

// Reads input/dbase.enc: deciphers it into input/dbase.xml, parses it, fills the
// tables above and the code tables, and removes the plain file again whichever way it
// leaves. False when the plain file is not well-formed XML. Throws std::runtime_error
// when the enciphered file is missing or cannot be deciphered, and UserErrorException
// 61 when a required section is missing or empty.
bool readDbase();

// The parse step of readDbase on a document already loaded: empties the code tables
// and every table above, then fills them in the order that fixes the code indices.
// Throws UserErrorException 61 as readDbase does. Logs the count lines except the
// closing "dbase records read" one.
void gf_readDbaseDocument(const pugi::xml_document& document);

// The reading step of readDbase on the plain file's text, which it overwrites: the file
// parsed as its frame with the dbase section emptied, and the records' text in pieces
// (so that the records never stand as one document in memory). Nothing, with every
// table untouched, when the text has to be read as one document (it is not plain
// UTF-8, has no single "<dbase>" section, or a piece could read otherwise than in the
// whole document); otherwise true, with the tables as gf_readDbaseDocument fills them.
// pieceBytes: about how long a piece is (cut after the next line end).
inline constexpr size_t dbasePieceBytes = size_t{1} << 20;
std::optional<bool> lf_readDbaseInPieces(std::string& text, size_t pieceBytes = dbasePieceBytes);

// Stores one half wingspan at its model's index; an index outside halfWingspans is
// logged ("wsp fill what: ...") and skipped.
void gf_fillHalfWingspan(std::string_view modelCode, double halfWingspan);

} // namespace ovd
