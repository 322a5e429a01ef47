#include "refdata/airports.h"

#include "foundation/files.h"
#include "foundation/strings.h"
#include "refdata/dbase_test_support.h"
#include "support/log_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fmt/format.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace ovd;

// Reads the airport database from the text as the program reads input/airports.enc,
// starting from an unread table.
bool lf_readAirportsFrom(std::string_view xml) {
    airportsRead = false;
    test::DataFolder folder;
    folder.writeEnciphered(airportsEncPath, xml);
    const bool result = gf_readAirports();
    EXPECT_FALSE(fs::exists(airportsXmlPath)) << "the plain file must be gone";
    return result;
}

std::string lf_airports(std::string_view elements) {
    return fmt::format("<root><airports>{}</airports></root>", elements);
}

// The UserErrorException text of a read that must fail.
std::string lf_failure(std::string_view xml) {
    try {
        lf_readAirportsFrom(xml);
    } catch (const UserErrorException& error) {
        return error.what();
    }
    return "no error";
}

TEST(AirportDatabase, OpenFlightsData) {
    test::LogMark mark;
    ASSERT_TRUE(lf_readAirportsFrom(test::dataFixture("airports_openflights.xml")));
    EXPECT_TRUE(mark.hasLine(" 7179 airports read"));
    EXPECT_EQ(airportTable.size(), 7179u);
    EXPECT_TRUE(std::is_sorted(airportTable.begin(), airportTable.end(),
                               [](const AirportData& a, const AirportData& b) { return a.code < b.code; }));

    const AirportData* eham = gf_findAirport("EHAM");
    ASSERT_NE(eham, nullptr);
    EXPECT_EQ(eham->code3, RouteCode("AMS"));
    EXPECT_DOUBLE_EQ(eham->lat, 52.3086013794);
    EXPECT_DOUBLE_EQ(eham->lon, 4.763889789579999);
    EXPECT_FLOAT_EQ(eham->alt, -11.0F);
    EXPECT_EQ(eham->stands, 0);
    EXPECT_EQ(airportDisplayName(*eham), "EHAM (AMS)");

    const AirportData* ksea = gf_findAirport("ksea");
    ASSERT_NE(ksea, nullptr) << "lower case is made upper case";
    EXPECT_EQ(ksea->code, AirportCode("KSEA"));
    EXPECT_DOUBLE_EQ(ksea->lat, 47.44900131225586);
    EXPECT_DOUBLE_EQ(ksea->lon, -122.30899810791016);
    EXPECT_FLOAT_EQ(ksea->alt, 433.0F);
    EXPECT_EQ(airportDisplayName(*ksea), "KSEA (SEA)");

    // An airport without a three-letter code.
    const AirportData* cyfe = gf_findAirport(AirportCode("CYFE"));
    ASSERT_NE(cyfe, nullptr);
    EXPECT_EQ(cyfe->code3, RouteCode("XXX"));
    EXPECT_EQ(airportDisplayName(*cyfe), "CYFE");

    EXPECT_TRUE(isKnownAirport(AirportCode("eham")));
    EXPECT_FALSE(isKnownAirport(AirportCode("ZZZZ")));
    EXPECT_EQ(gf_findAirport("ZZZZ"), nullptr);
    EXPECT_EQ(gf_findAirport("EHA"), nullptr);
    EXPECT_EQ(gf_findAirport("EH-M"), nullptr);
    // No airport at 0,0 from a number that did not read.
    EXPECT_EQ(std::count_if(airportTable.begin(), airportTable.end(),
                            [](const AirportData& a) { return a.lat == 0.0 && a.lon == 0.0; }),
              0);
}

TEST(AirportDatabase, ASecondCallReadsNothing) {
    ASSERT_TRUE(
        lf_readAirportsFrom(lf_airports(R"(<ap c="EHAM" i="AMS" la="52.3" lo="4.76" a="-11" s="200"/>)")));
    test::LogMark mark;
    test::DataFolder emptyFolder; // no airports.enc here
    EXPECT_TRUE(gf_readAirports());
    EXPECT_EQ(mark.count("airports read"), 0u);
    EXPECT_EQ(airportTable.size(), 1u);
    EXPECT_EQ(airportTable[0].stands, 200);
}

