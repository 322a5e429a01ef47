#pragma once

// Shared set-up of the stand tests: fresh code tables (index 0 is the empty code, as the
// dbase reader leaves them), a tiny registration database, an empty stand list; and the
// stands and points the stand tests (those of the engine too) place aircraft by.

#include "records/aircraft_records.h"
#include "refdata/code_tables.h"
#include "refdata/dbase.h"
#include "stands/park_airport.h"
#include "stands/stand.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace ovd::test {

inline HalfHourSet hoursOf(std::initializer_list<int> members) {
    HalfHourSet set;
    for (const int h : members)
        set.set(static_cast<size_t>(h));
    return set;
}

inline std::vector<int> membersOf(const HalfHourSet& set) {
    std::vector<int> members;
    for (int h = 0; h < halfHoursPerDay; ++h) {
        if (set.test(static_cast<size_t>(h)))
            members.push_back(h);
    }
    return members;
}

inline AircraftKey keyOf(const char* airline, const char* model, uint8_t fromDatabase = 0) {
    AircraftKey key;
    key.airlineIndex = gf_airlineIndex(airline);
    key.modelIndex = gf_modelIndex(model);
    key.fromDatabase = fromDatabase;
    return key;
}

// The point `metres` north of `from`.
inline LatLon northOf(const LatLon& from, double metres) {
    return LatLon{from.lat + metres / GroundCurve::metersPerDegreeLat, from.lon};
}

// A stand at the end of parkStands, numbered by its place there (from 1), with no options.
inline Stand& addStand(const char* name, const LatLon& at, double radiusM, int16_t type, bool heli = false) {
    parkStands.emplace_back(name, std::vector<StandOption>{}, at, 0.0, radiusM, type, false, false, heli);
    parkStands.back().id = static_cast<int32_t>(parkStands.size());
    return parkStands.back();
}

class StandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gf_clearCodeTables();
        gf_airlineIndex("");
        gf_modelIndex("");
        // Sorted by registration, as the dbase reader leaves them.
        dbaseRecords = {{"PH-BXA", keyOf("KLM", "B738", 1)}, {"PH-BXB", keyOf("KLM", "E190", 1)}};
        gf_clearStands();
        parkQuality = {-1, -1};
        learnedUpdates = 0;
        handmadeAirport = false;
    }
    void TearDown() override {
        gf_clearStands();
        dbaseRecords.clear();
        handmadeAirport = false;
        gf_clearCodeTables();
    }
};

} // namespace ovd::test
