#include "refdata/categories.h"

#include "engine/aircraft_records.h"
#include "refdata/code_tables.h"
#include "refdata/dbase.h"
#include "refdata/dbase_queries.h"
#include "refdata/dbase_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <stdexcept>
#include <string>

namespace {

using namespace ovd;

class Categories : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test::loadSmallDbase(); }
};

TEST_F(Categories, CategoryOfAModel) {
    struct Case {
        std::string_view code;
        AircraftCategory category;
    };
    for (const Case& c : std::vector<Case>{
             {"A320", AircraftCategory::Large},
             {"B744", AircraftCategory::Large}, // in large and heavy: large is tested first
             {"B77W", AircraftCategory::Heavy},
             {"B74F", AircraftCategory::Heavy}, // a cargo type in a size list
             {"GLF5", AircraftCategory::Buzjets},
             {"F16", AircraftCategory::HighPerf},
             {"H60", AircraftCategory::Rotorcraft},
             {"C172", AircraftCategory::Light}, // in no size list
             {"", AircraftCategory::Light},
         }) {
        EXPECT_EQ(modelCodeCategory(c.code), c.category) << c.code;
        EXPECT_EQ(typeCategory(gf_modelIndex(c.code)), c.category) << c.code;
    }
    const size_t before = modelCodes.size();
    EXPECT_EQ(modelCodeCategory("NEW1"), AircraftCategory::Light);
    EXPECT_EQ(modelCodes.size(), before + 1) << "an unseen code is interned";
}

TEST_F(Categories, Names) {
    const char* names[] = {"Light", "Buzjets", "Large", "Heavy", "HighPerf", "Rotorcraft"};
    for (uint32_t value = 0; value < 6; ++value)
        EXPECT_EQ(categoryName(static_cast<AircraftCategory>(value)), names[value]);
    try {
        categoryName(static_cast<AircraftCategory>(6));
        ADD_FAILURE() << "no error";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "invalid unordered_map<K, T> key");
    }
    EXPECT_THROW(categoryFlareSlots.at(6), std::out_of_range);
}

TEST_F(Categories, Tables) {
    EXPECT_DOUBLE_EQ(categoryTurnRate.at(AircraftCategory::Light), 0.002617993877991494);
    EXPECT_DOUBLE_EQ(categoryTurnRate.at(AircraftCategory::Heavy), 0.05 * 0.017453292519943295);
    EXPECT_EQ(categoryFlareSlots.at(AircraftCategory::Large), 400);
    EXPECT_EQ(categoryOnGroundSlots.at(AircraftCategory::Large), 350);
    EXPECT_EQ(categoryRotateSlots.at(AircraftCategory::Buzjets), 200);
    EXPECT_EQ(categoryClimbSlots.at(AircraftCategory::Rotorcraft), 100);
    EXPECT_DOUBLE_EQ(categoryRotatePitch.at(AircraftCategory::Rotorcraft), -20.0);
    EXPECT_DOUBLE_EQ(categoryClimbPitch.at(AircraftCategory::Large), -16.5);
}

TrafficReport lf_report(std::string_view model) {
    TrafficReport report;
    report.identity.key.modelIndex = gf_modelIndex(model);
    report.identity.callsign = "KLM1234";
    report.identity.registration = "PH-BXA";
    report.identity.origin = RouteCode("AMS");
    report.hexid = 4711;
    return report;
}

TEST_F(Categories, MakeAircraftTypeOfAHeavy) {
    const double deg = 0.017453292519943295;
    std::set<double> rotate, climb;
    for (int i = 0; i < 64; ++i) {
        AcRecord record;
        record.objectId = 99; // all of it starts again
        record.liveryTitle = "old title";
        record.simState = SimState::active;
        makeAircraftType(record, lf_report("B77W"));
        EXPECT_EQ(record.category, AircraftCategory::Heavy);
        EXPECT_EQ(record.callsign, "KLM1234");
        EXPECT_EQ(record.registration, "PH-BXA");
        EXPECT_EQ(record.origin, RouteCode("AMS"));
        EXPECT_EQ(record.flareSlots, 450);
        EXPECT_EQ(record.onGroundSlots, 450u);
        EXPECT_EQ(record.rotateSlots, 250);
        EXPECT_EQ(record.climbSlots, 400);
        EXPECT_DOUBLE_EQ(record.categoryTurn, 0.05 * deg);
        EXPECT_DOUBLE_EQ(record.halfSpan, gf_halfWingspan(gf_modelIndex("B77W")));
        EXPECT_EQ(record.objectId, 0u);
        EXPECT_EQ(record.hexid, 0u) << "the caller sets the aircraft number";
        EXPECT_TRUE(record.liveryTitle.empty());
        EXPECT_EQ(record.simState, SimState::buffer);
        EXPECT_DOUBLE_EQ(record.turnRate, 0.0);
        rotate.insert(record.rotatePitch);
        climb.insert(record.climbPitch);
    }
    // Varied by exactly plus or minus the percentage, never anything in between.
    ASSERT_EQ(rotate.size(), 2u);
    EXPECT_DOUBLE_EQ(*rotate.begin(), -5.125 * deg);
    EXPECT_DOUBLE_EQ(*rotate.rbegin(), -4.875 * deg);
    ASSERT_EQ(climb.size(), 2u);
    EXPECT_DOUBLE_EQ(*climb.begin(), -13.125 * deg);
    EXPECT_DOUBLE_EQ(*climb.rbegin(), -11.875 * deg);
}

TEST_F(Categories, MakeAircraftTypeOfAModelOutsideTheTables) {
    AcRecord record;
    TrafficReport report = lf_report("A320");
    report.identity.key.modelIndex = 60000; // no such code: no model
    makeAircraftType(record, report);
    EXPECT_EQ(record.category, AircraftCategory::Light);
    EXPECT_DOUBLE_EQ(record.halfSpan, fallbackHalfWingspanNm);
    EXPECT_EQ(record.flareSlots, 250);
    EXPECT_EQ(record.key.modelIndex, 60000);
}

} // namespace
