#include "stands/park_airport.h"

#include "foundation/files.h"
#include "foundation/parameters.h"
#include "foundation/parameters_xml.h"
#include "foundation/range_fit.h"
#include "foundation/status_line.h"
#include "foundation/strings.h"
#include "links/realtraffic/udp_reader.h"
#include "platform/win32/windows.h"
#include "refdata/airports.h"
#include "stands/airport_file.h"
#include "stands/airport_locator.h"
#include "stands_test_support.h"
#include "support/log_reader.h"
#include "support/main_window.h"
#include "support/scoped_folder.h"
#include "support/settings_file.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <random>
#include <string>
#include <vector>

namespace ovd {
namespace {

using test::hoursOf;
using test::keyOf;
using test::membersOf;

const fs::path dataFolder = fs::path(OVD_SOURCE_DIR) / "tests" / "data" / "stands";

std::string param(std::string_view name, std::string_view value) {
    return fmt::format("<parameter name=\"{}\" value=\"{}\" />", name, value);
}

// An airport or learned file with a meta block of the given version.
std::string fileText(const std::string& parameters, const std::string& stands,
                     const std::string& version = "12.5.1") {
    return fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?>
<root>
  <meta>
    <info name="author" value="Nimbara_P3D" />
    <info name="version" value="{}" />
    <info name="copyright" value="(c) Nimbara_P3D. All rights reserved." />
    <info name="sim" value="3" />
  </meta>
  <parameters>{}</parameters>
  <parkpositions>{}</parkpositions>
</root>
)",
                       version, parameters, stands);
}

std::string airportParameters(const std::string& extra = "") {
    return param("airport_name", "Amsterdam Schiphol") + param("publisher", "stock") +
           param("altitude", "-11") + param("Facilities", "true") + extra;
}

const Stand* standNamed(std::string_view name) {
    for (const Stand& stand : parkStands) {
        if (stand.name == name)
            return &stand;
    }
    return nullptr;
}

struct EightValues {
    int32_t maxLiveSel;
    int32_t maxFit;
    int32_t range;
    int32_t parkingPercentage;
    bool autoRange;
    bool initialLoadOnly;
    bool parkSoft;
    bool week;
    friend bool operator==(const EightValues&, const EightValues&) = default;
};

EightValues currentValues() {
    return {MAX_LIVE_SEL.value, MAX_FIT.value,           RANGE.value,     parking_percentage.value,
            AUTO_RANGE.value,   INITIAL_LOAD_ONLY.value, PARK_SOFT.value, WEEK.value};
}

void setValues(const EightValues& v) {
    MAX_LIVE_SEL.value = v.maxLiveSel;
    MAX_FIT.value = v.maxFit;
    RANGE.value = v.range;
    parking_percentage.value = v.parkingPercentage;
    AUTO_RANGE.value = v.autoRange;
    INITIAL_LOAD_ONLY.value = v.initialLoadOnly;
    PARK_SOFT.value = v.parkSoft;
    WEEK.value = v.week;
}

const EightValues userValues{200, 19, 20, 70, false, false, false, false};

// What parameters.xml holds for the eight parameters. parking_percentage is in no
// registry: the whole-file save leaves it out, so a missing entry reads as the user's
// value (it was not saved).
EightValues storedValues() {
    pugi::xml_document document;
    EXPECT_TRUE(document.load_file(parametersXmlPath.c_str()));
    auto integer = [&](const IntParameter& p) {
        return gf_readIntParameter(document, p.name).value_or(-999);
    };
    auto flag = [&](const BoolParameter& p) {
        return gf_readBoolParameter(document, p.name).value_or(false);
    };
    const int32_t percentage =
        gf_readIntParameter(document, parking_percentage.name).value_or(userValues.parkingPercentage);
    return {integer(MAX_LIVE_SEL), integer(MAX_FIT),        integer(RANGE),  percentage,
            flag(AUTO_RANGE),      flag(INITIAL_LOAD_ONLY), flag(PARK_SOFT), flag(WEEK)};
}

// The application shell's automatic range as these cases meet it: airborne with no park
// airport listed it picks 40 nm; switched off it gives back RANGE's default (nothing was
// remembered before). The rules themselves are tested with the shell.
void lf_autoRangeStandIn() {
    gf_setRange(AUTO_RANGE.value.load() ? 40 : RANGE.defaultValue);
}

class ParkAirportTest : public test::StandsTest {
  protected:
    void SetUp() override {
        test::StandsTest::SetUp();
        autoRangeHook = &lf_autoRangeStandIn;
        // The settings file of whoever runs the tests must never be touched.
        ASSERT_FALSE(test::testFolder().empty());
        ASSERT_TRUE(test::isInside(parametersXmlPath, test::testFolder())) << parametersXmlPath;
        fs::create_directories(parametersXmlPath.parent_path());
        parameters_ = std::make_unique<test::ParameterSnapshot>();
        setValues(userValues);
        AMAX_FIT_FL.value = 10.0F;
        gf_saveParameters(false);
        savedAirportParameters = {};
        standsLoaded = false;
        parkLearnedPath.clear();
        parkAirportInfo = {};
        rtTrafficWeek = 0;
        gf_resetStatusLine();
        airportTable = {AirportData{AirportCode("EHAM"), RouteCode("AMS"), 52.3, 4.76, -11.0F, 3}};
        airportCodeSet = {AirportCode("EHAM")};
        parkAirport = airportTable.front();
        parkAirport.alt = 0.0F;
        trafficReader.setParkElevation(std::nullopt);
    }
    void TearDown() override {
        autoRangeHook = nullptr;
        airportTable.clear();
        airportCodeSet.clear();
        parkAirport = AirportData{};
        trafficReader.setParkElevation(std::nullopt);
        savedAirportParameters = {};
        standsLoaded = false;
        parkLearnedPath.clear();
        parameters_.reset();
        AMAX_FIT_FL.value = 24.0F;
        gf_resetStatusLine();
        std::error_code error;
        fs::remove(parametersXmlPath, error);
        test::StandsTest::TearDown();
    }

