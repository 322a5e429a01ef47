#pragma once

// What the program scenarios share: the demo's user position, its aircraft, a steady
// feed of a few of them, and the reading of a run's outcome.

#include "system/program_run.h"

#include "support/rt_peer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace ovd::test::sys {

constexpr double degreesPerNmLat = 1.0 / 60.0;
// The demo's user aircraft: parked at Schiphol.
constexpr double userLat = 52.30840;
constexpr double userLon = 4.76150;

// Degrees of longitude in one nautical mile at `lat`.
double lonPerNm(double lat);

// An aircraft of the demo's liveries (Boeing 737-800 KLM), `eastNm` east and `northNm`
// north of the user, at 6,000 ft and 250 kt.
AircraftReport klmReport(std::uint32_t hexid, const std::string& callsign, double eastNm, double northNm = 0);

// Sends a few aircraft once a second each until stopped, so that a run finds traffic.
class Feeder {
  public:
    Feeder(ProgramRun& run, int aircraft);
    ~Feeder();
    Feeder(const Feeder&) = delete;
    Feeder& operator=(const Feeder&) = delete;
    void stop();
    void pause(bool paused) { paused_ = paused; }
    int sent() const { return sent_.load(); }

  private:
    ProgramRun& run_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> paused_{false};
    std::atomic<int> sent_{0};
};

// Another program on this PC holding RealTraffic's ports would make the run fail for
// reasons of its own.
#define OVD_NEED_RT_PORTS()                                                                                  \
    if (!::ovd::test::sys::realTrafficPortsFree(std::chrono::seconds(30)))                                   \
    GTEST_SKIP() << "RealTraffic's UDP ports 49004/49005 are held by another program on this PC"

// The last lines of the run's log, for a failure message.
std::string logTail(const ProgramRun& run);

// The user closes the window: the run ends within 2 s with "Exiting: USER CLOSED SIM",
// the feed (when given) stops, and every invariant after the close holds, so that an
// object left for the simulator to remove fails the scenario. The time the close took.
std::chrono::milliseconds closeAndCheck(ProgramRun& run, Feeder* feed = nullptr);

// A scenario's run of the program with a steady feed of a few aircraft: started to its
// main loop, and at the end closed with the checks of closeAndCheck.
struct FedRun {
    explicit FedRun(int aircraft, RunOptions options = {});
    // Starts the run and waits for its main loop; a failure shows the log.
    ::testing::AssertionResult start(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    std::chrono::milliseconds closeAndCheck() { return sys::closeAndCheck(run, &feed); }

    ProgramRun run;
    Feeder feed;
};

// Ticks of the engine over a wall-clock span.
std::int32_t ticksOver(std::chrono::milliseconds span);

} // namespace ovd::test::sys
