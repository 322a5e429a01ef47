// Whole runs of the program in this process with its real threads, against the
// stand-in simulator and RealTraffic's stand-in on 127.0.0.1. Each scenario asserts
// what a user would see in the simulator and the log, then the invariants of the run.
//
// The engine shows every report 30 s after it came (its due tick), so a scenario
// that waits for an object in the simulator lasts at least that long.

#include "system/program_run.h"
#include "system/scenario_support.h"

#include "engine/engine_state.h"
#include "foundation/run_state.h"
#include "links/realtraffic/traffic_report.h"
#include "links/realtraffic/udp_reader.h"
#include "records/aircraft_records.h"
#include "support/rt_peer.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ovd::test::sys {
namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

// ---- RealTraffic's link and feed --------------------------------------------------------

enum class Moment { linkUpFeedFlowing, linkDown, feedSilent, linkRemade };

const char* lf_name(Moment m) {
    switch (m) {
    case Moment::linkUpFeedFlowing:
        return "link up, feed flowing";
    case Moment::linkDown:
        return "TCP link down";
    case Moment::feedSilent:
        return "UDP feed silent";
    case Moment::linkRemade:
        return "TCP link made again";
    }
    return "";
}

// The TCP link drops and is made again, the UDP feed stops and resumes: the main loop
// keeps ticking through each, the link and the feed come back, and a close at each of
// these moments ends the run within 2 s with nothing left in the simulator.
TEST(ProgramScenario, RealTrafficLinkDropAndFeedPauseThenCloseWithinTwoSeconds) {
    OVD_NEED_RT_PORTS();
    for (const Moment moment :
         {Moment::linkUpFeedFlowing, Moment::linkDown, Moment::feedSilent, Moment::linkRemade}) {
        SCOPED_TRACE(lf_name(moment));
        OVD_NEED_RT_PORTS();
        FedRun fed(3);
        ProgramRun& run = fed.run;
        ASSERT_TRUE(fed.start());
        ASSERT_TRUE(run.peer().waitForLine("Qs121=", 10s).has_value())
            << "the user position went to RealTraffic";

        if (moment == Moment::linkDown || moment == Moment::linkRemade) {
            run.dropPeer();
            ASSERT_TRUE(waitFor([&] { return run.log().contains("RealTraffic gone?"); }, 10s))
                << joinLines(run.log().lines());
            EXPECT_GT(ticksOver(1s), 50) << "the main loop ticks while the link is down";
        }
        if (moment == Moment::linkRemade) {
            run.reconnectPeer();
            ASSERT_TRUE(waitFor([&] { return run.log().contains("RealTraffic re-connected"); }, 10s))
                << joinLines(run.log().lines());
            EXPECT_TRUE(run.peer().waitForLine("Qs121=", 5s).has_value()) << "positions go to the new link";
        }
        if (moment == Moment::feedSilent) {
            fed.feed.pause(true);
            std::this_thread::sleep_for(2500ms); // more than two receive time-outs of the reader
            EXPECT_GT(ticksOver(1s), 50) << "the main loop ticks while the feed is silent";
            const int32_t before = trafficReader.datagramCount.load();
            fed.feed.pause(false);
            EXPECT_TRUE(waitFor([&] { return trafficReader.datagramCount.load() > before; }, 5s))
                << "the reader takes the feed again";
        }

        fed.closeAndCheck();
    }
}

// ---- Bad input on the wire -----------------------------------------------------------------

