#include "links/realtraffic/outside_text.h"
#include "links/realtraffic/traffic_parser.h"

#include "links/realtraffic/traffic_report.h"

#include "foundation/parameters.h"
#include "refdata/code_tables.h"
#include "support/log_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ovd {
namespace {

constexpr double degToRad = pi / 180.0;

// A good airborne datagram; cases override single fields by index.
const std::vector<std::string> templateFields = {
    "rec",           // 0 record kind (never read)
    "4995322",       // 1 hexid
    "52.3",          // 2 lat
    "4.76",          // 3 lon
    "12000",         // 4 altitude
    "-640",          // 5 vertical rate
    "1234",          // 6 (not read)
    "245.5",         // 7 track
    "310",           // 8 ground speed
    "KLM1234",       // 9 callsign
    "B738",          // 10 type
    "PH-BXA",        // 11 registration
    "AMS",           // 12 origin
    "LHR",           // 13 destination
    "1700000000.25", // 14 time stamp
    "",              // 15
    "",              // 16
    "adsb_icao",     // 17 message type
    "",              // 18
    "",              // 19
    "320",           // 20 true airspeed
    "",              // 21
    "",              // 22
    "2.5",           // 23 roll
    "",              // 24
    "247",           // 25 true heading
    "",              // 26
    "",              // 27
    "A3",            // 28 category
};

using Overrides = std::vector<std::pair<size_t, std::string>>;

std::string makeLine(const Overrides& overrides = {}, size_t fieldCount = templateFields.size()) {
    std::vector<std::string> fields = templateFields;
    fields.resize(fieldCount, "0");
    for (const auto& [index, text] : overrides)
        fields.at(index) = text;
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        line += fields[i];
    }
    return line;
}

// The user flies a little east of the template's position.
const LatLon userPos{52.31, 4.77};
// The park airport, right below the template's position.
const LatLon parkPos{52.3, 4.76};

AirportData parkAirportAt(const LatLon& pos, float alt) {
    AirportData airport;
    airport.code = AirportCode("EHAM");
    airport.code3 = RouteCode("AMS");
    airport.lat = pos.lat;
    airport.lon = pos.lon;
    airport.alt = alt;
    airport.stands = 200;
    return airport;
}

std::vector<TrafficReport> takeReports() {
    std::lock_guard lock(trafficMutex);
    std::vector<TrafficReport> reports(std::make_move_iterator(reportQueue.begin()),
                                       std::make_move_iterator(reportQueue.end()));
    reportQueue.clear();
    return reports;
}

// The engine's clock as the tests set it; installed as the Traffic Reader's tick source.
std::atomic<int32_t> engineClock{0};
int32_t lf_testTick() {
    return engineClock.load();
}

class TrafficDatagramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engineTickSource = &lf_testTick;
        gf_resetDroppedLogLimits(); // each case logs its own drop
        gf_clearCodeTables();
        gf_modelIndex("");
        gf_airlineIndex("");
        {
            std::lock_guard lock(trafficMutex);
            reportQueue.clear();
            trafficProcessing = true;
        }
        engineClock = 0;
        rangeNm = 40.0;
        AIRBORNE_ONLY.value = false;
        parser.setReferencePos(userPos);
        parser.setParkAirport(AirportData{});
        parser.setParkElevation(std::nullopt);
        parser.resetTrafficState();
        parser.collectCallsigns = false;
    }
    void TearDown() override {
        {
            std::lock_guard lock(trafficMutex);
            reportQueue.clear();
            trafficProcessing = false;
        }
        rangeNm = 40.0;
        AIRBORNE_ONLY.value = false;
        engineClock = 0;
        gf_clearCodeTables();
    }

  public:
    // The park airport below the template position, its file read (elevation known).
    void setPark(float alt, std::optional<double> elevation) {
        parser.setParkAirport(parkAirportAt(parkPos, alt));
        parser.setParkElevation(elevation);
    }

    TrafficParser parser;
};

// What one line is expected to give: a report (checked by `check`), or nothing,
// with `log` the one log line expected ("" = none; "{line}" stands for the line).
struct DatagramCase {
    const char* name = "";
    Overrides overrides = {};
    bool queued = true;
    std::string log = {};
    std::function<void(const TrafficReport&)> check = {};
    std::function<void(TrafficDatagramTest&)> setup = {};
    size_t fieldCount = 29;
};

void expectAltitude(const TrafficReport& r, double altitude) {
    EXPECT_DOUBLE_EQ(r.position.altitude, altitude);
    EXPECT_EQ(r.position.airborne, altitude > 0.0);
}

std::function<void(const TrafficReport&)> altitudeIs(double altitude) {
    return [altitude](const TrafficReport& r) { expectAltitude(r, altitude); };
}

std::function<void(TrafficDatagramTest&)> park(float alt, std::optional<double> elevation) {
    return [alt, elevation](TrafficDatagramTest& t) { t.setPark(alt, elevation); };
}

