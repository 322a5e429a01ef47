#include "foundation/files.h"
#include "foundation/parameters.h"
#include "liveries/liveries_file.h"
#include "liveries/livery_matching.h"
#include "liveries/livery_tables.h"
#include "liveries/matching_summary.h"
#include "liveries/regcodes.h"
#include "liveries_test_support.h"
#include "records/descriptions.h"
#include "refdata/categories.h"
#include "refdata/dbase.h"
#include "refdata/dbase_test_support.h"
#include "support/log_reader.h"
#include "support/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fmt/format.h>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace ovd {
namespace {

namespace fs = std::filesystem;
using test::makeLivery;

// Size lists, similar models and registration prefixes for the liveries below. Models
// in no size list (C172, PA28, SR22) are Light.
constexpr const char* matchingDbase = R"(<?xml version="1.0" encoding="UTF-8"?>
<root>
  <aircrafts><aircraft types="A320,B738,B744,B77W,C172,PA28,SR22,GLF5,GLF6,H60,EC35,F16,E75L"/></aircrafts>
  <cargo_types><cargo_type types="B74F"/></cargo_types>
  <heavy><hvy types="B744,B77W"/></heavy>
  <large><lar types="A320,B738,E75L"/></large>
  <buzjet><bzj types="GLF5,GLF6"/></buzjet>
  <high_performance><hpf types="F16"/></high_performance>
  <rotorcraft><rot types="H60,EC35"/></rotorcraft>
  <similar_types>
    <similar types="B738,A320"/>
    <similar types="B744,B77W"/>
    <similar types="C172,PA28"/>
  </similar_types>
  <prefixes><similar types="D-,OE-,HB-"/></prefixes>
  <ICAO_airlines><ICAO codes="KLM,DLH,BAW,PVT,ZZZ,UAL,SKW"/></ICAO_airlines>
  <cargo_operators><ICAO codes="FDX"/></cargo_operators>
  <publishers><pub names="FlyTampa"/></publishers>
  <wingspans><wingspan type="B738" meters="35.8"/></wingspans>
  <fixes><fx wro="B737-800" cor="B738"/></fixes>
  <simaddonsP3D><simaddonP3D arpts="EHAM"/></simaddonsP3D>
  <thirdpartiesP3D><thirdpartieP3D pub="FlyTampa" arpts="KBOS"/></thirdpartiesP3D>
  <dbase><d r="PH-BXA" a="KLM" m="B738"/></dbase>
</root>
)";

// What one matching gives: the title ("" for none) and the step counted for it (-1
// when none was counted).
struct Outcome {
    std::string title;
    int step = -1;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

void PrintTo(const Outcome& outcome, std::ostream* os) {
    *os << "'" << outcome.title << "' at step " << outcome.step;
}

// The aircraft as the engine hands it over: codes as texts ("" for none).
struct Identity {
    const char* airline;
    const char* op;
    const char* model;
    bool cargo;
    const char* registration;
};

AcRecord makeAircraft(const Identity& id) {
    AcRecord aircraft;
    aircraft.key.airlineIndex = gf_airlineIndex(id.airline);
    aircraft.key.operatorIndex = *id.op == '\0' ? 0 : gf_airlineIndex(id.op);
    aircraft.key.modelIndex = gf_modelIndex(id.model);
    aircraft.key.cargo = id.cargo ? 1 : 0;
    aircraft.registration = id.registration;
    aircraft.callsign = "TST123";
    aircraft.category = typeCategory(aircraft.key.modelIndex);
    aircraft.hexid = 20000;
    return aircraft;
}

std::string describe(const Identity& id) {
    return fmt::format("{}/{}/{}{} reg '{}'", id.airline, id.op, id.model, id.cargo ? "(C)" : "",
                       id.registration);
}

class LiveryMatchingTest : public test::LiveriesTest {
  protected:
    void SetUp() override {
        LiveriesTest::SetUp();
        fs::create_directories(appDataFolder);
        parameters_ = std::make_unique<test::ParameterSnapshot>();
        for (CheckBoxParameter* p : switches())
            p->value = true;
        MATCHING_DEPTH.value = 4;
        ASSERT_TRUE(test::readDbaseFrom(matchingDbase));
        resetMatchingState();
    }
    void TearDown() override {
        resetMatchingState();
        for (CheckBoxParameter* p : switches())
            p->hwnd = nullptr;
        parameters_.reset();
        prefixAlternativesMap.clear();
        prefixGroups.clear();
        dbaseRecords.clear();
        knownModelCodes.clear();
        knownAirlineCodes.clear();
        std::error_code ec;
        fs::remove(parametersXmlPath, ec);
        LiveriesTest::TearDown();
    }

