// A learned airport file from any bytes, laid over the stands of a small airport file:
// no crash and no exception out of the reader; the stands keep unique, non-empty names
// and every integer setting stays within its limits.

#include "foundation/parameters.h"
#include "foundation/strings.h"
#include "fuzz_folder.h"
#include "refdata/code_tables.h"
#include "stands/airport_file.h"
#include "stands/park_airport.h"
#include "stands/stand.h"

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

constexpr const char* airportXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<root>
  <parkpositions>
    <parkpos id="A1" latitude="52.30" longitude="4.76" heading="90" radius="30" type="8">
      <opt reg="PH-BXA" airl="KLM" type="B738" day="1" hh="22" cs="KLM1234" />
    </parkpos>
    <parkpos id="B2" latitude="52.31" longitude="4.77" heading="180" radius="20" type="8" cargo="true" />
  </parkpositions>
</root>
)";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ovd::fuzz::WorkFolder folder("learned-file");
    static pugi::xml_document airport;
    static const bool ready = [] {
        airport.load_string(airportXml);
        std::filesystem::create_directories("airports/learned/stock");
        return true;
    }();
    (void)ready;
    ovd::gf_clearCodeTables();
    ovd::gf_airlineIndex("");
    ovd::gf_modelIndex("");
    ovd::gf_clearStands();
    ovd::gf_readParkpositions(airport);
    const std::filesystem::path path = "airports/learned/stock/EHAM.xml";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    ovd::ParkAirportInfo info;
    try {
        ovd::lf_readLearned(path, info);
    } catch (const ovd::UserErrorException&) {
        // The reader's refusals of bad stand ids.
    }
    std::set<std::string> names;
    for (const ovd::Stand& stand : ovd::parkStands)
        if (stand.name.empty() || !names.insert(stand.name).second)
            std::abort();
    for (const ovd::IntParameter* p : ovd::intParameters)
        if (p->value < p->minimum || p->value > p->maximum)
            std::abort();
    return 0;
}
