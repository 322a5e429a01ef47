// Ground legs: turn curves, push-back and pull-out, the drive into a stand, and the
// configuration of a ground leg.

#include "engine/air_motion.h"
#include "engine/engine_state.h"
#include "engine/engine_test_support.h"
#include "engine/ground_motion.h"
#include "engine/motion_flight.h"
#include "engine/motion_test_support.h"
#include "engine/report_stream.h"
#include "links/simconnect/sim_ids.h"
#include "links/simconnect/sim_queues.h"
#include "platform/simconnect/call_journal.h"
#include "platform/simconnect/simconnect.h"
#include "platform/simconnect/standin_control.h"
#include "stands/stand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

namespace ovd::test {
namespace {

class GroundMotionTest : public EngineFixture {};

Stand makeStand(int32_t id, const LatLon& position, double headingRad, double radiusMeters) {
    Stand stand("B" + std::to_string(id), {}, position, headingRad, radiusMeters, 0, false, false, false);
    stand.id = id;
    return stand;
}

// A taxiing aircraft at the origin heading north, with reports 100 m north (T) and then
// 100 m on at the bearing of the turn (U). T is due less than 6 s after R, so a sharp
// turn is not split first.
LiveAc taxiWithTurn(double turnDegrees) {
    LiveAc aircraft = makeActiveAircraft(AircraftCategory::Large, motionOrigin, 0.0, 0.0);
    aircraft.reports.front().groundSpeed = 15.0;
    const LatLon t = offsetMeters(motionOrigin, 100.0, 0.0);
    const double turn = turnDegrees * radiansPerDegree;
    const LatLon u = offsetMeters(t, 100.0 * std::cos(turn), 100.0 * std::sin(turn));
    aircraft.reports.push_back(reportAt(t, 0.0, 15.0, 500));
    aircraft.reports.push_back(reportAt(u, 0.0, 15.0, 1800));
    return aircraft;
}

TEST_F(GroundMotionTest, ANinetyDegreeTaxiTurnIsFlownAsACurve) {
    LiveAc aircraft = taxiWithTurn(90.0);
    const LatLon end = aircraft.reports[2].pos;
    nextPosMain(aircraft);
    // The control report left the stream; the curve ends at the report after it.
    ASSERT_EQ(aircraft.reports.size(), 1U);
    EXPECT_TRUE(gf_samePosition(aircraft.reports.front().pos, end));
    EXPECT_NEAR(aircraft.curveAngle, 90.0, 0.01);
    ASSERT_FALSE(std::isnan(aircraft.curve.ctrlNorth));
    EXPECT_NEAR(aircraft.curve.ctrlNorth, 100.0, 0.01);
    const int32_t due = aircraft.reports.front().dueTick;
    for (int32_t tick = 0; tick < due; ++tick) {
        engineClock = tick;
        moveOneTick(aircraft);
        expectSanePosition(aircraft.simPos);
    }
    EXPECT_LT(distanceMeters(positionOf(aircraft), end), 0.5);
    // The heading has followed the curve round towards east.
    EXPECT_GT(aircraft.simPos.heading, 60.0 * radiansPerDegree);
    EXPECT_LT(aircraft.simPos.heading, 100.0 * radiansPerDegree);
}

TEST_F(GroundMotionTest, SharpTurnsAreNotCurved) {
    for (double turn : {170.0, 2.0}) {
        LiveAc aircraft = taxiWithTurn(turn);
        nextPosMain(aircraft);
        EXPECT_TRUE(std::isnan(aircraft.curve.ctrlNorth)) << turn;
        EXPECT_EQ(aircraft.reports.size(), 2U) << turn;
    }
}

TEST_F(GroundMotionTest, APushBackWithATurnEndsAtTheSidePointTurnedAQuarter) {
    // Pushed straight back to the mid point, then along a curve through P1 to the side
    // point east of it: the tail leads along the curve and the aircraft ends pushed
    // back, nose west.
    for (AircraftCategory category :
         {AircraftCategory::Light, AircraftCategory::Heavy, AircraftCategory::Rotorcraft}) {
        SCOPED_TRACE(categoryName(category));
        engineClock = 0;
        parkStands = {makeStand(1, motionOrigin, 0.0, 30.0)};
        LiveAc aircraft = makeActiveAircraft(category, motionOrigin, 0.0, 0.0);
        aircraft.phase = AcPhase::parked;
        aircraft.standId = 1;
        aircraft.standPos = motionOrigin;
        aircraft.leaveStand = true;
        aircraft.reports.front().standing = true;
        aircraft.reports.push_back(reportAt(offsetMeters(motionOrigin, -300.0, 0.0), 0.0, 10.0, 3000));
        nextPosMain(aircraft); // leaves the stand backwards
        ASSERT_EQ(aircraft.phase, AcPhase::pushing_back);
        ASSERT_EQ(aircraft.reports.size(), 3U);
        const LatLon side = aircraft.reports.back().pos; // B, east of P1
        // The feed's next report shows the push turning (as report intake marks it).
        aircraft.pushbackTurnPending = true;
        aircraft.pushbackTurnIncreasing = false;
        std::vector<TracePoint> trace;
        for (int32_t tick = 1; tick < 40000 && aircraft.phase == AcPhase::pushing_back; ++tick) {
            engineClock = tick;
            updateLiveAc(aircraft);
            expectSanePosition(aircraft.simPos);
            trace.push_back(TracePoint{tick, aircraft.simPos, aircraft.phase, true});
        }
        EXPECT_EQ(aircraft.phase, AcPhase::pushed_back);
        EXPECT_LT(distanceMeters(positionOf(aircraft), side), 0.5);
        EXPECT_NEAR(aircraft.simPos.heading / radiansPerDegree, 270.0, 3.0);
        EXPECT_LE(measureTrajectory(trace).groundLagDeg, 10.0);
    }
}

TEST_F(GroundMotionTest, AParkedAircraftPushesBackOrPullsOutByWhereItIsGoing) {
    struct Case {
        double offDegrees; // bearing from the stand to the last report, off the stand heading
        AcPhase phase;
    };
    for (const Case& c : {Case{120.0, AcPhase::pushing_back}, Case{-120.0, AcPhase::pushing_back},
                          Case{60.0, AcPhase::taxi}, Case{0.0, AcPhase::taxi}}) {
        const double standHeading = 90.0 * radiansPerDegree;
        parkStands = {makeStand(1, motionOrigin, standHeading, 35.0)};
        LiveAc aircraft = makeActiveAircraft(AircraftCategory::Heavy, motionOrigin, 0.0, standHeading);
        aircraft.phase = AcPhase::parked;
        aircraft.standId = 1;
        aircraft.standPos = motionOrigin;
        aircraft.standHeading = standHeading;
        aircraft.leaveStand = true;
        aircraft.reports.front().standing = true;
        const double bearing = standHeading + c.offDegrees * radiansPerDegree;
        aircraft.reports.push_back(
            reportAt(offsetMeters(motionOrigin, 300.0 * std::cos(bearing), 300.0 * std::sin(bearing)), 0.0,
                     10.0, 3000));
        nextPosMain(aircraft);
        EXPECT_EQ(aircraft.phase, c.phase) << c.offDegrees;
        if (c.phase == AcPhase::pushing_back) {
            // Straight back to the mid point, then P1 and a side point.
            ASSERT_EQ(aircraft.reports.size(), 3U);
            EXPECT_LT(aircraft.airspeed, 0.0);
            const LatLon p1 = aircraft.reports[1].pos;
            EXPECT_NEAR(distanceMeters(motionOrigin, p1), 35.0 * 2.5, 0.5);
            EXPECT_NEAR(gf_bearing(motionOrigin, p1), 270.0 * radiansPerDegree, 1e-3);
        } else {
            // One wingspan ahead along the stand heading.
            ASSERT_EQ(aircraft.reports.size(), 1U);
            EXPECT_FALSE(aircraft.leaveStand);
            EXPECT_NEAR(distanceMeters(motionOrigin, aircraft.reports.front().pos),
                        2.0 * 0.0097 * metersPerNm, 0.1);
        }
    }
}

TEST_F(GroundMotionTest, APushBackWithoutATurnEndsPushedBackAtP1) {
    parkStands = {makeStand(1, motionOrigin, 0.0, 30.0)};
    LiveAc aircraft = makeActiveAircraft(AircraftCategory::Large, motionOrigin, 0.0, 0.0);
    aircraft.phase = AcPhase::parked;
    aircraft.standId = 1;
    aircraft.standPos = motionOrigin;
    aircraft.leaveStand = true;
    aircraft.reports.front().standing = true;
    aircraft.reports.push_back(reportAt(offsetMeters(motionOrigin, -300.0, 0.0), 0.0, 10.0, 3000));
    nextPosMain(aircraft); // leaves the stand backwards
    ASSERT_EQ(aircraft.phase, AcPhase::pushing_back);
    const LatLon p1 = aircraft.reports[1].pos;
    for (int32_t tick = 1; tick < 20000 && aircraft.phase == AcPhase::pushing_back; ++tick) {
        engineClock = tick;
        updateLiveAc(aircraft);
        expectSanePosition(aircraft.simPos);
    }
    EXPECT_EQ(aircraft.phase, AcPhase::pushed_back);
    EXPECT_DOUBLE_EQ(aircraft.moveDist, 900.0);
    EXPECT_LT(distanceMeters(positionOf(aircraft), p1), 0.5);
    EXPECT_FALSE(aircraft.leaveStand);
    // It pushed back without turning.
    EXPECT_NEAR(aircraft.simPos.heading, 0.0, 1e-9);
}

TEST_F(GroundMotionTest, TheDriveIntoAStandTakesAtLeast100Ticks) {
    struct Case {
        double metres;
        int32_t ticks;
    };
    // A Large aircraft drives in at 4 kt: 10 m takes 486 ticks, 1 m would take 49.
    for (const Case& c : {Case{10.0, 486}, Case{1.0, 100}}) {
        SCOPED_TRACE(c.metres);
        const LatLon stand = offsetMeters(motionOrigin, c.metres, 0.0);
        parkStands = {makeStand(1, stand, 0.5, 30.0)};
        LiveAc aircraft = makeActiveAircraft(AircraftCategory::Large, motionOrigin, 0.0, 0.0);
        aircraft.phase = AcPhase::parking;
        aircraft.standId = 1;
        aircraft.standPos = stand;
        aircraft.standHeading = 0.5;
        aircraft.reports.front().dueTick = 700;
        drive2Stand(aircraft, stand, 0.5);
        ASSERT_EQ(aircraft.reports.size(), 3U);
        EXPECT_EQ(aircraft.reports[1].dueTick, 700 + c.ticks);
        EXPECT_EQ(aircraft.reports[2].dueTick, 700 + c.ticks + 50);
        EXPECT_TRUE(aircraft.reports[2].standing);
        EXPECT_DOUBLE_EQ(aircraft.reports[1].groundSpeed, 4.0);
        EXPECT_DOUBLE_EQ(aircraft.targetHeading, 0.5);
        // Driven: the aircraft reaches the stand when that report is due, not sooner, and
        // parks there.
        int32_t reached = -1;
        for (int32_t tick = 700; tick < 2000 && aircraft.phase != AcPhase::parked; ++tick) {
            engineClock = tick;
            updateLiveAc(aircraft);
            if (reached < 0 && distanceMeters(positionOf(aircraft), stand) < 0.01)
                reached = tick;
        }
        EXPECT_NEAR(reached, 700 + c.ticks, 2);
        EXPECT_EQ(aircraft.phase, AcPhase::parked);
    }
}

TEST_F(GroundMotionTest, DepartingThrottleFollowsTheGroundSpeed) {
    struct Case {
        double speedR, speedT;
        uint32_t throttle;
    };
    for (const Case& c : {Case{22.0, 22.0, 2}, Case{26.0, 26.0, 4}, Case{10.0, 31.0, 4}, Case{16.0, 16.0, 1},
                          Case{5.0, 5.0, 0}}) {
        LiveAc aircraft = makeActiveAircraft(AircraftCategory::Large, motionOrigin, 0.0, 0.0);
        aircraft.departing = true;
        aircraft.reports.front().groundSpeed = c.speedR;
        aircraft.reports.push_back(reportAt(offsetMeters(motionOrigin, 300.0, 0.0), 0.0, c.speedT, 2000));
        startGroundLeg(aircraft);
        EXPECT_EQ(aircraft.throttleIndex, c.throttle) << c.speedR << " " << c.speedT;
    }
}

TEST_F(GroundMotionTest, AfterLandingSpoilersStayOutUntil90KtAndFlapsComeUpAfterTheTurnOff) {
    struct Case {
        double speed;
        double turnedDegrees;
        bool stillRollingOut;
        int32_t flaps;
        size_t spoilerEvents;
    };
    const Case cases[] = {
        {120.0, 2.0, true, 3, 0},  // fast: nothing changes yet
        {85.0, 2.0, true, 1, 1},   // slow: spoilers in, flaps 1
        {30.0, 20.0, false, 0, 1}, // turned off the runway
    };
    for (const Case& c : cases) {
        clearQueuedEvents();
        LiveAc aircraft = makeActiveAircraft(AircraftCategory::Large, motionOrigin, 0.0, 0.0);
        aircraft.rollOut = true;
        aircraft.flapsIndex = 3;
        aircraft.touchdownHeading = 0.0;
        aircraft.simPos.heading = c.turnedDegrees * radiansPerDegree;
        aircraft.reports.front().groundSpeed = c.speed;
        aircraft.reports.push_back(reportAt(offsetMeters(motionOrigin, 300.0, 0.0), 0.0, c.speed, 2000));
        startGroundLeg(aircraft);
        EXPECT_EQ(aircraft.rollOut, c.stillRollingOut) << c.speed;
        EXPECT_EQ(aircraft.flapsIndex, c.flaps) << c.speed;
        EXPECT_EQ(queuedEvents(SPOILERS_SET).size(), c.spoilerEvents) << c.speed;
    }
}

TEST_F(GroundMotionTest, ASlowRotorcraftLiftsOffAtItsOwnTakeOffSpeed) {
    // A Large aircraft at the same speed stays on the ground.
    for (const auto& [category, liftsOff] :
         {std::pair{AircraftCategory::Rotorcraft, true}, std::pair{AircraftCategory::Large, false}}) {
        SCOPED_TRACE(static_cast<int>(category));
        LiveAc aircraft = makeActiveAircraft(category, motionOrigin, 0.0, 0.0);
        aircraft.departing = true;
        aircraft.reports.front().groundSpeed = 8.0;
        aircraft.reports.push_back(reportAt(offsetMeters(motionOrigin, 50.0, 0.0), 150.0, 20.0, 1500, 800.0));
        startGroundLeg(aircraft);
        EXPECT_EQ(aircraft.phase == AcPhase::take_off, liftsOff);
    }
}

TEST_F(GroundMotionTest, ReverseThrustEndsWithOneWriteToTheObjectUnlessBlockedOrLight) {
    std::string error;
    ASSERT_TRUE(standin::reset(standin::Setup{{}, true}, &error)) << error;
    standin::setCallJournal(true);
    HANDLE handle = nullptr;
    ASSERT_TRUE(SUCCEEDED(SimConnect_Open(&handle, "motion test", nullptr, 0, nullptr, 0)));
    simConnectHandle = handle;
    struct Case {
        AircraftCategory category;
        bool blocked;
        size_t writes;
    };
    for (const Case& c : {Case{AircraftCategory::Large, false, 1}, Case{AircraftCategory::Light, false, 0},
                          Case{AircraftCategory::Heavy, true, 0}}) {
        standin::clearClientCalls();
        simConnectBlocked = c.blocked;
        lf_endReverseThrust(makeActiveAircraft(c.category, motionOrigin, 0.0));
        size_t writes = 0;
        for (const auto& call : standin::clientCalls()) {
            if (call.operation != "SetDataOnSimObject")
                continue;
            ++writes;
            ASSERT_GE(call.arguments.size(), 5U);
            EXPECT_EQ(call.arguments[0], std::to_string(DEF_AI_SPOILERS_THROTTLE));
            EXPECT_EQ(call.arguments[1], "101"); // the aircraft's object
            EXPECT_EQ(call.arguments[4], "24");  // three float64
        }
        EXPECT_EQ(writes, c.writes) << static_cast<int>(c.category) << " " << c.blocked;
    }
    simConnectBlocked = false;
    simConnectHandle = nullptr;
    SimConnect_Close(handle);
    standin::setCallJournal(false);
}

} // namespace
} // namespace ovd::test
