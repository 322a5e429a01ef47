/*
 * Checks which category an aircraft model code falls into and which numbers belong to a category.
 * The suite reads a small dbase once, and the tests then ask by code text and by interned index,
 * so that both ways must agree. The code tables are globals shared by the tests, so a code
 * interned by one test stays there for the next.
 */
#include "refdata/categories.h"

#include "refdata/code_tables.h"
#include "refdata/dbase.h"
#include "refdata/dbase_queries.h"
#include "refdata/dbase_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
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
    // The size is taken after the loop, whose lookups may intern codes themselves, so the
    // difference of one is NEW1 alone.
    const size_t before = modelCodes.size();
    EXPECT_EQ(modelCodeCategory("NEW1"), AircraftCategory::Light);
    EXPECT_EQ(modelCodes.size(), before + 1) << "an unseen code is interned";
}

TEST_F(Categories, Names) {
    const char* names[] = {"Light", "Buzjets", "Large", "Heavy", "HighPerf", "Rotorcraft"};
    for (uint32_t value = 0; value < 6; ++value)
        EXPECT_EQ(categoryName(static_cast<AircraftCategory>(value)), names[value]);
    try {
        // The six categories have the values 0 to 5, so 6 is the first one without a name.
        categoryName(static_cast<AircraftCategory>(6));
        ADD_FAILURE() << "no error";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "invalid unordered_map<K, T> key");
    }
    EXPECT_THROW(categoryFlareSlots.at(6), std::out_of_range);
}

TEST_F(Categories, Tables) {
    // The factor 0.017453292519943295 is pi / 180, which turns degrees into radians: the Light
    // rate equals 0.15 degrees and the Heavy rate 0.05 degrees.
    EXPECT_DOUBLE_EQ(categoryTurnRate.at(AircraftCategory::Light), 0.002617993877991494);
    EXPECT_DOUBLE_EQ(categoryTurnRate.at(AircraftCategory::Heavy), 0.05 * 0.017453292519943295);
    EXPECT_EQ(categoryFlareSlots.at(AircraftCategory::Large), 400);
    EXPECT_EQ(categoryOnGroundSlots.at(AircraftCategory::Large), 350);
    EXPECT_EQ(categoryRotateSlots.at(AircraftCategory::Buzjets), 200);
    EXPECT_EQ(categoryClimbSlots.at(AircraftCategory::Rotorcraft), 100);
    EXPECT_DOUBLE_EQ(categoryRotatePitch.at(AircraftCategory::Rotorcraft), -20.0);
    EXPECT_DOUBLE_EQ(categoryClimbPitch.at(AircraftCategory::Large), -16.5);
}

} // namespace