// Garbage, truncated, oversized and NaN-laden datagrams at 1,000 a second for 10 s
// mixed into the feed of a running program: it goes on, every aircraft of the good
// datagrams has its record, and no record holds a value the datagrams did not give.
TEST(ProgramScenario, BadDatagramsAmongGoodOnesCorruptNoRecord) {
    OVD_NEED_RT_PORTS();
    FedRun fed(1);
    ASSERT_TRUE(fed.start());
    fed.feed.stop();

    const char* secondsText = std::getenv("OVD_WIRE_SECONDS");
    const int seconds = secondsText ? std::max(1, std::atoi(secondsText)) : 10;
    constexpr int aircraft = 20;
    std::mt19937 random(7);
    UdpSender garbage;
    std::map<std::uint32_t, AircraftReport> last;
    // A true heading that is no number only leaves the report without one.
    std::set<std::uint32_t> headingOnlySpoilt;
    auto due = clock_type::now();
    for (int i = 0; i < seconds * 1000; ++i) {
        std::string datagram;
        if (i % 50 == 0) {
            // Each aircraft one good report a second, moving east.
            const int n = (i / 50) % aircraft;
            AircraftReport r =
                klmReport(4200000 + n, "KLM" + std::to_string(300 + n), 2 + n * 0.3 + i * 1e-5, n * 0.2);
            last[r.hexid] = r;
            datagram = trafficDatagram(r);
        } else {
            AircraftReport r = klmReport(4300000 + i, "BAD" + std::to_string(i % 1000), 4, 4);
            std::string good = trafficDatagram(r);
            switch (random() % 4) {
            case 0:
                datagram = randomBytes(1 + random() % 800, random);
                break;
            case 1:
                datagram = good.substr(0, random() % good.find(",adsb_icao"));
                break;
            case 2:
                datagram = good + "," + std::string(16384 + random() % 2000, '9');
                break;
            default: {
                static const int spoil[] = {2, 3, 4, 5, 7, 8, 14, 20, 23, 25};
                const int field = spoil[random() % std::size(spoil)];
                datagram = withField(good, field, (random() % 2) ? "nan" : "-inf");
                if (field == 25)
                    headingOnlySpoilt.insert(r.hexid);
            }
            }
        }
        std::this_thread::sleep_until(due);
        due += 1ms;
        ASSERT_TRUE(garbage.send(rtTrafficPort, datagram));
    }
    // The engine takes two reports a tick: the good ones are all taken within moments.
    EXPECT_TRUE(waitFor(
        [] {
            std::lock_guard lock(trafficMutex);
            return reportQueue.empty();
        },
        10s));
    EXPECT_FALSE(stopRequested.load()) << "the run was stopped by the bad input";
    fed.closeAndCheck();

    // The main loop has ended: the engine's records can be read.
    std::set<std::uint32_t> found;
    for (const LiveAc& a : liveAircraft) {
        if (headingOnlySpoilt.count(a.hexid)) {
            for (const PositionReport& p : a.reports)
                EXPECT_FALSE(p.trueHeading.has_value()) << a.callsign;
            continue;
        }
        if (a.hexid >= 4300000) {
            ADD_FAILURE() << "a record from a bad datagram: " << a.hexid << " " << a.callsign;
            continue;
        }
        found.insert(a.hexid);
        const auto it = last.find(a.hexid);
        if (it == last.end())
            continue;
        EXPECT_EQ(a.callsign, it->second.callsign);
        for (const PositionReport& p : a.reports) {
            EXPECT_TRUE(std::isfinite(p.pos.lat) && std::isfinite(p.pos.lon) && std::isfinite(p.altitude) &&
                        std::isfinite(p.groundSpeed) && std::isfinite(p.track) &&
                        std::isfinite(p.verticalRate))
                << a.callsign;
            EXPECT_LT(std::abs(p.pos.lat - it->second.lat), 0.5) << a.callsign;
        }
    }
    for (const auto& [hexid, report] : last)
        EXPECT_TRUE(found.count(hexid)) << report.callsign << " has no record";
}

// ---- Overflight ---------------------------------------------------------------------------

