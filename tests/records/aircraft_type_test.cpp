/*
 * Checks that makeAircraftType turns a traffic report into a fresh aircraft record, with values
 * that depend on the model. lf_report builds the report from a model code, which gf_modelIndex
 * turns into an index, so the fixture loads the small database before a test runs. One test takes
 * a known heavy model, the other an index outside the tables.
 */
#include "records/aircraft_type.h"

#include "refdata/categories.h"
#include "refdata/code_tables.h"
#include "refdata/dbase.h"
#include "refdata/dbase_queries.h"
#include "refdata/dbase_test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace {

using namespace ovd;

class Categories : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test::loadSmallDbase(); }
};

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
    // The two pitches vary from call to call between two values. At even odds, 64 rounds make it
    // next to impossible that one of them fails to turn up.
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
    // -5 degrees varied by 2.5 percent is 0.125 either way, and -12.5 by 5 percent is 0.625. The
    // set sorts upwards, so begin() is the more negative value.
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
    // The unknown index stays in the record as it came; the values looked up by it fall back.
    EXPECT_EQ(record.key.modelIndex, 60000);
}

} // namespace