// A ground report at the park airport: altitude 0, slow.
Overrides onGround(Overrides more = {}) {
    Overrides all = {{4, "0"}, {8, "12"}};
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

class DatagramTable : public TrafficDatagramTest {
  protected:
    void run(const std::vector<DatagramCase>& cases) {
        for (const DatagramCase& c : cases) {
            SCOPED_TRACE(c.name);
            SetUp();
            if (c.setup)
                c.setup(*this);
            const std::string line = makeLine(c.overrides, c.fieldCount);
            test::LogMark mark;
            parser.processLine(line);
            const std::vector<TrafficReport> reports = takeReports();

            std::vector<std::string> expectedLog;
            if (!c.log.empty()) {
                std::string text = c.log;
                if (const size_t at = text.find("{line}"); at != std::string::npos)
                    text.replace(at, 6, line);
                expectedLog.push_back(text);
            }
            EXPECT_EQ(mark.lines(), expectedLog) << line;
            ASSERT_EQ(reports.size(), c.queued ? 1U : 0U) << line;
            if (c.queued && c.check)
                c.check(reports.front());
            TearDown();
        }
    }
};

TEST_F(TrafficDatagramTest, GoodDatagramGivesTheFullReport) {
    engineClock = 12345;
    const uint16_t b738 = gf_modelIndex("B738");
    parser.processLine(makeLine());
    const auto reports = takeReports();
    ASSERT_EQ(reports.size(), 1U);
    const TrafficReport& r = reports.front();
    EXPECT_EQ(r.hexid, 4995322U);
    EXPECT_DOUBLE_EQ(r.reportTime, 1700000000.25);
    EXPECT_EQ(r.identity.key, (AircraftKey{0, 0, b738, 0, 0}));
    EXPECT_EQ(r.identity.callsign, "KLM1234");
    EXPECT_EQ(r.identity.registration, "PH-BXA");
    EXPECT_EQ(r.identity.origin, RouteCode("AMS"));
    EXPECT_EQ(r.identity.destination, RouteCode("LHR"));
    EXPECT_TRUE(r.identity.scheduleCallsign1.empty());
    EXPECT_TRUE(r.identity.scheduleCallsign2.empty());
    const PositionReport& p = r.position;
    EXPECT_DOUBLE_EQ(p.pos.lat, 52.3);
    EXPECT_DOUBLE_EQ(p.pos.lon, 4.76);
    EXPECT_DOUBLE_EQ(p.altitude, 12000.0);
    EXPECT_TRUE(p.airborne);
    EXPECT_DOUBLE_EQ(p.groundSpeed, 310.0);
    EXPECT_DOUBLE_EQ(p.verticalRate, -640.0);
    EXPECT_DOUBLE_EQ(p.track, 245.5);
    EXPECT_DOUBLE_EQ(p.trueAirspeed, 320.0);
    EXPECT_EQ(p.dueTick, 12345 + 3000);
    EXPECT_FALSE(p.standing);
    EXPECT_TRUE(p.hasTrueHeading);
    ASSERT_TRUE(p.trueHeading.has_value());
    EXPECT_DOUBLE_EQ(*p.trueHeading, 247.0 * degToRad);
    ASSERT_TRUE(p.bank.has_value());
    EXPECT_DOUBLE_EQ(*p.bank, -2.5 * degToRad);
    EXPECT_DOUBLE_EQ(parser.lastRtTime.load(), 1700000000.25);
}

TEST_F(DatagramTable, FieldSplittingAndDatagramShape) {
    run({
        {.name = "blank VEH anywhere ignores the datagram",
         .overrides = {{9, "GRND VEH12"}},
         .queued = false},
        {.name = "VEH without the blank counts as text",
         .overrides = {{9, "VEH12"}},
         .check = [](const TrafficReport& r) { EXPECT_EQ(r.identity.callsign, "VEH12"); }},
        {.name = "28 fields are dropped before any field is read",
         .overrides = {{14, "bad"}, {1, "x"}},
         .queued = false,
         .fieldCount = 28},
        {.name = "29 fields with an empty last field", .overrides = {{28, ""}}, .check = altitudeIs(12000)},
        {.name = "current RealTraffic shape: 44 fields, provider-prefixed message type",
         .overrides = {{17, "X_adsb_icao"}, {25, "90"}, {43, ""}},
         .check =
             [](const TrafficReport& r) {
                 ASSERT_TRUE(r.position.trueHeading.has_value());
                 EXPECT_DOUBLE_EQ(*r.position.trueHeading, pi / 2);
                 EXPECT_TRUE(r.position.hasTrueHeading);
             },
         .fieldCount = 44},
    });
}

TEST_F(DatagramTable, NumberSyntaxAndNonFiniteValues) {
    run({
        {.name = "timestamp unreadable",
         .overrides = {{14, "x"}},
         .queued = false,
         .log = "exception in processLineSub: timestamp:x"},
        {.name = "timestamp empty",
         .overrides = {{14, ""}},
         .queued = false,
         .log = "exception in processLineSub: timestamp:"},
        {.name = "leading plus",
         .overrides = {{14, "+1700000000"}},
         .queued = false,
         .log = "exception in processLineSub: timestamp:+1700000000"},
        {.name = "leading blank",
         .overrides = {{2, " 52.3"}},
         .queued = false,
         .log = "exception in processLineSub: lat: 52.3"},
        {.name = "lat empty",
         .overrides = {{2, ""}},
         .queued = false,
         .log = "exception in processLineSub: lat:"},
        {.name = "lon unreadable",
         .overrides = {{3, "east"}},
         .queued = false,
         .log = "exception in processLineSub: lon:east"},
        {.name = "text after the number is ignored",
         .overrides = {{2, "52.3abc"}, {14, "1.7e9s"}},
         .check =
             [](const TrafficReport& r) {
                 EXPECT_DOUBLE_EQ(r.position.pos.lat, 52.3);
                 EXPECT_DOUBLE_EQ(r.reportTime, 1.7e9);
             }},
        {.name = "out of double range",
         .overrides = {{8, "1e999"}},
         .queued = false,
         .log = "exception in processLineSub: gs:1e999"},
        {.name = "NaN time stamp", .overrides = {{14, "nan"}}, .queued = false},
        {.name = "infinite time stamp", .overrides = {{14, "INF"}}, .queued = false},
        {.name = "negative infinite time stamp", .overrides = {{14, "-Infinity"}}, .queued = false},
        {.name = "NaN latitude",
         .overrides = {{2, "NaN"}},
         .queued = false,
         .log = "exception in processLineSub: invalid lalo: nan,4.760000"},
        {.name = "infinite longitude",
         .overrides = {{3, "-inf"}},
         .queued = false,
         .log = "exception in processLineSub: invalid lalo: 52.300000,-inf"},
        {.name = "NaN ground speed", .overrides = {{8, "nan"}}, .queued = false},
        {.name = "infinite ground speed", .overrides = {{8, "inf"}}, .queued = false},
        {.name = "NaN altitude", .overrides = {{4, "nan"}}, .queued = false},
        {.name = "infinite altitude", .overrides = {{4, "inf"}}, .queued = false},
        // Would otherwise become altitude 0, a ground report.
        {.name = "minus infinite altitude",
         .overrides = {{4, "-inf"}},
         .queued = false,
         .setup = park(0, 0.0)},
        {.name = "NaN vertical rate", .overrides = {{5, "nan"}}, .queued = false},
        {.name = "NaN track", .overrides = {{7, "nan"}}, .queued = false},
        {.name = "infinite track", .overrides = {{7, "inf"}}, .queued = false},
        {.name = "NaN roll", .overrides = {{23, "nan"}}, .queued = false},
        {.name = "NaN true airspeed", .overrides = {{20, "nan"}}, .queued = false},
        {.name = "infinite true airspeed", .overrides = {{20, "inf"}}, .queued = false},
    });
}

TEST_F(DatagramTable, PositionAndRange) {
    const LatLon far{52.3, 4.76};
    run({
        {.name = "near 0,0",
         .overrides = {{2, "0.00005"}, {3, "-0.00009"}},
         .queued = false,
         .log = "exception in processLineSub: invalid lalo: 0.000050,-0.000090"},
        {.name = "just off 0,0 passes",
         .overrides = {{2, "0.0002"}, {3, "0"}},
         .check = [](const TrafficReport& r) { EXPECT_DOUBLE_EQ(r.position.pos.lat, 0.0002); },
         .setup =
             [](TrafficDatagramTest& t) {
                 t.parser.setReferencePos({0.0, 0.1});
             }},
        {.name = "latitude above 90",
         .overrides = {{2, "90.5"}},
         .queued = false,
         .log = "exception in processLineSub: invalid lalo: 90.500000,4.760000"},
        {.name = "longitude below -180",
         .overrides = {{3, "-180.01"}},
         .queued = false,
         .log = "exception in processLineSub: invalid lalo: 52.300000,-180.010000"},
        {.name = "pole and date line are valid",
         .overrides = {{2, "-90"}, {3, "180"}},
         .setup = [](TrafficDatagramTest&) { rangeNm = 20000.0; }},
        {.name = "exactly the range passes",
         .setup = [far](TrafficDatagramTest&) { rangeNm = gf_distanceNm(userPos, far); }},
        {.name = "beyond the range drops silently",
         .queued = false,
         .setup = [far](TrafficDatagramTest&) { rangeNm = gf_distanceNm(userPos, far) * (1 - 1e-9); }},
    });
}

TEST_F(DatagramTable, IdentityFields) {
    run({
        {.name = "registration of 12 characters",
         .overrides = {{11, "ABCDEFGHIJKL"}},
         .check = [](const TrafficReport& r) { EXPECT_EQ(r.identity.registration, "ABCDEFGHIJKL"); }},
        {.name = "registration of 13 characters", .overrides = {{11, "ABCDEFGHIJKLM"}}, .queued = false},
        {.name = "registration null",
         .overrides = {{11, "null"}},
         .check = [](const TrafficReport& r) { EXPECT_EQ(r.identity.registration, ""); }},
        {.name = "callsign null",
         .overrides = {{9, "null"}},
         .check = [](const TrafficReport& r) { EXPECT_EQ(r.identity.callsign, ""); }},
        {.name = "callsign with an at sign is emptied",
         .overrides = {{9, "@@@@@@@@"}},
         .check = [](const TrafficReport& r) { EXPECT_EQ(r.identity.callsign, ""); }},
        {.name = "no callsign and no registration", .overrides = {{9, "AB@"}, {11, "null"}}, .queued = false},
        {.name = "empty callsign and registration", .overrides = {{9, ""}, {11, ""}}, .queued = false},
        {.name = "blocked ERARMTR1", .overrides = {{9, "ERARMTR1"}}, .queued = false},
        {.name = "blocked AIRPORT1", .overrides = {{9, "AIRPORT1"}}, .queued = false},
        {.name = "blocked 00000000", .overrides = {{9, "00000000"}}, .queued = false},
        {.name = "callsign of 31 bytes is kept",
         .overrides = {{9, std::string(31, 'C')}},
         .check = [](const TrafficReport& r) { EXPECT_EQ(r.identity.callsign, std::string(31, 'C')); }},
        {.name = "longer callsign is cut to the ATC ID's 31 bytes",
         .overrides = {{9, std::string(40, 'C')}},
         .check = [](const TrafficReport& r) { EXPECT_EQ(r.identity.callsign, std::string(31, 'C')); }},
        {.name = "cut keeps whole UTF-8 characters",
         .overrides = {{9, std::string(30, 'C') + "\xC3\xA9"}},
         .check = [](const TrafficReport& r) { EXPECT_EQ(r.identity.callsign, std::string(30, 'C')); }},
        {.name = "a stray byte in the callsign is replaced",
         .overrides = {{9, "KL\xFFM1"}},
         .check = [](const TrafficReport& r) { EXPECT_EQ(r.identity.callsign, "KL\xEF\xBF\xBDM1"); }},
        {.name = "a callsign cut inside a character ends in a replacement",
         .overrides = {{9, "KLM\xC3"}},
         .check = [](const TrafficReport& r) { EXPECT_EQ(r.identity.callsign, "KLM\xEF\xBF\xBD"); }},
        {.name = "a replaced byte that would pass the ATC ID's 31 bytes is cut",
         .overrides = {{9, std::string(30, 'C') + "\xFF"}},
         .check = [](const TrafficReport& r) { EXPECT_EQ(r.identity.callsign, std::string(30, 'C')); }},
        {.name = "an encoded surrogate in the registration is replaced byte by byte",
         .overrides = {{11, "PH\xED\xA0\x80"}},
         .check =
             [](const TrafficReport& r) {
                 EXPECT_EQ(r.identity.registration, "PH\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
             }},
        {.name = "origin null, destination lower case",
         .overrides = {{12, "null"}, {13, "ams"}},
         .check =
             [](const TrafficReport& r) {
                 EXPECT_TRUE(r.identity.origin.empty());
                 EXPECT_EQ(r.identity.origin.bytes(), (std::array<char, 3>{0, 0, 0}));
                 EXPECT_EQ(r.identity.destination, RouteCode("AMS"));
             }},
        {.name = "empty origin",
         .overrides = {{12, ""}},
         .queued = false,
         .log = "exception in processLineSub: '' FixedCode: invalid string (length/charset)"},
        {.name = "four-letter destination",
         .overrides = {{13, "EHAM"}},
         .queued = false,
         .log = "exception in processLineSub: 'EHAM' FixedCode: invalid string (length/charset)"},
        {.name = "destination with a dash",
         .overrides = {{13, "A-M"}},
         .queued = false,
         .log = "exception in processLineSub: 'A-M' FixedCode: invalid string (length/charset)"},
        {.name = "hexid 10001",
         .overrides = {{1, "10001"}},
         .check = [](const TrafficReport& r) { EXPECT_EQ(r.hexid, 10001U); }},
        {.name = "hexid 10000", .overrides = {{1, "10000"}}, .queued = false},
        {.name = "hexid largest",
         .overrides = {{1, "4294967295"}},
         .check = [](const TrafficReport& r) { EXPECT_EQ(r.hexid, 4294967295U); }},
        {.name = "hexid overflow",
         .overrides = {{1, "4294967296"}},
         .queued = false,
         .log = "exception in processLineSub: hexid incorrect4294967296"},
        {.name = "hexid digits then text", .overrides = {{1, "12ab"}}, .queued = false},
        {.name = "hexid digits then text, large",
         .overrides = {{1, "123456ab"}},
         .check = [](const TrafficReport& r) { EXPECT_EQ(r.hexid, 123456U); }},
        {.name = "hexid without digits",
         .overrides = {{1, "ab12"}},
         .queued = false,
         .log = "exception in processLineSub: hexid incorrectab12"},
        {.name = "hexid negative",
         .overrides = {{1, "-20000"}},
         .queued = false,
         .log = "exception in processLineSub: hexid incorrect-20000"},
        {.name = "hexid empty",
         .overrides = {{1, ""}},
         .queued = false,
         .log = "exception in processLineSub: hexid incorrect"},
    });
}

TEST_F(DatagramTable, TypeFilter) {
    run({
        {.name = "A320 category A3",
         .overrides = {{10, "A320"}},
         .check = [](const TrafficReport& r) { EXPECT_EQ(gf_modelCode(r.identity.key.modelIndex), "A320"); }},
        {.name = "A320 category C1", .overrides = {{10, "A320"}, {28, "C1"}}, .queued = false},
        {.name = "type of five characters", .overrides = {{10, "A320N"}}, .queued = false},
        {.name = "type GND", .overrides = {{10, "GND"}}, .queued = false},
        {.name = "type null", .overrides = {{10, "null"}}, .queued = false},
        {.name = "type empty", .overrides = {{10, ""}}, .queued = false},
        // Silent even with broken fields behind the filter.
        {.name = "type filter before the hexid", .overrides = {{10, "SHIP"}, {1, "x"}}, .queued = false},
    });
}

TEST_F(DatagramTable, TrueHeadingAndTrack) {
    const auto heading = [](std::optional<double> expected, double track) {
        return [expected, track](const TrafficReport& r) {
            EXPECT_EQ(r.position.trueHeading.has_value(), expected.has_value());
            EXPECT_EQ(r.position.hasTrueHeading, expected.has_value());
            if (expected && r.position.trueHeading) {
                EXPECT_DOUBLE_EQ(*r.position.trueHeading, *expected);
            }
            EXPECT_DOUBLE_EQ(r.position.track, track);
        };
    };
    run({
        {.name = "heading 0 and track 0",
         .overrides = {{25, "0"}, {7, "0"}},
         .check = heading(2 * pi, 360.0)},
        {.name = "heading 90, empty track",
         .overrides = {{25, "90"}, {7, ""}},
         .check = heading(pi / 2, 90.0)},
        {.name = "heading 360", .overrides = {{25, "360"}}, .check = heading(2 * pi, 245.5)},
        {.name = "heading negative", .overrides = {{25, "-5"}}, .check = heading(std::nullopt, 245.5)},
        {.name = "heading NaN", .overrides = {{25, "nan"}}, .check = heading(std::nullopt, 245.5)},
        {.name = "heading above 360",
         .overrides = {{25, "360.5"}},
         .queued = false,
         .log = "exception in processLineSub: trueheading: 360.50"},
        {.name = "heading infinite",
         .overrides = {{25, "inf"}},
         .queued = false,
         .log = "exception in processLineSub: trueheading: inf"},
        {.name = "heading unreadable",
         .overrides = {{25, "n/a"}},
         .queued = false,
         .log = "exception in processLineSub: trueheading:n/a"},
        {.name = "other message type: heading not read",
         .overrides = {{17, "mlat"}, {25, "n/a"}, {7, ""}},
         .check = heading(std::nullopt, 0.0)},
        {.name = "F_ prefix", .overrides = {{17, "F_adsb_icao"}, {25, "180"}}, .check = heading(pi, 245.5)},
        {.name = "lower-case prefix",
         .overrides = {{17, "x_adsb_icao"}, {25, "180"}},
         .check = heading(pi, 245.5)},
        {.name = "two-letter prefix",
         .overrides = {{17, "XY_adsb_icao"}, {25, "180"}},
         .check = heading(std::nullopt, 245.5)},
        {.name = "digit prefix",
         .overrides = {{17, "1_adsb_icao"}, {25, "180"}},
         .check = heading(std::nullopt, 245.5)},
        {.name = "underscore only",
         .overrides = {{17, "_adsb_icao"}, {25, "180"}},
         .check = heading(std::nullopt, 245.5)},
        {.name = "prefix without underscore",
         .overrides = {{17, "Xadsb_icao"}, {25, "180"}},
         .check = heading(std::nullopt, 245.5)},
        {.name = "suffix",
         .overrides = {{17, "adsb_icao_nt"}, {25, "180"}},
         .check = heading(std::nullopt, 245.5)},
        {.name = "track unreadable",
         .overrides = {{7, "x"}},
         .queued = false,
         .log = "exception in processLineSub: track incorrect x"},
    });
}

TEST_F(DatagramTable, AltitudeAndGround) {
    run({
        {.name = "60 ft at 100 kt without park airport stays airborne",
         .overrides = {{4, "60"}, {8, "100"}},
         .check = altitudeIs(60)},
        {.name = "60 ft at 100 kt with park elevation 20 is on the ground",
         .overrides = {{4, "60"}, {8, "100"}},
         .check = altitudeIs(0),
         .setup = park(20, 20.0)},
        {.name = "h 84 at 80 kt",
         .overrides = {{4, "84"}, {8, "80"}},
         .check = altitudeIs(0),
         .setup = park(0, 0.0)},
        {.name = "h 85 at 80 kt",
         .overrides = {{4, "85"}, {8, "80"}},
         .check = altitudeIs(85),
         .setup = park(0, 0.0)},
        {.name = "h 108 at 43 kt",
         .overrides = {{4, "108"}, {8, "43"}},
         .check = altitudeIs(0),
         .setup = park(0, 0.0)},
        {.name = "h 109 at 43 kt",
         .overrides = {{4, "109"}, {8, "43"}},
         .check = altitudeIs(109),
         .setup = park(0, 0.0)},
        {.name = "below the park elevation",
         .overrides = {{4, "15"}, {8, "150"}},
         .check = altitudeIs(0),
         .setup = park(20, 20.0)},
        {.name = "35 kt at any altitude is on the ground",
         .overrides = {{4, "20000"}, {8, "35"}},
         .check = altitudeIs(0),
         .setup = park(0, 0.0)},
        {.name = "negative altitude",
         .overrides = {{4, "-50"}, {8, "12"}},
         .check = altitudeIs(0),
         .setup = park(0, std::nullopt)},
        {.name = "altitude unreadable",
         .overrides = {{4, "FL350"}},
         .queued = false,
         .log = "exception in processLineSub: altitude FL350 incorrect, from: {line}"},
        {.name = "airborne only: 650 ft over a 500 ft airport",
         .overrides = {{4, "650"}, {8, "150"}},
         .queued = false,
         .setup =
             [](TrafficDatagramTest& t) {
                 t.setPark(500, std::nullopt);
                 AIRBORNE_ONLY.value = true;
             }},
        {.name = "airborne only: 651 ft over a 500 ft airport",
         .overrides = {{4, "651"}, {8, "150"}},
         .check = altitudeIs(651),
         .setup =
             [](TrafficDatagramTest& t) {
                 t.setPark(500, std::nullopt);
                 AIRBORNE_ONLY.value = true;
             }},
        {.name = "airborne only without park airport",
         .overrides = {{4, "150"}, {8, "150"}},
         .queued = false,
         .setup = [](TrafficDatagramTest&) { AIRBORNE_ONLY.value = true; }},
        {.name = "airborne only refuses ground reports",
         .overrides = onGround(),
         .queued = false,
         .setup =
             [](TrafficDatagramTest& t) {
                 t.setPark(0, 0.0);
                 AIRBORNE_ONLY.value = true;
             }},
        {.name = "ground report at the park airport",
         .overrides = onGround(),
         .check =
             [](const TrafficReport& r) {
                 expectAltitude(r, 0);
                 EXPECT_FALSE(r.position.bank.has_value());
             },
         .setup = park(0, 0.0)},
        {.name = "ground report without park airport", .overrides = onGround(), .queued = false},
        {.name = "ground report 4.999 nm from the park airport",
         .overrides = onGround({{2, fmt::format("{:.9f}", parkPos.lat + 4.999 / 60)}}),
         .setup = park(0, 0.0)},
        {.name = "ground report 5.1 nm from the park airport",
         .overrides = onGround({{2, fmt::format("{:.9f}", parkPos.lat + 5.1 / 60)}}),
         .queued = false,
         .setup = park(0, 0.0)},
        {.name = "gs unreadable",
         .overrides = {{8, "fast"}},
         .queued = false,
         .log = "exception in processLineSub: gs:fast"},
        {.name = "vs unreadable",
         .overrides = {{5, "x"}},
         .queued = false,
         .log = "exception in processLineSub: vs:x"},
    });
}

TEST_F(DatagramTable, BankAndTrueAirspeed) {
    const auto tas = [](double expected) {
        return [expected](const TrafficReport& r) { EXPECT_DOUBLE_EQ(r.position.trueAirspeed, expected); };
    };
    run({
        {.name = "roll 5",
         .overrides = {{23, "5"}},
         .check =
             [](const TrafficReport& r) { EXPECT_DOUBLE_EQ(r.position.bank.value_or(0), -5 * degToRad); }},
        {.name = "roll -1",
         .overrides = {{23, "-1"}},
         .check = [](const TrafficReport& r) { EXPECT_FALSE(r.position.bank.has_value()); }},
        {.name = "roll 0",
         .overrides = {{23, "0"}},
         .check = [](const TrafficReport& r) { EXPECT_FALSE(r.position.bank.has_value()); }},
        {.name = "roll unreadable in the air",
         .overrides = {{23, "x"}},
         .queued = false,
         .log = "exception in processLineSub: roll:x"},
        {.name = "roll not read on the ground", .overrides = onGround({{23, "x"}}), .setup = park(0, 0.0)},
        {.name = "TAS -1 at 0 ft",
         .overrides = onGround({{20, "-1"}}),
         .check = tas(180),
         .setup = park(0, 0.0)},
        {.name = "TAS -1 at 2000 ft", .overrides = {{4, "2000"}, {20, "-1"}}, .check = tas(180)},
        {.name = "TAS -1 at 2001 ft", .overrides = {{4, "2001"}, {20, "-1"}}, .check = tas(220)},
        {.name = "TAS -1 at 10000 ft", .overrides = {{4, "10000"}, {20, "-1"}}, .check = tas(250)},
        {.name = "TAS -1 at 15000 ft", .overrides = {{4, "15000"}, {20, "-1"}}, .check = tas(350)},
        {.name = "TAS -1 at 30000 ft", .overrides = {{4, "30000"}, {20, "-1"}}, .check = tas(430)},
        {.name = "TAS unreadable",
         .overrides = {{20, "x"}},
         .queued = false,
         .log = "exception in processLineSub: TAS incorrectx"},
    });
}

TEST_F(TrafficDatagramTest, TimeStampAdvancesEvenWhenTheReportIsDropped) {
    parser.processLine(makeLine({{14, "1700000100"}, {10, "GND"}}));
    EXPECT_DOUBLE_EQ(parser.lastRtTime.load(), 1700000100.0);

    // Not finite, too short, " VEH": the clock stays.
    parser.processLine(makeLine({{14, "nan"}}));
    parser.processLine(makeLine({{14, "inf"}}));
    parser.processLine(makeLine({{14, "1800000000"}}, 28));
    parser.processLine(makeLine({{14, "1800000000"}, {9, "A VEH"}}));
    EXPECT_DOUBLE_EQ(parser.lastRtTime.load(), 1700000100.0);

    // Out of range: still advances.
    rangeNm = 0.1;
    parser.processLine(makeLine({{14, "1700000200"}}));
    EXPECT_DOUBLE_EQ(parser.lastRtTime.load(), 1700000200.0);
    EXPECT_TRUE(takeReports().empty());

    parser.resetTrafficState();
    EXPECT_EQ(parser.lastRtTime.load(), 0.0);
}

TEST_F(TrafficDatagramTest, TrafficProcessingOffQueuesNothingButStillCollects) {
    {
        std::lock_guard lock(trafficMutex);
        trafficProcessing = false;
    }
    parser.startCollectingCallsigns();
    parser.processLine(makeLine({{14, "1700000300"}}));
    EXPECT_TRUE(takeReports().empty());
    EXPECT_DOUBLE_EQ(parser.lastRtTime.load(), 1700000300.0);
    EXPECT_EQ(parser.takeCollectedCallsigns(), (std::set<std::string>{"KLM1234"}));
}

TEST_F(TrafficDatagramTest, CallsignsAreCollectedOnlyWhileAskedFor) {
    parser.processLine(makeLine({{9, "EARLY1"}}));
    EXPECT_TRUE(parser.takeCollectedCallsigns().empty()) << "collected before the start";

    parser.startCollectingCallsigns();
    parser.processLine(makeLine({{9, "DLH4"}}));
    parser.processLine(makeLine({{9, "SHIP1"}, {10, "SHIP"}})); // type filter comes later
    parser.processLine(makeLine({{9, "ERARMTR1"}}));            // blocked later
    parser.processLine(makeLine({{9, std::string(40, 'L')}}));  // gathered uncut
    parser.processLine(makeLine({{9, "null"}}));
    parser.processLine(makeLine({{9, ""}}));
    parser.processLine(makeLine({{9, "AB@1"}}));
    parser.processLine(makeLine({{9, "REG13"}, {11, "ABCDEFGHIJKLM"}})); // long registration drops first
    parser.processLine(makeLine({{9, "FAR1"}, {2, "10"}}));              // out of range
    parser.processLine(makeLine({{9, "DLH4"}}));
    parser.processLine(makeLine({{9, "DL\xFFH5"}})); // its bad byte replaced
    EXPECT_EQ(parser.takeCollectedCallsigns(),
              (std::set<std::string>{"DLH4", "SHIP1", "ERARMTR1", std::string(40, 'L'), "DL\xEF\xBF\xBDH5"}));
    EXPECT_FALSE(parser.collectCallsigns.load());

    parser.processLine(makeLine({{9, "LATE1"}}));
    EXPECT_TRUE(parser.takeCollectedCallsigns().empty()) << "collected after the take";
}

TEST_F(TrafficDatagramTest, ReportsQueueInArrivalOrder) {
    for (int i = 0; i < 5; ++i) {
        engineClock = i * 10;
        parser.processLine(makeLine({{1, std::to_string(20000 + i)}}));
    }
    const auto reports = takeReports();
    ASSERT_EQ(reports.size(), 5U);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(reports[i].hexid, static_cast<uint32_t>(20000 + i));
        EXPECT_EQ(reports[i].position.dueTick, i * 10 + 3000);
    }
}

TEST_F(TrafficDatagramTest, ModelCodesAreInternedWhenReportsArrive) {
    parser.processLine(makeLine({{10, "C919"}}));
    ASSERT_TRUE(modelCodes.find("C919").has_value());
    // A report dropped by the type filter interns nothing.
    parser.processLine(makeLine({{10, "BALL"}}));
    EXPECT_FALSE(modelCodes.find("BALL").has_value());
}

// The cut fields are those of a plain split at every comma, up to the category (the
// fields after it are not read), wherever the commas fall in the eight-byte blocks.
TEST(FieldCuttingTest, FieldsAreThoseOfAPlainSplit) {
    struct Cutter : TrafficParser {
        std::vector<std::string> cut(const std::string& datagram) {
            processLine(datagram);
            return std::vector<std::string>(fieldViews.begin(), fieldViews.end());
        }
    };
    Cutter cutter;
    std::mt19937 engine(7);
    for (int i = 0; i < 20000; ++i) {
        std::string datagram;
        for (size_t n = engine() % 160; n > 0; --n)
            datagram += engine() % 4 == 0 ? ',' : static_cast<char>('a' + engine() % 26);
        std::vector<std::string> expected;
        size_t start = 0;
        while (expected.size() <= TrafficParser::lastFieldIndex) {
            const size_t comma = datagram.find(',', start);
            if (comma == std::string::npos) {
                expected.push_back(datagram.substr(start));
                break;
            }
            expected.push_back(datagram.substr(start, comma - start));
            start = comma + 1;
        }
        ASSERT_EQ(cutter.cut(datagram), expected) << "'" << datagram << "'";
    }
}

// The number reader gives what std::from_chars gives, bit for bit and success for
// success: the short decimals it reads itself and everything it hands on.
TEST(NumberFieldTest, ReadsAsFromCharsDoes) {
    const auto expectSame = [](const std::string& text) {
        double expected = 12345.0;
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), expected);
        (void)ptr;
        double got = 12345.0;
        const bool ok = lf_toDouble(text, got);
        ASSERT_EQ(ok, ec == std::errc()) << "'" << text << "'";
        if (ok) {
            ASSERT_EQ(std::signbit(got), std::signbit(expected)) << "'" << text << "'";
            if (std::isnan(expected))
                ASSERT_TRUE(std::isnan(got)) << "'" << text << "'";
            else
                ASSERT_EQ(got, expected) << "'" << text << "'";
        }
    };
    for (const char* text : {"",
                             "-",
                             ".",
                             "-.",
                             "0",
                             "-0",
                             "-0.0",
                             "0.000",
                             "52.308612",
                             "-640",
                             "1.",
                             ".5",
                             "-.5",
                             "+1",
                             " 1",
                             "4.7x",
                             "1e5",
                             "1e",
                             "1E-3",
                             "-1.5e+2",
                             "inf",
                             "-Infinity",
                             "nan",
                             "NaN(1)",
                             "123456789012345",
                             "1234567890123456",
                             "0.1234567890123456789",
                             "9007199254740993",
                             "0.0000000000000000000001",
                             "0.00000000000000000000001",
                             "00000000000000000000000012.5",
                             "1..2",
                             "12,5",
                             "1700000000.25",
                             "179.9999999999999",
                             "-90.000000000000001"})
        expectSame(text);
    // Random texts of the characters a number field can hold.
    std::mt19937 engine(2024);
    const std::string alphabet = "0123456789012345678901234567890123456789.-eE+x";
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        for (size_t n = engine() % 24; n > 0; --n)
            text += alphabet[engine() % alphabet.size()];
        expectSame(text);
    }
}

