#pragma once

// The main loop: after start-up and connecting, the start-up thread runs a 10 ms tick
// that drives the traffic engine and, counted in the user aircraft's once-a-second
// samples from the simulator, the slower work of the program (the sample schedule).
// It ends when a stop or a close is requested.
//
// Runs on the start-up thread; the engine state is touched only here. Requests of the
// window reach it only as atomic flags that it exchanges with false before acting.

#include "records/week_slot.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace ovd {

// ---- Run state of the loop (reset before every restart) ------------------------------

// Samples since the loop started (N of the schedule); back to 0 after 86,400.
extern std::atomic<int32_t> simSecondCount;
// The loop has seen the flight not running and not yet resumed.
extern bool flightPaused;
extern int32_t notRunningTicks;
// A static-parking update is announced and waits for its phases.
extern std::atomic<bool> parkingUpdateRequested;
// false: the next 15-sample boundary starts the update (phase 1); true: phase 1 ran.
extern std::atomic<bool> parkingUpdatePhase;
// (parkingMinutesLeft and parkingMinutesShown belong to the controls, placementCountShown
// to the main window.)

// ---- The sample schedule ---------------------------------------------------------------

// The work due at sample N (N after its increment).
struct SampleWork {
    bool parkAirportStep = false; // N % 16 == 0, N not a multiple of 5
    bool readerLights = false;    // N % 59 == 0, N not a multiple of 5
    bool staticTwins = false;     // N % 61 == 0, N not a multiple of 5
    bool every5 = false;
    bool every15 = false;
    bool every30 = false;
    bool every60 = false;    // within the 30-sample work
    bool every1200 = false;  // within the 60-sample work
    bool every86400 = false; // within the 1200-sample work
    friend bool operator==(const SampleWork&, const SampleWork&) = default;
};
SampleWork scheduleAt(int32_t n);

// ---- The clock of the loop -------------------------------------------------------------

using LoopTime = std::chrono::steady_clock::time_point;
// The steady clock and the sleep of the loop; tests put a fake clock here.
struct LoopClock {
    std::function<LoopTime()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
};
LoopClock gf_realLoopClock();

inline constexpr std::chrono::milliseconds tickPeriod{10};
// A deadline this far in the past is not caught up: the grid is re-based.
inline constexpr std::chrono::milliseconds lateLimit{100};

// The deadline to sleep to: the same one, or now + 10 ms when it lies more than
// 100 ms in the past.
LoopTime lf_rebaseDeadline(LoopTime deadline, LoopTime now);

// Steps 7 of the loop on the given clock: sleeps to each deadline, re-bases the grid on
// a sample (newSimSecond set) and after a late tick, and runs `tick` until it gives
// false. `deadline` is the first deadline.
void lf_runTicks(const LoopClock& clock, LoopTime deadline, const std::function<bool()>& tick);

// ---- The loop ----------------------------------------------------------------------------

void lf_mainLoop();
bool lf_tick();
void lf_everySample();
void lf_flightNotRunning();
void lf_every30Samples(const SampleWork& work);
void lf_showParkingResult();
void lf_announceParkingUpdate();

// The loop's run state back to its start (the restart reset).
void gf_resetMainLoopState();

} // namespace ovd
