#include "engine/park_airports.h"

#include "foundation/files.h"
#include "foundation/parameters.h"
#include "foundation/status_line.h"
#include "foundation/strings.h"
#include "refdata/airports.h"
#include "support/log_reader.h"
#include "support/scoped_folder.h"

#include <gtest/gtest.h>

#include "platform/win32/win_types.h"
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovd {
namespace {

using Listed = std::vector<std::pair<std::string, std::string>>; // code, stand

Listed listed() {
    Listed result;
    for (const auto& entry : parkAirportList)
        result.emplace_back(entry.code.str(), entry.stand);
    return result;
}

std::string warning(std::string_view text) {
    return "==> " + std::string(text);
}

// UTF-16 with its byte-order mark, from text whose characters are all below U+0100.
std::string utf16(ovd::wide_string_view text, bool bigEndian) {
    std::string bytes = bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
    for (const WCHAR unit : text) {
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>(unit >> 8);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

const LatLon eham{52.3086, 4.7639};
const LatLon eddf{50.0333, 8.5706};
const LatLon lfpg{49.0097, 2.5478};
const LatLon kjfk{40.6398, -73.7789};

class ParkAirportsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        airportTable = {
            AirportData{AirportCode("EDDF"), RouteCode("FRA"), eddf.lat, eddf.lon, 364.0F, 0},
            AirportData{AirportCode("EHAM"), RouteCode("AMS"), eham.lat, eham.lon, -11.0F, 3},
            AirportData{AirportCode("KJFK"), RouteCode("JFK"), kjfk.lat, kjfk.lon, 13.0F, 0},
            AirportData{AirportCode("LFPG"), RouteCode("CDG"), lfpg.lat, lfpg.lon, 392.0F, 0},
        };
        airportCodeSet.clear();
        for (const auto& airport : airportTable)
            airportCodeSet.insert(airport.code);
        parkAirportList.clear();
        parkAirportOrderPosition.reset();
        DESTINATION.value = "";
        gf_resetStatusLine();
    }
    void TearDown() override {
        airportTable.clear();
        airportCodeSet.clear();
        parkAirportList.clear();
        parkAirportOrderPosition.reset();
        DESTINATION.value = "";
        gf_resetStatusLine();
    }

    test::TempFolder folder{"park_airports"};
    test::ScopedWorkingFolder working{folder.path()};
};

// ---- Reading ---------------------------------------------------------------------------

struct ReadCase {
    const char* name;
    std::string content;
    Listed expected;
    bool result;
    std::vector<std::string> logged; // texts some line after the reading contains
    std::string info;                // the information text afterwards
};

TEST_F(ParkAirportsTest, ReadsLinesOfTheFile) {
    const std::vector<ReadCase> cases = {
        {"codes with and without stand",
         "EHAM\nEDDF,V155\n",
         {{"EHAM", ""}, {"EDDF", "V155"}},
         true,
         {"    2 park airports read from 'my_park_airports.txt'"},
         ""},
        {"one airport has no plural", "LFPG\n", {{"LFPG", ""}}, true, {"    1 park airport read from"}, ""},
        {"a repeated code and three items are skipped",
         "EHAM\nEHAM,B12\nEDDF,B1,x\n",
         {{"EHAM", ""}},
         true,
         {warning("my_park_airports.txt:EHAM double, skipped"),
          warning("my_park_airports.txt:EDDF,B1,x wrong syntax, skipped")},
         ""},
        {"lower and upper case are different texts",
         "eham\nEHAM,B2\n",
         {{"EHAM", ""}, {"EHAM", "B2"}},
         true,
         {},
         ""},
        {"blank lines, blanks, tabs and CR LF",
         "\r\n  \t\r\n\t EHAM , B 12 \r\n\r\nEDDF\t\r\n",
         {{"EHAM", "B 12"}, {"EDDF", ""}},
         true,
         {},
         ""},
        {"a comma without stand", "EHAM,\n", {{"EHAM", ""}}, true, {}, ""},
        {"no line end at the end", "EHAM\nKJFK,A1", {{"EHAM", ""}, {"KJFK", "A1"}}, true, {}, ""},
        {"an unknown airport is reported after the whole file",
         "ZZZZ\nEHAM\nZZZZ\n",
         {{"EHAM", ""}},
         false,
         {"airport ZZZZ is unknown"},
         "airport ZZZZ is unknown"},
        {"an invalid code stops the reading",
         "EHAM\nAMS\nEDDF\n",
         {{"EHAM", ""}},
         false,
         {warning("lf_readMyParkAirports: 'AMS' FixedCode: invalid string (length/charset)")},
         ""},
        {"a stand without code is an invalid code",
         ",B12\nEHAM\n",
         {},
         false,
         {warning("lf_readMyParkAirports: '' FixedCode: invalid string (length/charset)")},
         ""},
        {"a character outside A-Z and 0-9", "ED-F\n", {}, false, {"'ED-F' FixedCode: invalid string"}, ""},
        {"an empty file", "", {}, true, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gf_resetStatusLine();
        test::writeFile(myParkAirportsPath, c.content);
        test::LogMark mark;
        EXPECT_EQ(lf_readMyParkAirports(), c.result);
        EXPECT_EQ(listed(), c.expected);
        for (const auto& text : c.logged)
            EXPECT_TRUE(mark.contains(text)) << text;
        if (c.expected.empty()) {
            EXPECT_FALSE(mark.contains("read from 'my_park_airports.txt'"));
        }
        EXPECT_EQ(gf_statusTexts().info, c.info);
    }
}

TEST_F(ParkAirportsTest, EntriesCarryTheAirportPositionAndNoDistance) {
    test::writeFile(myParkAirportsPath, "KJFK,4\n");
    parkAirportList.push_back({"old", eham, 5.0, AirportCode("EHAM")});
    ASSERT_TRUE(lf_readMyParkAirports());
    ASSERT_EQ(parkAirportList.size(), 1U); // the earlier list is gone
    EXPECT_EQ(parkAirportList.front(), (ParkAirportEntry{"4", kjfk, 0.0, AirportCode("KJFK")}));
}

TEST_F(ParkAirportsTest, ReadsTheFileInTheEncodingItWasSavedIn) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"UTF-8 without mark", "EHAM,Pier \xC3\x89\r\nEDDF\r\n"},
        {"UTF-8 with mark", "\xEF\xBB\xBF"
                            "EHAM,Pier \xC3\x89\r\nEDDF\r\n"},
        {"UTF-16 LE", utf16(TEXT("EHAM,Pier \u00C9\r\nEDDF\r\n"), false)},
        {"UTF-16 BE", utf16(TEXT("EHAM,Pier \u00C9\nEDDF\n"), true)},
        {"ANSI", "EHAM,Pier \xC9\r\nEDDF\r\n"},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        test::writeFile(myParkAirportsPath, content);
        EXPECT_TRUE(lf_readMyParkAirports());
        EXPECT_EQ(listed(), (Listed{{"EHAM", "Pier \xC3\x89"}, {"EDDF", ""}}));
    }
}

