// The AI flight-plan files and their way to the simulator.

#include "links/simconnect/flight_plan.h"
#include "refdata/categories.h"
#include "sim_link_fixture.h"

#include "foundation/files.h"

#include <filesystem>

namespace ovd::test {
namespace {

namespace fs = std::filesystem;

AcRecord aircraft(AircraftCategory category, std::string_view origin, std::string_view destination) {
    AcRecord record;
    record.category = category;
    if (!origin.empty())
        record.origin = RouteCode(origin);
    if (!destination.empty())
        record.destination = RouteCode(destination);
    return record;
}

class FlightPlanTest : public SimLinkTest {
  protected:
    void SetUp() override {
        SimLinkTest::SetUp();
        ASSERT_TRUE(gf_createFlightPlanFolder());
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(flightPlanFolder, error);
        SimLinkTest::TearDown();
    }
};

TEST_F(FlightPlanTest, FolderIsInTheApplicationDataFolder) {
    EXPECT_EQ(flightPlanFolder, appDataFolder / "orig_dest");
    EXPECT_TRUE(fs::is_directory(flightPlanFolder));
    EXPECT_EQ(gf_flightPlanPath(1234), appDataFolder / "orig_dest" / "1234.pln");
    // Creating it again is no failure.
    EXPECT_TRUE(gf_createFlightPlanFolder());
}

TEST_F(FlightPlanTest, FileWhereTheFolderShouldBeIsAFailureWithItsLogLine) {
    fs::remove_all(flightPlanFolder);
    writeFile(flightPlanFolder, "not a folder");
    LogMark mark;
    EXPECT_FALSE(gf_createFlightPlanFolder());
    EXPECT_TRUE(mark.contains("gf_createFlightPlanFolder: Not a directory"));
    EXPECT_TRUE(fs::is_regular_file(flightPlanFolder)) << "the file is left alone";
    fs::remove(flightPlanFolder);
}

TEST_F(FlightPlanTest, LargeAircraftFromAmsterdamToLondonIsByteExact) {
    const fs::path path = gf_flightPlanPath(1234);
    ASSERT_TRUE(gf_writeFlightPlan(path, aircraft(AircraftCategory::Large, "AMS", "LHR")));
    EXPECT_EQ(readFile(path), readFile(fs::path(OVD_SOURCE_DIR) / "tests/data/simconnect/1234.pln"));
}

struct RulesCase {
    AircraftCategory category;
    const char* rules;
};
void PrintTo(const RulesCase& c, std::ostream* os) {
    *os << categoryName(c.category);
}

class FlightRulesTest : public FlightPlanTest, public ::testing::WithParamInterface<RulesCase> {};

TEST_P(FlightRulesTest, CategoryGivesTheFlightRules) {
    const fs::path path = gf_flightPlanPath(77);
    ASSERT_TRUE(gf_writeFlightPlan(path, aircraft(GetParam().category, "FRA", "JFK")));
    EXPECT_NE(readFile(path).find(fmt::format("\n<FPType>{}</FPType>\n", GetParam().rules)),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Categories, FlightRulesTest,
                         ::testing::Values(RulesCase{AircraftCategory::Light, "VFR"},
                                           RulesCase{AircraftCategory::Buzjets, "IFR"},
                                           RulesCase{AircraftCategory::Large, "IFR"},
                                           RulesCase{AircraftCategory::Heavy, "IFR"},
                                           RulesCase{AircraftCategory::HighPerf, "VFR"},
                                           RulesCase{AircraftCategory::Rotorcraft, "VFR"}));

TEST_F(FlightPlanTest, CodeNotSetIsThreeBlanks) {
    const fs::path path = gf_flightPlanPath(5);
    ASSERT_TRUE(gf_writeFlightPlan(path, aircraft(AircraftCategory::Large, "AMS", "")));
    const std::string text = readFile(path);
    EXPECT_NE(text.find("\n<DepartureID>AMS</DepartureID>\n"), std::string::npos);
    EXPECT_NE(text.find("\n<DestinationID>   </DestinationID>\n"), std::string::npos);
}

TEST_F(FlightPlanTest, SameObjectTwiceReplacesTheFile) {
    const fs::path path = gf_flightPlanPath(1234);
    ASSERT_TRUE(gf_writeFlightPlan(path, aircraft(AircraftCategory::Heavy, "SIN", "SYD")));
    ASSERT_TRUE(gf_writeFlightPlan(path, aircraft(AircraftCategory::Large, "AMS", "LHR")));
    EXPECT_EQ(readFile(path), readFile(fs::path(OVD_SOURCE_DIR) / "tests/data/simconnect/1234.pln"));
}

TEST_F(FlightPlanTest, UnwritablePathFails) {
    EXPECT_FALSE(gf_writeFlightPlan(flightPlanFolder / "missing" / "1.pln",
                                    aircraft(AircraftCategory::Large, "AMS", "LHR")));
}

TEST_F(FlightPlanTest, SimulatorLoadsThePlanForTheObject) {
    connect();
    const uint32_t id = standin::addAircraft("T", "KLM7", {standin::defaultUserLat, standin::defaultUserLon});
    const fs::path path = gf_flightPlanPath(id);
    ASSERT_TRUE(gf_writeFlightPlan(path, aircraft(AircraftCategory::Large, "AMS", "LHR")));
    EXPECT_TRUE(gf_sendFlightPlan(id, path));
    pump();
    const auto object = standin::object(id);
    EXPECT_EQ(object->departure, "AMS");
    EXPECT_EQ(object->destination, "LHR");
    const auto calls = callsOf("AISetAircraftFlightPlan");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{std::to_string(id), gf_pathToUtf8(path), "110"}));
}

TEST_F(FlightPlanTest, PlanTheSimulatorCannotReadIsAWarning) {
    connect();
    const uint32_t id = standin::addAircraft("T", "KLM8", {standin::defaultUserLat, standin::defaultUserLon});
    LogMark mark;
    EXPECT_TRUE(gf_sendFlightPlan(id, gf_flightPlanPath(999999)));
    pump();
    EXPECT_TRUE(mark.hasLine("==> SimConnect exception: load flight plan failed"));
    EXPECT_EQ(standin::object(id)->flightPlanPath, "");
}

TEST_F(FlightPlanTest, PathIsGivenInTheAnsiCodePage) {
    connect();
    const uint32_t id = standin::addAircraft("T", "KLM9", {standin::defaultUserLat, standin::defaultUserLon});
    // é is in the code page: the simulator gets its one byte and finds the same file.
    const fs::path folder = flightPlanFolder / gf_pathFromUtf8("caf\xc3\xa9");
    fs::create_directories(folder);
    const fs::path path = folder / "1.pln";
    ASSERT_TRUE(gf_writeFlightPlan(path, aircraft(AircraftCategory::Light, "EHL", "EHT")));
    const std::string separator(1, static_cast<char>(fs::path::preferred_separator));
    EXPECT_EQ(gf_flightPlanPathAnsi(path),
              gf_pathToUtf8(flightPlanFolder) + separator + "caf\xe9" + separator + "1.pln");
    EXPECT_TRUE(gf_sendFlightPlan(id, path));
    pump();
    EXPECT_EQ(standin::object(id)->departure, "EHL");
}

TEST_F(FlightPlanTest, PathOutsideTheAnsiCodePageFailsClearly) {
    connect();
    const uint32_t id =
        standin::addAircraft("T", "KLM10", {standin::defaultUserLat, standin::defaultUserLon});
    // Greek capital omega has no byte in the code page: no other path may stand for it.
    const fs::path folder = flightPlanFolder / gf_pathFromUtf8("\xce\xa9mega");
    fs::create_directories(folder);
    const fs::path path = folder / "1.pln";
    ASSERT_TRUE(gf_writeFlightPlan(path, aircraft(AircraftCategory::Large, "AMS", "LHR")));
    LogMark mark;
    EXPECT_FALSE(gf_flightPlanPathAnsi(path).has_value());
    EXPECT_FALSE(gf_sendFlightPlan(id, path));
    EXPECT_TRUE(
        mark.contains("cannot be given to the simulator: wide_to_ansi: U+03A9 is not in code page 1252"));
    EXPECT_TRUE(callsOf("AISetAircraftFlightPlan").empty());
}

TEST_F(FlightPlanTest, NothingIsSentWhileBlocked) {
    connect();
    simConnectBlocked = true;
    EXPECT_FALSE(gf_sendFlightPlan(1000, gf_flightPlanPath(1000)));
    EXPECT_TRUE(callsOf("AISetAircraftFlightPlan").empty());
}

} // namespace
} // namespace ovd::test