// Two aircraft fly past at 250 kt with a report every 5 s, then fall silent. The one
// inside the range is made once with its callsign as tail number, takes a position
// every frame and flies on past its last report (the stream extended); the one at the
// edge of the range is removed once when its reports end, and no record is left of it.
TEST(ProgramScenario, OverflightCreatedMovedExtendedAndRemovedOnce) {
    OVD_NEED_RT_PORTS();
    RunOptions options;
    options.parameters = {{"RANGE", "10"}, {"AUTO_RANGE", "false"}};
    ProgramRun run(options);
    run.start();
    // The first report ends the start-up's wait for traffic.
    ASSERT_TRUE(waitFor([&] { return run.log().contains("Traffic Reader connected"); }, 60s))
        << joinLines(run.log().lines());
    AircraftReport inside = klmReport(4738403, "KLM1023", -3.0, 2.0);
    AircraftReport edge = klmReport(4738404, "KLM1024", 9.55, -0.5);
    edge.groundSpeedKt = 144; // 0.2 nm between its reports
    const int reports = 3;
    std::vector<AircraftReport> sentInside;
    for (int i = 0; i < reports; ++i) {
        inside.lon = userLon + (-3.0 + i * 5 * 250.0 / 3600) * lonPerNm(inside.lat);
        edge.lon = userLon + (9.55 + i * 0.2) * lonPerNm(edge.lat);
        inside.timeStamp = edge.timeStamp = unixNow();
        ASSERT_TRUE(run.sendTraffic(trafficDatagram(inside)));
        { ASSERT_TRUE(run.sendTraffic(trafficDatagram(edge))); }
        sentInside.push_back(inside);
        std::this_thread::sleep_for(5s);
    }
    ASSERT_TRUE(run.waitForMainLoop(5s)) << joinLines(run.log().lines());

    // Made 30 s after its first report.
    const auto id = standin::waitForObject("KLM1023", 30s);
    ASSERT_TRUE(id.has_value()) << joinLines(run.log().lines());
    const std::uint32_t setsAtStart = standin::object(*id)->positionSets;
    const std::uint64_t framesAtStart = standin::frameCount();
    // Its last real report is due 30 s after it came; after that the stream is extended.
    std::this_thread::sleep_for(15s);
    const auto later = standin::object(*id);
    ASSERT_TRUE(later.has_value()) << "removed while it should fly on";
    const std::uint64_t frames = standin::frameCount() - framesAtStart;
    // (A frame whose flush finds the connection's lock taken sends nothing.)
    EXPECT_GE(later->positionSets - setsAtStart, frames * 2 / 3)
        << "a position every frame: " << later->positionSets - setsAtStart << " in " << frames << " frames";
    EXPECT_GT(later->lon, sentInside.back().lon + 0.2 * lonPerNm(later->lat))
        << "flown on past its last report (at " << sentInside.back().lon << ") to " << later->lon;
    EXPECT_NEAR(later->altitudeFt, 6000, 300);
    std::cout << "[ overflight ] " << later->positionSets - setsAtStart << " positions in " << frames
              << " frames\n";
    {
        const std::vector<std::string> problems = run.recordsWhileFlightStopped();
        EXPECT_TRUE(problems.empty()) << joinLines(problems);
    }

    const SimulatorView view = run.simulatorView();
    std::map<std::string, int> made;
    std::map<std::string, int> removed;
    for (const TraceLine& t : view.trace) {
        if (t.event == "create")
            ++made[t.atcId];
        if (t.event == "remove")
            ++removed[t.atcId];
    }
    EXPECT_EQ(made["KLM1023"], 1);
    EXPECT_EQ(removed["KLM1023"], 0);
    // The edge aircraft: removed when its reports ran out, at most once.
    EXPECT_LE(removed["KLM1024"], 1);
    EXPECT_EQ(made["KLM1024"], removed["KLM1024"]);
    EXPECT_FALSE(standin::objectByAtcId("KLM1024").has_value());

    closeAndCheck(run);
    for (const LiveAc& a : liveAircraft)
        EXPECT_TRUE(a.callsign != "KLM1024" || a.removed) << "a record of the removed aircraft is left";
}

// ---- The simulator quits ---------------------------------------------------------------------