TEST_F(ParkAirportsTest, AFileThatCannotBeDecodedReadsNothing) {
    test::writeFile(myParkAirportsPath, std::string("\xFF\xFE"
                                                    "E\0H",
                                                    5)); // odd UTF-16 size
    test::writeFile(myThirdpartyFolder / "EDDF.xml", "");
    EXPECT_FALSE(lf_readMyParkAirports());
    EXPECT_TRUE(parkAirportList.empty());
}

// ---- my_thirdparty -----------------------------------------------------------------------

TEST_F(ParkAirportsTest, AMissingFileLeavesTheThirdpartyAirports) {
    test::writeFile(myThirdpartyFolder / "EDDF.xml", "");
    test::LogMark mark;
    EXPECT_TRUE(lf_readMyParkAirports());
    EXPECT_TRUE(mark.hasLine(test::nativePaths("airports/my_park_airports.txt not found")));
    EXPECT_EQ(listed(), (Listed{{"EDDF", ""}}));
}

TEST_F(ParkAirportsTest, ThirdpartyFilesNameTheirAirports) {
    test::writeFile(myParkAirportsPath, "EHAM,B1\n");
    for (const char* name : {"EDDF.xml", "EDDF.txt", "lfpg.txt", "EHAM.xml", "ZZZZ.xml", "notes.xml",
                             "KJ-K.xml", "KJFK.xml.bak"})
        test::writeFile(myThirdpartyFolder / name, "");
    fs::create_directories(myThirdpartyFolder / "KJFK");
    EXPECT_TRUE(lf_readMyParkAirports());
    Listed all = listed();
    ASSERT_EQ(all.size(), 3U);
    EXPECT_EQ(all.front(), (std::pair<std::string, std::string>{"EHAM", "B1"})); // the file's entries first
    std::sort(all.begin() + 1, all.end());
    EXPECT_EQ(all, (Listed{{"EHAM", "B1"}, {"EDDF", ""}, {"LFPG", ""}}));
}

TEST_F(ParkAirportsTest, ThirdpartyAirportsAreNotAddedAfterAnInvalidCode) {
    test::writeFile(myParkAirportsPath, "EHAM\nX\n");
    test::writeFile(myThirdpartyFolder / "EDDF.xml", "");
    EXPECT_FALSE(lf_readMyParkAirports());
    EXPECT_EQ(listed(), (Listed{{"EHAM", ""}}));
}

