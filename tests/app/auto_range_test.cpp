#include "app/auto_range.h"

#include "engine/park_airports.h"
#include "foundation/parameters.h"
#include "foundation/status_line.h"
#include "foundation/value_types.h"
#include "links/simconnect/sim_state.h"
#include "platform/win32/windows.h"
#include "support/main_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <mutex>
#include <string>

namespace ovd {
namespace {

// The main window with the RANGE and AMAX_FIT_FL combo boxes filled; every setting and
// piece of user-aircraft state a test touches goes back at the end.
class AutoRangeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::resetWindowModel();
        ASSERT_NE(test::registerPlainClass(TEXT("NimbAutoRange")), 0);
        main_ = test::createMainWindow(TEXT("NimbAutoRange"));
        ASSERT_NE(main_, nullptr);
        lookupWindow = main_;
        rangeCombo_ = controls_.create(main_, RANGE, TEXT("ComboBox"), CBS_DROPDOWNLIST);
        maxFitCombo_ = controls_.create(main_, AMAX_FIT_FL, TEXT("ComboBox"), CBS_DROPDOWNLIST);
        RANGE.fillComboBox();
        AMAX_FIT_FL.fillComboBox();
        gf_forgetRememberedRange();
    }
    void TearDown() override {
        controls_.unbindAll();
        lookupWindow = nullptr;
        RANGE.value = RANGE.defaultValue;
        AUTO_RANGE.value = AUTO_RANGE.defaultValue;
        AR_ABOVE_HEIGHT.value = AR_ABOVE_HEIGHT.defaultValue;
        AIRP_HEIGHT.value = AIRP_HEIGHT.defaultValue;
        MAX_FIT.value = MAX_FIT.defaultValue;
        AMAX_FIT_FL.value = AMAX_FIT_FL.defaultValue;
        rangeNm = 0.0;
        rangeMeters = 0;
        userAcReply.set(UserAcState{});
        userOnGround = false;
        parkAirportList.clear();
        gf_forgetRememberedRange();
        gf_clearInfoText();
        platform::resetWindowModel();
    }

    static platform::WindowState state(HWND h) { return platform::windowState(h).value(); }

    static void placeUser(double lat, double lon, double altitudeFt, bool onGround) {
        UserAcState user;
        user.lat = lat;
        user.lon = lon;
        user.altitude = altitudeFt;
        userAcReply.set(user);
        userOnGround = onGround;
    }
    static void addParkAirport(const char* code, double lat, double lon) {
        ParkAirportEntry entry;
        entry.code = AirportCode(code);
        entry.position = LatLon{lat, lon};
        parkAirportList.push_back(entry);
    }

    HWND main_ = nullptr;
    HWND rangeCombo_ = nullptr;
    HWND maxFitCombo_ = nullptr;
    test::BoundControls controls_;
};

// ---- Setting the range -----------------------------------------------------------------