// The simulator quits while the program's aircraft fly: the run ends with reason 1.
// It comes back and the program is started again: it reconnects, creates the traffic
// again, and none of the old connection's objects is in the simulator. A close right
// after the new objects were made removes them all.
TEST(ProgramScenario, SimulatorQuitsAndComesBackWithoutOldObjects) {
    OVD_NEED_RT_PORTS();
    FedRun fed(2);
    ProgramRun& run = fed.run;
    ASSERT_TRUE(fed.start());
    ASSERT_TRUE(standin::waitUntil([] { return standin::objects().size() >= 2; }, 45s))
        << joinLines(run.log().lines());
    std::set<std::uint32_t> oldObjects;
    for (const standin::ObjectInfo& o : standin::objects())
        oldObjects.insert(o.id);

    standin::quit();
    ASSERT_TRUE(run.waitEnded(10s)) << "the run did not end on the quit";
    EXPECT_EQ(exitReason.load(), ExitReason::simWasClosed);
    EXPECT_TRUE(run.log().contains("Exiting: SIM WAS CLOSED"));
    {
        const std::vector<std::string> problems = checkSimulatorSide(run.simulatorView());
        EXPECT_TRUE(problems.empty()) << joinLines(problems);
    }

    run.simulatorComesBack();
    run.startAgain(true);
    ASSERT_TRUE(run.waitForMainLoop(60s)) << joinLines(run.log().lines());
    ASSERT_TRUE(standin::waitUntil([] { return standin::objects().size() >= 2; }, 45s))
        << "the traffic is created again";
    for (const standin::ObjectInfo& o : standin::objects())
        EXPECT_TRUE(o.createdByClient);
    const SimulatorView view = run.simulatorView();
    EXPECT_EQ(traceEvents(view.trace, "open").size(), 1u) << "one connection to the new simulator";
    EXPECT_EQ(traceEvents(view.trace, "create").size(), 2u);

    // At once: the engine may not have taken the new objects yet, the closing removes
    // them all the same.
    fed.closeAndCheck();
}

// The program is started again within a minute of a close, on the same RealTraffic
// port: the closed link's connection still waits out TIME_WAIT on it, yet the new run
// takes the port (as Windows lets a restarted server do) and goes on.
TEST(ProgramScenario, RestartOnTheSamePortSoonAfterAClose) {
    OVD_NEED_RT_PORTS();
    FedRun fed(1);
    ProgramRun& run = fed.run;
    ASSERT_TRUE(fed.start());
    closeAndCheck(run);
    run.startAgain(false);
    EXPECT_TRUE(run.waitForMainLoop(60s)) << joinLines(run.log().lines());
    EXPECT_FALSE(run.log().contains("Bind failed"));
}

// ---- Load ------------------------------------------------------------------------------------

// 2,000 aircraft around the user, each reporting every 2 s (as tools/loadgen writes
// them), with MAX_LIVE_SEL at its largest: the Traffic Reader takes every datagram and
// the run goes on. The engine's ticks over the span are printed against the 100 a
// second of the 10 ms schedule, and the reports still queued.
TEST(ProgramScenario, LoadOfTwoThousandAircraftIsTakenWithoutLoss) {
    OVD_NEED_RT_PORTS();
    RunOptions options;
    options.parameters = {{"MAX_LIVE_SEL", "500"}, {"RANGE", "40"}, {"AUTO_RANGE", "false"}};
    FedRun fed(1, options);
    ASSERT_TRUE(fed.start());
    fed.feed.stop();

    const char* secondsText = std::getenv("OVD_LOAD_SECONDS");
    const int seconds = secondsText ? std::max(2, std::atoi(secondsText)) : 10;
    constexpr int fleet = 2000;
    const int32_t countBefore = trafficReader.datagramCount.load();
    const int32_t ticksBefore = engineClock.load();
    const auto start = clock_type::now();
    UdpSender sender;
    int sent = 0;
    auto due = start;
    for (int r = 0; r < seconds / 2; ++r)
        for (int i = 0; i < fleet; ++i) {
            const double bearing = i * 2.399963;
            const double distance = 38.0 * std::sqrt((i + 0.5) / fleet);
            AircraftReport a = klmReport(4500000 + i, "KLM" + std::to_string(5000 + i),
                                         distance * std::sin(bearing), distance * std::cos(bearing));
            a.registration = "PH-" + std::to_string(10000 + i);
            a.altitudeFt = 3000 + (i * 17) % 35000;
            a.trackDeg = (i * 7) % 360;
            a.lon += r * 0.005;
            a.timeStamp = unixNow();
            std::this_thread::sleep_until(due);
            due += std::chrono::microseconds(2000000 / fleet);
            ASSERT_TRUE(sender.send(rtTrafficPort, trafficDatagram(a)));
            ++sent;
        }
    ASSERT_TRUE(waitFor([&] { return trafficReader.datagramCount.load() - countBefore >= sent; }, 10s))
        << trafficReader.datagramCount.load() - countBefore << " of " << sent << " datagrams received";
    const double wall = std::chrono::duration<double>(clock_type::now() - start).count();
    const int32_t ticks = engineClock.load() - ticksBefore;
    size_t queued = 0;
    {
        std::lock_guard lock(trafficMutex);
        queued = reportQueue.size();
    }
    std::cout << "[ load     ] " << sent << " datagrams in " << wall << " s; engine ticks " << ticks << " of "
              << static_cast<int>(wall * 100) << " due (overrun " << static_cast<int>(wall * 100) - ticks
              << "); reports still queued " << queued << "\n";
    EXPECT_FALSE(stopRequested.load());
    fed.closeAndCheck();
}