TEST(TypeFilterTest, AircraftAndNonAircraftTypes) {
    for (const char* category : {"B1", "B2", "B4", "C1", "C2"})
        EXPECT_FALSE(lf_isAircraftType("A320", category)) << category;
    for (const char* category : {"A3", "A0", "B3", "C3", "", "b1"})
        EXPECT_TRUE(lf_isAircraftType("A320", category)) << category;
    for (const char* type :
         {"BALL", "EMER", "GLID", "GRND", "GND", "PARA", "SERV", "SHIP", "VENT", "TWR", "A320N"})
        EXPECT_TRUE(lf_isNonAircraftType(type)) << type;
    for (const char* type : {"A320", "gnd", "B7", "C"})
        EXPECT_FALSE(lf_isNonAircraftType(type)) << type;
    EXPECT_FALSE(lf_isAircraftType("null", "A3"));
    EXPECT_FALSE(lf_isAircraftType("", "A3"));
    EXPECT_EQ(lf_latLonText({52.5, -0.0000004}), "52.500000,-0.000000");
}

TEST(AcIdentityTest, MoveLeavesTheSourceTextsEmpty) {
    AcIdentity source;
    source.key = AircraftKey{1, 2, 3, 1, 1};
    source.origin = RouteCode("AMS");
    source.destination = RouteCode("JFK");
    source.callsign = std::string(40, 'C'); // beyond any small-string buffer
    source.scheduleCallsign1 = "S1";
    source.scheduleCallsign2 = "S2";
    source.registration = "PH-BXA";
    AcIdentity target;
    target.callsign = "OLD";
    moveAcIdentity(target, source);
    EXPECT_EQ(target.key, (AircraftKey{1, 2, 3, 1, 1}));
    EXPECT_EQ(target.origin, RouteCode("AMS"));
    EXPECT_EQ(target.destination, RouteCode("JFK"));
    EXPECT_EQ(target.callsign, std::string(40, 'C'));
    EXPECT_EQ(target.scheduleCallsign1, "S1");
    EXPECT_EQ(target.scheduleCallsign2, "S2");
    EXPECT_EQ(target.registration, "PH-BXA");
    EXPECT_TRUE(source.callsign.empty());
    EXPECT_TRUE(source.scheduleCallsign1.empty());
    EXPECT_TRUE(source.scheduleCallsign2.empty());
    EXPECT_TRUE(source.registration.empty());
    EXPECT_EQ(source.key, target.key);
    EXPECT_EQ(source.origin, target.origin);
}

