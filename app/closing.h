#pragma once

// The end of every run: the peer threads are stopped, the run's files and settings
// cleaned up, the summaries logged, and then, by the exit reason, the program either
// restarts inside the process (a new start-up thread after a countdown) or quits.
//
// Runs on the start-up thread. The stop flags and the exit reason live in
// foundation/run_state.h; what is decided from the reason is in the table below.

#include "foundation/run_state.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ovd {

// What the closing steps do for one exit reason.
struct ExitReasonInfo {
    ExitReason code;
    const char* name;    // the name the log shows
    bool restart;        // a new run follows inside this process
    bool scansOff;       // SCAN_LIVERIES and SCAN_AIRPORTS are switched off before it
    bool newFlightPause; // the new-flight message and a 10 s pause before quitting
    bool waitForClose;   // the run waits until the user closes the window
};

// The entry of a reason; std::out_of_range for a code outside 0..8.
const ExitReasonInfo& gf_exitReasonInfo(ExitReason reason);
const ExitReasonInfo& gf_exitReasonInfo(int32_t code);

// The process exit codes (the README lists them): every failure ends with one other
// than 0. A second instance ends with -1 (255 as a POSIX parent reads it).
inline constexpr int32_t exitCodeNormal = 0;          // the run ended as asked or as planned
inline constexpr int32_t exitCodeNoLog = 1;           // Log.txt could not be opened; or the end of
                                                      // a production run failed
inline constexpr int32_t exitCodeStartFailed = 2;     // no title, window class, folder or window
inline constexpr int32_t exitCodeRunError = 3;        // a run ended with a system error
inline constexpr int32_t exitCodeRestartsGivenUp = 4; // the same error after three restarts in a row

// The process exit code given to the message loop's quit (one of the above).
extern std::atomic<int32_t> exitCode;

// Restarts for the same error (a SimConnect or reader error with the same text) in a
// row: after this many the next one is not restarted; the error shows in red and the
// run waits for the user to close the window.
inline constexpr int32_t maxRestartsInARow = 3;
// The main loop of this run has run a while (30 samples): a lasting error is counted
// from here anew.
void gf_runHasSettled();
// The next run is an internal restart (no version check, no second dbase read).
extern std::atomic<bool> isRestart;

// How the closing steps wait (the 500 ms pause, the countdown seconds, the 10 s pause
// of a new flight, the polls of the reason-7 wait). Tests put a recorder here.
using ClosingSleep = void (*)(std::chrono::milliseconds);
extern std::atomic<ClosingSleep> closingSleep;
void gf_realClosingSleep(std::chrono::milliseconds duration);

// The longest the closing steps wait for the simulator link to send the removals of
// the run's aircraft (and for the objects of creations under way, to remove them)
// before it is stopped: with the pause after it, a close stays within 2 s.
inline constexpr std::chrono::milliseconds removalFlushTimeout{1200};

// The closing steps of the run; never throws (it also runs while an exception unwinds
// the start-up thread): whatever fails inside is logged and the steps go on.
void lf_closingDown();
// "Restarting after {} second{}" for R seconds left.
std::string lf_countdownText(int32_t secondsLeft);
// The countdown of restartDelay seconds, on the status line. It ends at once when the
// user closes the window meanwhile: false then.
bool lf_restartCountdown();
// Every run value back to its start, before the next run starts. Waits for the threads
// of the run (SimClient, the two readers) to end first, so that none of them sees the
// cleared state. False when the user closed the window meanwhile: a close always wins
// over the restart (closingRequested is then left set).
bool lf_resetRunState();

// A stop requested by the user (window closed, start-up interrupted, end of a
// production run): both flags set, the RealTraffic link closed (which ends a wait in
// its accept or receive), reason 4 recorded when no reason is set yet.
void gf_requestUserClose();

} // namespace ovd
