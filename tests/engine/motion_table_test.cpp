// The motion as a watching user sees it: typical flights run tick by tick through the
// report intake and the motion code on the motion driver, each judged by the figures a
// pilot would look at (climb and sink rates, the nose against the path, where and how
// the aircraft ends at its stand) against bounds a pilot would accept.

#include "engine/air_motion.h"
#include "engine/engine_state.h"
#include "engine/motion_driver.h"
#include "engine/motion_flight.h"
#include "engine/motion_test_support.h"
#include "stands/park_airport.h"
#include "stands/stand.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace ovd::test {
namespace {

constexpr double parkElevation = 1500.0; // feet, the park airport at the motion origin

// Bounds a pilot would accept.
struct Bounds {
    double climbFpm;     // no faster climb over any second
    double sinkFpm;      // no faster sink over any second
    double groundLagDeg; // the nose within this of the path on the ground
    double airLagDeg;    // and in the air, where it leads into the turn at the next report
};

// A final approach and its landing: no climb, no sink beyond a stabilised approach's
// 1000 ft/min. On the runway's turn-off the reports turn 15 degrees each, and the curve
// laid through every second report meets the next at that corner of the reports: the
// nose swings through it within two seconds, so the bound is the corner's 15 degrees.
constexpr Bounds approachBounds{300.0, 1000.0, 16.0, 5.0};
// A Light aircraft's or a helicopter's circuit: its climb at most half its climb rate
// of 3000 or 4500 ft/min (the reports climb 700 or 800 ft/min; the aircraft catches up
// the slow first seconds after the rotation), no sink beyond 1000 ft/min, the nose
// within 10 degrees of the path on the ground and within 20 of it in a rate-one turn.
constexpr Bounds circuitBounds{1500.0, 1000.0, 10.0, 20.0};
// Taxiing: level, and the nose within 10 degrees of the path.
constexpr Bounds taxiBounds{0.0, 0.0, 10.0, 0.0};
// At the end of a drive onto a stand: on its mark and aligned with its lead-in line.
constexpr double standMetres = 0.5;
constexpr double standDegrees = 2.0;

// One flight of the table.
struct Scenario {
    std::string name;
    LiveAc aircraft;
    PathBuilder path;
    double groundFeet;
    Bounds bounds;
    std::optional<Stand> stand; // the stand it ends at
    AcPhase endPhase;
    int32_t runAfter = 1500; // ticks run after the last report is due
};

// A 3 degree approach of a Large aircraft at 140 kt from 5 nm east onto a runway
// heading west whose threshold lies nmEast of the park airport, the roll-out and a
// turn off the runway.
Scenario approach(const std::string& name, double nmEast, double groundFeet) {
    const LatLon threshold = gf_destination(motionOrigin, pi / 2.0, nmEast * feetPerNm);
    const double glide = std::tan(3.0 * radiansPerDegree);
    const double startFeet = 5.0 * feetPerNm * glide;
    const double rate = -140.0 * feetPerNm / 60.0 * glide;
    PathBuilder path(gf_destination(threshold, pi / 2.0, 5.0 * feetPerNm), 270.0, groundFeet + startFeet,
                     140.0, true, rate);
    path.fly(25, 140.0, 0.0, rate).roll(6, 30.0).roll(3, 15.0, 15.0).roll(2, 15.0);
    return Scenario{name,           airborneAt(AircraftCategory::Large, path.first(), groundFeet),
                    path,           groundFeet,
                    approachBounds, std::nullopt,
                    AcPhase::taxi};
}

// A Light aircraft's left-hand circuit at 900 ft above the park airport: the take-off
// to the west, a climb at 700 ft/min into the crosswind turn, the downwind leg level
// with the feed's 25 ft jitter, a descent at 500 ft/min through the base and final
// turns, and the landing back on the runway.
Scenario circuit() {
    PathBuilder path(motionOrigin, 270.0, parkElevation, 10.0, false);
    path.roll(2, 10.0).roll(4, 60.0);
    path.fly(9, 75.0, 0.0, 700.0).fly(6, 80.0, -15.0, 700.0);
    path.fly(1, 80.0, -15.0, 300.0).fly(5, 80.0, -15.0, 0.0, true).fly(14, 80.0, 0.0, 0.0, true);
    path.fly(6, 75.0, -15.0, -400.0)
        .fly(6, 70.0, -15.0, -500.0)
        .fly(8, 65.0, 0.0, -500.0)
        .fly(2, 60.0, 0.0, -500.0);
    path.roll(4, 15.0);
    return Scenario{"Light circuit at 900 ft",
                    groundAt(AircraftCategory::Light, path.first(), parkElevation),
                    path,
                    parkElevation,
                    circuitBounds,
                    std::nullopt,
                    AcPhase::taxi};
}

// A helicopter lifts off a pad, climbs to 400 ft at 800 ft/min, flies level, and
// lands on another pad 1.5 nm away. (Landed and standing without turning, it is still
// in its roll-out, whose repeated positions report intake drops: its stream ends, and
// it goes some 30 s later; the run ends before.)
Scenario helicopterHop() {
    PathBuilder path(motionOrigin, 90.0, parkElevation, 0.0, false);
    path.stand(2).fly(6, 40.0, 0.0, 800.0).fly(12, 80.0, 0.0, 0.0, true).fly(7, 30.0, 0.0, -600.0);
    path.roll(1, 5.0).stand(3);
    LiveAc aircraft = groundAt(AircraftCategory::Rotorcraft, path.first(), parkElevation);
    aircraft.reports.front().standing = true;
    Scenario s{"helicopter hop of 400 ft",
               aircraft,
               path,
               parkElevation,
               circuitBounds,
               std::nullopt,
               AcPhase::taxi};
    s.runAfter = 500;
    return s;
}

// A Heavy aircraft taxis north at 15 kt and turns right at a 90 degree junction.
Scenario heavyJunction() {
    PathBuilder path(motionOrigin, 0.0, parkElevation, 15.0, false);
    path.roll(4, 15.0).rollTo(15.0 * 5.0 / 3600.0 * metersPerNm, 15.0, 90.0).roll(6, 15.0);
    LiveAc aircraft = groundAt(AircraftCategory::Heavy, path.first(), parkElevation);
    aircraft.prevPhase = AcPhase::flying;
    return Scenario{"Heavy at a 90 degree taxi junction",
                    aircraft,
                    path,
                    parkElevation,
                    taxiBounds,
                    std::nullopt,
                    AcPhase::taxi};
}

// A landed Large aircraft taxis east-north-east and turns 40 degrees right into stand
// D7 (heading 100); its last report lies 6 m short of the stand.
Scenario turnIntoStand() {
    Stand stand("D7", {}, motionOrigin, 100.0 * radiansPerDegree, 30.0, 5, false, false, false);
    stand.id = 1;
    PathBuilder path = turnIntoStandPath(motionOrigin, 100.0, 40.0, 6.0);
    LiveAc aircraft = groundAt(AircraftCategory::Large, path.first(), parkElevation);
    aircraft.landed = true;
    aircraft.prevPhase = AcPhase::flying;
    return Scenario{"arrival whose last turn ends in the stand",
                    aircraft,
                    path,
                    parkElevation,
                    taxiBounds,
                    stand,
                    AcPhase::parked};
}

class MotionTableTest : public MotionFlightTest {
  protected:
    void SetUp() override {
        MotionFlightTest::SetUp();
        parkAirport.alt = static_cast<float>(parkElevation);
        // The user aircraft stands 2 km away from every stand.
        const LatLon user = offsetMeters(motionOrigin, 2000.0, 0.0);
        userAcState.lat = user.lat;
        userAcState.lon = user.lon;
    }
};

TEST_F(MotionTableTest, TypicalFlightsStayWithinWhatAPilotWouldAccept) {
    std::vector<Scenario> table;
    table.push_back(approach("approach and landing at the park airport", 0.0, parkElevation));
    table.push_back(approach("landing 30 nm away, 1500 ft lower", 30.0, parkElevation - 1500.0));
    table.push_back(approach("landing 30 nm away, 1500 ft higher", 30.0, parkElevation + 1500.0));
    table.push_back(circuit());
    table.push_back(helicopterHop());
    table.push_back(heavyJunction());
    table.push_back(turnIntoStand());

    std::string figures = fmt::format("{:<42} {:>6} {:>6} {:>7} {:>7} {:>8} {:>8}  end\n", "flight", "climb",
                                      "sink", "gnd lag", "air lag", "stand m", "hdg off");
    for (size_t i = 0; i < table.size(); ++i) {
        Scenario& s = table[i];
        SCOPED_TRACE(s.name);
        liveAircraft.clear();
        removeBacklog.clear();
        gf_resetRemovals();
        gf_clearStands();
        engineClock = 0;
        standsLoaded = s.stand.has_value();
        if (s.stand)
            parkStands = {*s.stand};
        liveAircraft.push_back(s.aircraft);
        const LiveAc& aircraft = liveAircraft.back();
        MotionDriver driver(s.groundFeet);
        flyUntil(driver, s.path.flight(), s.path.lastDue() + s.runAfter);
        const auto& trace = driver.trace(aircraft.objectId);
        ASSERT_FALSE(trace.empty());
        const TrajectoryFigures f = measureTrajectory(trace);
        double standOff = 0.0;
        double headingOff = 0.0;
        if (s.stand) {
            standOff = distanceMeters(positionOf(aircraft), s.stand->position);
            headingOff = std::fabs(lf_wrapPi(aircraft.simPos.heading - s.stand->heading)) / radiansPerDegree;
        }
        figures += fmt::format("{:<42} {:>6.0f} {:>6.0f} {:>7.1f} {:>7.1f} {:>8.2f} {:>8.1f}  {}{}\n", s.name,
                               f.climbFpm, f.sinkFpm, f.groundLagDeg, f.airLagDeg, standOff, headingOff,
                               phaseName(aircraft.phase),
                               aircraft.onGroundInSim ? ", on the ground" : ", in the air");
        EXPECT_LE(f.climbFpm, s.bounds.climbFpm);
        EXPECT_LE(f.sinkFpm, s.bounds.sinkFpm);
        EXPECT_LE(f.groundLagDeg, s.bounds.groundLagDeg);
        EXPECT_LE(f.airLagDeg, s.bounds.airLagDeg);
        // Every flight ends on the ground, in the phase it should, still shown.
        EXPECT_EQ(aircraft.phase, s.endPhase);
        EXPECT_TRUE(aircraft.onGroundInSim);
        EXPECT_EQ(aircraft.simState, SimState::active);
        if (s.stand) {
            EXPECT_LE(standOff, standMetres);
            EXPECT_LE(headingOff, standDegrees);
        }
        const std::string name = fmt::format("table_{}", i);
        driver.writeTrace(pictures / (name + ".csv"));
        if (s.stand || i == 3) {
            const std::filesystem::path airport =
                s.stand ? writeAirportFile(pictures, s.stand->position, s.stand->heading / radiansPerDegree)
                        : std::filesystem::path();
            if constexpr (picturesDrawn) {
                ASSERT_TRUE(
                    drawPicture(pictures / (name + ".csv"), pictures / (name + ".png"), airport, s.name));
                expectPicture(pictures / (name + ".png"));
            }
        }
    }
    // The figures, for a person reading the test's output.
    std::printf("%s", figures.c_str());
}

} // namespace
} // namespace ovd::test