TEST(AirportDatabase, Elements) {
    test::LogMark mark;
    ASSERT_TRUE(lf_readAirportsFrom(lf_airports(R"(
      <ap c="eham" i="ams" la="52.3" lo="4.76" a="-11" s="3"/>
      <ap c="EGLL" la="51.47" lo="-0.45" a="83"/>
      <ap c="LOWW" i="" la="48.1" lo="16.5" a="600" s="1"/>
      <ap c="LFPG" i="CD-" la="49" lo="2.5" a="392" s="1"/>
      <ap c="EDDF" lo="8.57" a="364" s="1"/>
      <ap c="EDDM" la="48.35" lo="11.78" s="1"/>
      <ap c="LIRF" la="abc" lo="12.2" a="15" s="1"/>
      <ap c="LEMD" la="40.47" lo="" a="15" s="1"/>
      <ap c="LPPT" la="38.7" lo="-9.1x" a="374" s="1"/>
      <ap c="KJFK" la="40.6" lo="-73.8" a="13" s="x"/>
      <ap c="EGLL" la="51.48" lo="-0.46" a="83" s="2"/>
      <ap c="LIMC" la="45.6" lo="8.7" a="nan" s="1"/>
      <ap c="LSZH" la="47.4" lo="8.5" a="inf" s="1"/>
      <ap c="LKPR" la="50.1" lo="14.2" a="-INF" s="1"/>
    )")));
    EXPECT_TRUE(mark.hasLine("    4 airports read"));
    std::vector<std::string> codes;
    for (const auto& airport : airportTable)
        codes.push_back(airport.code.str());
    // Sorted; a code listed twice stays twice, in file order.
    EXPECT_EQ(codes, (std::vector<std::string>{"EGLL", "EGLL", "EHAM", "KJFK"}));
    EXPECT_EQ(airportTable[0].stands, 0);
    EXPECT_EQ(airportTable[1].stands, 2);
    EXPECT_EQ(airportTable[2].code3, RouteCode("AMS")) << "lower case made upper case";
    EXPECT_EQ(airportTable[3].stands, 0) << "an unreadable count reads as 0";

    EXPECT_TRUE(mark.hasLine("==> Missing stands for airport 'EGLL'"));
    EXPECT_TRUE(
        mark.hasLine("Error storing airport 'LOWW' '': '' FixedCode: invalid string (length/charset)"));
    EXPECT_TRUE(
        mark.hasLine("Error storing airport 'LFPG' 'CD-': 'CD-' FixedCode: invalid string (length/charset)"));
    EXPECT_TRUE(mark.hasLine("==> Missing latLons for airport 'EDDF'"));
    EXPECT_TRUE(mark.hasLine("==> Missing alt for airport 'EDDM'"));
    for (const char* code : {"LIRF", "LEMD", "LPPT"})
        EXPECT_TRUE(mark.hasLine(fmt::format("==> Unreadable latLons for airport '{}', skipped", code)))
            << code;
    for (const char* code : {"LIMC", "LSZH", "LKPR"}) {
        EXPECT_TRUE(mark.hasLine(fmt::format("==> Unreadable alt for airport '{}', skipped", code))) << code;
        EXPECT_FALSE(isKnownAirport(AirportCode(code))) << code;
    }
    EXPECT_FALSE(isKnownAirport(AirportCode("LIRF")));
    EXPECT_TRUE(isKnownAirport(AirportCode("KJFK")));
}

TEST(AirportDatabase, NoAirportElementGivesAnEmptyTable) {
    test::LogMark mark;
    EXPECT_FALSE(lf_readAirportsFrom(lf_airports("")));
    EXPECT_TRUE(mark.hasLine("    0 airports read"));
    EXPECT_TRUE(airportsRead);
}

TEST(AirportDatabase, FailuresAreError88) {
    EXPECT_EQ(
        lf_failure(lf_airports(R"(<ap c="EHAM" la="1" lo="1" a="1"/><ap c="EHA" la="1" lo="1" a="1"/>)")),
        "88: 'EHA' FixedCode: invalid string (length/charset)");
    EXPECT_EQ(lf_failure(lf_airports(R"(<ap la="1" lo="1" a="1"/>)")),
              "88: '' FixedCode: invalid string (length/charset)");
    EXPECT_EQ(lf_failure("<root><other/></root>"),
              test::nativePaths("88: Missing <airports> root in: input/airports.xml"));
    EXPECT_EQ(
        lf_failure("<root><airports>").rfind(test::nativePaths("88: input/airports.xml not loaded: "), 0),
        0u);
    EXPECT_FALSE(airportsRead);

    // Without an enciphered file the deciphering fails and leaves nothing to parse.
    airportsRead = false;
    test::DataFolder folder;
    try {
        gf_readAirports();
        ADD_FAILURE() << "no error";
    } catch (const UserErrorException& error) {
        EXPECT_EQ(
            std::string(error.what()).rfind(test::nativePaths("88: input/airports.xml not loaded: "), 0), 0u)
            << error.what();
    }
    EXPECT_FALSE(fs::exists(airportsXmlPath));
}

TEST(AirportDatabase, DisplayName) {
    AirportData airport;
    EXPECT_EQ(airportDisplayName(airport), "?");
    airport.code = AirportCode("EHAM");
    airport.code3 = RouteCode("XXX");
    EXPECT_EQ(airportDisplayName(airport), "EHAM");
    airport.code3 = RouteCode("AMS");
    EXPECT_EQ(airportDisplayName(airport), "EHAM (AMS)");
}

} // namespace
