/*
 * Checks the per-category limits and the calculations that turn an aircraft's report queue into
 * turns, speeds, bank steps and curve points. Most tests run a table of rows through one loop,
 * with SCOPED_TRACE naming the row that fails. Aircraft are built straight from a list of reports
 * in which the front is the one being left and the second is the target. Expected values are
 * written in degrees, knots and feet and scaled to the radians and ticks that the engine works in.
 * The tests for aircraft behind the user also write global state, so they run in a fixture that
 * saves the user's state and restores it.
 */
#include "engine/motion_helpers.h"
#include "engine/removal.h"

#include "links/realtraffic/rt_tcp_link.h"
#include "links/realtraffic/udp_reader.h"
#include "links/simconnect/sim_state.h"
#include "records/user_ac_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace ovd;

constexpr double deg = radiansPerDegree;

// The default speed of 0 has a meaning for legSpeed: when both reports have it, the speed is
// worked out from distance and time instead.
PositionReport lf_report(const LatLon& pos, double groundSpeed = 0.0, int32_t dueTick = 0) {
    PositionReport report;
    report.pos = pos;
    report.groundSpeed = groundSpeed;
    report.dueTick = dueTick;
    return report;
}

// Everything but the category and the reports keeps its default, so a test that depends on
// heading, bank or simulator state sets it on the result.
LiveAc lf_aircraft(AircraftCategory category, std::vector<PositionReport> reports = {}) {
    LiveAc aircraft;
    aircraft.category = category;
    aircraft.reports.assign(reports.begin(), reports.end());
    return aircraft;
}

// One arc minute of latitude is exactly one nautical mile with the program's Earth radius.
LatLon lf_northOf(const LatLon& from, double nm) {
    // Only the latitude changes, so the result is exactly north of the start. 3 nm, for example,
    // is 0.05 degrees.
    return LatLon{from.lat + nm / 60.0, from.lon};
}

// ---- Per-category values ---------------------------------------------------------------

TEST(MotionCategoryValues, EveryCategoryHasItsValues) {
    const struct {
        AircraftCategory category;
        double takeoffSpeedKt;
        double maxBankRateDeg;
        double maxBankDeg;
        double maxPitchRateDeg;
        double standSpeedKt;
        double takeoffRateFtPerMin;
    } rows[] = {
        {AircraftCategory::Light, 90, 0.035, 40, 0.01, 5.0, 3000},
        {AircraftCategory::Buzjets, 110, 0.0275, 35, 0.0085, 4.5, 4500},
        {AircraftCategory::Large, 140, 0.02, 30, 0.0075, 4.0, 3600},
        {AircraftCategory::Heavy, 150, 0.015, 20, 0.005, 3.0, 3000},
        {AircraftCategory::HighPerf, 220, 0.1, 90, 0.03, 4.5, 6000},
        {AircraftCategory::Rotorcraft, 0, 0.06, 75, 0.03, 5.0, 4500},
    };
    // Angles and rates are stored in radians, and rates per tick. A take-off rate of 3000 ft per
    // minute is therefore 0.5 ft per tick, and the bank rate of 0.035 degrees per tick for Light
    // is 3.5 degrees per second.
    for (const auto& row : rows) {
        SCOPED_TRACE(categoryName(row.category));
        EXPECT_DOUBLE_EQ(categoryTakeoffSpeed.at(row.category), row.takeoffSpeedKt);
        EXPECT_DOUBLE_EQ(categoryMaxBankRate.at(row.category), row.maxBankRateDeg * deg);
        EXPECT_DOUBLE_EQ(categoryMaxBank.at(row.category), row.maxBankDeg * deg);
        EXPECT_DOUBLE_EQ(categoryMaxPitchRate.at(row.category), row.maxPitchRateDeg * deg);
        EXPECT_DOUBLE_EQ(categoryStandSpeed.at(row.category), row.standSpeedKt);
        // 6000 ticks make a minute.
        EXPECT_DOUBLE_EQ(categoryTakeoffRate.at(row.category) * 6000.0, row.takeoffRateFtPerMin);
    }
}