    static std::vector<CheckBoxParameter*> switches() {
        return {&LIGHT_AIRCRAFT, &HIGH_PERF_AIRCRAFT, &HELICOPTERS};
    }

    static void resetMatchingState() {
        gf_resetLiveryTables();
        gf_clearRegcodeTables();
        liveryList.clear();
        failedLiveryTitles.clear();
        failedModelAirlines.clear();
        matchStepCounters.fill(0);
    }

    // Builds the tables as a start-up without a scan does: through LiveriesScanned.xml.
    static void process(const std::vector<LiveryData>& liveries) {
        resetMatchingState();
        liveryList.assign(liveries.begin(), liveries.end());
        ASSERT_TRUE(writeLiveriesScanned());
        liveryList.clear();
        processScannedLiveries();
    }

    // matchLivery, with the step it counted.
    static Outcome match(AcRecord& aircraft) {
        const auto before = matchStepCounters;
        matchLivery(aircraft);
        Outcome outcome{std::string(aircraft.liveryTitle), -1};
        for (size_t step = 0; step < matchStepCount; ++step)
            if (matchStepCounters[step] != before[step])
                outcome.step = static_cast<int>(step);
        return outcome;
    }
    static Outcome match(const Identity& id) {
        AcRecord aircraft = makeAircraft(id);
        return match(aircraft);
    }

    // The liveries most rows use.
    static std::vector<LiveryData> standardLiveries() {
        return {
            makeLivery("KLM", "", "B738", "KLM 738 PH-BXA", false, "PH-BXA"),
            makeLivery("KLM", "", "B738", "KLM 738 two"),
            makeLivery("KLM", "", "B77W", "FSLTL_KLM 777"),
            makeLivery("DLH", "", "A320", "DLH 320 Cargo", true),
            makeLivery("BAW", "", "A320", "BA 320"),
            makeLivery("ZZZ", "", "A320", "Generic 320"),
            makeLivery("ZZZ", "", "A320", "Generic 320 Cargo", true),
            makeLivery("ZZZ", "", "B738", "Generic 738"),
            makeLivery("KLM", "", "C172", "Aero 172 D", false, "D-EKLM"),
            makeLivery("DLH", "", "C172", "Aero 172 N", false, "N172DL"),
            makeLivery("BAW", "", "GLF5", "Gulf 5 G", false, "G-GULF"),
            makeLivery("DLH", "", "H60", "Hawk D", false, "D-HAWK"),
            makeLivery("KLM", "", "F16", "Viper", false, "J-016"),
        };
    }

