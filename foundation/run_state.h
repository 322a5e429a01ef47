#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace ovd {

// Set by whoever first meets a reason to end the run (the closing code owns their
// meaning); every loop of the program reads them, the log writers too.
extern std::atomic<bool> stopRequested;
extern std::atomic<bool> closingRequested;
// A stop or the user's close was asked for: long work ends early.
inline bool gf_stopOrCloseRequested() {
    return stopRequested.load() || closingRequested.load();
}

// Why a run ends; the log shows the names given in the comments.
enum class ExitReason : int32_t {
    notYetSet = 0,       // "NOT YET SET"
    simWasClosed = 1,    // "SIM WAS CLOSED"
    newFlight = 2,       // "NEW FLIGHT"
    newSettings = 3,     // "NEW SETTINGS"
    userClosedSim = 4,   // "USER CLOSED SIM"
    simConnectError = 5, // "SIMCONNECT ERROR"
    readerError = 6,     // "READER ERROR"
    systemError = 7,     // "SYSTEM ERROR"
    newVersion = 8,      // "NEW VERSION"
};

// Recorded by the first party that requests a stop; read by other threads (the
// RealTraffic link looks whether a reason is set before it waits for a re-connection).
extern std::atomic<ExitReason> exitReason;
// Seconds of the restart countdown, recorded with the reason.
extern std::atomic<int32_t> restartDelay;

// Requests a stop: only when stopRequested was false before (the first reporter wins),
// records the reason and the restart delay and then raises stopRequested, so whoever
// sees the flag finds the reason with it. True when this call recorded them. Any thread.
bool gf_requestStop(ExitReason reason, int32_t delay);
// As above, with the text of the error that stops the run (a reader's failure, a
// SimConnect error), recorded with the reason: the closing steps tell restarts for the
// same error apart by it.
bool gf_requestStop(ExitReason reason, int32_t delay, std::string_view errorText);
// The error text recorded with the reason; empty when none was given.
std::string gf_stopErrorText();
// The stop state back to no stop (the restart reset): both flags' reason, the delay's
// text. (The flags themselves are the caller's.)
void gf_clearStopReason();
// As gf_requestStop, and also over a run that ended with a system error and waits for
// the user (reason 7 recorded, with or without the flag): the user's fix of the error
// (a typed install path) restarts it. False, and nothing changed, when another reason
// is under way.
bool gf_requestStopAfterSystemError(ExitReason reason, int32_t delay);

} // namespace ovd
