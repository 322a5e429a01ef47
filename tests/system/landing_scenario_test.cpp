// An arrival at the user's airport, as a user parked at Schiphol watches it: an
// aircraft on short final lands, rolls out, turns off and taxis to a stand, where it
// stays. The reports come in real time, as RealTraffic sends them.

#include "system/program_run.h"
#include "system/scenario_support.h"

#include "foundation/value_types.h"
#include "support/rt_peer.h"
#include "support/wait_for.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace ovd::test::sys {
namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

constexpr double metresPerSecondPerKt = 1852.0 / 3600.0;
constexpr double feetPerMetre = 1.0 / 0.3048;
// Schiphol's elevation, as the demo's airport file and world give it.
constexpr double airportElevationFt = -11.0;

LatLon lf_moved(const LatLon& from, double headingDeg, double metres) {
    return gf_destination(from, headingDeg * radiansPerDegree, metres * feetPerMetre);
}

double lf_metres(const LatLon& a, double lat, double lon) {
    return gf_distanceNm(a, LatLon{lat, lon}) * metersPerNm;
}

// Stand H1 of the demo's EHAM.xml: a small gate (a B738 fits) heading south, well away
// from the user's stand D3.
constexpr LatLon standH1{52.299500, 4.776000};
constexpr double standH1HeadingDeg = 180.0;
constexpr double runwayHeadingDeg = 238.0;

// One report of the flight, `at` seconds after the first.
struct Sent {
    double at = 0;
    AircraftReport report;
};

// The arrival, reports 2 s apart. It touches down 33.5 s after its first report: the
// engine shows a report 30 s after it came and makes the aircraft from the reports
// received by then, so a first report any later would have it made on the ground,
// not landing. A 3 degree approach at 140 kt on a runway heading 238; the roll-out
// slows to 20 kt in 25 s; a turn off to the south; the reports slow and stop 12 m
// short of the stand, on its centre line, where the program takes the stand and
// drives the aircraft onto it.
std::vector<Sent> lf_arrival(const AircraftReport& aircraft) {
    constexpr double runwayHeading = runwayHeadingDeg;
    constexpr double touchdownAt = 33.5;
    constexpr double approachKt = 140.0;
    const double glide = std::tan(3.0 * pi / 180.0);
    const double descentFpm = -approachKt * metresPerSecondPerKt * glide * feetPerMetre * 60.0;

    // Built from a touch-down point at the stand (for the scale of a degree of
    // longitude there), then moved so that the reports stop where they should.
    std::vector<Sent> flight;
    const auto add = [&](double at, const LatLon& p, double altitudeFt, double track, double speedKt,
                         double verticalFpm, bool airborne) {
        Sent s;
        s.at = at;
        s.report = aircraft;
        s.report.lat = p.lat;
        s.report.lon = p.lon;
        s.report.altitudeFt = altitudeFt;
        s.report.trackDeg = track;
        s.report.groundSpeedKt = speedKt;
        s.report.verticalRateFpm = verticalFpm;
        s.report.airborne = airborne;
        flight.push_back(s);
    };
    const LatLon touchdown = standH1;
    double at = 0;
    for (; at < touchdownAt; at += 2) {
        const double before = (touchdownAt - at) * approachKt * metresPerSecondPerKt;
        add(at, lf_moved(touchdown, runwayHeading + 180.0, before),
            airportElevationFt + before * glide * feetPerMetre, runwayHeading, approachKt, descentFpm, true);
    }
    // On the ground: the speed falls between the reports, and each leg is flown at
    // the mean of its ends' speeds.
    LatLon p = touchdown;
    double speed = approachKt;
    double since = touchdownAt;
    const auto roll = [&](double heading, double next) {
        p = lf_moved(p, heading, (speed + next) / 2.0 * metresPerSecondPerKt * (at - since));
        add(at, p, 0.0, heading, next, 0.0, false);
        speed = next;
        since = at;
        at += 2;
    };
    for (const double next :
         {137.0, 127.0, 117.0, 107.0, 97.0, 87.0, 77.0, 67.0, 57.0, 47.0, 37.0, 28.0, 20.0})
        roll(runwayHeading, next);
    // The turn-off, 58 degrees to the left, onto the stand's centre line.
    for (const double heading : {225.0, 205.0, 185.0})
        roll(heading, 16.0);
    for (const double next : {15.0, 10.0, 6.0, 3.0})
        roll(standH1HeadingDeg, next);
    // Standing.
    for (int i = 0; i < 2; ++i) {
        add(at, p, 0.0, standH1HeadingDeg, 0.0, 0.0, false);
        at += 2;
    }

    // The stop 12 m short of the stand.
    const LatLon stop = lf_moved(standH1, standH1HeadingDeg + 180.0, 12.0);
    for (Sent& s : flight) {
        s.report.lat += stop.lat - p.lat;
        s.report.lon += stop.lon - p.lon;
    }
    return flight;
}

double lf_headingErrorDeg(double headingRad, double wantedDeg) {
    double e = std::fmod(headingRad * 180.0 / pi - wantedDeg, 360.0);
    if (e > 180.0)
        e -= 360.0;
    if (e < -180.0)
        e += 360.0;
    return std::fabs(e);
}