TEST_F(ParkAirportsTest, AThirdpartyPathThatIsAFileAddsNothing) {
    test::writeFile(myThirdpartyFolder, "not a folder");
    gf_addMyThirdpartyAirports();
    EXPECT_TRUE(parkAirportList.empty());
}

// ---- Writing -----------------------------------------------------------------------------

struct WriteCase {
    const char* name;
    std::optional<std::string> before; // none: no file
    ParkAirportEntry first;
    std::string after;
    std::string logged;
};

TEST_F(ParkAirportsTest, WritesTheFirstEntryIntoTheFile) {
    const std::vector<WriteCase> cases = {
        {"the code's line gets the stand",
         "EHAM\nEDDF\n",
         {"B12", eham, 0.0, AirportCode("EHAM")},
         "EDDF\nEHAM,B12\n",
         "my_park_airports.txt:EHAM,B12 updated stand"},
        {"the stand is replaced",
         " EHAM , C3\nLFPG\n",
         {"B12", eham, 0.0, AirportCode("EHAM")},
         "EHAM,B12\nLFPG\n",
         "my_park_airports.txt:EHAM,B12 updated stand"},
        {"a new airport",
         "LFPG,A1\nEDDF\n",
         {"", eham, 0.0, AirportCode("EHAM")},
         "EDDF\nEHAM\nLFPG,A1\n",
         "my_park_airports.txt:EHAM new entry"},
        {"lines sorted, repeats and CR removed",
         "LFPG\r\nEDDF\r\nEDDF\r\n",
         {"", eham, 0.0, AirportCode("EHAM")},
         "EDDF\nEHAM\nLFPG\n",
         "my_park_airports.txt:EHAM new entry"},
        {"a lower-case line is another text",
         "eham,B1\n",
         {"B2", eham, 0.0, AirportCode("EHAM")},
         "EHAM,B2\neham,B1\n",
         "my_park_airports.txt:EHAM,B2 new entry"},
        {"a UTF-16 file is written back as UTF-8",
         utf16(TEXT("LFPG,Pier \u00C9\r\n"), false),
         {"", eddf, 0.0, AirportCode("EDDF")},
         "EDDF\nLFPG,Pier \xC3\x89\n",
         "my_park_airports.txt:EDDF new entry"},
        {"no file yet",
         std::nullopt,
         {"B12", eham, 0.0, AirportCode("EHAM")},
         "EHAM,B12\n",
         "my_park_airports.txt created with EHAM,B12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(airportsFolder, ec);
        if (c.before)
            test::writeFile(myParkAirportsPath, *c.before);
        parkAirportList = {c.first, {"X", kjfk, 0.0, AirportCode("KJFK")}}; // only the first is written
        test::LogMark mark;
        gf_writeMyParkAirports();
        EXPECT_EQ(test::readFile(myParkAirportsPath), c.after);
        EXPECT_TRUE(mark.hasLine(c.logged));
        // The earlier file is kept as one backup generation; no temporary file stays.
        const fs::path backup = gf_generationName(myParkAirportsPath.string());
        if (c.before) {
            EXPECT_EQ(test::readFile(backup), *c.before);
        } else {
            EXPECT_FALSE(fs::exists(backup));
        }
        fs::path temporary = myParkAirportsPath;
        temporary += ".tmp";
        EXPECT_FALSE(fs::exists(temporary));
    }
}

TEST_F(ParkAirportsTest, WrittenFileReadsBack) {
    test::writeFile(myParkAirportsPath, "LFPG\n");
    parkAirportList = {{"B 7", eham, 0.0, AirportCode("EHAM")}};
    gf_writeMyParkAirports();
    EXPECT_TRUE(lf_readMyParkAirports());
    EXPECT_EQ(listed(), (Listed{{"EHAM", "B 7"}, {"LFPG", ""}}));
}

TEST_F(ParkAirportsTest, AFileThatCannotBeReadIsNotOverwritten) {
    const std::string unreadable("\xFF\xFE"
                                 "E\0H",
                                 5);
    test::writeFile(myParkAirportsPath, unreadable);
    parkAirportList = {{"B12", eham, 0.0, AirportCode("EHAM")}};
    test::LogMark mark;
    gf_writeMyParkAirports();
    EXPECT_EQ(test::readFile(myParkAirportsPath), unreadable);
    EXPECT_TRUE(mark.contains("not written"));
}

TEST_F(ParkAirportsTest, AnEmptyListWritesNothing) {
    gf_writeMyParkAirports();
    EXPECT_FALSE(fs::exists(myParkAirportsPath));
}

// ---- Choosing from the DESTINATION box ---------------------------------------------------

TEST_F(ParkAirportsTest, ChoosingANewAirportPutsItFirstAndWritesIt) {
    test::writeFile(myParkAirportsPath, "EDDF\n");
    parkAirportList = {{"", eddf, 12.0, AirportCode("EDDF")}};
    gf_selectParkAirport(AirportCode("LFPG"), lfpg);
    EXPECT_EQ(listed(), (Listed{{"LFPG", ""}, {"EDDF", ""}}));
    EXPECT_EQ(parkAirportList.front().position, lfpg);
    EXPECT_EQ(test::readFile(myParkAirportsPath), "EDDF\nLFPG\n");
}

TEST_F(ParkAirportsTest, ChoosingAListedAirportMovesItWithoutWriting) {
    test::writeFile(myParkAirportsPath, "untouched\n");
    parkAirportList = {{"", eddf, 1.0, AirportCode("EDDF")},
                       {"B2", eham, 2.0, AirportCode("EHAM")},
                       {"", lfpg, 3.0, AirportCode("LFPG")}};
    gf_selectParkAirport(AirportCode("EHAM"), kjfk);
    EXPECT_EQ(listed(), (Listed{{"EHAM", "B2"}, {"EDDF", ""}, {"LFPG", ""}}));
    EXPECT_EQ(parkAirportList.front(), (ParkAirportEntry{"B2", eham, 2.0, AirportCode("EHAM")}));
    EXPECT_EQ(test::readFile(myParkAirportsPath), "untouched\n");
}

// ---- Ordering by distance ----------------------------------------------------------------

TEST_F(ParkAirportsTest, OrdersByDistanceKeepingTiesInOrder) {
    parkAirportList = {{"", kjfk, 0.0, AirportCode("KJFK")},
                       {"a", eham, 0.0, AirportCode("EHAM")},
                       {"", lfpg, 0.0, AirportCode("LFPG")},
                       {"b", eham, 0.0, AirportCode("EHAM")},
                       {"", eddf, 0.0, AirportCode("EDDF")}};
    gf_updateParkAirportDistances(eddf);
    EXPECT_EQ(listed(), (Listed{{"EDDF", ""}, {"EHAM", "a"}, {"EHAM", "b"}, {"LFPG", ""}, {"KJFK", ""}}));
    for (const auto& entry : parkAirportList)
        EXPECT_DOUBLE_EQ(entry.distance, gf_distanceNm(entry.position, eddf));
    EXPECT_DOUBLE_EQ(parkAirportList.front().distance, 0.0);
}

TEST_F(ParkAirportsTest, AtTheSamePositionOnlyTheFirstDistanceIsRefreshed) {
    parkAirportList = {{"", eddf, 0.0, AirportCode("EDDF")}, {"", eham, 0.0, AirportCode("EHAM")}};
    gf_updateParkAirportDistances(kjfk);
    ASSERT_EQ(listed(), (Listed{{"EHAM", ""}, {"EDDF", ""}}));
    gf_selectParkAirport(AirportCode("EDDF"), eddf); // chosen: first, though farther
    parkAirportList.front().distance = 0.0;
    parkAirportList.back().distance = 0.0;
    gf_updateParkAirportDistances(LatLon{kjfk.lat + 5e-9, kjfk.lon - 5e-9});
    EXPECT_EQ(listed(), (Listed{{"EDDF", ""}, {"EHAM", ""}}));
    EXPECT_NEAR(parkAirportList.front().distance, gf_distanceNm(eddf, kjfk), 1e-3);
    EXPECT_DOUBLE_EQ(parkAirportList.back().distance, 0.0);
    // Moved on: the whole list is ordered again.
    gf_updateParkAirportDistances(LatLon{kjfk.lat + 1e-6, kjfk.lon});
    EXPECT_EQ(listed(), (Listed{{"EHAM", ""}, {"EDDF", ""}}));
}

TEST_F(ParkAirportsTest, ADestinationKeepsTheOrderWhileTheUserMoves) {
    parkAirportList = {{"", kjfk, 0.0, AirportCode("KJFK")}, {"", eham, 0.0, AirportCode("EHAM")}};
    DESTINATION.value = "KJFK";
    gf_updateParkAirportDistances(eham);
    gf_updateParkAirportDistances(eddf);
    EXPECT_EQ(listed(), (Listed{{"KJFK", ""}, {"EHAM", ""}}));
    EXPECT_EQ(parkAirportOrderPosition, std::optional<LatLon>(eddf));
    DESTINATION.value = "";
    gf_updateParkAirportDistances(lfpg);
    EXPECT_EQ(listed(), (Listed{{"EHAM", ""}, {"KJFK", ""}}));
}

TEST_F(ParkAirportsTest, AnEmptyListHasNothingToOrder) {
    gf_updateParkAirportDistances(eham);
    EXPECT_TRUE(parkAirportList.empty());
    EXPECT_FALSE(parkAirportOrderPosition.has_value());
}

} // namespace
} // namespace ovd