TEST_F(AutoRangeTest, SetRangeClampsRangeButKeepsTheAskedRadius) {
    struct Case {
        int32_t nm;
        int32_t range;
        int selection; // -1: no entry selected
        double wantNm;
        int32_t metres;
    };
    const Case cases[] = {
        {40, 40, 15, 40.0, 74080},
        {7, 7, -1, 7.0, 12964},            // no choice: nothing selected
        {150, 100, 19, 150.0, 150 * 1852}, // beyond the combo box
        {2, 2, 0, 2.0, 3704},
        {1, 2, 0, 1.0, 1852}, // below the minimum
        {std::numeric_limits<int32_t>::max(), 100, 19, 2147483647.0, std::numeric_limits<int32_t>::max()},
        {std::numeric_limits<int32_t>::min(), 2, 0, -2147483648.0, std::numeric_limits<int32_t>::min()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nm);
        SendMessageW(rangeCombo_, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        gf_setRange(c.nm);
        EXPECT_EQ(RANGE.value, c.range);
        EXPECT_EQ(state(rangeCombo_).selection, c.selection);
        EXPECT_EQ(rangeNm.load(), c.wantNm);
        EXPECT_EQ(rangeMeters.load(), c.metres);
    }
}

TEST_F(AutoRangeTest, SetRangeToANonChoiceLeavesTheSelectionAsItWas) {
    gf_setRange(20);
    ASSERT_EQ(state(rangeCombo_).selection, RANGE.indexOf(20));
    gf_setRange(7);
    EXPECT_EQ(RANGE.value, 7);
    EXPECT_EQ(state(rangeCombo_).selection, RANGE.indexOf(20));
}

TEST_F(AutoRangeTest, SetRangeWithoutAWindowStillSetsTheValues) {
    controls_.unbindAll();
    gf_setRange(25);
    EXPECT_EQ(RANGE.value, 25);
    EXPECT_EQ(rangeMeters.load(), 25 * 1852);
}

// ---- The automatic rules ---------------------------------------------------------------

TEST_F(AutoRangeTest, AutoRangeTable) {
    struct Case {
        bool onGround;
        double altitude;
        int32_t airpHeight;
        int32_t arAboveHeight;
        double distance;
        int32_t range;
    };
    const Case cases[] = {
        // On the ground, whatever the heights.
        {true, 50000.0, 18000, 48000, 10000.0, 10},
        {true, 0.0, 18000, 48000, 50.0, 10},
        // High up.
        {false, 20000.0, 18000, 48000, 3.0, 40},
        {false, 48000.0, 18000, 48000, 3.0, 40}, // strict
        {false, 48000.5, 18000, 48000, 3.0, 100},
        {false, 30001.0, 18000, 30000, 3.0, 100},
        {false, 18000.0, 18000, 48000, 3.0, 10}, // strict
        {false, 18000.1, 18000, 48000, 3.0, 40},
        // Low, by the distance to the first park airport.
        {false, 2000.0, 18000, 48000, 7.0, 10},
        {false, 2000.0, 18000, 48000, 7.4, 8},
        {false, 2000.0, 18000, 48000, 8.4, 8},
        {false, 2000.0, 18000, 48000, 8.6, 10},
        {false, 2000.0, 18000, 48000, 10.6, 12},
        {false, 2000.0, 18000, 48000, 13.0, 14},
        {false, 2000.0, 18000, 48000, 15.2, 16},
        {false, 2000.0, 18000, 48000, 17.0, 18},
        {false, 2000.0, 18000, 48000, 18.4, 18},
        {false, 2000.0, 18000, 48000, 18.5, 20},
        {false, 2000.0, 18000, 48000, 23.0, 25},
        {false, 2000.0, 18000, 48000, 27.6, 30},
        {false, 2000.0, 18000, 48000, 32.6, 35},
        {false, 2000.0, 18000, 48000, 36.9, 35},
        {false, 2000.0, 18000, 48000, 37.0, 40},
        {false, 2000.0, 18000, 48000, 10000.0, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.onGround << " " << c.altitude << " ft, " << c.distance << " nm");
        AIRP_HEIGHT.value = c.airpHeight;
        AR_ABOVE_HEIGHT.value = c.arAboveHeight;
        EXPECT_EQ(gf_autoRangeFor(c.onGround, c.altitude, c.distance), c.range);
    }
}

TEST_F(AutoRangeTest, AutoRadiusUsesTheUserAircraftAndTheFirstParkAirport) {
    struct Case {
        const char* what;
        bool withAirports;
        double lat;
        double altitude;
        bool onGround;
        int32_t range;
    };
    // EHAM first, a far airport second: only the first counts. 20 nm north of EHAM
    // (1 nm is about 1/60 degree of latitude).
    const Case cases[] = {
        {"20 nm from the first airport", true, 52.3 + 20.0 / 60.0, 3000.0, false, 20},
        {"over the first airport", true, 52.3, 3000.0, false, 10},
        {"no park airport at all", false, 52.3, 3000.0, false, 40},
        {"on the ground far away", true, 40.0, 0.0, true, 10},
        {"above the high limit", true, 52.3, 48100.0, false, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        parkAirportList.clear();
        if (c.withAirports) {
            addParkAirport("EHAM", 52.3, 4.76);
            addParkAirport("LFPG", 52.3 + 20.0 / 60.0, 4.76);
        }
        placeUser(c.lat, 4.76, c.altitude, c.onGround);
        lf_autoRadius();
        EXPECT_EQ(RANGE.value, c.range);
        EXPECT_EQ(rangeNm.load(), static_cast<double>(c.range));
        EXPECT_EQ(rangeMeters.load(), c.range * 1852);
        EXPECT_EQ(state(rangeCombo_).selection, RANGE.indexOf(c.range));
    }
}

// ---- Switching AUTO_RANGE ---------------------------------------------------------------

TEST_F(AutoRangeTest, SwitchingOffBeforeEverSwitchedOnRestoresTheDefault) {
    RANGE.value = 12;
    AUTO_RANGE.value = false;
    gf_setInfoText("Some info", false);
    gf_applyAutoRange();
    EXPECT_EQ(RANGE.value, 40);
    EXPECT_EQ(rangeMeters.load(), 40 * 1852);
    EXPECT_TRUE(state(rangeCombo_).enabled);
    std::lock_guard lock(statusMutex);
    EXPECT_EQ(infoText, "");
}

TEST_F(AutoRangeTest, SwitchingOnSetsTheAutomaticRangeAndOffGivesTheUsersRangeBack) {
    placeUser(52.3, 4.76, 0.0, true);
    RANGE.value = 65;
    AUTO_RANGE.value = true;
    gf_applyAutoRange();
    EXPECT_EQ(RANGE.value, 10); // on the ground
    EXPECT_FALSE(state(rangeCombo_).enabled);

    // The automatic rules move the range while on; off gives the user's range back.
    placeUser(52.3, 4.76, 30000.0, false);
    lf_autoRadius();
    EXPECT_EQ(RANGE.value, 40);
    AUTO_RANGE.value = false;
    gf_applyAutoRange();
    EXPECT_EQ(RANGE.value, 65);
    EXPECT_EQ(rangeNm.load(), 65.0);
    EXPECT_EQ(state(rangeCombo_).selection, RANGE.indexOf(65));
    EXPECT_TRUE(state(rangeCombo_).enabled);
}

TEST_F(AutoRangeTest, ApplyingWithoutAWindowChangesOnlyTheValues) {
    controls_.unbindAll();
    AUTO_RANGE.value = false;
    gf_applyAutoRange();
    EXPECT_EQ(RANGE.value, 40);
}

// ---- Maximum fit -----------------------------------------------------------------------

TEST(MaxFit, HoursOfHalfHourCounts) {
    const std::pair<int32_t, float> cases[] = {{std::numeric_limits<int32_t>::max(), 24.0F},
                                               {47, 24.0F},
                                               {44, 24.0F},
                                               {43, 21.0F},
                                               {38, 21.0F},
                                               {37, 18.0F},
                                               {32, 18.0F},
                                               {31, 15.0F},
                                               {26, 15.0F},
                                               {25, 12.0F},
                                               {22, 12.0F},
                                               {21, 11.0F},
                                               {20, 11.0F},
                                               {19, 10.0F},
                                               {18, 10.0F},
                                               {17, 9.0F},
                                               {16, 9.0F},
                                               {15, 8.0F},
                                               {14, 8.0F},
                                               {13, 7.0F},
                                               {12, 7.0F},
                                               {11, 6.0F},
                                               {10, 6.0F},
                                               {9, 5.0F},
                                               {8, 4.5F},
                                               {7, 4.0F},
                                               {6, 3.5F},
                                               {5, 3.0F},
                                               {4, 2.5F},
                                               {3, 2.0F},
                                               {2, 1.5F},
                                               {1, 1.0F},
                                               {0, 0.5F},
                                               {-3, 0.5F},
                                               {std::numeric_limits<int32_t>::min(), 0.5F}};
    for (const auto& [m, hours] : cases)
        EXPECT_EQ(gf_maxFitHours(m), hours) << m;
}

TEST(MaxFit, HalfHoursFromHours) {
    const std::pair<float, int32_t> cases[] = {{24.0F, 47}, {10.0F, 19}, {1.5F, 2}, {0.5F, 0},
                                               {11.0F, 21}, {30.0F, 47}, {0.0F, 0}, {-4.0F, 0},
                                               {1e30F, 47}, {-1e30F, 0}};
    for (const auto& [hours, m] : cases)
        EXPECT_EQ(gf_maxFitFromHours(hours), m) << hours;
    EXPECT_EQ(gf_maxFitFromHours(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(gf_maxFitFromHours(std::numeric_limits<float>::infinity()), 47);
}

TEST(MaxFit, EveryChoiceSurvivesTheRoundTrip) {
    for (float hours : AMAX_FIT_FL.choices)
        EXPECT_EQ(gf_maxFitHours(gf_maxFitFromHours(hours)), hours) << hours;
}

TEST_F(AutoRangeTest, SelectMaxFitShowsTheHoursOfMaxFit) {
    MAX_FIT.value = 19;
    gf_selectMaxFit();
    EXPECT_EQ(AMAX_FIT_FL.value, 10.0F);
    EXPECT_EQ(state(maxFitCombo_).selection, AMAX_FIT_FL.indexOf(10.0F));

    MAX_FIT.value = 0;
    gf_selectMaxFit();
    EXPECT_EQ(AMAX_FIT_FL.value, 0.5F);
    EXPECT_EQ(state(maxFitCombo_).selection, 0);

    // 11 hours is no choice: the value follows, the selection stays.
    MAX_FIT.value = 20;
    gf_selectMaxFit();
    EXPECT_EQ(AMAX_FIT_FL.value, 11.0F);
    EXPECT_EQ(state(maxFitCombo_).selection, 0);
}

} // namespace
} // namespace ovd
