// The airport database reader's parse step on plain XML (no deciphering). What it
// keeps must be sorted, with valid codes, and never placed from a number that did not
// read.

#include "refdata/airports.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <pugixml.hpp>

namespace {

bool lf_validCode(const char* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ovd::airportTable.clear();
    ovd::airportCodeSet.clear();
    pugi::xml_document document;
    if (!document.load_buffer(data, size))
        return 0;
    try {
        ovd::gf_readAirportDocument(document, "fuzz.xml");
    } catch (const std::exception&) {
        return 0;
    }
    if (!std::is_sorted(ovd::airportTable.begin(), ovd::airportTable.end(),
                        [](const ovd::AirportData& a, const ovd::AirportData& b) { return a.code < b.code; }))
        std::abort();
    for (const auto& airport : ovd::airportTable) {
        if (!lf_validCode(airport.code.bytes().data(), 4) || !lf_validCode(airport.code3.bytes().data(), 3))
            std::abort();
        if (!std::isfinite(airport.lat) || !std::isfinite(airport.lon))
            std::abort();
        if (!ovd::isKnownAirport(airport.code) || ovd::gf_findAirport(airport.code) == nullptr)
            std::abort();
        (void)ovd::airportDisplayName(airport);
    }
    return 0;
}
