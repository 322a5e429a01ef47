#pragma once

// What the livery tables use of the registration-code tables, which are not in the
// tree yet: the two merge steps and the map they fill. Small stand-ins with the names
// and meanings their owner will give them; when it lands, its definitions replace the
// ones in neighbours.cpp and this header goes.

#include <string>
#include <string_view>
#include <unordered_map>

namespace ovd {

// Registration -> installed livery title. Defined with the engine's stand-ins for now
// (the same declaration as there).
extern std::unordered_map<std::string, std::string_view> regcodeMap;

// Enters the registrations written in the scanned liveries (liveryList).
void inlineRegcodes();
// Merges the program's registration-code list and the user's lists.
void processOfflineRegcodes();
// Empties the registration-code tables (with the livery tables' reset).
void gf_clearRegcodeTables();

} // namespace ovd
