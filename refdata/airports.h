#pragma once

#include "foundation/value_types.h"
#include "refdata/airport_data.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace pugi {
class xml_document;
}

namespace ovd {

struct AirportCodeHash {
    size_t operator()(const AirportCode& code) const noexcept {
        const auto& b = code.bytes();
        return std::hash<std::string_view>{}(std::string_view(b.data(), b.size()));
    }
};

// The airport database (input/airports.enc). Read once per process on the start-up
// thread; afterwards only read, without locks, by the main thread and the Traffic
// Reader (an internal restart keeps it).
// Sorted by code (bytes); a code listed twice in the file is here twice.
extern std::vector<AirportData> airportTable;
extern std::unordered_set<AirportCode, AirportCodeHash> airportCodeSet;
extern bool airportsRead;

// Reads the database on its first call (later calls only answer): deciphers
// input/airports.enc into input/airports.xml, reads it and removes the plain file
// again whichever way it leaves. True when the table holds at least one airport.
// Throws UserErrorException 88 when the file cannot be read or holds an invalid
// airport code.
bool gf_readAirports();

// The reading step of gf_readAirports on a loaded document: appends every usable
// airport element to the table and the code set, then sorts the table and logs the
// count. Throws std::runtime_error for a document without root/airports, and the
// FixedCode error for an invalid airport code; pathText names the file in messages.
void gf_readAirportDocument(const pugi::xml_document& document, std::string_view pathText);

bool isKnownAirport(const AirportCode& code);

// "EHAM (AMS)", or the code alone when there is no second code; "?" for no code.
std::string airportDisplayName(const AirportData& airport);

// Binary search of the table: the first airport with the code, or null.
const AirportData* gf_findAirport(const AirportCode& code);
// The same by text (lower case made upper case); null also for a text that is no
// four-character code.
const AirportData* gf_findAirport(std::string_view code);

} // namespace ovd