// The main thread moves the user, sets and leaves park airports and switches the
// settings while the reader thread parses and the engine pops: every value the
// parser reads must come through whole (ThreadSanitizer watches this).
TEST_F(TrafficDatagramTest, MainThreadPublishesWhileTheReaderParses) {
    std::atomic<bool> done{false};
    std::thread reader([&] {
        int i = 0;
        while (!done.load()) {
            const bool ground = (i % 3) == 0;
            parser.processLine(
                ground ? makeLine(onGround({{1, std::to_string(20000 + i)}}))
                       : makeLine({{1, std::to_string(20000 + i)}, {9, "R" + std::to_string(i)}}));
            ++i;
        }
    });
    size_t popped = 0;
    // Until the engine has seen a fair number of reports, whatever the scheduling.
    for (int step = 0; popped < 500 && step < 50'000'000; ++step) {
        parser.setReferencePos({52.31 + (step % 7) * 0.001, 4.77});
        if (step % 10 == 0) {
            parser.setParkAirport(parkAirportAt(parkPos, 0));
            parser.setParkElevation(-11.0);
        } else if (step % 10 == 5) {
            parser.setParkAirport(AirportData{});
            parser.setParkElevation(std::nullopt);
        }
        rangeNm = (step % 2) ? 40.0 : 60.0;
        AIRBORNE_ONLY.value = (step % 50) == 49;
        engineClock.fetch_add(1);
        if (step % 100 == 0)
            parser.startCollectingCallsigns();
        if (step % 100 == 50)
            (void)parser.takeCollectedCallsigns();
        (void)parser.lastRtTime.load();
        std::lock_guard lock(trafficMutex);
        for (int k = 0; k < 2 && !reportQueue.empty(); ++k) {
            const TrafficReport& r = reportQueue.front();
            EXPECT_GT(r.hexid, 10000U);
            EXPECT_TRUE(r.position.airborne || r.position.altitude == 0.0);
            reportQueue.pop_front();
            ++popped;
        }
    }
    done = true;
    reader.join();
    EXPECT_GE(popped, 500U);
}

// Inputs the fuzzer once found troublesome; they must pass through quietly.
TEST_F(TrafficDatagramTest, FuzzCorpusPassesThrough) {
    namespace fs = std::filesystem;
    const fs::path corpus = fs::path(OVD_SOURCE_DIR) / "fuzz" / "corpus" / "traffic_datagram";
    ASSERT_TRUE(fs::is_directory(corpus));
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        parser.processLine(data);
        ++files;
    }
    EXPECT_GT(files, 0U);
    takeReports();
}

} // namespace
} // namespace ovd
