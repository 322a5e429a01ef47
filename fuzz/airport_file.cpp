// The airport-file reader's parse step: the stand list of any XML. What it keeps must
// have unique, trimmed, non-empty names, a usable position, and options numbered
// 1, 2, ... with a day of the week; refused lists leave the stands as they were.

#include "stands/airport_file.h"
#include "foundation/strings.h"
#include "refdata/code_tables.h"
#include "stands/half_hours.h"
#include "stands/stand.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <pugixml.hpp>
#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ovd::gf_clearCodeTables();
    ovd::gf_airlineIndex("");
    ovd::gf_modelIndex("");
    ovd::gf_clearStands();
    pugi::xml_document document;
    if (!document.load_buffer(data, size))
        return 0;
    try {
        ovd::gf_readParkpositions(document);
    } catch (const ovd::UserErrorException&) {
        if (!ovd::parkStands.empty())
            std::abort();
        return 0;
    }
    std::set<std::string> names;
    for (const ovd::Stand& stand : ovd::parkStands) {
        if (stand.name.empty() || ovd::gf_trim(stand.name) != stand.name || !names.insert(stand.name).second)
            std::abort();
        if (!std::isfinite(stand.position.lat) || !std::isfinite(stand.position.lon) ||
            (stand.position.lat == 0.0 && stand.position.lon == 0.0))
            std::abort();
        int32_t number = 0;
        for (const ovd::StandOption& option : stand.options) {
            if (option.number != ++number || option.day < 1 || option.day > 7 || option.origin != 1)
                std::abort();
            // A range text that is written must read back as the same set.
            if (const auto range = ovd::gf_bitset2hoursRange(option.hours)) {
                if (ovd::gf_hours2bitset(*range) != option.hours)
                    std::abort();
            }
            (void)ovd::gf_bitset2hoursList(option.hours);
        }
        (void)stand.acceptsCategory(ovd::AircraftCategory::Heavy);
    }
    (void)ovd::gf_qualityFactors();
    ovd::gf_clearStands();
    return 0;
}