    std::unique_ptr<test::ParameterSnapshot> parameters_;
};

// ---- The ladder, step by step --------------------------------------------------------

TEST_F(LiveryMatchingTest, EachStepOfTheLadderAtFullDepth) {
    process(standardLiveries());
    struct Row {
        Identity id;
        Outcome expected;
    };
    const std::vector<Row> rows = {
        // The registration's own livery.
        {{"KLM", "", "B738", false, "PH-BXA"}, {"KLM 738 PH-BXA", 1}},
        // An unknown registration: the airline's livery of the model, the first while
        // RANDOM is off.
        {{"KLM", "", "B738", false, "PH-ZZZ"}, {"KLM 738 PH-BXA", 2}},
        // A cargo aircraft with a cargo livery of its airline and model.
        {{"DLH", "", "A320", true, "D-AIAA"}, {"DLH 320 Cargo", 2}},
        // A cargo aircraft without one gets the passenger livery at step 2.
        {{"BAW", "", "A320", true, "G-EUAA"}, {"BA 320", 2}},
        // A model the airline lacks: its similar model of the same category.
        {{"KLM", "", "A320", false, "PH-AAA"}, {"KLM 738 PH-BXA", 3}},
        // A passenger aircraft of an airline with only cargo liveries: generic.
        {{"DLH", "", "A320", false, "D-AIAB"}, {"Generic 320", 4}},
        // A cargo aircraft: the similar model's passenger livery when there is no
        // cargo one ...
        {{"BAW", "", "B738", true, "G-XXXX"}, {"BA 320", 3}},
        // ... and likewise the generic passenger livery.
        {{"UAL", "", "B738", true, "N738UA"}, {"Generic 738", 4}},
        // Light: the model in any airline's livery, the registration's country first.
        {{"BAW", "", "C172", false, "D-EXYZ"}, {"Aero 172 D", 5}},
        {{"BAW", "", "C172", false, "N99999"}, {"Aero 172 N", 5}},
        // Light without a livery of its model: its similar model ...
        {{"BAW", "", "PA28", false, "D-EXYZ"}, {"Aero 172 D", 6}},
        // ... or, with no similar model, the category's default model.
        {{"BAW", "", "SR22", false, "D-EXYZ"}, {"Aero 172 D", 6}},
        // Buzjets and Rotorcraft reach steps 5 and 6 too.
        {{"KLM", "", "GLF5", false, "PH-GLF"}, {"Gulf 5 G", 5}},
        {{"KLM", "", "GLF6", false, "PH-GLF"}, {"Gulf 5 G", 6}},
        {{"KLM", "", "EC35", false, "PH-HEL"}, {"Hawk D", 6}},
        // Large, Heavy and HighPerf never do, though other airlines have the model.
        {{"DLH", "", "B77W", false, "D-ABYA"}, {"", -1}},
        {{"DLH", "", "F16", false, "D-FAST"}, {"", -1}},
        {{"BAW", "", "E75L", false, "G-EMBR"}, {"", -1}},
        // Without a registration nothing has a country.
        {{"BAW", "", "C172", false, ""}, {"", -1}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(match(row.id), row.expected) << describe(row.id);
    }
}

TEST_F(LiveryMatchingTest, MatchingDepthLimitsTheLadder) {
    process(standardLiveries());
    struct Row {
        int depth;
        Identity id;
        Outcome expected;
    };
    const std::vector<Row> rows = {
        {1, {"KLM", "", "B738", false, "PH-BXA"}, {"KLM 738 PH-BXA", 1}},
        // Depth 1: the airline and model have liveries, but the registration has none.
        {1, {"KLM", "", "B738", false, "PH-ZZZ"}, {"", -1}},
        {2, {"KLM", "", "B738", false, "PH-ZZZ"}, {"KLM 738 PH-BXA", 2}},
        {2, {"KLM", "", "A320", false, "PH-AAA"}, {"", -1}},
        {3, {"KLM", "", "A320", false, "PH-AAA"}, {"KLM 738 PH-BXA", 3}},
        {3, {"DLH", "", "A320", false, "D-AIAB"}, {"", -1}},
        {4, {"DLH", "", "A320", false, "D-AIAB"}, {"Generic 320", 4}},
        {3, {"BAW", "", "C172", false, "D-EXYZ"}, {"", -1}},
    };
    for (const Row& row : rows) {
        MATCHING_DEPTH.value = row.depth;
        EXPECT_EQ(match(row.id), row.expected) << "depth " << row.depth << " " << describe(row.id);
    }
}

TEST_F(LiveryMatchingTest, AcceptedTitleIsCountedLoggedAndSetsReverseThrust) {
    process(standardLiveries());
    AcRecord aircraft = makeAircraft({"KLM", "", "B77W", false, "PH-BVA"});
    test::LogMark mark;
    EXPECT_EQ(match(aircraft), (Outcome{"FSLTL_KLM 777", 2}));
    EXPECT_TRUE(aircraft.reverseAtTouchdown);
    EXPECT_TRUE(mark.hasLine(fmt::format("          {} =2= FSLTL_KLM 777", logText(aircraft))));

    AcRecord other = makeAircraft({"KLM", "", "B738", false, "PH-BXA"});
    other.reverseAtTouchdown = true;
    matchLivery(other);
    EXPECT_FALSE(other.reverseAtTouchdown);
    EXPECT_EQ(matchStepCounters[1], 1u);
    EXPECT_EQ(matchStepCounters[2], 1u);
}

// ---- Private aircraft -----------------------------------------------------------------

TEST_F(LiveryMatchingTest, PrivateAircraftPreferTheirCountry) {
    const std::vector<LiveryData> withD = {
        makeLivery("PVT", "", "C172", "PVT 172 D", false, "D-EFGH"),
        makeLivery("PVT", "", "C172", "PVT 172 N", false, "N172AB"),
        makeLivery("PVT", "", "C172", "PVT 172 OE", false, "OE-ABC"),
    };
    const std::vector<LiveryData> withoutD = {withD[1], withD[2]};
    const std::vector<LiveryData> neither = {withD[1]};
    std::vector<LiveryData> withGeneric = withD;
    withGeneric.push_back(makeLivery("ZZZ", "", "C172", "Generic 172"));
    struct Row {
        const char* what;
        std::vector<LiveryData> liveries;
        Outcome expected;
    };
    const std::vector<Row> rows = {
        {"a livery of the country", withD, {"PVT 172 D", 2}},
        // N would come first at random; the prefix's alternatives (HB-, OE-) go first.
        {"an alternative of the prefix", withoutD, {"PVT 172 OE", 2}},
        {"any private livery", neither, {"PVT 172 N", 2}},
        // A generic livery is tried before the private ones.
        {"the generic livery", withGeneric, {"Generic 172", 4}},
    };
    for (const Row& row : rows) {
        process(row.liveries);
        EXPECT_EQ(match(Identity{"PVT", "", "C172", false, "D-EABC"}), row.expected) << row.what;
    }
}

TEST_F(LiveryMatchingTest, RegistrationPrefix) {
    EXPECT_EQ(lf_registrationPrefix("D-ABCD"), "D-");
    EXPECT_EQ(lf_registrationPrefix("OE-ABC"), "OE-");
    EXPECT_EQ(lf_registrationPrefix("N12345"), "N");
    EXPECT_EQ(lf_registrationPrefix("-ABC"), "-");
    EXPECT_EQ(lf_registrationPrefix(""), "");
}

// ---- Airline and operator -------------------------------------------------------------

TEST_F(LiveryMatchingTest, OperatorSearchOrder) {
    const LiveryData combined = makeLivery("UAL", "SKW", "E75L", "UA Express combined");
    const LiveryData skwPlain = makeLivery("SKW", "", "E75L", "SkyWest plain");
    const LiveryData skwNamesUal = makeLivery("SKW", "", "E75L", "SkyWest x United");
    const LiveryData ualPlain = makeLivery("UAL", "", "E75L", "UA mainline");
    const LiveryData ualNamesSkw = makeLivery("UAL", "", "E75L", "UA x SkyWest");
    struct Row {
        std::vector<LiveryData> liveries;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {{combined, skwPlain, skwNamesUal, ualPlain, ualNamesSkw}, "UA Express combined"},
        {{skwPlain, skwNamesUal, ualPlain, ualNamesSkw}, "SkyWest x United"},
        {{skwPlain, ualPlain, ualNamesSkw}, "UA x SkyWest"},
        {{skwPlain, ualPlain}, "SkyWest plain"},
        {{ualPlain}, "UA mainline"},
    };
    for (const Row& row : rows) {
        process(row.liveries);
        EXPECT_EQ(match(Identity{"UAL", "SKW", "E75L", false, "N123SK"}), (Outcome{row.expected, 2}))
            << row.expected;
    }
}

TEST_F(LiveryMatchingTest, AirlineShortNames) {
    EXPECT_EQ(lf_airlineShortName("BAW"), "British");
    EXPECT_EQ(lf_airlineShortName("JIA"), "PSA Airlines");
    EXPECT_EQ(lf_airlineShortName("WJA"), "WestJet");
    EXPECT_EQ(lf_airlineShortName("baw"), "not found");
    EXPECT_EQ(lf_airlineShortName("KLM"), "not found");
}

// ---- Reserved and refused titles ------------------------------------------------------

TEST_F(LiveryMatchingTest, SpecialRegistrationsAndReservedTitles) {
    process(standardLiveries());
    mergeRegcodes({RegcodeEntry{"KLM 738 PH-BXA", {"PH-BXS"}, true}});
    ASSERT_TRUE(specialRegcodes.contains("PH-BXS"));

    // The special registration gets its livery at step 0 ...
    EXPECT_EQ(match(Identity{"KLM", "", "B738", false, "PH-BXS"}), (Outcome{"KLM 738 PH-BXA", 0}));
    // ... and other aircraft are kept off the reserved title.
    EXPECT_EQ(match(Identity{"KLM", "", "B738", false, "PH-ZZZ"}), (Outcome{"KLM 738 two", 2}));

    // When every candidate is reserved, the last drawn one stays.
    mergeRegcodes({RegcodeEntry{"KLM 738 two", {"PH-BXT"}, true}});
    EXPECT_EQ(match(Identity{"KLM", "", "B738", false, "PH-ZZZ"}), (Outcome{"KLM 738 PH-BXA", 2}));
}

// With RANDOM on the picks vary, but never leave the rules: reserved titles are
// avoided while another is free, and a private aircraft stays with its country.
TEST_F(LiveryMatchingTest, RandomPicksKeepTheRules) {
    std::vector<LiveryData> liveries = standardLiveries();
    liveries.push_back(makeLivery("KLM", "", "B738", "KLM 738 three"));
    liveries.push_back(makeLivery("PVT", "", "C172", "PVT 172 D one", false, "D-EAAA"));
    liveries.push_back(makeLivery("PVT", "", "C172", "PVT 172 D two", false, "D-EBBB"));
    liveries.push_back(makeLivery("PVT", "", "C172", "PVT 172 N", false, "N172AB"));
    process(liveries);
    mergeRegcodes(
        {RegcodeEntry{"KLM 738 PH-BXA", {"PH-BXS"}, true}, RegcodeEntry{"KLM 738 two", {"PH-BXT"}, true}});
    RANDOM.value = true;
    std::set<std::string> klm;
    std::set<std::string> pvt;
    for (int i = 0; i < 200; ++i) {
        klm.insert(match(Identity{"KLM", "", "B738", false, "PH-ZZZ"}).title);
        pvt.insert(match(Identity{"PVT", "", "C172", false, "D-EABC"}).title);
    }
    EXPECT_EQ(klm, (std::set<std::string>{"KLM 738 three"}));
    EXPECT_EQ(pvt, (std::set<std::string>{"PVT 172 D one", "PVT 172 D two"}));
}

TEST_F(LiveryMatchingTest, RefusedTitlesAreNeverChosen) {
    process(standardLiveries());
    failedLiveryTitles.emplace("KLM 738 PH-BXA");
    // The registration's livery and the airline's first livery are refused; the
    // ladder goes on to the generic one.
    EXPECT_EQ(match(Identity{"KLM", "", "B738", false, "PH-BXA"}), (Outcome{"Generic 738", 4}));
    EXPECT_EQ(matchStepCounters, (std::array<uint32_t, matchStepCount>{0, 0, 0, 0, 1, 0, 0}));

    failedLiveryTitles.emplace("Generic 738");
    EXPECT_EQ(match(Identity{"KLM", "", "B738", false, "PH-BXA"}), (Outcome{"", -1}));
}

// The category switches decide which aircraft the engine creates, not which livery an
// aircraft gets.
TEST_F(LiveryMatchingTest, CategorySwitchesDoNotChangeTheMatch) {
    process(standardLiveries());
    for (CheckBoxParameter* p : switches())
        p->value = false;
    EXPECT_EQ(match(Identity{"BAW", "", "C172", false, "D-EXYZ"}), (Outcome{"Aero 172 D", 5}));
    EXPECT_EQ(match(Identity{"KLM", "", "F16", false, "PH-F16"}), (Outcome{"Viper", 2}));
    EXPECT_EQ(match(Identity{"KLM", "", "EC35", false, "PH-HEL"}), (Outcome{"Hawk D", 6}));
}

TEST_F(LiveryMatchingTest, NoTablesNoTitle) {
    EXPECT_EQ(match(Identity{"KLM", "", "B738", false, "PH-BXA"}), (Outcome{"", -1}));
}

// ---- Static parked aircraft -----------------------------------------------------------

TEST_F(LiveryMatchingTest, StaticAircraftAtAStand) {
    process(standardLiveries());
    Stand passengerStand;
    passengerStand.name = "A12";
    Stand cargoStand;
    cargoStand.name = "C3";
    cargoStand.cargo = true;

    test::LogMark mark;
    AcRecord aircraft = makeAircraft({"DLH", "", "A320", false, "D-AIAB"});
    EXPECT_TRUE(matchLiveryLogged(aircraft, passengerStand));
    EXPECT_EQ(aircraft.liveryTitle, "Generic 320");
    EXPECT_TRUE(mark.hasLine(fmt::format("          {} =4= Generic 320", logText(aircraft))));

    // A cargo stand asks the generic step for a cargo livery.
    AcRecord atCargo = makeAircraft({"DLH", "", "A320", false, "D-AIAB"});
    EXPECT_TRUE(matchLiveryLogged(atCargo, cargoStand));
    EXPECT_EQ(atCargo.liveryTitle, "Generic 320 Cargo");

    // A title chosen before is kept.
    EXPECT_TRUE(matchLiveryLogged(atCargo, passengerStand));
    EXPECT_EQ(atCargo.liveryTitle, "Generic 320 Cargo");
    EXPECT_TRUE(mark.hasLine(fmt::format("          {} =s= Generic 320 Cargo", logText(atCargo))));

    // A kept title that has failed since is dropped and another one chosen.
    failedLiveryTitles.emplace("Generic 320 Cargo");
    EXPECT_TRUE(matchLiveryLogged(atCargo, passengerStand));
    EXPECT_EQ(atCargo.liveryTitle, "Generic 320");
    failedLiveryTitles.clear();

    // The registration's own livery; a refused one is passed over.
    AcRecord own = makeAircraft({"KLM", "", "B738", false, "PH-BXA"});
    EXPECT_TRUE(matchLiveryLogged(own, passengerStand));
    EXPECT_EQ(own.liveryTitle, "KLM 738 PH-BXA");
    failedLiveryTitles.emplace("KLM 738 PH-BXA");
    AcRecord refused = makeAircraft({"KLM", "", "B738", false, "PH-BXA"});
    EXPECT_TRUE(matchLiveryLogged(refused, passengerStand));
    EXPECT_EQ(refused.liveryTitle, "Generic 738");

    // Static aircraft are neither counted nor given reverse thrust.
    AcRecord fsltl = makeAircraft({"KLM", "", "B77W", false, "PH-BVA"});
    EXPECT_TRUE(matchLiveryLogged(fsltl, passengerStand));
    EXPECT_EQ(fsltl.liveryTitle, "FSLTL_KLM 777");
    EXPECT_FALSE(fsltl.reverseAtTouchdown);
    EXPECT_EQ(matchStepCounters, (std::array<uint32_t, matchStepCount>{}));

    // No match.
    AcRecord none = makeAircraft({"DLH", "", "B77W", false, "D-ABYA"});
    EXPECT_FALSE(matchLiveryLogged(none, passengerStand));
    EXPECT_TRUE(none.liveryTitle.empty());
    EXPECT_TRUE(mark.hasLine(fmt::format("A12     : {} no livery match ...", callsignRegType(none))));
}

TEST_F(LiveryMatchingTest, StaticAircraftRespectMatchingDepth) {
    process(standardLiveries());
    Stand stand;
    stand.name = "B1";
    MATCHING_DEPTH.value = 1;
    AcRecord byAirline = makeAircraft({"KLM", "", "B738", false, "PH-ZZZ"});
    EXPECT_FALSE(matchLiveryLogged(byAirline, stand));
    MATCHING_DEPTH.value = 2;
    EXPECT_TRUE(matchLiveryLogged(byAirline, stand));
    AcRecord similar = makeAircraft({"KLM", "", "A320", false, "PH-AAA"});
    EXPECT_FALSE(matchLiveryLogged(similar, stand));
    MATCHING_DEPTH.value = 3;
    EXPECT_TRUE(matchLiveryLogged(similar, stand));
    AcRecord generic = makeAircraft({"DLH", "", "A320", false, "D-AIAB"});
    EXPECT_FALSE(matchLiveryLogged(generic, stand));
}

// ---- The registration-prefix index ------------------------------------------------------

// A random population: the index must give, for every list and every prefix, exactly the
// titles (and order) of the walk, so that the same draws pick the same winners.
TEST_F(LiveryMatchingTest, PrefixIndexGivesTheWalksTitles) {
    std::mt19937 engine(4711);
    const std::vector<std::string> airlines = {"KLM", "DLH", "BAW", "PVT", "ZZZ", "UAL"};
    const std::vector<std::string> models = {"A320", "B738", "C172", "PA28", "GLF5", "H60"};
    // Dashed and undashed forms, a leading '-', several dashes and an empty code.
    const std::vector<std::string> heads = {"D-", "OE-", "HB-", "N", "N-", "PH-", "-", "G-A-", "JA", ""};
    std::vector<LiveryData> liveries;
    for (int i = 0; i < 1500; ++i) {
        std::string regcode;
        if (engine() % 4 != 0)
            regcode =
                heads[engine() % heads.size()] + fmt::format("{}{}", "ABCXYZ"[engine() % 6], engine() % 90);
        liveries.push_back(makeLivery(airlines[engine() % airlines.size()], "",
                                      models[engine() % models.size()],
                                      fmt::format("Livery {} {}", i, regcode), engine() % 5 == 0, regcode));
    }
    process(liveries);
    ASSERT_FALSE(titleRegcodes.empty());
    ASSERT_FALSE(titlePrefixIndex.empty());

    // Prefixes of both indexed shapes, prefixes nothing has, and shapes the index leaves
    // to the walk ("PH", "D-A", "G-A-").
    const std::vector<std::string> probes = {"D-", "OE-", "HB-", "N",   "N-", "PH-", "-",    "G-",
                                             "G",  "D",   "Q",   "QQ-", "PH", "D-A", "G-A-", "J"};
    std::vector<const TitleViews*> lists;
    for (const auto& kind : airlineTitles)
        for (const auto& [airline, byModel] : kind)
            for (const auto& [model, titles] : byModel)
                lists.push_back(&titles);
    for (const auto& kind : modelTitles)
        for (const auto& [model, titles] : kind)
            lists.push_back(&titles);
    size_t answered = 0;
    size_t nonEmpty = 0;
    for (const TitleViews* titles : lists) {
        for (const std::string& prefix : probes) {
            const TitleViews walked = lf_titlesWithPrefix(*titles, prefix);
            const TitleViews* indexed = gf_indexedTitlesWithPrefix(*titles, prefix);
            const bool indexedShape = prefix.size() == 1 || prefix.find('-') == prefix.size() - 1;
            ASSERT_EQ(indexed != nullptr, indexedShape) << prefix;
            if (indexed == nullptr)
                continue;
            ++answered;
            nonEmpty += walked.empty() ? 0 : 1;
            ASSERT_EQ(*indexed, walked) << "prefix '" << prefix << "'";
        }
    }
    EXPECT_GT(answered, 100u);
    EXPECT_GT(nonEmpty, 50u);

    // The whole ladder, with the index and with the walk alone, from the same draws.
    std::vector<AcRecord> aircraft;
    for (int i = 0; i < 400; ++i) {
        const std::string registration = heads[engine() % (heads.size() - 1)] + "ABC";
        aircraft.push_back(makeAircraft(Identity{airlines[engine() % airlines.size()].c_str(), "",
                                                 models[engine() % models.size()].c_str(), engine() % 5 == 0,
                                                 registration.c_str()}));
    }
    const auto matchAll = [&] {
        randomEngine().seed(99);
        std::vector<std::string> titles;
        for (AcRecord copy : aircraft) {
            matchLivery(copy);
            titles.emplace_back(copy.liveryTitle);
        }
        return titles;
    };
    const std::vector<std::string> withIndex = matchAll();
    titlePrefixIndex.clear();
    EXPECT_EQ(matchAll(), withIndex);
}

} // namespace
} // namespace ovd
