// Whole flights through the motion code, tick by tick: an approach and landing, and a
// departure from a stand. Reports reach the aircraft as the feed delivers them (30 s
// before they are due, through the report stream's intake); the driver checks every
// position handed to the simulator and draws each scenario as a picture.

#include "engine/air_motion.h"
#include "engine/engine_state.h"
#include "engine/engine_test_support.h"
#include "engine/ground_motion.h"
#include "engine/motion_driver.h"
#include "engine/motion_flight.h"
#include "engine/motion_test_support.h"
#include "engine/report_stream.h"
#include "foundation/parameters.h"
#include "links/realtraffic/qnh.h"
#include "refdata/categories.h"
#include "stands/park_airport.h"
#include "stands/stand.h"
#include "support/log_reader.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ovd::test {
namespace {

namespace fs = std::filesystem;

class MotionTrajectoryTest : public MotionFlightTest {};

TEST_F(MotionTrajectoryTest, AnApproachReachesEachReportOnTimeAndLandsWithTheLandingConfiguration) {
    // A 3 degree approach from the east onto a runway heading west whose threshold is
    // the origin, at 140 kt, with a report every 5 s; then the roll-out, and a turn off
    // to the north.
    Flight flight;
    const double west = 270.0 * radiansPerDegree;
    const double glide = std::tan(3.0 * radiansPerDegree);
    int32_t due = 0;
    double distanceNm = 5.0; // east of the threshold
    const double airStepNm = 140.0 * 5.0 / 3600.0;
    LatLon last;
    while (distanceNm * feetPerNm * glide > 40.0) {
        last = gf_destination(motionOrigin, pi / 2.0, distanceNm * feetPerNm);
        flight.add(
            reportAt(last, distanceNm * feetPerNm * glide, 140.0, due, -140.0 * feetPerNm / 60.0 * glide));
        distanceNm -= airStepNm;
        due += 500;
    }
    const size_t airborneReports = flight.reports().size();
    // The roll-out: the distance between two reports is the mean of their speeds for 5 s.
    double speed = 140.0;
    for (double next : {125.0, 105.0, 85.0, 65.0, 45.0, 30.0, 20.0, 15.0}) {
        last = gf_destination(last, west, (speed + next) / 2.0 * 5.0 / 3600.0 * feetPerNm);
        flight.add(reportAt(last, 0.0, next, due));
        speed = next;
        due += 500;
    }
    const size_t rollOutEnd = flight.reports().size();
    // A fast turn-off, 45 degrees to the right.
    for (int i = 0; i < 4; ++i) {
        last = gf_destination(last, 315.0 * radiansPerDegree, 15.0 * 5.0 / 3600.0 * feetPerNm);
        flight.add(reportAt(last, 0.0, 15.0, due));
        due += 500;
    }

    const PositionReport& first = flight.reports().front();
    liveAircraft.push_back(makeActiveAircraft(AircraftCategory::Large, first.pos, first.altitude, west));
    LiveAc& aircraft = liveAircraft.back();
    aircraft.heightAgl = first.altitude;
    aircraft.reports.front() = first;
    aircraft.reports.front().dueTick = 0;
    aircraft.simPos.pitch = 0.0;

    MotionDriver driver(0.0);
    for (int32_t tick = 0; tick < due + 200 && !HasFatalFailure(); ++tick) {
        flight.feed(aircraft);
        driver.tick();
    }

    const auto& trace = driver.trace(aircraft.objectId);
    ASSERT_FALSE(trace.empty());
    driver.writeTrace(pictures / "approach.csv");
    if constexpr (picturesDrawn) {
        ASSERT_TRUE(drawPicture(pictures / "approach.csv", pictures / "approach.png", fs::path(),
                                "approach and landing"));
        expectPicture(pictures / "approach.png");
    }
    // At each airborne report's due tick (give or take 25 ticks) the aircraft is where
    // the report said. The leg to touch-down is timed at the approach speed, so the
    // roll-out runs up to about half a second early; its reports are reached too. (The
    // last one is the control point of the turn-off curve.)
    for (size_t i = 1; i + 1 < rollOutEnd; ++i) {
        const PositionReport& report = flight.reports()[i];
        const int32_t slack = i < airborneReports ? 25 : 100;
        double closest = 1e9;
        for (const TracePoint& point : trace)
            if (std::abs(point.tick - report.dueTick) <= slack)
                closest = std::min(closest, distanceMeters(LatLon{point.pos.lat, point.pos.lon}, report.pos));
        EXPECT_LT(closest, 3.0) << "report " << i << " due " << report.dueTick;
    }
    // It flew the approach configured, touched down, and is taxiing with the landing
    // configuration undone.
    EXPECT_TRUE(aircraft.landed);
    EXPECT_TRUE(aircraft.onGroundInSim);
    EXPECT_FALSE(aircraft.rollOut);
    EXPECT_EQ(aircraft.phase, AcPhase::taxi);
    EXPECT_EQ(aircraft.throttleIndex, 0U);
    EXPECT_EQ(aircraft.flapsIndex, 0);
    const auto spoilers = queuedEvents(SPOILERS_SET);
    ASSERT_GE(spoilers.size(), 2U);
    EXPECT_EQ(spoilers.front().value, 16383U); // out at touch-down
    EXPECT_EQ(spoilers.back().value, 0U);
    // The flare ran through its stages before the touch-down.
    const auto touchdown =
        std::find_if(trace.begin(), trace.end(), [](const TracePoint& p) { return p.onGround; });
    ASSERT_NE(touchdown, trace.end());
    EXPECT_GT(touchdown->tick, flight.reports()[airborneReports - 1].dueTick);
    EXPECT_LT(touchdown->tick, flight.reports()[airborneReports + 3].dueTick);
    EXPECT_EQ(aircraft.simState, SimState::active);
    EXPECT_TRUE(removeBacklog.empty());
}

TEST_F(MotionTrajectoryTest, ADepartureLeavesItsStandTaxisAlongTheReportsAndTakesOff) {
    // A Large aircraft parked at a stand heading north. Its reports lead south (behind
    // the stand, so it pushes back), along a taxiway to the east, then onto a runway
    // heading east, where it accelerates and lifts off.
    const LatLon standPos = motionOrigin;
    parkStands = {Stand("D7", {}, standPos, 0.0, 30.0, 0, false, false, false)};
    parkStands[0].id = 1;
    parkStands[0].liveOccupied = true;

    liveAircraft.push_back(makeActiveAircraft(AircraftCategory::Large, standPos, 0.0, 0.0));
    LiveAc& aircraft = liveAircraft.back();
    aircraft.phase = AcPhase::parked;
    aircraft.prevPhase = AcPhase::parking;
    aircraft.standId = 1;
    aircraft.standPos = standPos;
    aircraft.standHeading = 0.0;
    aircraft.reports.front().standing = true;
    aircraft.reports.front().dueTick = 60480000; // its week at the stand
    aircraft.holdCount = 1;
    aircraft.heightAgl = 0.0;

    // The feed sees it creep away from the stand (the third report is far enough to
    // leave), stand behind it while it pushes back, then taxi south and east.
    Flight flight;
    int32_t due = 3000;
    for (double metres : {100.0, 110.0, 125.0}) {
        flight.add(reportAt(offsetMeters(standPos, -metres, 0.0), 0.0, 3.0, due));
        due += 500;
    }
    for (int i = 0; i < 8; ++i) {
        flight.add(reportAt(offsetMeters(standPos, -130.0 - 8.0 * i, 0.0), 0.0, 3.0, due));
        due += 500;
    }
    LatLon point = offsetMeters(standPos, -200.0, 0.0);
    flight.add(reportAt(point, 0.0, 15.0, due));
    const double taxiStep = 15.0 * 5.0 / 3600.0 * feetPerNm;
    for (int i = 0; i < 2; ++i) {
        due += 500;
        point = gf_destination(point, pi, taxiStep);
        flight.add(reportAt(point, 0.0, 15.0, due));
    }
    const size_t corner = flight.reports().size() - 1;
    for (int i = 0; i < 8; ++i) {
        due += 500;
        point = gf_destination(point, pi / 2.0, taxiStep);
        flight.add(reportAt(point, 0.0, 15.0, due));
    }
    // The take-off run, every 5 s, and the climb at 2000 ft/min.
    double speed = 15.0;
    for (double next : {40.0, 80.0, 120.0, 155.0}) {
        due += 500;
        point = gf_destination(point, pi / 2.0, (speed + next) / 2.0 * 5.0 / 3600.0 * feetPerNm);
        flight.add(reportAt(point, 0.0, next, due));
        speed = next;
    }
    double altitude = 0.0;
    for (int i = 0; i < 16; ++i) {
        due += 500;
        altitude += 2000.0 / 12.0;
        point = gf_destination(point, pi / 2.0, 165.0 * 5.0 / 3600.0 * feetPerNm);
        flight.add(reportAt(point, altitude, 165.0, due, 2000.0));
    }

    MotionDriver driver(0.0);
    bool pushedBack = false;
    bool tookOff = false;
    int32_t gearUpTick = -1;
    for (int32_t tick = 0; tick < due + 200 && !HasFatalFailure(); ++tick) {
        flight.feed(aircraft);
        driver.tick();
        pushedBack = pushedBack || aircraft.phase == AcPhase::pushed_back;
        tookOff = tookOff || aircraft.phase == AcPhase::take_off;
        if (gearUpTick < 0 && !queuedEvents(GEAR_SET).empty())
            gearUpTick = tick;
    }
    driver.writeTrace(pictures / "departure.csv");
    if constexpr (picturesDrawn) {
        ASSERT_TRUE(drawPicture(pictures / "departure.csv", pictures / "departure.png",
                                writeAirportFile(pictures, standPos, 0.0), "push-back, taxi and take-off"));
        expectPicture(pictures / "departure.png");
    }
    EXPECT_TRUE(pushedBack);
    EXPECT_TRUE(tookOff);
    EXPECT_EQ(aircraft.phase, AcPhase::flying);
    EXPECT_FALSE(aircraft.onGroundInSim);
    EXPECT_GT(aircraft.simPos.altitude, 300.0);
    // It rotated: the pitch is nose up.
    EXPECT_LT(aircraft.simPos.pitch, -5.0 * radiansPerDegree);
    const auto gear = queuedEvents(GEAR_SET);
    ASSERT_FALSE(gear.empty());
    EXPECT_EQ(gear.front().value, 0U);
    // It taxied round the corner of the taxiway, close to the report there.
    const auto& trace = driver.trace(aircraft.objectId);
    double closest = 1e9;
    for (const TracePoint& p : trace)
        closest =
            std::min(closest, distanceMeters(LatLon{p.pos.lat, p.pos.lon}, flight.reports()[corner].pos));
    EXPECT_LT(closest, 30.0);
    EXPECT_EQ(aircraft.simState, SimState::active);
    EXPECT_FALSE(parkStands[0].liveOccupied);
}

TEST_F(MotionTrajectoryTest, ALandedAircraftTaxisOntoItsStandAndParksThereOnce) {
    // Landed and taxiing north towards stand D7 (heading north); its reports slow down
    // and stop 12 m short of the stand, where the ground logic finds the stand and
    // drives the aircraft onto it.
    const LatLon standPos = motionOrigin;
    const double standHeading = 0.0;
    // A gate for large aircraft; the user aircraft stands 2 km away.
    parkStands = {Stand("D7", {}, standPos, standHeading, 30.0, 5, false, false, false)};
    parkStands[0].id = 1;
    standsLoaded = true;
    const LatLon user = offsetMeters(standPos, 2000.0, 0.0);
    userAcState.lat = user.lat;
    userAcState.lon = user.lon;

    const LatLon start = offsetMeters(standPos, -205.0, 2.0);
    liveAircraft.push_back(makeActiveAircraft(AircraftCategory::Large, start, 0.0, 5.0 * radiansPerDegree));
    LiveAc& aircraft = liveAircraft.back();
    aircraft.landed = true;
    aircraft.prevPhase = AcPhase::flying;
    aircraft.reports.front().groundSpeed = 15.0;

    Flight flight;
    int32_t due = 0;
    double north = -205.0;
    double speed = 15.0;
    for (double next : {15.0, 15.0, 15.0, 12.0, 8.0, 5.0, 3.0}) {
        due += 500;
        north += (speed + next) / 2.0 * 5.0 / 3600.0 * metersPerNm;
        flight.add(reportAt(offsetMeters(standPos, north, 0.0), 0.0, next, due));
        speed = next;
    }
    for (int i = 0; i < 2; ++i) {
        due += 500;
        flight.add(reportAt(offsetMeters(standPos, north, 0.0), 0.0, 0.0, due));
    }

    MotionDriver driver(0.0);
    LogMark mark;
    bool assigned = false;
    for (int32_t tick = 0; tick < due + 6000 && !HasFatalFailure(); ++tick) {
        flight.feed(aircraft);
        if (!assigned && aircraft.phase == AcPhase::parking)
            assigned = true;
        driver.tick();
    }
    driver.writeTrace(pictures / "stand.csv");
    if constexpr (picturesDrawn) {
        ASSERT_TRUE(drawPicture(pictures / "stand.csv", pictures / "stand.png",
                                writeAirportFile(pictures, standPos, 0.0), "taxi onto a stand"));
        expectPicture(pictures / "stand.png");
    }

    ASSERT_TRUE(assigned);
    EXPECT_EQ(aircraft.phase, AcPhase::parked);
    EXPECT_EQ(aircraft.simState, SimState::active);
    EXPECT_LT(distanceMeters(positionOf(aircraft), standPos), 2.0);
    EXPECT_LT(std::fabs(lf_wrapPi(aircraft.simPos.heading - standHeading)), 1.0 * radiansPerDegree);
    EXPECT_EQ(mark.count("D7      : TST123   arrived at stand"), 1U);
    EXPECT_TRUE(parkStands[0].liveOccupied);
    // Shut down at the stand, and never removed.
    EXPECT_EQ(aircraft.throttleIndex, 0U);
    EXPECT_EQ(aircraft.flapsIndex, 0);
    EXPECT_EQ(queuedEvents(ENGINE_AUTO_SHUTDOWN).size(), 1U);
    EXPECT_TRUE(removeBacklog.empty());
}

TEST_F(MotionTrajectoryTest, TheNoseFollowsTheTaxiPathThroughANinetyDegreeJunction) {
    // North along a taxiway, a report at the junction, then east: the turn is flown as
    // a curve, and the nose keeps to it and is straight when the path is.
    struct Case {
        AircraftCategory category;
        double knots;
    };
    for (const Case& c : {Case{AircraftCategory::Large, 15.0}, Case{AircraftCategory::Heavy, 15.0},
                          Case{AircraftCategory::Heavy, 8.0}}) {
        SCOPED_TRACE(fmt::format("{} at {} kt", categoryName(c.category), c.knots));
        liveAircraft.clear();
        engineClock = 0;
        const double step = c.knots * 5.0 / 3600.0 * metersPerNm;
        PathBuilder path(motionOrigin, 0.0, 0.0, c.knots, false);
        path.roll(4, c.knots).rollTo(step, c.knots, 90.0);
        const int32_t straightFrom = path.lastDue() + 500; // the next report ends the curve
        path.roll(6, c.knots);
        liveAircraft.push_back(groundAt(c.category, path.first(), 0.0));
        liveAircraft.back().prevPhase = AcPhase::flying;
        MotionDriver driver(0.0);
        flyUntil(driver, path.flight(), path.lastDue());
        const auto& trace = driver.trace(liveAircraft.back().objectId);
        EXPECT_LE(measureTrajectory(trace).groundLagDeg, 10.0);
        double offStraight = 0.0;
        for (const TracePoint& p : trace)
            if (p.tick >= straightFrom + 100)
                offStraight = std::max(offStraight, std::fabs(p.pos.heading / radiansPerDegree - 90.0));
        EXPECT_LE(offStraight, 1.0);
    }
}

TEST_F(MotionTrajectoryTest, AShortFinalDescendsToTheGroundOfTheAirportItLandsAt) {
    // The park airport lies 1500 ft up; the landing is there, or 30 nm away at a runway
    // 1500 ft lower or higher. A 3 degree final from 1.5 nm at 140 kt, then the roll.
    parkAirport.alt = 1500.0F;
    struct Case {
        double nmEast;
        double groundFeet;
    };
    for (const Case& c : {Case{0.0, 1500.0}, Case{30.0, 0.0}, Case{30.0, 3000.0}}) {
        SCOPED_TRACE(fmt::format("{} nm away, ground at {} ft", c.nmEast, c.groundFeet));
        liveAircraft.clear();
        engineClock = 0;
        const LatLon threshold = gf_destination(motionOrigin, pi / 2.0, c.nmEast * feetPerNm);
        const double glide = std::tan(3.0 * radiansPerDegree);
        const double rate = -140.0 * feetPerNm / 60.0 * glide;
        PathBuilder path(gf_destination(threshold, pi / 2.0, 1.5 * feetPerNm), 270.0,
                         c.groundFeet + 1.5 * feetPerNm * glide, 140.0, true, rate);
        path.fly(7, 140.0, 0.0, rate);
        const int32_t touchdownDue = path.lastDue() + 500;
        path.roll(6, 30.0);
        liveAircraft.push_back(airborneAt(AircraftCategory::Large, path.first(), c.groundFeet));
        MotionDriver driver(c.groundFeet);
        flyUntil(driver, path.flight(), path.lastDue());
        const LiveAc& aircraft = liveAircraft.back();
        const auto& trace = driver.trace(aircraft.objectId);
        const TrajectoryFigures figures = measureTrajectory(trace);
        // Down the glide path and onto the runway: no climb, no dive.
        EXPECT_LE(figures.climbFpm, 300.0);
        EXPECT_LE(figures.sinkFpm, 1000.0);
        EXPECT_TRUE(aircraft.onGroundInSim);
        EXPECT_EQ(aircraft.phase, AcPhase::taxi);
        const auto touchdown =
            std::find_if(trace.begin(), trace.end(), [](const TracePoint& p) { return p.onGround; });
        if (touchdown == trace.end()) {
            ADD_FAILURE() << "no touch-down";
            continue;
        }
        EXPECT_NEAR(touchdown->tick, touchdownDue, 600);
    }
}

TEST_F(MotionTrajectoryTest, ADepartureKeepsItsTakeOffFlapsUntil2400FeetButAGoAroundRetractsThem) {
    // A Large aircraft rolls east, lifts off at 155 kt and climbs at 2000 ft/min to
    // 3300 ft; below the configuration height of 2050 ft its climb is no go-around.
    PathBuilder path(motionOrigin, 90.0, 0.0, 20.0, false);
    path.roll(1, 20.0).roll(4, 155.0).fly(20, 165.0, 0.0, 2000.0);
    liveAircraft.push_back(groundAt(AircraftCategory::Large, path.first(), 0.0));
    LiveAc& aircraft = liveAircraft.back();
    aircraft.prevPhase = AcPhase::flying;
    MotionDriver driver(0.0);
    double lowestRetraction = 1e9; // height above ground at which flaps went to 0
    bool liftedOff = false;
    while (engineClock.load() < path.lastDue() && !HasFatalFailure()) {
        path.flight().feed(aircraft);
        driver.tick();
        liftedOff = liftedOff || aircraft.phase == AcPhase::take_off;
        if (liftedOff && aircraft.flapsIndex == 0)
            lowestRetraction = std::min(lowestRetraction, aircraft.heightAgl);
    }
    ASSERT_TRUE(liftedOff);
    EXPECT_GT(aircraft.heightAgl, 2400.0);
    EXPECT_GE(lowestRetraction, 2400.0);
    EXPECT_EQ(aircraft.flapsIndex, 0); // up above 2400 ft
    EXPECT_FALSE(aircraft.climbSet);

    // On approach, a climb above 600 ft/min is a go-around: flaps up, full throttle.
    liveAircraft.clear();
    LiveAc approach = makeActiveAircraft(AircraftCategory::Large, motionOrigin, 1200.0, pi / 2.0);
    approach.heightAgl = 1200.0;
    approach.approachSet = true;
    approach.flapsIndex = 3;
    approach.reports.front().verticalRate = 1500.0;
    approach.reports.push_back(reportAt(gf_destination(motionOrigin, pi / 2.0, feetPerNm), 1400.0, 150.0,
                                        engineClock.load() + 1500, 1500.0));
    nextPosMain(approach);
    EXPECT_EQ(approach.flapsIndex, 0);
    EXPECT_EQ(approach.throttleIndex, 4U);
    EXPECT_TRUE(approach.climbSet);
    EXPECT_FALSE(approach.approachSet);
}

TEST_F(MotionTrajectoryTest, BelowOneThousandFeetTheAltitudeFollowsTheReportsWithoutSteps) {
    // The feed shows altitudes in 25 ft steps; between them the aircraft moves evenly
    // and never climbs past the report it flies to.
    struct Case {
        const char* name;
        AircraftCategory category;
        double startFeet;
        double climbFpm;   // of the reports, from startFeet
        double highest;    // the aircraft stays at or below this, feet
        double fastestFpm; // and climbs and sinks no faster
    };
    const Case cases[] = {
        {"level at 900 ft with the feed's jitter", AircraftCategory::Light, 900.0, 0.0, 925.5, 350.0},
        {"a steady climb at 700 ft/min", AircraftCategory::Light, 300.0, 700.0,
         300.0 + 700.0 * 60.0 / 60.0 + 25.5, 1000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        liveAircraft.clear();
        engineClock = 0;
        PathBuilder path(motionOrigin, 90.0, c.startFeet, 80.0, true, c.climbFpm);
        path.fly(12, 80.0, 0.0, c.climbFpm, c.climbFpm == 0.0);
        liveAircraft.push_back(airborneAt(c.category, path.first(), 0.0));
        liveAircraft.back().verticalRate = c.climbFpm;
        MotionDriver driver(0.0);
        flyUntil(driver, path.flight(), path.lastDue());
        const auto& trace = driver.trace(liveAircraft.back().objectId);
        double highest = 0.0;
        double above = 0.0; // above the reports' own climb line
        for (const TracePoint& p : trace) {
            highest = std::max(highest, p.pos.altitude);
            above = std::max(above, p.pos.altitude - (c.startFeet + c.climbFpm * p.tick / 6000.0));
        }
        EXPECT_LE(highest, c.highest);
        EXPECT_LE(above, 25.5);
        const TrajectoryFigures figures = measureTrajectory(trace);
        EXPECT_LE(figures.climbFpm, c.fastestFpm);
        EXPECT_LE(figures.sinkFpm, c.fastestFpm);
    }
}

TEST_F(MotionTrajectoryTest, ALowTakeOffEndsWhereTheClimbEndsAndFliesOnLevel) {
    // Take-offs whose reports level off below 800 ft above the ground: a helicopter at
    // 50 ft and at 400 ft (which then lands 1.5 nm on), a Light aircraft at 500 ft.
    struct Case {
        const char* name;
        AircraftCategory category;
        double levelFeet;
        bool lands;
        uint32_t throttle; // of the climb, once the take-off ends
    };
    const Case cases[] = {
        {"helicopter to 50 ft", AircraftCategory::Rotorcraft, 50.0, false, 4},
        {"helicopter hop of 400 ft", AircraftCategory::Rotorcraft, 400.0, true, 4},
        {"Light aircraft to 500 ft", AircraftCategory::Light, 500.0, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        liveAircraft.clear();
        removeBacklog.clear();
        gf_resetRemovals();
        engineClock = 0;
        const bool heli = c.category == AircraftCategory::Rotorcraft;
        PathBuilder path(motionOrigin, 90.0, 0.0, heli ? 0.0 : 20.0, false);
        if (heli)
            path.stand(2).fly(static_cast<int>(c.levelFeet / 400.0 * 6.0 + 0.5), 40.0, 0.0, 800.0);
        else
            path.roll(4, 70.0).fly(static_cast<int>(c.levelFeet / 700.0 * 12.0 + 0.5), 75.0, 0.0, 700.0);
        const int32_t levelFrom = path.lastDue();
        path.fly(12, 80.0, 0.0, 0.0, true);
        const int32_t levelTo = path.lastDue();
        if (c.lands)
            path.fly(static_cast<int>(c.levelFeet / 600.0 * 12.0 + 0.5), 30.0, 0.0, -600.0)
                .roll(1, 5.0)
                .stand(3);
        liveAircraft.push_back(groundAt(c.category, path.first(), 0.0));
        if (heli)
            liveAircraft.back().reports.front().standing = true;
        MotionDriver driver(0.0);
        flyUntil(driver, path.flight(), levelTo);
        const LiveAc& aircraft = liveAircraft.back();
        const auto& trace = driver.trace(aircraft.objectId);
        // In level flight it flies at the climb throttle, and once the nose has come
        // down at the category's pitch rate, nose up a few degrees at most.
        EXPECT_EQ(aircraft.phase, AcPhase::flying);
        EXPECT_EQ(aircraft.throttleIndex, c.throttle);
        EXPECT_NEAR(aircraft.simPos.altitude, c.levelFeet, 30.0);
        double noseUp = 0.0; // degrees, once 25 s into the level flight
        for (const TracePoint& p : trace)
            if (p.tick >= levelFrom + 2500)
                noseUp = std::max(noseUp, -p.pos.pitch / radiansPerDegree);
        EXPECT_LE(noseUp, 6.0);
        EXPECT_LE(largestRate(trace, 0, levelTo, false), 1000.0);
        if (!c.lands)
            continue;
        flyUntil(driver, path.flight(), path.lastDue() + 1000);
        EXPECT_TRUE(aircraft.onGroundInSim);
        EXPECT_EQ(aircraft.phase, AcPhase::taxi);
        EXPECT_LE(largestRate(driver.trace(aircraft.objectId), levelTo, path.lastDue() + 1000, false),
                  1000.0);
        EXPECT_EQ(aircraft.simState, SimState::active);
    }
}

// Stand D7 at the origin for a gate of large aircraft, the stands loaded, the user
// aircraft 2 km away.
void loadStandD7(double headingDeg) {
    parkStands = {Stand("D7", {}, motionOrigin, headingDeg * radiansPerDegree, 30.0, 5, false, false, false)};
    parkStands[0].id = 1;
    standsLoaded = true;
    const LatLon user = offsetMeters(motionOrigin, 2000.0, 0.0);
    userAcState.lat = user.lat;
    userAcState.lon = user.lon;
}

TEST_F(MotionTrajectoryTest, AnArrivalWhoseLastTurnEndsInTheStandParksOnItAtItsHeading) {
    // The parking starts at the report before the corner, on the leg that lays the curve
    // through the last turn: the aircraft follows the turn, then drives onto the stand
    // with its nose along the path.
    struct Case {
        double standDeg;
        double turnDeg; // positive to the right
        double lastMetres;
    };
    for (const Case& c : {Case{100.0, 40.0, 6.0}, Case{100.0, -35.0, 3.0}, Case{80.0, 25.0, 10.0}}) {
        SCOPED_TRACE(fmt::format("turn {} deg, last report {} m short", c.turnDeg, c.lastMetres));
        liveAircraft.clear();
        engineClock = 0;
        loadStandD7(c.standDeg);
        PathBuilder path = turnIntoStandPath(motionOrigin, c.standDeg, c.turnDeg, c.lastMetres);
        liveAircraft.push_back(groundAt(AircraftCategory::Large, path.first(), 0.0));
        liveAircraft.back().landed = true;
        liveAircraft.back().prevPhase = AcPhase::flying;
        MotionDriver driver(0.0);
        flyUntil(driver, path.flight(), path.lastDue() + 1500);
        const LiveAc& aircraft = liveAircraft.back();
        EXPECT_EQ(aircraft.phase, AcPhase::parked);
        EXPECT_LT(distanceMeters(positionOf(aircraft), motionOrigin), 0.5);
        EXPECT_LT(std::fabs(lf_wrapPi(aircraft.simPos.heading - c.standDeg * radiansPerDegree)) /
                      radiansPerDegree,
                  2.0);
        EXPECT_LE(measureTrajectory(driver.trace(aircraft.objectId)).groundLagDeg, 10.0);
        EXPECT_TRUE(removeBacklog.empty());
    }
}

TEST_F(MotionTrajectoryTest, AFreighterParkingAtAPassengerGateLeavesItAPassengerGate) {
    // One freighter at a passenger gate says nothing about the gate: the stand keeps
    // its passenger liveries in this run and in the learned file of later ones.
    loadStandD7(100.0);
    learnedUpdates = 0;
    PathBuilder path = turnIntoStandPath(motionOrigin, 100.0, 40.0, 6.0);
    liveAircraft.push_back(groundAt(AircraftCategory::Large, path.first(), 0.0));
    LiveAc& aircraft = liveAircraft.back();
    aircraft.landed = true;
    aircraft.prevPhase = AcPhase::flying;
    aircraft.key.cargo = 1;
    MotionDriver driver(0.0);
    flyUntil(driver, path.flight(), path.lastDue() + 1500);
    ASSERT_EQ(aircraft.phase, AcPhase::parked);
    EXPECT_FALSE(aircraft.darkCabin);
    EXPECT_FALSE(parkStands[0].cargo);
    EXPECT_FALSE(parkStands[0].cargoChange);
    EXPECT_EQ(learnedUpdates.load(), 0);
}

TEST_F(MotionTrajectoryTest, TheDriveOntoAStandTakesAtLeastASecondHoweverShort) {
    // The last report stops 1 m short of the stand, which is found there: the drive of
    // 1 m at 4 kt would take half a second.
    loadStandD7(90.0);
    PathBuilder path(offsetMeters(motionOrigin, 0.0, -91.0), 90.0, 0.0, 10.0, false);
    path.rollTo(25.0, 10.0, 90.0)
        .rollTo(25.0, 10.0, 90.0)
        .rollTo(25.0, 10.0, 90.0)
        .rollTo(15.0, 6.0, 90.0)
        .stand(2);
    liveAircraft.push_back(groundAt(AircraftCategory::Large, path.first(), 0.0));
    liveAircraft.back().landed = true;
    liveAircraft.back().prevPhase = AcPhase::flying;
    MotionDriver driver(0.0);
    flyUntil(driver, path.flight(), path.lastDue() + 1500);
    const LiveAc& aircraft = liveAircraft.back();
    ASSERT_EQ(aircraft.phase, AcPhase::parked);
    EXPECT_LT(distanceMeters(positionOf(aircraft), motionOrigin), 0.1);
    int32_t movingTicks = 0;
    const auto& trace = driver.trace(aircraft.objectId);
    for (size_t i = 1; i < trace.size(); ++i)
        if (trace[i].phase == AcPhase::parking &&
            distanceMeters(LatLon{trace[i].pos.lat, trace[i].pos.lon},
                           LatLon{trace[i - 1].pos.lat, trace[i - 1].pos.lon}) > 1e-4)
            ++movingTicks;
    EXPECT_GE(movingTicks, 100);
    EXPECT_LE(movingTicks, 110);
}

} // namespace
} // namespace ovd::test
