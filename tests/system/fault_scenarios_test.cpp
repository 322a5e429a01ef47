// Failures of the simulator that a run survives, each in a whole run against the stand-in
// simulator: a livery title it refuses to create, a flight plan it cannot load, and a
// removal that fails. The first two leave the run going; the failed removal blocks the
// simulator link and restarts the program, which connects again.

#include "system/program_run.h"
#include "system/scenario_support.h"

#include "app/closing.h"
#include "foundation/files.h"
#include "foundation/run_state.h"
#include "links/simconnect/flight_plan.h"
#include "liveries/matching_summary.h"
#include "support/wait_for.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ovd::test::sys {
namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

// The demo's liveries: PH-HSJ is the registration of the Transavia livery, so a KLM 737
// registered PH-HSJ gets that livery first (its registration's own) and the KLM 737
// livery next (its airline and model).
const std::string refusedTitle = "Demo Boeing 737-800 Transavia";
const std::string nextTitle = "Demo Boeing 737-800 KLM";

struct Flight {
    std::uint32_t hexid;
    std::string callsign;
    std::string registration;
    double eastNm;
    double northNm;
};

// The aircraft whose flight plan the simulator cannot load; it is sent first, so that
// it is the first object the simulator makes.
const Flight planFails{4610001, "KLM601", "PH-BXB", 3, 1};
const Flight plain{4610002, "KLM602", "PH-BXC", 5, 3};
// Both get the refused title, chosen before the first refusal comes back.
const Flight refusedA{4610003, "KLM603", "PH-HSJ", 4, -2};
const Flight refusedB{4610004, "KLM604", "PH-HSJ", 6, -3};

// Sends each flight every 1.2 s, flying east at 250 kt; the first one starts `lead` ahead of the others.
class FlightFeed {
  public:
    FlightFeed(ProgramRun& run, std::vector<Flight> flights, std::chrono::milliseconds lead)
        : thread_([this, &run, flights = std::move(flights), lead] {
              const auto start = clock_type::now();
              for (int n = 0; !stop_.load(); ++n) {
                  const auto now = clock_type::now();
                  for (size_t i = 0; i < flights.size(); ++i) {
                      if (i > 0 && now - start < lead)
                          continue;
                      const Flight& f = flights[i];
                      const double flown = std::chrono::duration<double>(now - start).count() * 250.0 / 3600;
                      AircraftReport r = klmReport(f.hexid, f.callsign, f.eastNm + flown, f.northNm);
                      r.registration = f.registration;
                      run.sendTraffic(trafficDatagram(r));
                  }
                  std::this_thread::sleep_until(start + (n + 1) * 1200ms);
              }
          }) {}
    ~FlightFeed() { stop(); }
    FlightFeed(const FlightFeed&) = delete;
    FlightFeed& operator=(const FlightFeed&) = delete;
    void stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The closing's countdown runs without its waits (it sleeps in steps of at most 100 ms,
// to see a close at once; the other waits stay real); the time it asked for is counted.
std::atomic<int64_t> countdownMs{0};
void lf_countingSleep(std::chrono::milliseconds duration) {
    if (duration <= 100ms) {
        countdownMs += duration.count();
        return;
    }
    gf_realClosingSleep(duration);
}
int64_t lf_countdownSeconds() {
    return countdownMs.load() / 1000;
}

struct CountdownWithoutWaits {
    CountdownWithoutWaits() {
        countdownMs = 0;
        closingSleep = &lf_countingSleep;
    }
    ~CountdownWithoutWaits() { closingSleep = &gf_realClosingSleep; }
};

std::vector<TraceLine> lf_linesOf(const std::vector<TraceLine>& trace, std::string_view event,
                                  std::string_view atcId) {
    std::vector<TraceLine> lines;
    for (const TraceLine& t : trace)
        if (t.event == event && t.atcId == atcId)
            lines.push_back(t);
    return lines;
}

size_t lf_count(const std::vector<std::string>& lines, std::string_view a, std::string_view b = {}) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(a) != std::string::npos && l.find(b) != std::string::npos;
    }));
}

