// Report timing and the air motion of a live aircraft.

#include "engine/air_motion.h"
#include "engine/arrival.h"
#include "engine/engine_state.h"
#include "engine/engine_test_support.h"
#include "engine/motion_test_support.h"
#include "engine/report_stream.h"
#include "links/realtraffic/qnh.h"
#include "stands/park_airport.h"
#include "support/log_reader.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace ovd::test {
namespace {

// Checks how the due ticks of position reports are timed and how an aircraft is moved between
// reports, one tick at a time. In most tests the front report is the start of the leg and the one
// pushed behind it is the target T. Then nextPosMain or startAirLeg works out the steps per tick,
// and moveOneTick applies them to simPos. The engine clock, the queued events and the removal
// backlog are shared state outside the aircraft, so tests set the clock or clear the events where
// the result depends on them.
class AirMotionTest : public EngineFixture {};

TEST_F(AirMotionTest, TicksToAReportHaveAFloorOf25) {
    engineClock = 5000;
    struct Case {
        int32_t due;
        int32_t ticks;
    };
    // The result is the due tick minus the clock, but at least 25: 8000 - 5000 gives 3000 and 5026
    // - 5000 gives 26, while 5010 and the overdue 4000 both give 25.
    for (const Case& c :
         {Case{4000, 25}, Case{5000, 25}, Case{5010, 25}, Case{5025, 25}, Case{5026, 26}, Case{8000, 3000}}) {
        PositionReport report;
        report.dueTick = c.due;
        EXPECT_EQ(lf_ticksTo(report), c.ticks) << "due " << c.due;
    }
}

TEST_F(AirMotionTest, NewDueTicksStayWithinTheDueWindow) {
    struct Case {
        const char* name;
        int32_t ticks; // from now
        int32_t holdCount;
        int32_t expected; // due tick of T
    };
    // T was due at 4000 with the clock at 1000; the window is 1000 ticks (10 s) either way.
    const Case cases[] = {
        {"40 s late is clamped to 10 s after", 7000, 0, 5000},
        {"within the window", 3500, 0, 4500},
        {"far too early is clamped to 10 s before", 100, 0, 3000},
        {"no window while holding", 7000, 2, 8000},
    };
    // The wanted due tick is the clock plus the ticks: 1000 + 7000 = 8000 is cut to 4000 + 1000 =
    // 5000, and 1000 + 100 = 1100 is raised to 4000 - 1000 = 3000. With a hold count of 2 the 8000
    // stands.
    for (const Case& c : cases) {
        engineClock = 1000;
        LiveAc aircraft = makeActiveAircraft(AircraftCategory::Large, motionOrigin, 5000.0);
        aircraft.reports.push_back(reportAt(motionOrigin, 5000.0, 250.0, 4000));
        aircraft.holdCount = c.holdCount;
        clampNextDue(aircraft, c.ticks);
        EXPECT_EQ(aircraft.reports[1].dueTick, c.expected) << c.name;
    }
    // A due tick in the past of the clock is moved to the clock.
    engineClock = 9000;
    LiveAc late = makeActiveAircraft(AircraftCategory::Large, motionOrigin, 5000.0);
    late.reports.push_back(reportAt(motionOrigin, 5000.0, 250.0, 4000));
    clampNextDue(late, 25);
    // The clock has the last word over the window: 9000 + 25 = 9025 would be cut to 5000, which
    // has already passed, so 9000 results.
    EXPECT_EQ(late.reports[1].dueTick, 9000);
}

TEST_F(AirMotionTest, ALegReachesItsTargetAtItsDueTick) {
    // 5 nm at 300 kt is 6000 ticks; T is due at 6000, so the timing keeps it there.
    LiveAc aircraft = makeActiveAircraft(AircraftCategory::Large, motionOrigin, 8000.0, 0.0);
    // The distance is in feet, with 6076.11549 feet to a nautical mile.
    const LatLon target = gf_destination(motionOrigin, 0.0, 5.0 * 6076.11549);
    aircraft.reports.front().groundSpeed = 300.0;
    aircraft.reports.push_back(reportAt(target, 8000.0, 300.0, 6000));
    nextPosMain(aircraft);
    // The old start has left the queue, so T is now the front report and the start of whatever leg
    // comes next.
    ASSERT_EQ(aircraft.reports.size(), 1U);
    EXPECT_EQ(aircraft.reports.front().dueTick, 6000);
    // Ticks 0 to 5999 make exactly 6000 moves, one for each tick of the leg, so a step that is
    // slightly too long or short adds up to a visible miss.
    for (int32_t tick = 0; tick < 6000; ++tick) {
        engineClock = tick;
        moveOneTick(aircraft);
    }
    EXPECT_LT(distanceMeters(positionOf(aircraft), target), 1.0);
}

TEST_F(AirMotionTest, ASpeedOfZeroGivesAFiniteLegAndAnImpossibleLegRemovesTheAircraftOnce) {
    // The feed's speeds -5 and 5 average to 0: the leg must not take forever.
    LiveAc slow = makeActiveAircraft(AircraftCategory::Large, motionOrigin, 3000.0);
    slow.reports.front().groundSpeed = -5.0;
    slow.reports.push_back(reportAt(gf_destination(motionOrigin, 1.0, 6076.11549), 3000.0, 5.0, 3000));
    nextPosMain(slow);
    EXPECT_EQ(slow.simState, SimState::active);
    ASSERT_EQ(slow.reports.size(), 1U);
    EXPECT_EQ(slow.reports.front().dueTick, 4000); // the window's end
    // A division by the zero average speed would show up here as an infinite or undefined step.
    EXPECT_TRUE(std::isfinite(slow.stepLat) && std::isfinite(slow.stepLon));

    // Half the world away at 1 kt has no 32-bit tick count: logged once, removed once.
    liveAircraft.push_back(makeActiveAircraft(AircraftCategory::Large, motionOrigin, 3000.0));
    // The reference is to the element in liveAircraft and not to a copy, so the state checked at
    // the end is that of the listed aircraft.
    LiveAc& far = liveAircraft.back();
    far.holdCount = 2; // no due window to hide the count
    far.reports.front().groundSpeed = 0.5;
    far.reports.push_back(reportAt(LatLon{-52.0, -175.0}, 3000.0, 0.5, 3000));
    LogMark mark;
    // Fifty updates give the failure many chances to repeat; the single log line and the single
    // backlog entry show that it is handled on one of them only.
    for (int32_t tick = 0; tick < 50; ++tick) {
        engineClock = tick;
        updateLiveAc(far);
    }
    EXPECT_EQ(mark.count("nextPosMain: "), 1U);
    EXPECT_EQ(far.simState, SimState::removingfromsim);
    EXPECT_EQ(std::count(removeBacklog.begin(), removeBacklog.end(), far.objectId), 1);
}

TEST_F(AirMotionTest, CoordinatesAreKeptInRange) {
    struct Case {
        double lat, lon, wantLat, wantLon;
    };
    // Longitude is kept from -180 up to but not including 180, so 180 becomes -180 and 540.25 -
    // 720 gives -179.75. A latitude past a pole folds back and the longitude turns by 180 degrees:
    // 90.2 becomes 180 - 90.2 = 89.8, and 10 becomes -170.
    const Case cases[] = {
        {10.0, 180.5, 10.0, -179.5}, {10.0, -180.5, 10.0, 179.5},  {10.0, 540.25, 10.0, -179.75},
        {90.2, 10.0, 89.8, -170.0},  {-90.5, -170.0, -89.5, 10.0}, {45.0, 179.999, 45.0, 179.999},
        {45.0, 180.0, 45.0, -180.0},
    };
    for (const Case& c : cases) {
        SimPosition pos;
        pos.lat = c.lat;
        pos.lon = c.lon;
        lf_wrapCoordinates(pos);
        EXPECT_NEAR(pos.lat, c.wantLat, 1e-9) << c.lat << "," << c.lon;
        EXPECT_NEAR(pos.lon, c.wantLon, 1e-9) << c.lat << "," << c.lon;
    }
}

TEST_F(AirMotionTest, ALegAcrossTheDateLineTakesTheShortWay) {
    LiveAc aircraft = makeActiveAircraft(AircraftCategory::Large, LatLon{10.0, 179.9}, 30000.0, pi / 2.0);
    aircraft.reports.front().groundSpeed = 450.0;
    aircraft.reports.push_back(reportAt(LatLon{10.0, -179.9}, 30000.0, 450.0, 1000));
    nextPosMain(aircraft);
    // The way east is 0.2 degrees, while a plain subtraction of the longitudes would give -359.8
    // and a step with the wrong sign.
    EXPECT_GT(aircraft.stepLon, 0.0);
    // A leg has at least 25 ticks, so no step can be longer than 0.2 / 25 = 0.008 degrees.
    EXPECT_LT(aircraft.stepLon, 0.2 / 25.0 + 1e-12);
    // The due tick is read after nextPosMain, which may have moved it away from the 1000 given
    // above.
    const int32_t due = aircraft.reports.front().dueTick;
    for (int32_t tick = 0; tick < due; ++tick) {
        moveOneTick(aircraft);
        // The check runs on every tick because the longitude has to be wrapped in the middle of
        // the leg, not just at its end.
        expectSanePosition(aircraft.simPos);
    }
    EXPECT_NEAR(aircraft.simPos.lon, -179.9, 1e-6);
}

TEST_F(AirMotionTest, TheTargetPitchFollowsTheVerticalRate) {
    struct Case {
        double verticalRate;
        double pitchDegrees; // negative is nose up
    };
    // The rates 2400 and 5000 share one pitch, as do -3000 and -6000, so the target pitch has a
    // limit in both directions.
    for (const Case& c : {Case{2400.0, -11.8}, Case{5000.0, -11.8}, Case{-3000.0, 2.5}, Case{-6000.0, 2.5},
                          Case{0.0, -3.0}}) {
        LiveAc aircraft = makeActiveAircraft(AircraftCategory::Large, motionOrigin, 15000.0);
        // The aircraft already has the expected pitch, so a pitch step of zero means that the
        // target equals it.
        aircraft.simPos.pitch = c.pitchDegrees * radiansPerDegree;
        aircraft.reports.push_back(
            reportAt(gf_destination(motionOrigin, 0.0, 30000.0), 15000.0, 250.0, 1000, c.verticalRate));
        startAirLeg(aircraft);
        EXPECT_NEAR(aircraft.stepPitch, 0.0, 1e-12) << c.verticalRate;
    }
}

TEST_F(AirMotionTest, ClimbStepsAreCappedAndNeverPassTheNextReport) {
    struct Case {
        double heightAgl;
        double climbFeet; // to T, 6000 ticks ahead
        double stepAlt;
    };
    // A Light aircraft climbs at most 0.5 ft per tick; near the ground as high up, a leg
    // reaches T's altitude at T's due tick and not before.
    const Case cases[] = {
        {5000.0, 3000.0, 0.5}, // 3000 ft/min is 0.5 ft per tick
        {5000.0, 6000.0, 0.5}, // 6000 ft/min is capped
        {5000.0, 300.0, 0.05}, // a slow climb stays slow
        {800.0, 300.0, 0.05},  // also below 1000 ft
        {800.0, -300.0, -0.05}, {800.0, 0.0, 0.0}, {5000.0, -600.0, -0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} ft above ground, {} ft to climb", c.heightAgl, c.climbFeet));
        LiveAc aircraft = makeActiveAircraft(AircraftCategory::Light, motionOrigin, 4000.0);
        aircraft.heightAgl = c.heightAgl;
        aircraft.reports.push_back(
            reportAt(gf_destination(motionOrigin, 0.0, 60000.0), 4000.0 + c.climbFeet, 100.0, 6000));
        startAirLeg(aircraft);
        EXPECT_NEAR(aircraft.stepAlt, c.stepAlt, 1e-9);
        // Flown: evenly, to T's altitude or as far as the climb rate allows, never past T.
        aircraft.reports.pop_front();
        const double target = 4000.0 + c.climbFeet;
        double quarter = 0.0;
        for (int32_t tick = 1; tick <= 6000; ++tick) {
            moveOneTick(aircraft);
            if (tick == 1500)
                quarter = aircraft.simPos.altitude;
            ASSERT_LE(aircraft.simPos.altitude, std::max(4000.0, target) + 1e-6) << "tick " << tick;
        }
        EXPECT_NEAR(quarter, 4000.0 + 1500.0 * c.stepAlt, 1e-6);
        EXPECT_NEAR(aircraft.simPos.altitude, 4000.0 + std::min(c.climbFeet, 3000.0), 1e-6);
    }
}

TEST_F(AirMotionTest, TheFirstClimbAfterTheRotationStopsAtTheNextReport) {
    // The take-off trigger climbs at the full climb rate (a Rotorcraft's 0.75 ft per
    // tick) whatever the next report's altitude; a hop to 50 ft stops there.
    LiveAc aircraft = makeActiveAircraft(AircraftCategory::Rotorcraft, motionOrigin, 0.0);
    aircraft.departing = true;
    aircraft.reports.push_back(reportAt(gf_destination(motionOrigin, 0.0, 3000.0), 50.0, 40.0, 1500, 600.0));
    aircraft.stepAlt = aircraft.climbStep;
    startRotation(aircraft);
    aircraft.reports.pop_front();
    double highest = 0.0;
    for (int32_t tick = 0; tick < 1500; ++tick) {
        moveOneTick(aircraft);
        highest = std::max(highest, aircraft.simPos.altitude);
    }
    EXPECT_DOUBLE_EQ(highest, 50.0);
    EXPECT_DOUBLE_EQ(aircraft.simPos.altitude, 50.0);
}

TEST_F(AirMotionTest, ARepeatedPositionInTheAirIsDroppedButARotorcraftHovers) {
    for (AircraftCategory category : {AircraftCategory::Large, AircraftCategory::Rotorcraft}) {
        LiveAc aircraft = makeActiveAircraft(category, motionOrigin, 3000.0);
        PositionReport same = reportAt(motionOrigin, 3000.0, 0.0, 500);
        same.standing = true;
        aircraft.reports.push_back(same);
        const LatLon ahead = gf_destination(motionOrigin, 0.0, 6076.11549);
        aircraft.reports.push_back(reportAt(ahead, 3000.0, 100.0, 4000));
        // For the Large aircraft this one call discards the start and the repeated position,
        // leaving only the report ahead. The Rotorcraft takes the repeated position as its front
        // report and keeps the one ahead for later.
        nextPosMain(aircraft);
        ASSERT_FALSE(aircraft.reports.empty());
        if (category == AircraftCategory::Rotorcraft) {
            EXPECT_TRUE(aircraft.reports.front().standing);
            EXPECT_EQ(aircraft.reports.size(), 2U);
        } else {
            EXPECT_TRUE(gf_samePosition(aircraft.reports.front().pos, ahead));
            EXPECT_EQ(aircraft.reports.size(), 1U);
        }
    }
}

TEST_F(AirMotionTest, TakeOffClimbsInStepsAndRaisesTheGearAtTick300) {
    LiveAc aircraft = makeActiveAircraft(AircraftCategory::Light, motionOrigin, 0.0);
    aircraft.departing = true;
    // With a full step of 1 ft per tick, the climbs in the bands below can be read directly as
    // fractions of the step.
    aircraft.stepAlt = 1.0;
    startRotation(aircraft);
    ASSERT_EQ(aircraft.phase, AcPhase::take_off);
    // Events queued up to the rotation are dropped, so the gear events counted below come from the
    // moves alone.
    clearQueuedEvents();
    struct Band {
        int32_t firstTick, lastTick; // ticks after the rotation
        double climb;                // per tick
    };
    const Band bands[] = {{1, 99, 0.1}, {100, 199, 0.2}, {200, 299, 0.5}, {300, 300, 1.0}, {301, 310, 1.0}};
    // The aircraft stays on the ground for the whole rotation while the pitch builds up to
    // rotatePitch; the climb begins on the tick after the last slot.
    for (int32_t tick = 1; tick <= aircraft.rotateSlots; ++tick) {
        moveOneTick(aircraft);
        EXPECT_EQ(aircraft.simPos.altitude, 0.0);
    }
    EXPECT_EQ(aircraft.slotCounter, 0);
    EXPECT_NEAR(aircraft.simPos.pitch, aircraft.rotatePitch, 2e-3);
    int32_t tick = 0;
    for (const Band& band : bands) {
        // The tick count runs on from band to band: the first band ends at 99, so the second
        // starts with tick 100.
        for (; tick < band.lastTick;) {
            ++tick;
            const double before = aircraft.simPos.altitude;
            moveOneTick(aircraft);
            ASSERT_NEAR(aircraft.simPos.altitude - before, band.climb, 1e-9) << "tick " << tick;
            // The queue is not cleared inside the loop, so a size of 1 from tick 300 to 310 means
            // that the gear event is sent once and not repeated.
            const auto gear = queuedEvents(GEAR_SET);
            if (tick < 300)
                ASSERT_TRUE(gear.empty()) << "tick " << tick;
            else
                ASSERT_EQ(gear.size(), 1U) << "tick " << tick;
        }
    }
    // A value of 0 raises the gear.
    EXPECT_EQ(queuedEvents(GEAR_SET).front().value, 0U);
}

TEST_F(AirMotionTest, TheTakeOffEndsAt800FeetOrWhereTheReportsStopClimbing) {
    struct Case {
        const char* name;
        AircraftCategory category;
        double heightAgl;
        double targetAbove; // T's altitude above the aircraft
        bool atClimbPitch;
        bool ends;
        uint32_t throttle; // after the tick
    };
    const Case cases[] = {
        {"at 900 ft, still climbing", AircraftCategory::Large, 900.0, 500.0, true, true, 3},
        {"at 300 ft, still climbing", AircraftCategory::Large, 300.0, 500.0, true, false, 5},
        {"at 300 ft, levelled off", AircraftCategory::Large, 300.0, 0.0, true, true, 3},
        {"at 300 ft, within one feed step", AircraftCategory::Large, 300.0, 20.0, true, true, 3},
        {"at 300 ft, descending", AircraftCategory::Large, 300.0, -200.0, true, true, 3},
        {"at 900 ft, nose not yet at the climb pitch", AircraftCategory::Large, 900.0, 500.0, false, false,
         5},
        {"helicopter at 300 ft, levelled off", AircraftCategory::Rotorcraft, 300.0, 0.0, true, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveAc aircraft = makeActiveAircraft(c.category, motionOrigin, 1000.0);
        aircraft.phase = AcPhase::take_off;
        aircraft.slotCounter = -400; // the first seconds of the climb are over
        aircraft.heightAgl = c.heightAgl;
        aircraft.simPos.pitch = c.atClimbPitch ? aircraft.climbPitch : aircraft.rotatePitch;
        aircraft.climbSlots = 100000; // the nose comes up slowly
        aircraft.reports.front() =
            reportAt(gf_destination(motionOrigin, 0.0, 3000.0), 1000.0 + c.targetAbove, 150.0, 500, 1000.0);
        moveOneTick(aircraft);
        EXPECT_EQ(aircraft.phase == AcPhase::flying, c.ends);
        EXPECT_EQ(aircraft.throttleIndex, c.throttle);
        EXPECT_EQ(aircraft.slotCounter, c.ends ? 1 : -401);
    }
}

TEST_F(AirMotionTest, TheDescentToTouchDownAimsAtTheGroundOfItsAirport) {
    // 200 ft above the park airport's 1500 ft, the touch-down report 500 ticks ahead.
    struct Case {
        const char* name;
        int32_t qnh;
        bool parkAirportSet;
        double touchdownNm; // from the park airport
        double stepAlt;
        double verticalRate; // of T afterwards
    };
    const Case cases[] = {
        {"at the park airport", 1013, true, 1.0, -200.0 / 500.0, -700.0},
        {"30 nm away", 1013, true, 30.0, -601.0 / 6000.0, -601.0},
        {"without a park airport", 1013, false, 1.0, -601.0 / 6000.0, -601.0},
        {"high pressure", 1023, true, 1.0, -758.5 / 6000.0, -758.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parkAirport = AirportData{};
        if (c.parkAirportSet) {
            parkAirport.code = AirportCode("EHAM");
            parkAirport.lat = motionOrigin.lat;
            parkAirport.lon = motionOrigin.lon;
            parkAirport.alt = 1500.0F;
        }
        engineQnh = c.qnh;
        engineClock = 0;
        clearQueuedEvents();
        const LatLon touchdown = gf_destination(motionOrigin, pi / 2.0, c.touchdownNm * 6076.11549);
        LiveAc aircraft = makeActiveAircraft(AircraftCategory::Large, touchdown, 1700.0, pi * 1.5);
        aircraft.heightAgl = 200.0;
        aircraft.reports.front().verticalRate = -700.0;
        PositionReport ground = reportAt(touchdown, 0.0, 130.0, 500, -700.0);
        aircraft.reports.push_back(ground);
        startAirLeg(aircraft);
        EXPECT_NEAR(aircraft.stepAlt, c.stepAlt, 1e-9);
        EXPECT_DOUBLE_EQ(aircraft.reports[1].verticalRate, c.verticalRate);
        const auto gear = queuedEvents(GEAR_SET);
        ASSERT_FALSE(gear.empty());
        EXPECT_EQ(gear.front().value, 1U); // down
    }
    engineQnh = 1013;
}

TEST_F(AirMotionTest, AClimbOutSkipsTheGroundReportsBeforeTheFirstAirborneOne) {
    // The object flies, the stream still shows the ground: R and two ground reports,
    // then the first airborne reports (the fourth and fifth, R counting as the first).
    const auto stream = [] {
        LiveAc aircraft = makeActiveAircraft(AircraftCategory::Large, motionOrigin, 20.0, 0.0);
        aircraft.reports.front().airborne = false;
        aircraft.reports.front().groundSpeed = 150.0;
        for (int i = 1; i <= 2; ++i)
            aircraft.reports.push_back(
                reportAt(gf_destination(motionOrigin, 0.0, 1000.0 * i), 0.0, 150.0, 500 * i, 1500.0));
        aircraft.reports.push_back(
            reportAt(gf_destination(motionOrigin, 0.0, 3000.0), 300.0, 150.0, 1500, 1500.0));
        aircraft.reports.push_back(
            reportAt(gf_destination(motionOrigin, 0.0, 4000.0), 425.0, 150.0, 2000, 1500.0));
        return aircraft;
    };
    engineClock = 0;
    LiveAc notYet = stream();
    EXPECT_FALSE(skipToClimbReport(notYet, 3)); // the third report is on the ground
    EXPECT_EQ(notYet.reports.size(), 5U);
    EXPECT_FALSE(skipToClimbReport(notYet, 6)); // there is no sixth
    EXPECT_FALSE(skipToClimbReport(notYet, 2));

    LiveAc skips = stream();
    ASSERT_TRUE(skipToClimbReport(skips, 4));
    ASSERT_EQ(skips.reports.size(), 3U);
    EXPECT_DOUBLE_EQ(skips.reports[1].altitude, 300.0);
    // 3000 ft at 150 kt takes 1185 ticks (within the due window of 1500), and the climb
    // of 280 ft is spread over them.
    EXPECT_EQ(skips.reports[1].dueTick, 1185);
    EXPECT_DOUBLE_EQ(skips.stepAlt, 280.0 / 1185.0);
    // Above T already: no climb.
    LiveAc above = stream();
    above.simPos.altitude = 350.0;
    ASSERT_TRUE(skipToClimbReport(above, 4));
    EXPECT_DOUBLE_EQ(above.stepAlt, 0.0);

    // Through the leg set-up: the stream climbs, so the leg flies to the airborne report.
    LiveAc leg = stream();
    clearQueuedEvents();
    startAirLeg(leg);
    ASSERT_EQ(leg.reports.size(), 3U);
    EXPECT_DOUBLE_EQ(leg.reports[1].altitude, 300.0);
    EXPECT_GT(leg.stepAlt, 0.0);
    ASSERT_FALSE(queuedEvents(GEAR_SET).empty());
}

TEST_F(AirMotionTest, ARotationOutOfALandingRollIsATouchAndGo) {
    LiveAc aircraft = makeActiveAircraft(AircraftCategory::Large, motionOrigin, 0.0, 0.0);
    aircraft.phase = AcPhase::taxi;
    aircraft.rollOut = true;
    aircraft.approachSet = true;
    aircraft.landed = true;
    aircraft.simPos.bank = 0.05;
    aircraft.simPos.pitch = aircraft.staticPitch;
    aircraft.curve.ctrlEast = 10.0;
    aircraft.curve.ctrlNorth = 10.0;
    clearQueuedEvents();
    startRotation(aircraft);
    EXPECT_EQ(aircraft.phase, AcPhase::take_off);
    EXPECT_EQ(aircraft.prevPhase, AcPhase::taxi);
    EXPECT_TRUE(aircraft.departing);
    EXPECT_FALSE(aircraft.rollOut);
    EXPECT_FALSE(aircraft.approachSet);
    EXPECT_FALSE(aircraft.landed);
    // Full throttle, not the departure's idle; take-off flaps; spoilers out as the
    // landing left them.
    EXPECT_EQ(aircraft.throttleIndex, 4U);
    EXPECT_EQ(aircraft.flapsIndex, 1);
    const auto spoilers = queuedEvents(SPOILERS_SET);
    ASSERT_FALSE(spoilers.empty());
    EXPECT_EQ(spoilers.back().value, 16383U);
    EXPECT_EQ(aircraft.slotCounter, aircraft.rotateSlots);
    EXPECT_DOUBLE_EQ(aircraft.simPos.bank, 0.0);
    EXPECT_DOUBLE_EQ(aircraft.stepPitch,
                     (aircraft.rotatePitch - aircraft.staticPitch) / aircraft.rotateSlots);
    EXPECT_TRUE(std::isnan(aircraft.curve.ctrlNorth));
}

TEST_F(AirMotionTest, TheFlareAdvancesOneStageAtATime) {
    // Sinking half a foot per tick through the flare heights (a static CG of 8 ft):
    // each stage begins at its own height, with its own sink step and rate.
    struct Stage {
        double beginsAt; // feet above ground
        double stepAlt;
        double verticalRate;
    };
    const Stage stages[] = {
        {38.0, -0.1, -601.0}, {28.0, -0.075, -450.0}, {18.0, -0.05, -300.0}, {11.0, -0.025, -150.0}};
    LiveAc aircraft = makeActiveAircraft(AircraftCategory::Large, motionOrigin, 100.0);
    aircraft.approachSet = true;
    aircraft.reports.push_back(reportAt(gf_destination(motionOrigin, 0.0, 3000.0), 0.0, 140.0, 1000));
    clearQueuedEvents();
    int32_t stage = 0;
    for (double height = 45.0; height >= 0.0; height -= 0.5) {
        aircraft.heightAgl = height;
        moveOneTick(aircraft);
        if (aircraft.flareStage == stage)
            continue;
        ASSERT_EQ(aircraft.flareStage, stage + 1) << "at " << height << " ft";
        const Stage& s = stages[stage];
        EXPECT_DOUBLE_EQ(height, s.beginsAt) << "stage " << stage + 1;
        EXPECT_DOUBLE_EQ(aircraft.stepAlt, s.stepAlt) << "stage " << stage + 1;
        EXPECT_DOUBLE_EQ(aircraft.reports.front().verticalRate, s.verticalRate) << "stage " << stage + 1;
        // The throttle goes to idle as stage 3 begins.
        EXPECT_EQ(queuedEvents(THROTTLE_SET).empty(), stage + 1 < 3) << "stage " << stage + 1;
        ++stage;
    }
    EXPECT_EQ(stage, 4);
    EXPECT_TRUE(fastGroundPolling);
    EXPECT_EQ(aircraft.throttleIndex, 0U);

    // Already below every stage's height: still one stage per tick.
    LiveAc low = makeActiveAircraft(AircraftCategory::Large, motionOrigin, 100.0);
    low.approachSet = true;
    low.heightAgl = 2.0;
    low.reports.push_back(reportAt(gf_destination(motionOrigin, 0.0, 3000.0), 0.0, 140.0, 1000));
    for (int32_t tick = 0; tick < 5; ++tick) {
        moveOneTick(low);
        EXPECT_EQ(low.flareStage, std::min(tick + 1, 4)) << "tick " << tick;
    }
}

TEST_F(AirMotionTest, CrossingTenThousandFeetSwitchesTheLightsOnce) {
    LiveAc aircraft = makeActiveAircraft(AircraftCategory::Large, motionOrigin, 12000.0);
    clearQueuedEvents();
    int32_t due = 1000;
    // The 10,000 ft line lies between the second and third targets. The two legs on each side of
    // it that follow must not queue the lights again.
    for (double altitude : {11000.0, 10500.0, 9500.0, 9000.0, 8500.0}) {
        // Each target is measured from the origin and lies one nautical mile further per 1000
        // ticks, so the third, due at 3000, is 3 miles out.
        aircraft.reports.push_back(reportAt(gf_destination(motionOrigin, 0.0, 6076.11549 * due / 1000.0),
                                            altitude, 250.0, due, -1500.0));
        // The clock is moved to the due tick of the front report, so each leg begins at the moment
        // the one before it ends.
        engineClock = aircraft.reports.front().dueTick;
        nextPosMain(aircraft);
        due += 1000;
    }
    // Above: nav, beacon and cabin once; below: all seven once.
    const auto landing = queuedEvents(LANDING_LIGHTS_SET);
    // Five calls leave only two landing light events: off for the part above 10,000 ft, then on
    // after the crossing.
    ASSERT_EQ(landing.size(), 2U);
    EXPECT_EQ(landing[0].value, 0U);
    EXPECT_EQ(landing[1].value, 1U);
}

} // namespace
} // namespace ovd::test