TEST(MotionCategoryValues, AnUnknownCategoryIsAnError) {
    // The cast makes a value for which the tables have no entry.
    const auto unknown = static_cast<AircraftCategory>(6);
    for (const CategoryTable<double>* table :
         {&categoryTakeoffSpeed, &categoryMaxBankRate, &categoryMaxBank, &categoryMaxPitchRate,
          &categoryStandSpeed, &categoryTakeoffRate}) {
        try {
            (void)table->at(unknown);
            // ADD_FAILURE records the miss without leaving the test, so the remaining tables are
            // still tried.
            ADD_FAILURE() << "no error";
        } catch (const std::out_of_range& error) {
            // This is the text that Microsoft's standard library gives when unordered_map::at
            // finds no key. Pinning it means that the table has to fail with the same words
            // whatever it uses for storage.
            EXPECT_STREQ(error.what(), "invalid unordered_map<K, T> key");
        }
    }
    // Two reports are needed so that allAboveTakeoffSpeed has one after the front to compare with
    // the category's speed. Both helpers must let the exception through to the caller.
    LiveAc aircraft = lf_aircraft(unknown, {lf_report({}), lf_report({})});
    EXPECT_THROW(allAboveTakeoffSpeed(aircraft), std::out_of_range);
    EXPECT_THROW(bankStepFor(aircraft, 0.1, 10), std::out_of_range);
}

// ---- allAboveTakeoffSpeed --------------------------------------------------------------

