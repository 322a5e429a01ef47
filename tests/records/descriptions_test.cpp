/*
 * Checks the padded texts that describe an aircraft, and the names for its phase and simulator
 * state. Short texts are the parts of longer ones: idText shows callsign, registration and route,
 * and logText adds the type text. Blanks stand in for absent parts so that log columns stay in
 * place, which the last test checks on two lines read back from the log. The database is loaded
 * first, because airline and model indices are looked up from codes.
 */
#include "records/descriptions.h"

#include "foundation/log.h"
#include "refdata/categories.h"
#include "refdata/code_tables.h"
#include "refdata/dbase_test_support.h"
#include "support/log_reader.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <stdexcept>
#include <string>

namespace {

using namespace ovd;

class Descriptions : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test::loadSmallDbase(); }

    static AcIdentity identity(std::string_view callsign, std::string_view registration,
                               std::string_view origin, std::string_view destination, AircraftKey key) {
        AcIdentity id;
        id.callsign = callsign;
        id.registration = registration;
        // An empty string is not a valid RouteCode, so an absent end of the route is left at its
        // default.
        if (!origin.empty())
            id.origin = RouteCode(origin);
        if (!destination.empty())
            id.destination = RouteCode(destination);
        id.key = key;
        return id;
    }
};

TEST_F(Descriptions, TypeText) {
    const uint16_t klm = gf_airlineIndex("KLM");
    const uint16_t mph = gf_airlineIndex("MPH");
    struct Case {
        AircraftKey key;
        std::string text;
    };
    // The text is an airline column of 8 and a model column of 8. The second airline follows a
    // comma, a 1 in the fourth field adds ' (C)' and a 1 in the fifth a dot. 'B738', the dot and
    // three blanks make 8; a five-character model is not cut, so that text is 17 long.
    for (const Case& c : std::vector<Case>{
             {{klm, 0, gf_modelIndex("B738"), 0, 1}, "KLM     B738.   "},
             {{mph, klm, gf_modelIndex("B744"), 1, 0}, "MPH,KLM B744 (C)"},
             {{}, std::string(16, ' ')},
             {{klm, 0, gf_modelIndex("ZZZZ5"), 0, 0},
              "KLM     ZZZZ5    "},                           // five characters widen the column
             {{60000, 0, 60000, 0, 0}, std::string(16, ' ')}, // indices outside the tables
         })
        EXPECT_EQ(typeText(c.key), c.text);
}

TEST_F(Descriptions, RouteAndIdentityTexts) {
    const AircraftKey key{gf_airlineIndex("KLM"), 0, gf_modelIndex("B738"), 0, 1};
    const AcIdentity full = identity("KLM1234", "PH-BXA", "AMS", "LHR", key);
    EXPECT_EQ(routeText(full), "AMS->LHR");
    // With both ends absent the arrow goes too, and 8 blanks keep the width; with one end absent,
    // three blanks take its place.
    EXPECT_EQ(routeText(identity("", "", "", "", key)), std::string(8, ' '));
    EXPECT_EQ(routeText(identity("", "", "", "LHR", key)), "   ->LHR");
    EXPECT_EQ(routeText(identity("", "", "AMS", "", key)), "AMS->   ");

    EXPECT_EQ(callsignText(full), "KLM1234 ");
    EXPECT_EQ(callsignText(identity("KLM12345678", "", "", "", key)), "KLM12345678");
    // The registration is padded to 12 here, while callsignRegType below puts a single blank after
    // the same one.
    EXPECT_EQ(idText(full), "KLM1234  PH-BXA       AMS->LHR");
    EXPECT_EQ(logText(full), "KLM1234  PH-BXA       AMS->LHR KLM     B738.   ");
    EXPECT_EQ(logTextCopy(full), logText(full));
    EXPECT_EQ(callsignRegType(full), "KLM1234  PH-BXA KLM     B738.   ");
    EXPECT_EQ(typeAndRegistration(full), "KLM     B738.    PH-BXA");
}

// A callsign gives an airline when three letters are followed by a digit, and lower case is made
// upper case. 'KLMX12' fails on the fourth character, 'K1M12' on the second, and a bare 'KLM' has
// no digit to follow.
TEST_F(Descriptions, AirlineFromCallsign) {
    struct Case {
        std::string_view callsign;
        std::optional<std::string> airline;
    };
    for (const Case& c : std::vector<Case>{{"klm1234", "KLM"},
                                           {"KLM1", "KLM"},
                                           {"KL123", std::nullopt},
                                           {"N123AB", std::nullopt},
                                           {"KLM", std::nullopt}, // exactly three characters
                                           {"KLMX12", std::nullopt},
                                           {"K1M12", std::nullopt},
                                           {"", std::nullopt}})
        EXPECT_EQ(airlineFromCallsign(c.callsign), c.airline) << c.callsign;
}

TEST_F(Descriptions, PhaseAndStateNames) {
    const char* phases[] = {"pushing_back", "pushed_back", "taxi",   "take_off",
                            "flying",       "parking",     "parked", "birth"};
    for (uint32_t value = 0; value < 8; ++value)
        EXPECT_EQ(phaseName(static_cast<AcPhase>(value)), phases[value]);
    const char* states[] = {"buffer", "adding2sim", "active", "liveryrespawn", "removingfromsim"};
    for (uint32_t value = 0; value < 5; ++value)
        EXPECT_EQ(simStateName(static_cast<SimState>(value)), states[value]);
    // Unary + turns the two lambdas, which have different types, into function pointers of one
    // type, so that they fit in one list. 8 and 5 are the first values past the names.
    for (const auto& call :
         {+[] { phaseName(static_cast<AcPhase>(8)); }, +[] { simStateName(static_cast<SimState>(5)); }}) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "invalid unordered_map<K, T> key");
        }
    }
}

// The texts line up in the log: every line of one kind has its columns in one place.
TEST_F(Descriptions, LogLinesLineUp) {
    test::LogMark mark;
    const AcIdentity a =
        identity("KLM1234", "PH-BXA", "AMS", "LHR", {gf_airlineIndex("KLM"), 0, gf_modelIndex("B738"), 0, 1});
    // The short aircraft, with no origin and no airline, has to fill the same columns as the full
    // one.
    const AcIdentity b = identity("N1", "N1", "", "SEA", {0, 0, gf_modelIndex("C172"), 0, 0});
    gf_log(fmt::format("{} {}", logText(a), simStateName(SimState::active)));
    gf_log(fmt::format("{} {}", logText(b), simStateName(SimState::buffer)));
    const auto lines = mark.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "KLM1234  PH-BXA       AMS->LHR KLM     B738.    active");
    EXPECT_EQ(lines[1], "N1       N1              ->SEA         C172     buffer");
}

} // namespace
