#include "stands/closest_airport.h"

#include "foundation/downloader.h"
#include "foundation/files.h"
#include "foundation/parameters.h"
#include "refdata/airports.h"
#include "support/https_server.h"
#include "support/log_reader.h"
#include "support/scoped_folder.h"
#include "support/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fmt/format.h>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace ovd;

// One arc minute of latitude is exactly one nautical mile with the program's Earth radius.
LatLon lf_northOf(const LatLon& from, double nm) {
    return LatLon{from.lat + nm / 60.0, from.lon};
}

AirportData lf_airport(const char* code, const LatLon& position, int32_t stands = 0) {
    AirportData airport;
    airport.code = AirportCode(code);
    airport.code3 = RouteCode("XXX");
    airport.lat = position.lat;
    airport.lon = position.lon;
    airport.stands = stands;
    return airport;
}

struct StandSpec {
    std::string id;
    LatLon pos;
};

// An airport file in the form the program writes (stand list below root), or with the
// stand list at the top level.
std::string lf_airportFileText(const std::vector<StandSpec>& stands, bool withRoot = true) {
    std::string list = "<parkpositions>\n";
    for (const StandSpec& stand : stands)
        list += fmt::format("  <parkpos id=\"{}\" latitude=\"{:.6f}\" longitude=\"{:.6f}\" heading=\"90.0\" "
                            "radius=\"30.0\" type=\"8\" cargo=\"false\" ramp=\"false\" />\n",
                            stand.id, stand.pos.lat, stand.pos.lon);
    list += "</parkpositions>\n";
    if (!withRoot)
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + list;
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n<parameters>\n"
           "<parameter name=\"airport_name\" value=\"Test\" />\n</parameters>\n" +
           list + "</root>\n";
}

void lf_writeLocalFile(const char* code, const std::string& text,
                       const fs::path& folder = myThirdpartyFolder) {
    test::writeFile(folder / (std::string(code) + ".xml"), text);
}

// Every test runs in a fresh program folder with its own airport table.
class ClosestAirportTest : public ::testing::Test {
  protected:
    void SetUp() override { lf_clearTable(); }
    void TearDown() override { lf_clearTable(); }

    static void lf_clearTable() {
        airportTable.clear();
        airportCodeSet.clear();
    }
    // Hand-made tables are given in table order, which must be code order.
    static void lf_setTable(std::vector<AirportData> airports) {
        airportTable = std::move(airports);
        for (const AirportData& airport : airportTable)
            airportCodeSet.insert(airport.code);
    }

    test::TempFolder folder_{"closest"};
    test::ScopedWorkingFolder inside_{folder_.path()};
};

const LatLon user{10.0, 20.0};
// Stand positions are written with six decimals.
constexpr double fileRounding = 1e-4;

// ---- The stand look-up ---------------------------------------------------------------

TEST_F(ClosestAirportTest, StandLookUpFindsTheNearestStandBelowRootOrAtTheTop) {
    const std::vector<StandSpec> stands{
        {"F1", lf_northOf(user, 0.30)}, {"A2", lf_northOf(user, 0.05)}, {"B3", lf_northOf(user, -0.10)}};
    for (const bool withRoot : {true, false}) {
        SCOPED_TRACE(withRoot ? "below root" : "top level");
        lf_writeLocalFile("AAAA", lf_airportFileText(stands, withRoot));
        std::string name = "old";
        EXPECT_NEAR(gf_readDestApfForClosestStand(AirportCode("AAAA"), user, name), 0.05, fileRounding);
        EXPECT_EQ(name, "A2");
    }
}

TEST_F(ClosestAirportTest, StandLookUpUsesTheOrbxFolderWhenThereIsNoThirdpartyFile) {
    lf_writeLocalFile("AAAA", lf_airportFileText({{"X1", lf_northOf(user, 0.2)}}), myOrbxFolder);
    std::string name;
    EXPECT_NEAR(gf_readDestApfForClosestStand(AirportCode("AAAA"), user, name), 0.2, fileRounding);
    EXPECT_EQ(name, "X1");

    lf_writeLocalFile("AAAA", lf_airportFileText({{"T1", lf_northOf(user, 0.4)}}));
    EXPECT_NEAR(gf_readDestApfForClosestStand(AirportCode("AAAA"), user, name), 0.4, fileRounding);
    EXPECT_EQ(name, "T1") << "my_thirdparty comes before my_ORBX";
}