// ---- Soak ------------------------------------------------------------------------------------

// The demo scenario in a loop for a minute (OVD_SOAK_SECONDS=300 for the long form) with
// seeded random simulator pauses, flight stops, link drops and user moves; the
// simulator-side invariants hold every second, the run ends cleanly, and the resident
// memory is printed each minute.
TEST(ProgramScenario, SoakWithPausesLinkDropsAndUserMoves) {
    OVD_NEED_RT_PORTS();
    const char* secondsText = std::getenv("OVD_SOAK_SECONDS");
    const int seconds = secondsText ? std::max(10, std::atoi(secondsText)) : 60;
    // The demo's aircraft fly up to 35 nm out; the automatic range on the ground is shorter.
    RunOptions options;
    options.parameters = {{"RANGE", "40"}, {"AUTO_RANGE", "false"}};
    // The demo jumps back to its start on every loop; two steady aircraft beside it give
    // the invariants objects to hold over.
    FedRun fed(2, options);
    ProgramRun& run = fed.run;
    const std::vector<ScenarioEntry> demo =
        loadScenario(std::string(OVD_SOURCE_DIR) + "/tools/rtpeer/demo_scenario.txt");
    std::atomic<bool> stopFeed{false};
    std::thread feeder([&] {
        while (!stopFeed.load())
            playScenario(demo, ScenarioPorts{}, stopFeed);
    });
    ASSERT_TRUE(fed.start());
    std::cout << "[ soak     ] main loop: resident " << residentKiB() << " KiB\n";

    std::mt19937 random(20261227);
    const auto start = clock_type::now();
    bool peerDown = false;
    bool paused = false;
    bool stopped = false;
    int next = 3;
    for (int s = 1; s <= seconds; ++s) {
        std::this_thread::sleep_until(start + std::chrono::seconds(s));
        if (s == next) {
            // Link drops remove every live aircraft: rarer than pauses and moves.
            const unsigned roll = random() % 100;
            if (roll < 35) {
                paused ? standin::resume() : standin::pause();
                paused = !paused;
            } else if (roll < 50) {
                standin::setFlightRunning(stopped);
                stopped = !stopped;
            } else if (roll < 65) {
                peerDown ? run.reconnectPeer() : run.dropPeer();
                peerDown = !peerDown;
            } else {
                // A move of a few hundred metres: no new flight.
                const standin::Pose pose{userLat + (random() % 100) * 1e-5, userLon + (random() % 100) * 1e-5,
                                         -11, static_cast<double>(random() % 360)};
                standin::moveUser(pose, false);
            }
            next = s + 4 + static_cast<int>(random() % 7);
        }
        const std::vector<std::string> problems = checkSimulatorSide(run.simulatorView());
        ASSERT_TRUE(problems.empty()) << "after " << s << " s:\n" << joinLines(problems);
        ASSERT_FALSE(run.ended()) << "the run ended after " << s << " s:\n" << joinLines(run.log().lines());
        if (s % 60 == 0 || s == seconds)
            std::cout << "[ soak     ] " << s << " s: resident " << residentKiB() << " KiB, "
                      << standin::objects().size() << " objects\n";
        // The call journal grows with every position: keep only what the next check needs.
        if (s % 10 == 0)
            standin::clearClientCalls();
    }
    if (paused)
        standin::resume();
    if (stopped)
        standin::setFlightRunning(true);
    if (peerDown)
        run.reconnectPeer();
    const std::size_t made = traceEvents(run.simulatorView().trace, "create").size();
    // (The looping demo may be making an aircraft right now: the close removes it too.)
    const std::chrono::milliseconds took = fed.closeAndCheck();
    stopFeed = true;
    feeder.join();
    std::cout << "[ soak     ] " << made << " objects made over the run; the close took " << took.count()
              << " ms\n";
}

} // namespace
} // namespace ovd::test::sys