    // Writes a file below the working folder (the program folder of the test).
    void write(const fs::path& relative, const std::string& text) {
        test::writeFile(folder_ / relative, text);
    }
    fs::path at(const fs::path& relative) const { return folder_ / relative; }

    std::string readApf(const std::string& path) { return gf_readApf(path, parkAirportInfo); }

    // The EHAM fixture as the stock airport file, read in place.
    void writeStockEham() {
        test::writeFile(folder_ / "airports/stock/EHAM.xml", test::readFile(dataFolder / "EHAM_airport.xml"));
    }

  private:
    std::unique_ptr<test::ParameterSnapshot> parameters_;
    test::TempFolder folder_{"park"};
    test::ScopedWorkingFolder working_{folder_.path()};
};

// ---- Errors -------------------------------------------------------------------------

TEST_F(ParkAirportTest, ErrorTextsOfReading) {
    write("airports/stock/BADX.xml", "<root><parkpositions>");
    write("airports/stock/NOMETA.xml", "<root><parameters>" + airportParameters() + "</parameters></root>");
    write("airports/stock/EMPTY.xml", fileText(airportParameters(), ""));
    struct Case {
        const char* path;
        bool parkAirportSet;
        const char* error;
    } const cases[] = {
        {"", true, "gf_readApf: xml is empty"},
        {"airports/stock/EHAM.xml", false, "gf_readApf: no park airport set"},
        {"airports/stock/MISS.xml", true,
         "airports/stock/MISS.xml: could not load file: airports/stock/MISS.xml"},
        {"airports/stock/BADX.xml", true,
         "airports/stock/BADX.xml: could not load file: airports/stock/BADX.xml"},
        {"airports/stock/NOMETA.xml", true, "airports/stock/NOMETA.xml: refused to load"},
        {"airports/stock/EMPTY.xml", true, "no stands found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        gf_clearStands();
        standsLoaded = false;
        savedAirportParameters = {};
        parkAirport = c.parkAirportSet ? airportTable.front() : AirportData{};
        EXPECT_EQ(readApf(c.path), c.error);
        EXPECT_TRUE(parkStands.empty());
        // Only a file that was read is left through the learned-file writer.
        EXPECT_EQ(standsLoaded.load(), std::string_view(c.error) == "no stands found");
        restoreAirportParameters();
        EXPECT_EQ(currentValues(), userValues);
    }
}

TEST_F(ParkAirportTest, MissingAltitudeIsError65) {
    write("airports/stock/EHAM.xml",
          fileText(param("airport_name", "A") + param("publisher", "stock"),
                   R"(<parkpos id="A1" latitude="52.3" longitude="4.76" radius="20" type="8" />)"));
    try {
        readApf("airports/stock/EHAM.xml");
        FAIL() << "no error";
    } catch (const UserErrorException& e) {
        EXPECT_STREQ(e.what(), "65: Parameter altitude not found");
    }
    EXPECT_FALSE(standsLoaded);
}

TEST_F(ParkAirportTest, DuplicateStandIdsPassThrough) {
    write("airports/stock/EHAM.xml",
          fileText(airportParameters(), R"(<parkpos id="A1" latitude="52.3" longitude="4.76" radius="20" />
                                           <parkpos id=" A1 " latitude="52.4" longitude="4.76" radius="20" />)"));
    EXPECT_THROW(readApf("airports/stock/EHAM.xml"), UserErrorException);
}

TEST_F(ParkAirportTest, FailedDownloadLeavesNoFile) {
    // No update server is set, so the archived file cannot be fetched.
    const std::string error = readApf("archive/stock/EHAM.xml");
    EXPECT_NE(error.find("failed to download"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(at("airports/park_airport.xml")));
    EXPECT_FALSE(standsLoaded);
}

// ---- A plain airport file -------------------------------------------------------------

TEST_F(ParkAirportTest, ReadsTheAirportFileAndNumbersItsStands) {
    writeStockEham();
    test::LogMark mark;
    EXPECT_EQ(readApf("airports/stock/EHAM.xml"), "");

    std::vector<std::string> names;
    std::vector<int32_t> ids;
    for (const Stand& stand : parkStands) {
        names.push_back(stand.name);
        ids.push_back(stand.id);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A1", "B2", "C3", "H1", "D4"}));
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(parkAirportInfo.name, "Amsterdam Schiphol");
    EXPECT_EQ(parkAirportInfo.publisher, "stock");
    EXPECT_EQ(parkAirportInfo.altitude, -11);
    EXPECT_EQ(parkAirport.alt, -11.0F);
    EXPECT_EQ(trafficReader.parkElevation(), std::optional<double>(-11.0));
    EXPECT_TRUE(standsLoaded);
    EXPECT_FALSE(handmadeAirport);
    EXPECT_EQ(shownStandCount, 5);
    EXPECT_EQ(shownParkPublisher.get(), "stock");
    EXPECT_EQ(parkLearnedPath, learnedStockFolder / "EHAM.xml");
    EXPECT_TRUE(mark.hasLine("learned does not exist"));
    // The path is shown as the locator wrote it.
    EXPECT_TRUE(mark.hasLine("Airport file read from 'airports/stock/EHAM.xml' for Amsterdam Schiphol"));
    EXPECT_TRUE(mark.contains(fmt::format("{:24}: {} ft", "altitude", -11)));
    EXPECT_TRUE(mark.contains(fmt::format("{:24}: {}", "num_parkpos", 5)));
    EXPECT_TRUE(mark.contains(fmt::format("{:24}: {}", "Facilities", "true")));
}

TEST_F(ParkAirportTest, AdjacencyByRadiiAndDistance) {
    // 1 degree of latitude is 60 nm; the radius is 0.01 nm (18.52 m) for each stand.
    struct Case {
        double apartNm;
        bool adjacent;
    } const cases[] = {{0.015, true}, {0.02, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.apartNm);
        gf_clearStands();
        standsLoaded = false;
        savedAirportParameters = {};
        write("airports/stock/EHAM.xml",
              fileText(airportParameters(),
                       fmt::format(R"(<parkpos id="P" latitude="52.0" longitude="4.0" radius="18.52" />
                                      <parkpos id="S" latitude="{:.8f}" longitude="4.0" radius="18.52" />
                                      <parkpos id="F" latitude="52.5" longitude="4.0" radius="18.52" />)",
                                   52.0 + c.apartNm / 60.0)));
        ASSERT_EQ(readApf("airports/stock/EHAM.xml"), "");
        ASSERT_EQ(parkStands.size(), 3U);
        const std::vector<int32_t> none;
        EXPECT_EQ(parkStands[0].adjacentIds, c.adjacent ? std::vector<int32_t>{2} : none);
        EXPECT_EQ(parkStands[1].adjacentIds, c.adjacent ? std::vector<int32_t>{1} : none);
        EXPECT_EQ(parkStands[2].adjacentIds, none);
    }
}

TEST_F(ParkAirportTest, AdjacencyOfManyStandsFollowsTheRuleForEveryPair) {
    // Random stands on a small field, near the pole and across the date line, many close
    // to touching: every pair is adjacent exactly when the two radii exceed 1.1 times
    // the distance, listed in id order.
    std::mt19937 random(5);
    for (const LatLon centre :
         {LatLon{52.3, 4.76}, LatLon{-33.9, 151.2}, LatLon{89.5, 20.0}, LatLon{0.0, 179.9995}}) {
        SCOPED_TRACE(fmt::format("{},{}", centre.lat, centre.lon));
        std::string stands;
        std::uniform_real_distribution<double> spread(-0.003, 0.003);
        std::uniform_real_distribution<double> radius(5.0, 120.0);
        for (int i = 0; i < 150; ++i) {
            double lon = centre.lon + spread(random) * (i % 3 == 0 ? 0.05 : 1.0);
            if (lon > 180.0)
                lon -= 360.0;
            stands +=
                fmt::format(R"(<parkpos id="P{}" latitude="{:.6f}" longitude="{:.6f}" radius="{:.1f}" />)", i,
                            centre.lat + spread(random) * (i % 4 == 0 ? 0.02 : 1.0), lon, radius(random));
        }
        gf_clearStands();
        standsLoaded = false;
        savedAirportParameters = {};
        write("airports/stock/EHAM.xml", fileText(airportParameters(), stands));
        ASSERT_EQ(readApf("airports/stock/EHAM.xml"), "");
        ASSERT_EQ(parkStands.size(), 150U);
        size_t pairs = 0;
        for (const Stand& p : parkStands) {
            std::vector<int32_t> want;
            for (const Stand& s : parkStands)
                if (s.id != p.id && p.radius + s.radius > 1.1 * gf_distanceNm(p.position, s.position))
                    want.push_back(s.id);
            EXPECT_EQ(p.adjacentIds, want) << p.name;
            pairs += want.size();
        }
        EXPECT_GT(pairs, 150U); // the field is crowded enough to test something
    }
}

TEST_F(ParkAirportTest, ValuesChosenWithoutLearnedFile) {
    struct Case {
        const char* qfReal;
        const char* qfSoft;
        int32_t databaseStands;
        bool listed;
        bool softAndWeek; // the value before: the opposite of what the quality asks
        bool wantSoftAndWeek;
        float wantHours;
        int32_t wantPercentage;
    } const cases[] = {
        {"2", "10", 1, true, false, true, 24.0F, 100},  // little real schedule: soft and week on
        {"46", "0", 2, true, true, false, 10.0F, 50},   // a good real schedule: both off
        {"30", "0", 3, true, true, true, 10.0F, 30},    // in between: left
        {"30", "0", 1, false, false, false, 10.0F, 30}, // not in the airport database
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}/{}", c.qfReal, c.qfSoft));
        gf_clearStands();
        standsLoaded = false;
        savedAirportParameters = {};
        AMAX_FIT_FL.value = 10.0F;
        PARK_SOFT.value = c.softAndWeek;
        WEEK.value = c.softAndWeek;
        airportTable.front().stands = c.databaseStands;
        if (!c.listed)
            airportTable.clear();
        write("airports/stock/EHAM.xml",
              fileText(airportParameters(param("Qf_real", c.qfReal) + param("Qf_soft", c.qfSoft)),
                       R"(<parkpos id="A1" latitude="52.3" longitude="4.76" radius="20" />)"));
        test::LogMark mark;
        ASSERT_EQ(readApf("airports/stock/EHAM.xml"), "");
        EXPECT_EQ(PARK_SOFT.value, c.wantSoftAndWeek);
        EXPECT_EQ(WEEK.value, c.wantSoftAndWeek);
        EXPECT_EQ(AMAX_FIT_FL.value, c.wantHours);
        EXPECT_EQ(parking_percentage.value, c.wantPercentage);
        EXPECT_TRUE(mark.contains(fmt::format("{:24}: {}%", "parking_percentage", c.wantPercentage)));
        // Nothing of it is saved, and leaving puts the user's values back.
        EXPECT_EQ(storedValues().parkingPercentage, userValues.parkingPercentage);
        restoreAirportParameters();
        EXPECT_EQ(PARK_SOFT.value, c.softAndWeek);
        EXPECT_EQ(parking_percentage.value, userValues.parkingPercentage);
        EXPECT_EQ(AMAX_FIT_FL.value, gf_maxFitHours(MAX_FIT.value));
        airportTable = {AirportData{AirportCode("EHAM"), RouteCode("AMS"), 52.3, 4.76, -11.0F, 3}};
    }
}

TEST_F(ParkAirportTest, QualityOfTheStandsReadWhenTheFileHasNone) {
    parkQuality = {80, 80}; // left from an airport loaded before
    write(
        "airports/stock/EHAM.xml",
        fileText(airportParameters(), R"(<parkpos id="A1" latitude="52.3" longitude="4.76" radius="20" />)"));
    ASSERT_EQ(readApf("airports/stock/EHAM.xml"), "");
    EXPECT_EQ(parkQuality, (std::pair<int32_t, int32_t>{-1, -1}));
}

// ---- Learned files ----------------------------------------------------------------------

// With AUTO_RANGE on the learned range gives way to the automatic one: airborne with no
// park airport listed, that is 40 nm.
const EightValues learnedValues{75, 23, 40, 50, true, true, true, true};

std::string learnedParameters(bool withPercentage = true) {
    std::string text = param("airport_name", "Amsterdam Schiphol") + param("publisher", "stock") +
                       param("RANGE", "30") + param("AUTO_RANGE", "true") + param("WEEK", "true") +
                       param("PARK_SOFT", "true") + param("INITIAL_LOAD_ONLY", "true") +
                       param("MAX_FIT", "23") + param("MAX_LIVE_SEL", "75");
    if (withPercentage)
        text += param("parking_percentage", "50");
    return text;
}

TEST_F(ParkAirportTest, LearnedValuesAppliedWithoutSavingAndRestored) {
    writeStockEham();
    write("airports/learned/stock/EHAM.xml", fileText(learnedParameters(), ""));
    test::LogMark mark;
    ASSERT_EQ(readApf("airports/stock/EHAM.xml"), "");
    EXPECT_TRUE(
        mark.hasLine(test::nativePaths("Read from learned airport file: 'airports/learned/stock/EHAM.xml'")));
    EXPECT_EQ(currentValues(), learnedValues);
    EXPECT_EQ(AMAX_FIT_FL.value, 12.0F);
    EXPECT_TRUE(mark.contains(
        fmt::format("{:24}: {} (max number of half hours, is 12.0 hrs decimal)", "MAX_FIT", 23)));
    EXPECT_EQ(storedValues(), userValues);

    restoreAirportParameters();
    EXPECT_EQ(currentValues(), userValues);
    EXPECT_EQ(AMAX_FIT_FL.value, 10.0F);
    EXPECT_EQ(rangeNm, 20.0);
    EXPECT_EQ(storedValues(), userValues);
    // A second restore has nothing left to put back: a later change of the user stays.
    RANGE.value = 50;
    restoreAirportParameters();
    EXPECT_EQ(RANGE.value, 50);
}

TEST_F(ParkAirportTest, LearnedValuesAreClampedAndPercentageDefaults) {
    writeStockEham();
    write("airports/learned/stock/EHAM.xml",
          fileText(param("airport_name", "Amsterdam Schiphol") + param("MAX_FIT", "99") +
                       param("MAX_LIVE_SEL", "100000"),
                   ""));
    ASSERT_EQ(readApf("airports/stock/EHAM.xml"), "");
    EXPECT_EQ(MAX_FIT.value, MAX_FIT.maximum);
    EXPECT_EQ(MAX_LIVE_SEL.value, MAX_LIVE_SEL.maximum);
    EXPECT_EQ(parking_percentage.value, 30);
    EXPECT_EQ(RANGE.value, userValues.range);
}

TEST_F(ParkAirportTest, LearnedStandsMerged) {
    writeStockEham();
    write("airports/learned/stock/EHAM.xml", fileText(learnedParameters(), R"(
    <parkpos id="A1" radius_change="true" radius="31.0">
      <opt reg="PH-BXA" day="1" hh="22" cs="KLM1234" />
      <opt reg="N123AB" airl="DAL" type="B763" day="7" hh="47" cs="DAL15" />
      <opt reg="PH-HZA" airl="TRA" type="A320" day="4" hh="10:12" cs="TRA123:HV123" cpl="true" />
      <opt reg="PH-HZB" airl="TRA" type="A320" day="4" hh="x" />
    </parkpos>
    <parkpos id="B2" cargo_change="true" cargo="false" />
    <parkpos id="Z9" />
    <parkpos id="M1" manual="true" latitude="52.350000" longitude="4.810000" heading="90.0" radius="25.0" type="8">
      <opt reg="PH-BXA" day="6" hh="47" />
    </parkpos>
    <parkpos id="A1" manual="true" latitude="52.350000" longitude="4.810000" radius="25.0" />
    <parkpos id="M2" manual="true" latitude="0" longitude="0" radius="25.0" />
    <parkpos id="M3" manual="true" latitude="52.36" longitude="4.82" radius="0" />)"));
    test::LogMark mark;
    ASSERT_EQ(readApf("airports/stock/EHAM.xml"), "");

    const Stand* a1 = standNamed("A1");
    ASSERT_NE(a1, nullptr);
    EXPECT_NEAR(a1->radius, 31.0 * nmPerMeter, 1e-12);
    EXPECT_TRUE(a1->radiusChange);
    // Four options of the file (1..4), then the two new learned ones.
    ASSERT_EQ(a1->options.size(), 6U);
    const StandOption& real = a1->options[4];
    EXPECT_EQ(real.registration, "N123AB"); // the file's option of it is soft
    EXPECT_EQ(real.number, 5);
    EXPECT_EQ(real.real, 1);
    const StandOption& learned = a1->options[5];
    EXPECT_EQ(learned.registration, "PH-HZA");
    EXPECT_EQ(learned.number, 6);
    EXPECT_EQ(learned.origin, 0);
    EXPECT_EQ(learned.day, 4);
    EXPECT_EQ(membersOf(learned.hours), (std::vector<int>{10, 11, 12}));
    EXPECT_EQ(learned.callsign2, "HV123");
    EXPECT_TRUE(learned.cpl);
    EXPECT_TRUE(mark.contains("learned A1: day:1 22 "));
    EXPECT_TRUE(mark.contains("already in airport file"));
    EXPECT_TRUE(mark.contains("==> empty bit set"));

    const Stand* b2 = standNamed("B2");
    ASSERT_NE(b2, nullptr);
    EXPECT_FALSE(b2->cargo);
    EXPECT_TRUE(b2->cargoChange);
    EXPECT_TRUE(
        mark.hasLine(test::nativePaths("learned stand Z9 in airports/learned/stock/EHAM.xml not found?")));

    const Stand* m1 = standNamed("M1");
    ASSERT_NE(m1, nullptr);
    EXPECT_TRUE(m1->manual);
    EXPECT_EQ(m1->id, 6);
    ASSERT_EQ(m1->options.size(), 1U);
    EXPECT_EQ(m1->options[0].origin, 0);
    EXPECT_EQ(parkStands.size(), 6U);
    EXPECT_TRUE(mark.contains(
        test::nativePaths("manually created standid A1 already exists in airports/learned/stock/EHAM.xml")));
    EXPECT_TRUE(mark.contains("manually created standid M2 misses correct attributes"));
    EXPECT_TRUE(mark.contains("manually created standid M3 misses correct attributes"));
    EXPECT_EQ(standNamed("M2"), nullptr);
    EXPECT_EQ(standNamed("M3"), nullptr);
    // The quality is that of the merged stands.
    EXPECT_EQ(parkQuality, gf_qualityFactors());
}

TEST_F(ParkAirportTest, OldLearnedFileKeepsChangesButNotOptions) {
    writeStockEham();
    write("airports/learned/stock/EHAM.xml", fileText(learnedParameters(), R"(
    <parkpos id="A1" radius_change="true" radius="31.0">
      <opt reg="PH-HZA" airl="TRA" type="A320" day="4" hh="10" />
    </parkpos>
    <parkpos id="M1" manual="true" latitude="52.35" longitude="4.81" radius="25.0">
      <opt reg="PH-BXA" day="6" hh="47" />
    </parkpos>)",
                                                      "11.9.9"));
    test::LogMark mark;
    ASSERT_EQ(readApf("airports/stock/EHAM.xml"), "");
    EXPECT_TRUE(mark.contains("This learned file was created with and older NIMB version than 11.10.0,"));
    EXPECT_EQ(currentValues(), learnedValues);
    const Stand* a1 = standNamed("A1");
    ASSERT_NE(a1, nullptr);
    EXPECT_TRUE(a1->radiusChange);
    EXPECT_EQ(a1->options.size(), 4U);
    const Stand* m1 = standNamed("M1");
    ASSERT_NE(m1, nullptr);
    EXPECT_EQ(m1->options.size(), 1U);
}

TEST_F(ParkAirportTest, HandmadeLearnedFileReplacesEveryStand) {
    writeStockEham();
    write("airports/learned/stock/EHAM.xml",
          fileText(learnedParameters() + param("handmade", "true") + param("altitude", "-11"), R"(
    <parkpos id="K1" latitude="52.300000" longitude="4.760000" heading="90.0" radius="30.0" type="8" cargo="false" ramp="false">
      <opt reg="PH-BXA" day="1" hh="20:23" cs="KLM1234" />
    </parkpos>
    <parkpos id="K2" latitude="52.310000" longitude="4.770000" heading="90.0" radius="30.0" type="8" cargo="false" ramp="false" />)"));
    test::LogMark mark;
    ASSERT_EQ(readApf("airports/stock/EHAM.xml"), "");
    EXPECT_TRUE(handmadeAirport);
    EXPECT_TRUE(shownHandmade);
    ASSERT_EQ(parkStands.size(), 2U);
    EXPECT_EQ(parkStands[0].name, "K1");
    EXPECT_EQ(parkStands[0].options.at(0).origin, 1);
    EXPECT_TRUE(mark.hasLine("A handmade airport file overruled the archived file!"));
    EXPECT_TRUE(mark.hasLine(test::nativePaths(
        "Airport file read from 'airports/learned/stock/EHAM.xml' for Amsterdam Schiphol")));

    // Written back unchanged, the options read from it included.
    ASSERT_TRUE(gf_writeLearnedFile());
    pugi::xml_document written;
    ASSERT_TRUE(written.load_file(at("airports/learned/stock/EHAM.xml").c_str()));
    EXPECT_EQ(gf_readBoolParameter(written, "handmade"), std::optional<bool>(true));
    const pugi::xml_node k1 = written.child("root").child("parkpositions").child("parkpos");
    EXPECT_STREQ(k1.attribute("id").as_string(), "K1");
    EXPECT_STREQ(k1.child("opt").attribute("hh").as_string(), "20:23");
}

TEST_F(ParkAirportTest, BrokenLearnedFileIsKeptAndIgnored) {
    writeStockEham();
    write("airports/learned/stock/EHAM.xml", "<root><parameters>");
    test::LogMark mark;
    ASSERT_EQ(readApf("airports/stock/EHAM.xml"), "");
    EXPECT_TRUE(fs::exists(at("airports/learned/stock/EHAM0.xml")));
    EXPECT_TRUE(mark.contains(test::nativePaths(
        "airports/learned/stock/EHAM.xml found, but could not be loaded, saved as *.0.xml: ")));
    EXPECT_EQ(parkStands.size(), 5U);
    EXPECT_EQ(currentValues(), userValues);
}

TEST_F(ParkAirportTest, LearnedFileOfAnotherName) {
    writeStockEham();
    write("airports/learned/stock/EHAM.xml", fileText(param("airport_name", "Schiphol"), ""));
    ASSERT_EQ(readApf("airports/stock/EHAM.xml"), "");
    EXPECT_EQ(gf_statusTexts().info,
              "Warning: learned file airport name: 'Schiphol' differs from archived file "
              "airport name: 'Amsterdam Schiphol'");
}

TEST_F(ParkAirportTest, LearnedRangeWithAutoRangeOff) {
    writeStockEham();
    write("airports/learned/stock/EHAM.xml", fileText(param("airport_name", "Amsterdam Schiphol") +
                                                          param("RANGE", "14") + param("AUTO_RANGE", "false"),
                                                      ""));
    AUTO_RANGE.value = true;
    ASSERT_EQ(readApf("airports/stock/EHAM.xml"), "");
    EXPECT_FALSE(AUTO_RANGE.value);
    EXPECT_EQ(RANGE.value, 14);
    EXPECT_EQ(rangeNm, 14.0);
    EXPECT_EQ(rangeMeters, 14 * 1852);
}

TEST_F(ParkAirportTest, LearnedFileWithoutMetaIsIgnored) {
    writeStockEham();
    write("airports/learned/stock/EHAM.xml",
          "<root><parameters>" + learnedParameters() +
              R"(</parameters><parkpositions><parkpos id="B2" cargo_change="true" cargo="false" />)"
              "</parkpositions></root>");
    ASSERT_EQ(readApf("airports/stock/EHAM.xml"), "");
    EXPECT_EQ(currentValues(), userValues);
    EXPECT_FALSE(standNamed("B2")->cargoChange);
}

TEST_F(ParkAirportTest, BadHandmadeFileEndsTheRunWithTheUserValuesBack) {
    writeStockEham();
    write("airports/learned/stock/EHAM.xml",
          fileText(learnedParameters() + param("handmade", "true"),
                   R"(<parkpos id="K1" latitude="52.3" longitude="4.76" radius="30" />
                      <parkpos id="K1" latitude="52.31" longitude="4.77" radius="30" />)"));
    try {
        readApf("airports/stock/EHAM.xml");
        FAIL() << "no error";
    } catch (const UserErrorException& e) {
        EXPECT_STREQ(e.what(), "94: Stand 'K1' appears more than once.");
    }
    EXPECT_FALSE(standsLoaded);
    EXPECT_EQ(currentValues(), userValues);
}

class ParkAirportWindowTest : public ParkAirportTest {
  protected:
    void SetUp() override {
        ParkAirportTest::SetUp();
        platform::resetWindowModel();
        ASSERT_NE(test::registerPlainClass(TEXT("NimbParkTest")), 0);
        main_ = test::createMainWindow(TEXT("NimbParkTest"));
        lookupWindow = main_;
        now_ = controls_.create(main_, nowButton, TEXT("Button"), 0);
        flush_ = controls_.create(main_, flushStaticButton, TEXT("Button"), 0);
        EnableWindow(flush_, FALSE);
        controlsReady = true;
    }
    void TearDown() override {
        controls_.unbindAll();
        lookupWindow = nullptr;
        controlsReady = false;
        platform::resetWindowModel();
        ParkAirportTest::TearDown();
    }

    HWND main_ = nullptr;
    HWND now_ = nullptr;
    HWND flush_ = nullptr;
    test::BoundControls controls_;
};

TEST_F(ParkAirportWindowTest, NowButtonFollowsInitialLoadOnly) {
    for (const bool initialLoadOnly : {true, false}) {
        SCOPED_TRACE(initialLoadOnly);
        gf_clearStands();
        standsLoaded = false;
        savedAirportParameters = {};
        EnableWindow(now_, initialLoadOnly ? TRUE : FALSE);
        writeStockEham();
        write("airports/learned/stock/EHAM.xml",
              fileText(param("airport_name", "Amsterdam Schiphol") +
                           param("INITIAL_LOAD_ONLY", initialLoadOnly ? "true" : "false"),
                       ""));
        ASSERT_EQ(readApf("airports/stock/EHAM.xml"), "");
        EXPECT_EQ(IsWindowEnabled(now_) != FALSE, !initialLoadOnly);
        EXPECT_NE(IsWindowEnabled(flush_), FALSE);
        restoreAirportParameters();
    }
}

// ---- Writing learned files ----------------------------------------------------------------

TEST_F(ParkAirportTest, WriteKeepsOnlyWhatWasLearnedAndReadsBackOnce) {
    writeStockEham();
    ASSERT_EQ(readApf("airports/stock/EHAM.xml"), "");
    Stand& b2 = parkStands[1];
    ASSERT_EQ(b2.name, "B2");
    ASSERT_TRUE(b2.addStandOption(keyOf("TRA", "B738"), WeekSlot{3, 14}, "TRA55_", "PH-HXA", false).added);
    const size_t a1Options = parkStands[0].options.size();

    test::LogMark mark;
    ASSERT_TRUE(gf_writeLearnedFile());
    EXPECT_EQ(learnedUpdates, 0);
    EXPECT_TRUE(mark.contains(test::nativePaths(" 'airports/learned/stock/EHAM.xml' saved with 1 update")));
    EXPECT_FALSE(mark.contains("1 updates"));
    // The stands in memory keep the airport file's options.
    EXPECT_EQ(parkStands[0].options.size(), a1Options);

    pugi::xml_document written;
    ASSERT_TRUE(written.load_file(at("airports/learned/stock/EHAM.xml").c_str()));
    std::vector<std::string> ids;
    for (const pugi::xml_node p : written.child("root").child("parkpositions").children("parkpos"))
        ids.push_back(p.attribute("id").as_string());
    EXPECT_EQ(ids, std::vector<std::string>{"B2"});

    // The next visit merges the learned option once.
    restoreAirportParameters();
    gf_clearStands();
    standsLoaded = false;
    ASSERT_EQ(readApf("airports/stock/EHAM.xml"), "");
    const Stand* again = standNamed("B2");
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->options.size(), 1U);
    EXPECT_EQ(again->options[0].registration, "PH-HXA");
    EXPECT_EQ(again->options[0].callsign1, "TRA55");
    ASSERT_TRUE(gf_writeLearnedFile());
    gf_clearStands();
    standsLoaded = false;
    ASSERT_EQ(readApf("airports/stock/EHAM.xml"), "");
    EXPECT_EQ(standNamed("B2")->options.size(), 1U);
}

TEST_F(ParkAirportTest, LearnedFolderOfEachAirportFile) {
    struct Case {
        const char* airportFile;
        const char* publisher;
        const char* learnedFile;
    } const cases[] = {
        {"airports/stock/EHAM.xml", "stock", "airports/learned/stock/EHAM.xml"},
        {"airports/my_thirdparty/EHAM.xml", "Fly Tampa", "airports/learned/thirdparty/Fly Tampa/EHAM.xml"},
        {"airports/my_thirdparty/EHAM.xml", "Fly/Tampa", "airports/learned/thirdparty/Fly Tampa/EHAM.xml"},
        // ORBX scenery is published as simaddon; its learned file lies where it is read.
        {"airports/my_ORBX/EHAM.xml", "simaddon", "airports/learned/my_ORBX/EHAM.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.airportFile, c.publisher));
        gf_clearStands();
        standsLoaded = false;
        savedAirportParameters = {};
        write(c.airportFile,
              fileText(param("airport_name", "A") + param("publisher", c.publisher) + param("altitude", "3"),
                       R"(<parkpos id="A1" latitude="52.3" longitude="4.76" radius="20" />)"));
        ASSERT_EQ(readApf(c.airportFile), "");
        EXPECT_EQ(gf_pathToUtf8(parkLearnedPath), test::nativePath(c.learnedFile));
        parkStands[0].radiusChange = true;
        ASSERT_TRUE(gf_writeLearnedFile());
        EXPECT_TRUE(fs::exists(at(c.learnedFile)));
        restoreAirportParameters();

        // Read back on the next visit.
        gf_clearStands();
        standsLoaded = false;
        test::LogMark mark;
        ASSERT_EQ(readApf(c.airportFile), "");
        EXPECT_TRUE(mark.contains("Read from learned airport file"));
        EXPECT_TRUE(parkStands[0].radiusChange);
        restoreAirportParameters();
        fs::remove_all(at("airports"));
    }
}

TEST_F(ParkAirportTest, NoLearnedFileIsWrittenWhereItWouldNeverBeRead) {
    // A local file outside the known folders, and a publisher that is no folder name.
    const std::pair<const char*, const char*> cases[] = {
        {"airports/my_thirdparty/EHAM.xml", ".."},
        {"airports/my_thirdparty/EHAM.xml", "C:"},
        {"airports/my_thirdparty/EHAM.xml", "D: x"},
    };
    for (const auto& [airportFile, publisher] : cases) {
        SCOPED_TRACE(publisher);
        gf_clearStands();
        standsLoaded = false;
        savedAirportParameters = {};
        write(airportFile,
              fileText(param("airport_name", "A") + param("publisher", publisher) + param("altitude", "3"),
                       R"(<parkpos id="A1" latitude="52.3" longitude="4.76" radius="20" />)"));
        ASSERT_EQ(readApf(airportFile), "");
        EXPECT_TRUE(parkLearnedPath.empty());
        parkStands[0].radiusChange = true;
        learnedUpdates = 2;
        test::LogMark mark;
        EXPECT_FALSE(gf_writeLearnedFile());
        EXPECT_TRUE(
            mark.contains("learned file of EHAM not saved: its airport file maps to no learned folder"));
        EXPECT_EQ(learnedUpdates, 0);
        EXPECT_FALSE(fs::exists(at("airports/learned")));
        restoreAirportParameters();
        fs::remove_all(at("airports"));
    }
}

TEST_F(ParkAirportTest, EarlyFailuresForgetThePreviousLearnedFile) {
    writeStockEham();
    ASSERT_EQ(readApf("airports/stock/EHAM.xml"), "");
    ASSERT_FALSE(parkLearnedPath.empty());
    restoreAirportParameters();
    ParkAirportInfo info;
    EXPECT_EQ(gf_readApf("", info), "gf_readApf: xml is empty");
    EXPECT_TRUE(parkLearnedPath.empty());

    ASSERT_EQ(readApf("airports/stock/EHAM.xml"), "");
    ASSERT_FALSE(parkLearnedPath.empty());
    restoreAirportParameters();
    const AirportCode code = parkAirport.code;
    parkAirport.code = AirportCode();
    EXPECT_EQ(gf_readApf("airports/stock/EHAM.xml", info), "gf_readApf: no park airport set");
    parkAirport.code = code;
    EXPECT_TRUE(parkLearnedPath.empty());
}

TEST_F(ParkAirportTest, FailedWriteIsLogged) {
    parkAirportInfo = {"Amsterdam", "stock", 3};
    write("airports/learned/stock", "a file where the folder should be");
    parkLearnedPath = learnedStockFolder / "EHAM.xml";
    learnedUpdates = 4;
    test::LogMark mark;
    EXPECT_FALSE(gf_writeLearnedFile());
    EXPECT_TRUE(
        mark.contains(test::nativePaths(" saving 'airports/learned/stock/EHAM.xml' did not succeed")));
    EXPECT_EQ(learnedUpdates, 0);
}

// ---- Learned-file paths -------------------------------------------------------------------

TEST(LearnedFilePath, MapsAirportFilesToLearnedFiles) {
    struct Case {
        const char* path;
        const char* publisher;
        const char* learned;
    } const cases[] = {
        {"archive/stock/EHAM.xml", "", "airports/learned/stock/EHAM.xml"},
        {"archive\\stock\\EHAM.XML", "", "airports/learned/stock/EHAM.XML"},
        {"archive/simaddon/EHAM.xml", "", "airports/learned/simaddon/EHAM.xml"},
        {"archive/thirdparty/Fly%20Tampa/EHAM.xml", "x", "airports/learned/thirdparty/Fly Tampa/EHAM.xml"},
        {"archive/thirdparty/EHAM.xml", "x", ""},
        {"archive/thirdparty/%20/EHAM.xml", "x", ""},
        {"archive/thirdparty/../EHAM.xml", "x", ""},
        {"airports/stock/EHAM.xml", "", "airports/learned/stock/EHAM.xml"},
        {"airports/my_simaddon/EHAM.xml", "", "airports/learned/my_simaddon/EHAM.xml"},
        {"airports/my_ORBX/EHAM.xml", "simaddon", "airports/learned/my_ORBX/EHAM.xml"},
        {"airports/my_thirdparty/EHAM.xml", " Aerosoft ", "airports/learned/thirdparty/Aerosoft/EHAM.xml"},
        {"airports/my_thirdparty2024/EHAM.xml", "A\\B", "airports/learned/thirdparty/A B/EHAM.xml"},
        // Names beyond ASCII stay what they are on every system.
        {"airports/my_thirdparty/EHAM.xml", "F\xc3\xa4hre \xce\xa9",
         "airports/learned/thirdparty/F\xc3\xa4hre \xce\xa9/EHAM.xml"},
        {"archive/thirdparty/F\xc3\xa4hre%20\xce\xa9/\xc3\x89.xml", "x",
         "airports/learned/thirdparty/F\xc3\xa4hre \xce\xa9/\xc3\x89.xml"},
        {"airports/my_\xc3\xa9/EHAM.xml", "", "airports/learned/my_\xc3\xa9/EHAM.xml"},
        {"airports/my_thirdparty/EHAM.xml", "", ""},
        {"airports/my_thirdparty/EHAM.xml", "..", ""},
        {"airports/my_thirdparty/EHAM.xml", "C:", ""},
        {"airports/my_thirdparty/EHAM.xml", "D: x", ""},
        {"archive/thirdparty/C:/EHAM.xml", "x", ""},
        {"archive/thirdparty/D:%20x/EHAM.xml", "x", ""},
        {"airports/C:/EHAM.xml", "", ""},
        {"airports//etc/EHAM.xml", "", ""},
        {"airports\\\\server\\EHAM.xml", "", ""},
        {"airports/../../EHAM.xml", "", ""},
        {"airports/my_ORBX/EHAM.txt", "", ""},
        {"", "", ""},
        {"somewhere/EHAM.xml", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(gf_pathToUtf8(learnedFilePath(c.path, c.publisher)), test::nativePath(c.learned));
    }
}

TEST(MaxFitHours, Table) {
    const std::pair<int32_t, float> cases[] = {{47, 24.0F}, {44, 24.0F}, {43, 21.0F}, {23, 12.0F},
                                               {20, 11.0F}, {19, 10.0F}, {10, 6.0F},  {9, 5.0F},
                                               {8, 4.5F},   {1, 1.0F},   {0, 0.5F},   {-3, 0.5F}};
    for (const auto& [m, hours] : cases)
        EXPECT_EQ(gf_maxFitHours(m), hours) << m;
}

} // namespace
} // namespace ovd