TEST_F(ClosestAirportTest, StandLookUpGivesNoStandForUnusableFiles) {
    const struct {
        const char* what;
        const char* text; // nullptr: no file at all
    } cases[] = {
        {"no file", nullptr},
        {"not XML", "<root><parkpositions><parkpos id=\"A1\""},
        {"no stand list", "<root><parameters /></root>"},
        {"an empty stand list", "<root><parkpositions /></root>"},
        {"stands far away", "<root><parkpositions><parkpos id=\"Z\" latitude=\"-40\" longitude=\"-60\" />"
                            "</parkpositions></root>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(airportsFolder);
        if (c.text != nullptr)
            lf_writeLocalFile("AAAA", c.text);
        std::string name = "old";
        EXPECT_EQ(gf_readDestApfForClosestStand(AirportCode("AAAA"), user, name), noStandDistanceNm);
        EXPECT_EQ(name, "");
    }
}

TEST_F(ClosestAirportTest, StandLookUpOfAnArchivedFileThatCannotBeFetched) {
    UPDATE_SERVER_HOST.value.set(""); // no server: every download fails
    lf_setTable({lf_airport("ZZZZ", lf_northOf(user, 1.0), 12)});
    test::writeFile("airport.xml", lf_airportFileText({{"OLD", user}})); // left from an earlier look-up
    test::LogMark mark;
    std::string name;
    EXPECT_EQ(gf_readDestApfForClosestStand(AirportCode("ZZZZ"), user, name), noStandDistanceNm);
    EXPECT_EQ(name, "");
    EXPECT_TRUE(mark.contains("failed to download: 'https:///downloads/P3D/archive/stock/ZZZZ.xml'"));
    EXPECT_FALSE(fs::exists("airport.xml"));
}

TEST_F(ClosestAirportTest, StandLookUpOfAnArchivedFileFetchedFromTheServer) {
    if (!test::HttpsServer::available)
        GTEST_SKIP() << test::HttpsServer::unavailableReason;
    test::TempFolder serverFolder{"server"};
    test::HttpsServer server(serverFolder.path(), test::HttpsServer::Mode::Responses);
    gf_setDownloadCaFile(server.caFile());
    gf_setDownloadLimits({10, 1, 2});
    const test::ParameterSnapshot parameters;
    UPDATE_SERVER_HOST.value = server.host();
    server.addAnswer("downloads/P3D/archive/stock/ZZZZ.xml", "HTTP/1.0 200 OK",
                     lf_airportFileText({{"S7", lf_northOf(user, 0.25)}, {"S8", lf_northOf(user, 0.5)}}));
    server.addAnswer("downloads/P3D/archive/stock/YYYY.xml", "HTTP/1.0 404 Not Found", "");
    lf_setTable(
        {lf_airport("YYYY", lf_northOf(user, 1.0), 3), lf_airport("ZZZZ", lf_northOf(user, 1.0), 12)});

    std::string name;
    EXPECT_NEAR(gf_readDestApfForClosestStand(AirportCode("ZZZZ"), user, name), 0.25, fileRounding);
    EXPECT_EQ(name, "S7");
    EXPECT_FALSE(fs::exists("airport.xml")) << "the downloaded copy is removed";

    test::LogMark mark;
    EXPECT_EQ(gf_readDestApfForClosestStand(AirportCode("YYYY"), user, name), noStandDistanceNm);
    EXPECT_TRUE(mark.contains(
        fmt::format("failed to download: '{}'", server.url("downloads/P3D/archive/stock/YYYY.xml"))));
    EXPECT_FALSE(fs::exists("airport.xml"));

    gf_setDownloadCaFile({});
    gf_setDownloadLimits({});
}

TEST_F(ClosestAirportTest, StandLookUpRemovesTheDownloadedCopyAlsoAfterReadingInPlace) {
    lf_writeLocalFile("AAAA", lf_airportFileText({{"A1", user}}));
    test::writeFile("airport.xml", "<root><parkpositions>"); // a broken download
    std::string name;
    EXPECT_NEAR(gf_readDestApfForClosestStand(AirportCode("AAAA"), user, name), 0.0, 1e-9);
    EXPECT_FALSE(fs::exists("airport.xml"));
    EXPECT_TRUE(fs::exists(myThirdpartyFolder / "AAAA.xml")) << "a local file stays";
}

TEST_F(ClosestAirportTest, StandLookUpReportsAFileSystemFailureAsNoStand) {
    if (!test::symbolicLinksMade)
        GTEST_SKIP() << test::noSymbolicLinks;
    // A folder that links to itself cannot be looked into (ELOOP), whoever runs the test.
    fs::create_directories(airportsFolder);
    fs::create_directory_symlink("my_thirdparty", myThirdpartyFolder);
    test::LogMark mark;
    std::string name = "old";
    EXPECT_EQ(gf_readDestApfForClosestStand(AirportCode("AAAA"), user, name), noStandDistanceNm);
    EXPECT_EQ(name, "");
    EXPECT_TRUE(mark.contains("==> gf_readDestApfForClosestStand: "));
}

TEST_F(ClosestAirportTest, AnAirportWithoutAnyFileHasNoStand) {
    lf_setTable({lf_airport("AAAA", user, 0)});
    std::string name;
    EXPECT_EQ(gf_readDestApfForClosestStand(AirportCode("AAAA"), user, name), noStandDistanceNm);
    EXPECT_EQ(gf_readDestApfForClosestStand(AirportCode("QQQQ"), user, name), noStandDistanceNm);
}

// ---- Choosing the airport --------------------------------------------------------------

struct AirportSpec {
    const char* code;
    double nm;                     // north of the user; negative: south
    std::vector<StandSpec> stands; // none: no airport file
};

struct ChoiceCase {
    const char* what;
    std::vector<AirportSpec> airports; // in code order
    const char* expected;              // nullptr: no airport
    bool filesRead;
};

TEST_F(ClosestAirportTest, ChoosesTheNearestWithinFiveMilesAndLetsAStandDecideBetweenTwo) {
    // Stands given in nm north of the user.
    auto stand = [](const char* id, double nm) { return StandSpec{id, lf_northOf(user, nm)}; };
    const std::vector<ChoiceCase> cases{
        {"nothing near", {{"AAAA", 5.01, {}}, {"BBBB", -7.0, {}}}, nullptr, false},
        {"one at 3 nm", {{"AAAA", 3.0, {stand("A1", 0.0)}}, {"BBBB", 9.0, {}}}, "AAAA", false},
        {"4.999 nm still counts", {{"AAAA", 4.999, {}}}, "AAAA", false},
        {"a code listed twice is one airport", {{"AAAA", 1.0, {}}, {"AAAA", 2.0, {}}}, "AAAA", false},
        {"equally near: the first in table order", {{"AAAA", 2.0, {}}, {"BBBB", 2.0, {}}}, "AAAA", true},
        {"4 nm first, 2 nm second, no files", {{"AAAA", 4.0, {}}, {"BBBB", -2.0, {}}}, "BBBB", true},
        {"4 nm first has the nearer stand",
         {{"AAAA", 4.0, {stand("A1", 0.1)}}, {"BBBB", -2.0, {stand("B1", -0.5)}}},
         "AAAA",
         true},
        {"4 nm first, the nearest has the nearer stand",
         {{"AAAA", 4.0, {stand("A1", 0.5)}}, {"BBBB", -2.0, {stand("B1", -0.1)}}},
         "BBBB",
         true},
        {"equal stand distances keep the nearest (both stands at one place)",
         {{"AAAA", 4.0, {stand("A1", 0.2)}}, {"BBBB", -2.0, {stand("B1", 0.2)}}},
         "BBBB",
         true},
        {"only the farther airport has a file",
         {{"AAAA", 4.0, {stand("A1", 0.3)}}, {"BBBB", -2.0, {}}},
         "AAAA",
         true},
        // The next nearest airport is asked whatever the table order.
        {"2 nm first, 4 nm second with the nearer stand",
         {{"AAAA", 2.0, {stand("A1", 0.5)}}, {"BBBB", -4.0, {stand("B1", -0.1)}}},
         "BBBB",
         true},
        {"2 nm first, 4 nm second without files", {{"AAAA", 2.0, {}}, {"BBBB", -4.0, {}}}, "AAAA", true},
        // Of three, only the nearest and the next nearest count: CCCC, not BBBB, which was
        // the nearest until AAAA came.
        {"three airports",
         {{"AAAA", 1.0, {stand("A1", 1.0)}},
          {"BBBB", -4.5, {stand("B1", 0.0)}},
          {"CCCC", -3.0, {stand("C1", -0.1)}}},
         "CCCC",
         true},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(airportsFolder);
        std::vector<AirportData> table;
        for (const AirportSpec& spec : c.airports) {
            table.push_back(lf_airport(spec.code, lf_northOf(user, spec.nm)));
            if (!spec.stands.empty())
                lf_writeLocalFile(spec.code, lf_airportFileText(spec.stands));
        }
        lf_setTable(std::move(table));
        test::LogMark mark;
        const AirportData* result = closestAirport(user);
        if (c.expected == nullptr) {
            EXPECT_EQ(result, nullptr);
        } else {
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(result->code.str(), c.expected);
            EXPECT_GE(result, airportTable.data());
            EXPECT_LT(result, airportTable.data() + airportTable.size()) << "points into the table";
        }
        EXPECT_EQ(mark.contains(" is closest, neighbour is "), c.filesRead);
    }
}

TEST_F(ClosestAirportTest, LogsTheNeighbourAndTheStandThatDecides) {
    lf_setTable({lf_airport("AAAA", lf_northOf(user, 4.0)), lf_airport("BBBB", lf_northOf(user, -2.0))});
    lf_writeLocalFile("AAAA", lf_airportFileText({{"G 12", lf_northOf(user, 0.1)}}));
    lf_writeLocalFile("BBBB", lf_airportFileText({{"X1", lf_northOf(user, -1.0)}}));
    test::LogMark mark;
    const AirportData* result = closestAirport(user);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->code.str(), "AAAA");
    EXPECT_TRUE(mark.hasLine("Airport BBBB is closest, neighbour is AAAA"));
    // 0.1 nm is 185.2 m.
    EXPECT_TRUE(mark.hasLine(
        "Airport BBBB is closest, but stand G 12 at neighbouring airport AAAA is closer at 185 meters ..."));
}

