#pragma once

// A small park airport for the static-parking tests: stands with real and soft options
// on two days, built straight into parkStands (ids 1..N in order).

#include "refdata/code_tables.h"
#include "stands/half_hours.h"
#include "stands/stand.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ovd::test {

struct StandSpec {
    std::string name; // empty: "S<id>"
    std::vector<StandOption> options;
    std::vector<int32_t> adjacent;
};

// One schedule option: the aircraft on `day` at half-hours first..last.
inline StandOption option(std::string_view airline, std::string_view model, std::string callsign1,
                          std::string callsign2, int32_t day, int32_t first, int32_t last, bool real,
                          std::string registration) {
    StandOption o;
    o.key = AircraftKey{gf_airlineIndex(airline), 0, gf_modelIndex(model), 0, 1};
    o.registration = std::move(registration);
    o.callsign1 = std::move(callsign1);
    o.callsign2 = std::move(callsign2);
    for (int32_t h = first; h <= last; ++h)
        o.hours.set(static_cast<size_t>(h));
    o.day = day;
    o.real = real ? 1 : 0;
    return o;
}

// Replaces parkStands by the stands given, 330 m apart north of the stand-in's user
// aircraft, options numbered 1, 2, ...
inline void buildStands(const std::vector<StandSpec>& specs) {
    gf_clearStands();
    int32_t id = 0;
    for (const StandSpec& spec : specs) {
        ++id;
        Stand s(spec.name.empty() ? "S" + std::to_string(id) : spec.name, spec.options,
                LatLon{52.32 + 0.003 * id, 4.77}, 1.0, 40.0, 0, false, false, false);
        s.id = id;
        s.adjacentIds = spec.adjacent;
        int32_t number = 0;
        for (StandOption& o : s.options)
            o.number = ++number;
        parkStands.push_back(std::move(s));
    }
}

// Ten stands at the week time Monday 10:00 (half-hour 20):
//  1 A1: real, Monday 18..24, "KLM1" (its stay goes on)
//  2 A2: real, Monday 16..18, "KLM21" then "KLM22" (two half-hours back, the stay ended)
//  3 A3: soft, Monday 18..22
//  4 A4: real, Tuesday 18..22
//  5 R5: real, Monday 18..22 (the reserved stand in some tests)
//  6 A6: soft, Tuesday 18..22
//  7..10: no options
inline std::vector<StandSpec> fixtureAirport() {
    std::vector<StandSpec> s(10);
    s[0] = {"A1", {option("KLM", "A320", "KLM1", "", 1, 18, 24, true, "PH-A1")}, {}};
    s[1] = {"A2", {option("KLM", "A320", "KLM21", "KLM22", 1, 16, 18, true, "PH-A2")}, {}};
    s[2] = {"A3", {option("KLM", "A320", "KLM3", "", 1, 18, 22, false, "PH-A3")}, {}};
    s[3] = {"A4", {option("KLM", "A320", "KLM4", "", 2, 18, 22, true, "PH-A4")}, {}};
    s[4] = {"R5", {option("KLM", "A320", "KLM5", "", 1, 18, 22, true, "PH-A5")}, {}};
    s[5] = {"A6", {option("KLM", "B744", "KLM6", "", 2, 18, 22, false, "PH-A6")}, {}};
    return s;
}

} // namespace ovd::test