double lf_seconds(clock_type::time_point from) {
    return std::chrono::duration<double>(clock_type::now() - from).count();
}

// One run meets all three failures in turn:
// - a livery title the simulator refuses (twice, for two aircraft that were given it
//   before the first refusal came back): each refusal is shown and logged, the title is
//   remembered once, the records go, and the aircraft come back with the next livery of
//   the ladder in the same run;
// - a flight plan the simulator cannot load: a warning, and the aircraft flies on
//   without a plan while the others have theirs;
// - a removal that fails: the simulator link is blocked (nothing more is sent, the
//   objects are left to the connection's close), the run stops with SIMCONNECT ERROR and
//   restarts after its 9-second countdown with both scans switched off; the new run
//   connects to the simulator and RealTraffic again.
// Until the failed removal the run goes on: aircraft are made and moved, nothing stops it.
TEST(ProgramScenario, RefusedLiveryFailedRemovalAndFailedFlightPlanRunOn) {
    OVD_NEED_RT_PORTS();
    const auto begin = clock_type::now();
    RunOptions options;
    options.worldLines = "refuse_title = " + refusedTitle + "\n";
    ProgramRun run(options);
    const CountdownWithoutWaits countdown;

    // The simulator numbers its objects in order: another program's aircraft, there and
    // gone before the program connects, tells the number the first aircraft will get.
    const std::uint32_t probe =
        standin::addAircraft("Other Traffic Title", "PH-OTH", standin::Pose{52.5, 4.9, 3000, 90});
    ASSERT_TRUE(standin::removeObject(probe));
    const std::uint32_t firstObject = probe + 1;

    const size_t failedBefore = failedLiveryTitles.size();
    ASSERT_EQ(failedLiveryTitles.count(refusedTitle), 0u) << "an earlier run of this process refused it";

    run.start();
    // The first report ends the start-up's wait for traffic.
    ASSERT_TRUE(waitFor([&] { return run.log().contains("Traffic Reader connected"); }, 60s))
        << joinLines(run.log().lines());
    FlightFeed feed(run, {planFails, plain, refusedA, refusedB}, 2s);
    ASSERT_TRUE(run.waitForMainLoop(20s)) << joinLines(run.log().lines());
    const double startUpSeconds = lf_seconds(begin);
    // The plan written for the first object does not load in the simulator, as an
    // unreadable file does not. (The object comes 30 s after its first report.)
    standin::failFlightPlanOf(firstObject);

    // ---- The first creations: two refused, two made.
    ASSERT_TRUE(standin::waitUntil(
        [&] {
            const std::vector<TraceLine> trace = readTrace(run.tracePath());
            return traceEvents(trace, "create_refused").size() >= 2 &&
                   traceEvents(trace, "create").size() >= 2;
        },
        60s))
        << logTail(run);
    const auto planObject = standin::objectByAtcId(planFails.callsign);
    ASSERT_TRUE(planObject.has_value()) << logTail(run);
    ASSERT_EQ(planObject->id, firstObject) << "the aircraft sent first was not the first object made";
    ASSERT_TRUE(
        waitFor([&] { return run.log().count("SimConnect exception: load flight plan failed") >= 1; }, 10s))
        << logTail(run);

    // ---- The refused aircraft come back with the next livery, in the same run.
    ASSERT_TRUE(standin::waitUntil(
        [&] {
            for (const Flight* f : {&refusedA, &refusedB}) {
                const auto o = standin::objectByAtcId(f->callsign);
                // Positions go only to active aircraft.
                if (!o || o->positionSets == 0)
                    return false;
            }
            return true;
        },
        60s))
        << logTail(run);
    EXPECT_FALSE(stopRequested.load()) << "a refused livery or a failed plan stopped the run";

    const SimulatorView beforeRemoval = run.simulatorView();
    const std::vector<std::string> firstLog = run.log().lines();

    // Refused livery: both refusals were told by the simulator and shown, and each of the
    // two aircraft was made once afterwards, with the KLM livery.
    const std::vector<TraceLine> refusals = traceEvents(beforeRemoval.trace, "create_refused");
    ASSERT_EQ(refusals.size(), 2u);
    std::set<std::string> refusedCallsigns;
    for (const TraceLine& t : refusals) {
        EXPECT_EQ(t.title, refusedTitle);
        refusedCallsigns.insert(t.atcId);
    }
    EXPECT_EQ(refusedCallsigns, (std::set<std::string>{refusedA.callsign, refusedB.callsign}));
    for (const Flight* f : {&refusedA, &refusedB}) {
        SCOPED_TRACE(f->callsign);
        EXPECT_EQ(lf_count(firstLog, fmt::format("{} '{}' could not be created by your Sim!", f->callsign,
                                                 refusedTitle)),
                  1u);
        const std::vector<TraceLine> made = lf_linesOf(beforeRemoval.trace, "create", f->callsign);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].title, nextTitle);
        // Its registration's own livery first, then its airline's and model's.
        EXPECT_EQ(lf_count(firstLog, f->callsign, "=1= " + refusedTitle), 1u);
        EXPECT_EQ(lf_count(firstLog, f->callsign, "=2= " + nextTitle), 1u);
        EXPECT_LT(refusals.back().lineNumber, made[0].lineNumber);
    }
    EXPECT_EQ(lf_count(firstLog, "Error 81"), 0u);

    // Failed flight plan: only the first object's; it flies on without one, the others
    // have theirs.
    const std::vector<TraceLine> failedPlans = traceEvents(beforeRemoval.trace, "flight_plan_failed");
    ASSERT_EQ(failedPlans.size(), 1u);
    EXPECT_EQ(failedPlans[0].objectId, firstObject);
    EXPECT_EQ(run.log().count("SimConnect exception: load flight plan failed"), 1u);
    EXPECT_EQ(lf_count(firstLog, "creating a flight plan failed"), 0u)
        << "the program's own write did not fail";
    for (const standin::ObjectInfo& o : beforeRemoval.objects) {
        SCOPED_TRACE(o.atcId);
        if (o.id == firstObject) {
            EXPECT_TRUE(o.flightPlanPath.empty());
        } else {
            EXPECT_EQ(o.departure, "AMS");
            EXPECT_EQ(o.destination, "LHR");
        }
    }
    const auto planLater = standin::object(firstObject);
    ASSERT_TRUE(planLater.has_value()) << "the aircraft without a plan was removed";
    EXPECT_GT(planLater->positionSets, planObject->positionSets + 100)
        << "the aircraft without a plan is still moved";
    EXPECT_GT(planLater->lon, planObject->lon);
    // The run went on: four aircraft of the program in the simulator, each moved.
    EXPECT_EQ(
        std::count_if(beforeRemoval.objects.begin(), beforeRemoval.objects.end(),
                      [](const standin::ObjectInfo& o) { return o.createdByClient && o.positionSets > 0; }),
        4);
    EXPECT_EQ(lf_count(firstLog, "Exiting:"), 0u);
    const double faultsSeconds = lf_seconds(begin);

    // ---- A removal fails: losing RealTraffic removes the live traffic.
    standin::failNextRemovals(1);
    const auto removalStart = clock_type::now();
    run.dropPeer();
    ASSERT_TRUE(run.waitEnded(20s)) << "the run did not stop on the failed removal\n" << logTail(run);
    const double stopSeconds = lf_seconds(removalStart);
    // The closing decided on a restart (the test has no window to post it to).
    EXPECT_TRUE(isRestart.load());

    const SimulatorView afterStop = run.simulatorView();
    const std::vector<TraceLine> failedRemovals = traceEvents(afterStop.trace, "remove_failed");
    ASSERT_EQ(failedRemovals.size(), 1u);
    const std::uint32_t failedId = failedRemovals[0].objectId;
    // Once blocked, nothing more is sent: no removal went out, the connection's close took
    // every object.
    EXPECT_TRUE(traceEvents(afterStop.trace, "remove").empty());
    std::set<std::uint32_t> leftToClose;
    for (const TraceLine& t : traceEvents(afterStop.trace, "removed_on_close"))
        leftToClose.insert(t.objectId);
    std::set<std::uint32_t> heldAtRemoval;
    for (const standin::ObjectInfo& o : beforeRemoval.objects)
        if (o.createdByClient)
            heldAtRemoval.insert(o.id);
    EXPECT_EQ(leftToClose, heldAtRemoval);
    EXPECT_TRUE(heldAtRemoval.count(failedId));

    const std::vector<std::string> stopLog = run.log().lines();
    EXPECT_EQ(lf_count(stopLog, "!SimConnect call to remove AI ac from sim failed",
                       fmt::format("id {}?", failedId)),
              1u);
    EXPECT_EQ(lf_count(stopLog, "SimConnect request error"), 1u);
    EXPECT_EQ(lf_count(stopLog, "Exiting: SIMCONNECT ERROR"), 1u);
    EXPECT_EQ(lf_count(stopLog, "Prepare for a restart ..."), 1u);
    EXPECT_EQ(lf_count(stopLog, "Restarting after 9 seconds"), 1u);
    EXPECT_EQ(lf_count(stopLog, "Restart countdown finished"), 1u);
    EXPECT_EQ(lf_countdownSeconds(), 9);
    // The matching summary names the model and airline that could not be created.
    const auto summary = std::find(stopLog.begin(), stopLog.end(), "Could not be created");
    ASSERT_NE(summary, stopLog.end()) << logTail(run);
    ASSERT_NE(summary + 1, stopLog.end());
    EXPECT_EQ(*(summary + 1), "  B738 KLM");
    {
        const std::vector<std::string> problems =
            checkParametersFile(parametersXmlPath, {{"SCAN_LIVERIES", "false"}, {"SCAN_AIRPORTS", "false"}});
        EXPECT_TRUE(problems.empty()) << joinLines(problems);
    }
    // The refused title counts once towards the limit of failed liveries, and stays
    // remembered across the restart.
    EXPECT_EQ(failedLiveryTitles.size(), failedBefore + 1);
    EXPECT_EQ(failedLiveryTitles.count(refusedTitle), 1u);
    EXPECT_EQ(failedModelAirlines.count("B738 KLM"), 1u);

    // ---- The restart: a new run, as the window starts it, connects again.
    const auto restartStart = clock_type::now();
    run.start();
    ASSERT_TRUE(run.waitForMainLoop(60s)) << logTail(run);
    const double restartSeconds = lf_seconds(restartStart);
    EXPECT_FALSE(stopRequested.load());
    EXPECT_EQ(traceEvents(run.simulatorView().trace, "open").size(), 2u);
    EXPECT_TRUE(run.peer().waitForLine("Qs121=", 10s).has_value()) << "the user position goes to RealTraffic";

    EXPECT_LT(run.close(), 2000ms);
    feed.stop();
    std::cout << fmt::format(
        "[ faults   ] start-up {:.1f} s, refusals and failed plan handled by {:.1f} s, "
        "stop after the failed removal {:.1f} s, restart to main loop {:.1f} s, total {:.1f} s\n",
        startUpSeconds, faultsSeconds, stopSeconds, restartSeconds, lf_seconds(begin));

    // The objects the blocked link left to the first connection's close are the known
    // consequence of the failed removal; every other invariant holds.
    std::vector<std::string> problems;
    for (std::string& p : run.invariants(true)) {
        bool expected = false;
        for (const TraceLine& t : traceEvents(afterStop.trace, "removed_on_close"))
            expected = expected ||
                       p.find(fmt::format("object {} ({}) was left for the simulator to remove on closing",
                                          t.objectId, t.atcId)) != std::string::npos ||
                       p == fmt::format("object {} made and never removed", t.objectId);
        if (!expected)
            problems.push_back(std::move(p));
    }
    EXPECT_TRUE(problems.empty()) << joinLines(problems) << logTail(run);
}

} // namespace
} // namespace ovd::test::sys