// ---- The real airport database ----------------------------------------------------------

class ClosestAirportRealDataTest : public ClosestAirportTest {
  protected:
    void SetUp() override {
        ClosestAirportTest::SetUp();
        pugi::xml_document document;
        const fs::path path = fs::path(OVD_SOURCE_DIR) / "tests" / "data" / "airports_openflights.xml";
        ASSERT_TRUE(document.load_file(path.c_str()));
        gf_readAirportDocument(document, path.string());
        ASSERT_EQ(airportTable.size(), 7179u);
    }
};

TEST_F(ClosestAirportRealDataTest, FindsTheAirportAtItsReferencePointAndNothingAtSea) {
    const struct {
        const char* code;
        LatLon position;
        const char* expected;
    } cases[] = {
        {"EHAM", {52.3086013794, 4.763889789579999}, "EHAM"},
        {"EHAM, 3 nm north", lf_northOf({52.3086013794, 4.763889789579999}, 3.0), "EHAM"},
        {"KJFK", {40.63980103, -73.77890015}, "KJFK"},
        {"mid-Atlantic", {35.0, -40.0}, nullptr},
        {"EHAM, 6 nm north", lf_northOf({52.3086013794, 4.763889789579999}, 6.0), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        test::LogMark mark;
        const AirportData* result = closestAirport(c.position);
        if (c.expected == nullptr) {
            EXPECT_EQ(result, nullptr);
        } else {
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(result->code.str(), c.expected);
        }
        EXPECT_FALSE(mark.contains(" is closest, neighbour is "));
    }
}

TEST_F(ClosestAirportRealDataTest, ManchesterAndWoodfordAreDecidedByTheStand) {
    // Manchester (EGCC) and Woodford (EGCD) lie 4.6 nm apart. A point 1 nm from Woodford's
    // reference point towards Manchester is nearer Woodford.
    const AirportData* egcc = gf_findAirport("EGCC");
    const AirportData* egcd = gf_findAirport("EGCD");
    ASSERT_NE(egcc, nullptr);
    ASSERT_NE(egcd, nullptr);
    const LatLon manchester{egcc->lat, egcc->lon};
    const LatLon woodford{egcd->lat, egcd->lon};
    const LatLon position = gf_destination(woodford, gf_bearing(woodford, manchester), 1.0 * 6076.11549);
    ASSERT_LT(gf_distanceNm(position, woodford), gf_distanceNm(position, manchester));

    const AirportData* without = closestAirport(position);
    ASSERT_NE(without, nullptr);
    EXPECT_EQ(without->code.str(), "EGCD") << "no files: the nearest reference point";

    // A Manchester stand right where the user stands.
    lf_writeLocalFile("EGCC", lf_airportFileText({{"201", position}, {"1", manchester}}));
    test::LogMark mark;
    const AirportData* with = closestAirport(position);
    ASSERT_NE(with, nullptr);
    EXPECT_EQ(with->code.str(), "EGCC");
    EXPECT_TRUE(mark.hasLine("Airport EGCD is closest, neighbour is EGCC"));
    EXPECT_TRUE(mark.contains("but stand 201 at neighbouring airport EGCC is closer at 0 meters ..."));
}

} // namespace