TEST(MotionHelpers, AllAboveTakeoffSpeedLooksAtEveryReportAfterTheFront) {
    // The speed itself counts as above, so 220 passes for HighPerf while 139.9 fails for Large.
    // With no report after the front there is nothing to fail, and the answer is true. Rotorcraft
    // have a take-off speed of 0, so even standing reports pass.
    const struct {
        const char* what;
        AircraftCategory category;
        std::vector<double> speeds;
        bool expected;
    } cases[] = {
        {"no report", AircraftCategory::Large, {}, true},
        {"one report", AircraftCategory::Large, {0}, true},
        {"the front does not count", AircraftCategory::Large, {0, 140, 141}, true},
        {"one below", AircraftCategory::Large, {200, 150, 139.9, 150}, false},
        {"the last below", AircraftCategory::Heavy, {150, 150, 149}, false},
        {"exactly the speed", AircraftCategory::HighPerf, {0, 220}, true},
        {"light", AircraftCategory::Light, {0, 90, 89}, false},
        {"rotorcraft always", AircraftCategory::Rotorcraft, {0, 0, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PositionReport> reports;
        for (const double speed : c.speeds)
            reports.push_back(lf_report({}, speed));
        EXPECT_EQ(allAboveTakeoffSpeed(lf_aircraft(c.category, reports)), c.expected);
    }
}

// ---- turnAtNext ------------------------------------------------------------------------

TEST(MotionHelpers, TurnAtNextIsTheHeadingChangeAtTheTargetReport) {
    // On the equator the bearings towards the four neighbours are exactly 0, 90, 180, 270.
    const LatLon t{0.0, 20.0};
    const LatLon north{0.5, 20.0};
    const LatLon east{0.0, 20.5};
    const LatLon south{-0.5, 20.0};
    const LatLon west{0.0, 19.5};
    // The result is the bearing from T to the next report minus the current heading, brought into
    // the range above -180 up to and including +180. From heading 200 to north that is 0 - 200 =
    // -200, which becomes +160. With fewer than three reports there is no next bearing and the
    // turn is 0.
    const struct {
        const char* what;
        int reports;
        double headingDeg;
        LatLon next;
        double expectedDeg;
    } cases[] = {
        {"two reports", 2, 0, north, 0},
        {"one report", 1, 0, north, 0},
        {"straight on", 3, 0, north, 0},
        {"right", 3, 0, east, 90},
        {"left", 3, 180, east, -90},
        {"left over north", 3, 10, west, -100},
        {"right over north", 3, 350, north, 10},
        {"left towards north", 3, 10, north, -10},
        {"right over south", 3, 100, west, 170},
        {"left over south", 3, 80, west, -170},
        {"a turn of -200 is +160", 3, 200, north, 160},
        {"exactly behind stays +180", 3, 0, south, 180},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The front report lies south of T, so the track to T is always north. The rows set other
        // headings on purpose: \"left\" flies 180 and expects -90, where a turn measured from the
        // track would give +90.
        std::vector<PositionReport> reports{lf_report({-1.0, 20.0}), lf_report(t), lf_report(c.next)};
        reports.resize(static_cast<size_t>(c.reports));
        LiveAc aircraft = lf_aircraft(AircraftCategory::Large, reports);
        aircraft.simPos.heading = c.headingDeg * deg;
        const double turn = turnAtNext(aircraft);
        EXPECT_NEAR(turn, c.expectedDeg * deg, 1e-9);
        EXPECT_LE(std::fabs(turn), pi + 1e-12);
    }
}

TEST(MotionHelpers, TurnAtNextUsesTheReportsAfterTheFront) {
    // The front report lies east of T: only T and the report after it count.
    LiveAc aircraft =
        lf_aircraft(AircraftCategory::Large, {lf_report({10.0, 30.0}), lf_report({10.0, 20.0}),
                                              lf_report({10.5, 20.0}), lf_report({10.0, 40.0})});
    // The fourth report is a decoy as well, since it lies far to the east. Heading north with the
    // third report north of T leaves no turn, so picking a wrong pair of reports would show as a
    // large angle.
    aircraft.simPos.heading = 0.0;
    EXPECT_NEAR(turnAtNext(aircraft), 0.0, 1e-9);
}

// ---- legSpeed --------------------------------------------------------------------------

TEST(MotionHelpers, LegSpeedFromTheReportedSpeedsOrTheTimeBetweenReports) {
    const LatLon r{50.0, 8.0};
    // If either speed is set, the mean of both is used, zero included, so 0 and 30 give 15.
    // Otherwise the speed is nm x 360000 / ticks, because an hour has 360000 ticks: 1 nm in 3600
    // ticks is 100 kt. The spacing counts as at least 25 ticks and the result as at least 1 kt.
    // The row with extreme due ticks has a difference that does not fit in 32 bits.
    const struct {
        const char* what;
        double speedR;
        double speedT;
        double nm;
        int32_t dueR;
        int32_t dueT;
        double expected;
    } cases[] = {
        {"the mean of both speeds", 200, 220, 1, 0, 3600, 210},
        {"one speed is 0", 0, 30, 1, 0, 3600, 15},
        {"1 nm in 3600 ticks", 0, 0, 1, 1000, 4600, 100},
        {"0.001 nm is at least 1 kt", 0, 0, 0.001, 1000, 4600, 1},
        {"spacing 26 ticks", 0, 0, 1, 0, 26, 360000.0 / 26},
        {"spacing 25 ticks", 0, 0, 1, 0, 25, 360000.0 / 25},
        {"spacing 10 ticks counts as 25", 0, 0, 1, 0, 10, 360000.0 / 25},
        {"a negative spacing counts as 25", 0, 0, 1, 500, 0, 360000.0 / 25},
        {"extreme due ticks do not overflow", 0, 0, 1, std::numeric_limits<int32_t>::max(),
         std::numeric_limits<int32_t>::min(), 360000.0 / 25},
        {"same place", 0, 0, 0, 0, 3600, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The third report, 50 nm away, must have no influence, since the leg runs between the
        // first two only.
        const LiveAc aircraft =
            lf_aircraft(AircraftCategory::Large,
                        {lf_report(r, c.speedR, c.dueR), lf_report(lf_northOf(r, c.nm), c.speedT, c.dueT),
                         lf_report(lf_northOf(r, 50.0), 0, 99999)});
        EXPECT_NEAR(legSpeed(aircraft), c.expected, c.expected * 1e-9);
    }
}

TEST(MotionHelpers, LegSpeedWithoutATargetReport) {
    // With no target the front report's own speed is used, still with the floor of 1 kt, so 0.5
    // becomes 1. An empty queue gives that floor too.
    EXPECT_EQ(legSpeed(lf_aircraft(AircraftCategory::Large)), 1.0);
    EXPECT_EQ(legSpeed(lf_aircraft(AircraftCategory::Large, {lf_report({}, 250)})), 250.0);
    EXPECT_EQ(legSpeed(lf_aircraft(AircraftCategory::Large, {lf_report({}, 0.5)})), 1.0);
}

// ---- bankStepFor -----------------------------------------------------------------------

TEST(MotionHelpers, BankStepAimsAgainstTheTurnWithinTheCategoryLimits) {
    // A right turn, a positive change, aims at a negative bank. The aim is the change with its
    // sign reversed, held within the category's largest bank, and the step is the way to it
    // divided by the ticks, held within the bank rate. Heavy turning 30 degrees aims at -20; over
    // 100 ticks that would be -0.2 per tick, so it is cut to -0.015, while 20000 ticks allow
    // -0.001.
    const struct {
        const char* what;
        AircraftCategory category;
        double bankDeg;
        double changeDeg;
        int32_t ticks;
        double expectedStepDeg;
    } cases[] = {
        {"heavy turning 30 deg: at most 0.015 deg per tick", AircraftCategory::Heavy, 0, 30, 100, -0.015},
        {"heavy aims at -20 deg", AircraftCategory::Heavy, 0, 30, 20000, -20.0 / 20000},
        {"heavy turning left aims at +20 deg", AircraftCategory::Heavy, 0, -45, 20000, 20.0 / 20000},
        {"light aims at the change itself", AircraftCategory::Light, 0, 10, 1000, -10.0 / 1000},
        {"light, from a bank towards level", AircraftCategory::Light, 5, 0, 1000, -5.0 / 1000},
        {"already at the aimed bank", AircraftCategory::Large, -30, 30, 100, 0},
        {"rolling out fast is limited too", AircraftCategory::Large, -30, 0, 100, 0.02},
        {"high performance, rate 0.1", AircraftCategory::HighPerf, 0, 120, 10, -0.1},
        {"rotorcraft, bank 75", AircraftCategory::Rotorcraft, 0, 80, 100000, -75.0 / 100000},
        {"no ticks left counts as one", AircraftCategory::Light, 0, 10, 0, -0.035},
        {"negative ticks count as one", AircraftCategory::Light, 0, -10, -5, 0.035},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LiveAc aircraft = lf_aircraft(c.category);
        aircraft.simPos.bank = c.bankDeg * deg;
        // The odd starting value shows that the step is written on each call, also where the
        // expected result is 0.
        aircraft.stepBank = 123.0;
        bankStepFor(aircraft, c.changeDeg * deg, c.ticks);
        EXPECT_NEAR(aircraft.stepBank, c.expectedStepDeg * deg, 1e-12);
        EXPECT_EQ(aircraft.simPos.bank, c.bankDeg * deg) << "only the step changes";
    }
}

// ---- removeIfUserBehind ----------------------------------------------------------------

class UserBehindTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // userAcState is a global shared with other tests, so its value is kept here and put back
        // in TearDown.
        savedUser_ = userAcState;
        removeBacklog.clear();
        // Starting from a default state keeps earlier user data from leaking in; the aircraft in
        // the tests are then placed relative to this position and altitude.
        userAcState = UserAcState{};
        userAcState.lat = user.lat;
        userAcState.lon = user.lon;
        userAcState.altitude = 5000.0;
    }
    void TearDown() override {
        userAcState = savedUser_;
        // Object ids queued by a test must not stay in the global backlog for whatever runs next.
        removeBacklog.clear();
    }

    static constexpr LatLon user{50.0, 8.0};

  private:
    UserAcState savedUser_;
};

TEST_F(UserBehindTest, RemovesAnAircraftFlyingAwayFromTheUserCloseToItsTrack) {
    // Aircraft placed north of the user; heading 0 flies away from it.
    const struct {
        const char* what;
        // Selects the row of userBehindLimits: 0 for the tighter limits, 1 for the wider ones used
        // at intake.
        int32_t index;
        double nm;
        double headingDeg;
        double heightDiff;
        // Distance, height and sideways offset must all be within the limits, and the aircraft
        // must be flying away. Height counts in both directions and its limit is excluded: 999 ft
        // passes and 1000 ft does not. Heading 180 fails although its track runs straight through
        // the user, because the aircraft is approaching.
        bool removed;
    } cases[] = {
        {"3 nm ahead, away, 500 ft higher", 0, 3, 0, 500, true},
        {"the same flying towards the user", 0, 3, 180, 500, false},
        {"across the user's position", 0, 3, 90, 500, false},
        {"500 ft lower", 0, 3, 0, -500, true},
        {"999 ft higher", 0, 3, 0, 999, true},
        {"1000 ft higher is too far", 0, 3, 0, 1000, false},
        {"4 nm away", 0, 3.999, 0, 0, true},
        {"4.5 nm away", 0, 4.5, 0, 0, false},
        {"4.5 nm at intake", 1, 4.5, 0, 0, true},
        {"6.5 nm at intake", 1, 6.5, 0, 0, false},
        {"2000 ft at intake", 1, 3, 0, 2000, true},
        {"3000 ft at intake is too far", 1, 3, 0, 3000, false},
        // 3 nm x sin(2 deg) is 636 ft off the track, 3 nm x sin(5.7 deg) 1810 ft.
        {"2 deg off the track", 0, 3, 2, 0, true},
        {"5.7 deg off the track", 0, 3, 5.7, 0, false},
        {"5.7 deg off the track at intake", 1, 3, 5.7, 0, true},
        {"5.7 deg the other way at intake", 1, 3, 354.3, 0, true},
        {"5.7 deg the other way", 0, 3, 354.3, 0, false},
        {"2 deg the other way", 0, 3, 358, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LiveAc aircraft = lf_aircraft(AircraftCategory::Large);
        aircraft.simState = SimState::active;
        aircraft.objectId = 77;
        const LatLon position = lf_northOf(user, c.nm);
        aircraft.simPos.lat = position.lat;
        aircraft.simPos.lon = position.lon;
        aircraft.simPos.heading = c.headingDeg * deg;
        aircraft.simPos.altitude = userAcState.altitude + c.heightDiff;
        // The rows reuse object 77, so the backlog and the removal records are reset each time;
        // otherwise a removal from an earlier row could affect the next one.
        removeBacklog.clear();
        gf_resetRemovals();
        EXPECT_EQ(removeIfUserBehind(aircraft, c.index), c.removed);
        if (c.removed) {
            EXPECT_EQ(aircraft.simState, SimState::removingfromsim);
            // The id has to be queued exactly once, since a second entry would ask for the same
            // object to be removed again.
            EXPECT_EQ(std::count(removeBacklog.begin(), removeBacklog.end(), 77u), 1);
        } else {
            EXPECT_EQ(aircraft.simState, SimState::active);
            EXPECT_TRUE(removeBacklog.empty());
        }
    }
}

TEST_F(UserBehindTest, TheLimitsOfBothIndices) {
    // The table above only brackets these limits, for example with 3.999 and 4.5 nm for the
    // distance, so the exact numbers are pinned here.
    EXPECT_EQ(userBehindLimits[0].distanceNm, 4.0);
    EXPECT_EQ(userBehindLimits[0].heightFeet, 1000.0);
    EXPECT_EQ(userBehindLimits[0].lateralFeet, 700.0);
    EXPECT_EQ(userBehindLimits[1].distanceNm, 6.0);
    EXPECT_EQ(userBehindLimits[1].heightFeet, 3000.0);
    EXPECT_EQ(userBehindLimits[1].lateralFeet, 4000.0);
}

// ---- bezierPoint -----------------------------------------------------------------------

GroundCurve lf_curve(double ctrlNorth, double ctrlEast, double endNorth, double endEast, double start = 0.0,
                     double end = 1.0) {
    // Control and end point are metres north and east of the origin at 52 north, 4 east. The start
    // and end parameters say which range of x covers the whole curve, 0 to 1 unless given.
    GroundCurve curve;
    curve.originLat = 52.0;
    curve.originLon = 4.0;
    curve.ctrlNorth = ctrlNorth;
    curve.ctrlEast = ctrlEast;
    curve.endNorth = endNorth;
    curve.endEast = endEast;
    curve.startParam = start;
    curve.endParam = end;
    return curve;
}

TEST(MotionHelpers, BezierPointAlongTheCurve) {
    // Metres to degrees in the curve's flat frame at 52 deg north.
    const double mLat = 1.0 / 111132.95;
    // A degree of longitude shrinks with the cosine of the latitude, about 0.616 at 52 degrees, so
    // one metre east is more degrees than one metre north.
    const double mLon = 1.0 / (111132.95 * std::cos(52.0 * deg));
    // In the middle the control point weighs 2 x 0.5 x 0.5 = 0.5 and the end point 0.25. That
    // gives 0.5 x 100 + 0.25 x 100 = 75 m north and 0.25 x 100 = 25 m east, with a heading of 45
    // degrees. A range of 10 to 20 at 15 is the same half-way point, because x is first scaled to
    // the range.
    const struct {
        const char* what;
        GroundCurve curve;
        double x;
        double north;
        double east;
        double headingDeg;
    } cases[] = {
        {"start: the origin, towards the control point", lf_curve(100, 0, 100, 100), 0.0, 0, 0, 0},
        {"end: the end point, from the control point", lf_curve(100, 0, 100, 100), 1.0, 100, 100, 90},
        {"middle", lf_curve(100, 0, 100, 100), 0.5, 75, 25, 45},
        {"parameters 10..20", lf_curve(100, 0, 100, 100, 10, 20), 15, 75, 25, 45},
        {"a westward start is 270 deg", lf_curve(0, -100, -100, -100), 0.0, 0, 0, 270},
        {"southward end", lf_curve(0, 100, -100, 100), 1.0, -100, 100, 180},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LatLon point;
        // Starting below 0 makes the range check further down fail if the heading is never
        // written. Headings are expected from 0 upwards, so due west is 270 degrees and not -90.
        double heading = -1.0;
        ASSERT_TRUE(bezierPoint(c.curve, c.x, point, heading));
        EXPECT_NEAR(point.lat, 52.0 + c.north * mLat, 1e-12);
        EXPECT_NEAR(point.lon, 4.0 + c.east * mLon, 1e-12);
        EXPECT_NEAR(heading, c.headingDeg * deg, 1e-12);
        EXPECT_GE(heading, 0.0);
        EXPECT_LE(heading, 2.0 * pi);
    }
}

TEST(MotionHelpers, BezierPointMatchesTheGreatCircleDistanceClosely) {
    LatLon point;
    double heading = 0.0;
    // With the control point half-way along the line the curve is a straight 300 m to the east.
    // This compares the flat frame with the spherical distance and bearing used elsewhere, which
    // may differ by 1.5 m, or half a percent.
    ASSERT_TRUE(bezierPoint(lf_curve(0, 150, 0, 300), 1.0, point, heading));
    EXPECT_NEAR(gf_distanceNm({52.0, 4.0}, point) * metersPerNm, 300.0, 1.5);
    EXPECT_NEAR(gf_bearing({52.0, 4.0}, point), pi / 2, 1e-3);
}

TEST(MotionHelpers, BezierPointFailsOutsideTheCurve) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN compares false with everything, so a plain test for x below the start or above the end
    // would let it pass; the NaN rows cover that for the parameter and for either half of the
    // control point. Equal start and end parameters would lead to 0 / 0 when x is scaled.
    const struct {
        const char* what;
        GroundCurve curve;
        double x;
    } cases[] = {
        {"parameter 1.2", lf_curve(100, 0, 100, 100), 1.2},
        {"parameter below the start", lf_curve(100, 0, 100, 100), -0.01},
        {"below a later start", lf_curve(100, 0, 100, 100, 10, 20), 5},
        {"no control point", GroundCurve{}, 0.5},
        {"no east control", lf_curve(100, nan, 100, 100), 0.5},
        {"no north control", lf_curve(nan, 0, 100, 100), 0.5},
        {"a NaN parameter", lf_curve(100, 0, 100, 100), nan},
        {"a curve without length", lf_curve(100, 0, 100, 100, 3, 3), 3},
        {"end before start", lf_curve(100, 0, 100, 100, 1, 0), 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // These recognisable values show that a failed call leaves both outputs alone, so a caller
        // still has its previous position and heading.
        LatLon point{1.0, 2.0};
        double heading = 3.0;
        EXPECT_FALSE(bezierPoint(c.curve, c.x, point, heading));
        EXPECT_EQ(point, (LatLon{1.0, 2.0})) << "nothing written";
        EXPECT_EQ(heading, 3.0);
    }
}

// The line names the step, the error, the aircraft, its report count, phase and state;
// a phase or state out of range is left out rather than throwing again.
TEST(StepFailureLine, NamesTheStepErrorAndAircraftAndNeverThrows) {
    struct Case {
        AcPhase phase;
        SimState state;
        const char* expected;
    };
    // The phase is filled in before the state. A bad phase therefore leaves both blank, even
    // though the state in that row is valid, while a bad state still shows the phase.
    const Case cases[] = {
        {AcPhase::flying, SimState::active, "nextPosMain: no tick KLM1, sz:2, fs:flying, st:active"},
        {static_cast<AcPhase>(99), SimState::active, "nextPosMain: no tick KLM1, sz:2, fs:, st:"},
        {AcPhase::taxi, static_cast<SimState>(99), "nextPosMain: no tick KLM1, sz:2, fs:taxi, st:"},
    };
    for (const Case& c : cases) {
        LiveAc aircraft =
            lf_aircraft(AircraftCategory::Large, {lf_report({52.3, 4.7}), lf_report({52.4, 4.7})});
        aircraft.phase = c.phase;
        aircraft.simState = c.state;
        // The step name and the aircraft's key are passed in by the caller, and the error
        // contributes its what() text. The two reports built above give the sz:2 in each expected
        // line.
        EXPECT_EQ(gf_stepFailureLine("nextPosMain", std::runtime_error("no tick"), "KLM1", aircraft),
                  c.expected);
    }
}

} // namespace