// The aircraft's way through the simulator, for a failure message: every event of it
// and every fifth position.
std::string lf_trackText(const ProgramRun& run, const std::string& atcId) {
    std::string text = "the simulator's trace of " + atcId + ":\n";
    int n = 0;
    for (const TraceLine& t : run.simulatorView().trace)
        if (t.atcId == atcId && (t.event != "position" || n++ % 5 == 0))
            text +=
                fmt::format("{:8.1f} {:8} {:.6f} {:.6f} {:7.1f} ft {:5.1f} deg ground {} {}\n", t.simSeconds,
                            t.event, t.lat, t.lon, t.altitudeFt, t.headingDeg, t.onGround, t.detail);
    return text;
}

// The user is parked at Schiphol. An aircraft on short final lands, taxis to stand H1
// and ends within 2 m of it at its heading; the log tells its arrival once, and the
// simulator made it once (airborne) and did not remove it until the close.
TEST(ProgramScenario, LandingEndsOnTheStandAtItsHeading) {
    OVD_NEED_RT_PORTS();
    ProgramRun run;
    run.start();
    ASSERT_TRUE(waitFor([&] { return run.log().contains("Traffic Reader connected"); }, 60s))
        << joinLines(run.log().lines());
    // The start-up waits for the first datagram: one of an aircraft far out of range
    // ends that wait and gives the program nothing to show.
    AircraftReport far = klmReport(4700001, "KLM9999", 0.0, 300.0);
    ASSERT_TRUE(waitFor(
        [&] {
            far.timeStamp = unixNow();
            run.sendTraffic(trafficDatagram(far));
            return run.waitForMainLoop(500ms);
        },
        60s))
        << joinLines(run.log().lines());

    AircraftReport klm = klmReport(4738407, "KLM1107", 0.0);
    klm.registration = "PH-BXA";
    const std::vector<Sent> flight = lf_arrival(klm);
    const auto start = clock_type::now();
    for (const Sent& s : flight) {
        std::this_thread::sleep_until(start + std::chrono::duration<double>(s.at));
        AircraftReport r = s.report;
        r.timeStamp = unixNow();
        ASSERT_TRUE(run.sendTraffic(trafficDatagram(r)));
    }
    const std::string arrived = "H1      : KLM1107  arrived at stand";
    ASSERT_TRUE(waitFor([&] { return run.log().contains(arrived); }, 60s))
        << lf_trackText(run, "KLM1107") << logTail(run);
    const double took = std::chrono::duration<double>(clock_type::now() - start).count();
    // The last position the engine set reaches the simulator with the next frames.
    std::this_thread::sleep_for(1s);

    const auto parked = standin::objectByAtcId("KLM1107");
    ASSERT_TRUE(parked.has_value()) << "removed after it arrived" << logTail(run);
    const double offStand = lf_metres(standH1, parked->lat, parked->lon);
    EXPECT_LT(offStand, 2.0) << parked->lat << " " << parked->lon;
    EXPECT_LT(lf_headingErrorDeg(parked->headingRad, standH1HeadingDeg), 1.5)
        << parked->headingRad * 180.0 / pi << " degrees";
    EXPECT_TRUE(parked->onGround);
    EXPECT_EQ(run.log().count(arrived), 1U) << logTail(run);

    // It was made in the air and came down to the ground in the simulator.
    const SimulatorView view = run.simulatorView();
    std::vector<TraceLine> made;
    std::vector<TraceLine> removed;
    std::vector<TraceLine> positions;
    for (const TraceLine& t : view.trace) {
        if (t.atcId != "KLM1107")
            continue;
        if (t.event == "create")
            made.push_back(t);
        else if (t.event == "remove" || t.event == "removed_by_sim")
            removed.push_back(t);
        else if (t.event == "position")
            positions.push_back(t);
    }
    ASSERT_EQ(made.size(), 1U);
    EXPECT_EQ(made.front().onGround, "0");
    EXPECT_GT(made.front().altitudeFt, 300.0);
    EXPECT_TRUE(removed.empty());
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.front().onGround, "0");
    EXPECT_EQ(positions.back().onGround, "1");
    // It touched down on the runway, before the turn-off.
    for (const TraceLine& t : positions)
        if (t.onGround == "1") {
            EXPECT_LT(lf_headingErrorDeg(t.headingDeg * pi / 180.0, runwayHeadingDeg), 2.0)
                << "first on the ground at heading " << t.headingDeg;
            break;
        }
    // On final it only ever comes down (a trace position each simulated second).
    for (size_t i = 1; i < positions.size() && positions[i].onGround == "0"; ++i)
        EXPECT_LE(positions[i].altitudeFt, positions[i - 1].altitudeFt + 1.0)
            << "climbed on final at " << positions[i].simSeconds << " s";
    std::cout << "[ landing  ] arrived at the stand " << took << " s after the first report, " << offStand
              << " m from it at heading " << parked->headingRad * 180.0 / pi << "\n";

    EXPECT_LT(run.close(), 2000ms);
    {
        std::vector<TraceLine> gone;
        for (const TraceLine& t : run.simulatorView().trace)
            if (t.atcId == "KLM1107" &&
                (t.event == "remove" || t.event == "removed_by_sim" || t.event == "removed_on_close"))
                gone.push_back(t);
        EXPECT_LE(gone.size(), 1U);
    }
    EXPECT_EQ(run.log().count(arrived), 1U);
    const std::vector<std::string> problems = run.invariants(true);
    EXPECT_TRUE(problems.empty()) << joinLines(problems) << logTail(run);
}

} // namespace
} // namespace ovd::test::sys
