// The scenery decoder on any bytes. A damaged file may only end in std::out_of_range or
// std::runtime_error; what it decodes must be known airports with unique parking names
// and valid positions, and it must never read outside the bytes it was given.

#include "stands/bgl_decoder.h"
#include "refdata/airports.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <span>
#include <stdexcept>
#include <string>

namespace {

void lf_check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool seeded = [] {
        for (const char* code : {"EHAM", "EGLL", "KJFK"})
            ovd::airportCodeSet.insert(ovd::AirportCode(code));
        return true;
    }();
    (void)seeded;
    ovd::scanLogLines.clear();

    const std::span<const uint8_t> bytes(data, size);
    (void)ovd::lf_hasAirportSection(bytes);

    ovd::BglAirportHandler handler;
    int linkCalls = 0;
    handler.link = [&](ovd::AirportFileData& airport) {
        lf_check(ovd::isKnownAirport(airport.code));
        return (++linkCalls % 7) == 0; // some airports are linked, the rest decoded
    };
    handler.generate = [&](ovd::AirportFileData& airport, int32_t helipads) {
        lf_check(ovd::isKnownAirport(airport.code));
        lf_check(airport.altitude >= -20 && airport.altitude <= 10000);
        lf_check(airport.name.size() <= 45);
        std::set<std::string> names;
        int32_t heli = 0;
        for (const ovd::Stand& stand : airport.stands) {
            lf_check(ovd::bglPositionValid(stand.position));
            lf_check(names.insert(stand.name).second);
            if (stand.heli)
                ++heli;
            else
                lf_check(stand.type != 0 && stand.type != 13);
        }
        lf_check(heli == helipads);
    };
    try {
        const auto words = ovd::lf_readBglWords(bytes);
        ovd::lf_processBGLwords(words, "fuzz.bgl", handler);
    } catch (const std::out_of_range&) {
    } catch (const std::runtime_error&) {
    }
    return 0;
}
