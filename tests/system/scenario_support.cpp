/*
 * Builds traffic reports around the demo's user position and sends them from a background thread
 * while a test drives the program. FedRun joins a run to such a feed: its start waits for the main
 * loop, and closeAndCheck ends the run under traffic, then stops the feed and checks the
 * invariants.
 */
#include "system/scenario_support.h"

#include "engine/engine_state.h"
#include "foundation/value_types.h"

#include <cmath>
#include <utility>

namespace ovd::test::sys {

using namespace std::chrono_literals;

// Meridians draw together with the cosine of the latitude: at 60 degrees it is 0.5, so a mile
// spans 2/60 of a degree.
double lonPerNm(double lat) {
    return degreesPerNmLat / std::cos(lat * radiansPerDegree);
}

AircraftReport klmReport(std::uint32_t hexid, const std::string& callsign, double eastNm, double northNm) {
    AircraftReport r;
    r.hexid = hexid;
    r.callsign = callsign;
    r.registration = "PH-BXA";
    r.type = "B738";
    r.altitudeFt = 6000;
    r.groundSpeedKt = 250;
    r.trackDeg = 90;
    r.lat = userLat + northNm * degreesPerNmLat;
    r.lon = userLon + eastNm * lonPerNm(r.lat);
    r.timeStamp = unixNow();
    return r;
}

// The thread starts in the body, not the initialiser list, because it reads stop_, paused_ and
// sent_, which are declared after thread_ and would not be initialised yet.
Feeder::Feeder(ProgramRun& run, int aircraft) : run_(run) {
    thread_ = std::thread([this, aircraft] {
        for (int tick = 0; !stop_.load(); ++tick) {
            // A pause skips the sending but not the tick, so afterwards the aircraft reappear
            // where they would have flown to: 36 ticks are 2.5 nm.
            if (!paused_.load())
                for (int i = 0; i < aircraft; ++i) {
                    // Flying east at 250 kt, each under its own registration.
                    AircraftReport r = klmReport(4100000 + i, "KLM" + std::to_string(200 + i),
                                                 3 + i + tick * 250.0 / 3600, 1 + i);
                    r.registration = "PH-BX" + std::string(1, static_cast<char>('A' + i % 26));
                    run_.sendTraffic(trafficDatagram(r));
                    ++sent_;
                }
            std::this_thread::sleep_for(1s);
        }
    });
}

Feeder::~Feeder() {
    stop();
}

// May be called again, as the destructor does after an explicit stop. The join can wait out the
// rest of a one-second sleep.
void Feeder::stop() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

std::string logTail(const ProgramRun& run) {
    const std::vector<std::string> lines = run.log().lines();
    const size_t from = lines.size() > 40 ? lines.size() - 40 : 0;
    return "log:\n" + joinLines(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(from),
                                                         lines.end()));
}

std::chrono::milliseconds closeAndCheck(ProgramRun& run, Feeder* feed) {
    const std::chrono::milliseconds took = run.close();
    EXPECT_LT(took, 2000ms) << "closing took " << took.count() << " ms";
    EXPECT_TRUE(run.log().contains("Exiting: USER CLOSED SIM")) << logTail(run);
    if (feed != nullptr)
        feed->stop();
    const std::vector<std::string> problems = run.invariants(true);
    EXPECT_TRUE(problems.empty()) << joinLines(problems) << logTail(run);
    return took;
}

// The feed sends from here on, before start(). It is declared after run, so its thread is joined
// before run is destroyed.
FedRun::FedRun(int aircraft, RunOptions options) : run(std::move(options)), feed(run, aircraft) {}

::testing::AssertionResult FedRun::start(std::chrono::milliseconds timeout) {
    run.start();
    if (run.waitForMainLoop(timeout))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no main loop within " << timeout.count() << " ms\n"
                                         << joinLines(run.log().lines());
}

std::int32_t ticksOver(std::chrono::milliseconds span) {
    const std::int32_t before = engineClock.load();
    std::this_thread::sleep_for(span);
    return engineClock.load() - before;
}

} // namespace ovd::test::sys
