#include "app/closing.h"

#include "app/connecting.h"
#include "app/entry.h"
#include "app/main_loop.h"
#include "app/main_loop_requests.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "engine/engine_state.h"
#include "engine/engine_tick.h"
#include "engine/park_airport_handling.h"
#include "engine/removal.h"
#include "engine/sim_messages.h"
#include "engine/static_adjust.h"
#include "engine/static_placement.h"
#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/status_line.h"
#include "links/realtraffic/rt_tcp_link.h"
#include "links/realtraffic/traffic_report.h"
#include "links/realtraffic/udp_reader.h"
#include "links/simconnect/flight_plan.h"
#include "links/simconnect/sim_dispatch.h"
#include "links/simconnect/sim_queues.h"
#include "links/simconnect/sim_state.h"
#include "liveries/matching_summary.h"
#include "records/user_ac_state.h"
#include "stands/addon_scan.h"
#include "stands/park_airport.h"
#include "stands/stand_search.h"
#include "stands/tblo_zip.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace ovd {

std::atomic<int32_t> exitCode{exitCodeNormal};
std::atomic<bool> isRestart{false};

void gf_realClosingSleep(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}
std::atomic<ClosingSleep> closingSleep{&gf_realClosingSleep};

namespace {

using namespace std::chrono_literals;

constexpr std::array<ExitReasonInfo, 9> exitReasons{{
    {ExitReason::notYetSet, "NOT YET SET", false, false, false, false},
    {ExitReason::simWasClosed, "SIM WAS CLOSED", false, false, false, false},
    {ExitReason::newFlight, "NEW FLIGHT", false, false, true, false},
    {ExitReason::newSettings, "NEW SETTINGS", true, false, false, false},
    {ExitReason::userClosedSim, "USER CLOSED SIM", false, false, false, false},
    {ExitReason::simConnectError, "SIMCONNECT ERROR", true, true, false, false},
    {ExitReason::readerError, "READER ERROR", true, true, false, false},
    {ExitReason::systemError, "SYSTEM ERROR", false, false, false, true},
    {ExitReason::newVersion, "NEW VERSION", false, false, false, false},
}};

void lf_sleep(std::chrono::milliseconds duration) {
    closingSleep.load()(duration);
}

// Sleeps the time in short steps; false as soon as the user closes the window (a close
// takes effect at once, also during the countdown and the new-flight pause).
bool lf_sleepUnlessClosed(std::chrono::milliseconds duration) {
    constexpr std::chrono::milliseconds step{100};
    while (duration.count() > 0) {
        if (closingRequested.load())
            return false;
        const auto now = std::min(step, duration);
        lf_sleep(now);
        duration -= now;
    }
    return !closingRequested.load();
}

// The lasting-error count: runs ended in a row by the same error, each restarted.
std::mutex restartCountMutex;
std::string lastRestartError; // the reason's code and the error text
int32_t restartsInARow = 0;

// Counts this run's error; true when it may restart once more.
bool lf_mayRestartAgain(ExitReason reason) {
    const std::string error = fmt::format("{} {}", static_cast<int32_t>(reason), gf_stopErrorText());
    std::lock_guard lock(restartCountMutex);
    if (error != lastRestartError) {
        lastRestartError = error;
        restartsInARow = 0;
    }
    return restartsInARow++ < maxRestartsInARow;
}

// A lasting error: no more restarts. The error shows in red, the log says so once, and
// the run waits for the user as after a system error.
void lf_giveUpRestarting() {
    gf_log(
        fmt::format("The same error ended the run after {} restarts in a row: no more restarts, {} waits to "
                    "be closed",
                    maxRestartsInARow, productName));
    const std::string error = gf_stopErrorText();
    gf_setErrorText(error.empty() ? std::string(gf_exitReasonInfo(exitReason.load()).name) : error);
    while (!closingRequested.load())
        lf_sleep(500ms);
    exitCode = exitCodeRestartsGivenUp;
}

// One closing step: whatever it throws is logged and the steps go on, since the
// closing also runs while an exception unwinds the start-up thread.
template <typename Step> void lf_step(const char* name, Step&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("lf_closingDown {}: {}", name, e.what()));
    } catch (...) {
        gf_logWarning(fmt::format("lf_closingDown {}: unknown exception", name));
    }
}

// Every aircraft of the run leaves the simulator while the simulator link still runs,
// so that the removals reach it: creations not sent yet are dropped, then the park
// airport's aircraft, the live ones and the static ones are removed; every queued
// removal goes to the link at once and the frames send them.
void lf_removeEveryAircraft() {
    gf_withdrawUnsentCreations();
    if (!parkAirport.code.empty())
        gf_resetParkAirport();
    for (LiveAc& aircraft : liveAircraft)
        removeAircraftFromSim(aircraft);
    gf_removeAllStatic();
    // A creation already sent brings its object later: the link recognises it without
    // the engine tick's by-type request, and it is removed as soon as it is reported.
    // Waits only while a connection is there to send the removals, and a bounded time.
    gf_identifyAnnouncedObjects();
    const auto until = std::chrono::steady_clock::now() + removalFlushTimeout;
    for (;;) {
        gf_processSimMessages();
        gf_removeSettlingObjects();
        bool queued = false;
        {
            std::lock_guard lock(simConnectMutex);
            while (!removeBacklog.empty()) {
                removeQueue.push_back(removeBacklog.front());
                removeBacklog.pop_front();
            }
            queued = !removeQueue.empty();
        }
        const bool awaited = gf_objectsAwaitedForRemoval() || gf_creationsInFlight();
        if ((!queued && !awaited) || simConnectHandle.load() == nullptr || simConnectBlocked.load() ||
            std::chrono::steady_clock::now() >= until)
            return;
        std::this_thread::sleep_for(10ms);
    }
}

// Reason 7: the run waits until the user closes the window, or until another reason
// is recorded (the install path typed after error 151 or 153 restarts the run).
void lf_waitForUserClose() {
    while (!closingRequested.load() && exitReason.load() == ExitReason::systemError)
        lf_sleep(500ms);
}

// A run without a window (one started in-process) has no one to tell; Windows would
// make a post to no window a message of the calling thread.
void lf_postToMainWindow(UINT message) {
    if (const HWND window = mainWindow.load(); window != nullptr)
        PostMessageW(window, message, 0, 0);
}

void lf_quit(ExitReason reason) {
    isRestart = false;
    if (gf_exitReasonInfo(reason).newFlightPause) {
        gf_setInfoText(
            fmt::format("New flight detected, {} will close, please restart manually ...", productName),
            true);
        lf_sleepUnlessClosed(10s);
    }
    lf_postToMainWindow(WM_APP_QUIT);
}

} // namespace

const ExitReasonInfo& gf_exitReasonInfo(int32_t code) {
    if (code < 0 || code >= static_cast<int32_t>(exitReasons.size()))
        throw std::out_of_range(fmt::format("exit reason {} is not known", code));
    return exitReasons[static_cast<size_t>(code)];
}

const ExitReasonInfo& gf_exitReasonInfo(ExitReason reason) {
    return gf_exitReasonInfo(static_cast<int32_t>(reason));
}

void gf_requestUserClose() {
    // The reason goes in before the flags: a loop that sees them may read it at once.
    ExitReason none = ExitReason::notYetSet;
    exitReason.compare_exchange_strong(none, ExitReason::userClosedSim);
    closingRequested = true;
    gf_closeRealTrafficLink();
    stopRequested = true;
}

std::string lf_countdownText(int32_t secondsLeft) {
    return fmt::format("Restarting after {} second{}", secondsLeft, secondsLeft == 1 ? "" : "s");
}

void gf_runHasSettled() {
    std::lock_guard lock(restartCountMutex);
    lastRestartError.clear();
    restartsInARow = 0;
}

bool lf_restartCountdown() {
    const int32_t delay = restartDelay.load();
    if (delay <= 0)
        return true;
    gf_log(fmt::format("Restarting after {} seconds", delay));
    gf_log(std::string(48, '-'));
    for (int32_t left = delay; left >= 1; --left) {
        gf_setInfoText(lf_countdownText(left), false);
        if (!lf_sleepUnlessClosed(1s))
            return false;
    }
    gf_log("Restart countdown finished");
    return true;
}

void lf_closingDown() {
    lf_step("log", [] {
        const auto& info = gf_exitReasonInfo(exitReason.load());
        gf_log(fmt::format("Exiting: {}", info.name));
    });
    lf_step("traffic", [] {
        std::lock_guard lock(trafficMutex);
        trafficProcessing = false;
    });
    lf_step("remove aircraft", [] { lf_removeEveryAircraft(); });
    // Its download ends on the stop flags; no thread of the run may outlive the close.
    lf_step("park airport worker", [] { gf_stopParkAirportWorker(); });
    lf_step("simclient", [] { gf_askSimClientToStop(); });
    lf_step("readers", [] {
        trafficReader.stopFlag = true;
        qnhReader.stopFlag = true;
    });
    lf_step("pause", [] { lf_sleep(500ms); });
    lf_step("realtraffic", [] { gf_closeRealTrafficLink(); });
    lf_step("user close", [] {
        if (exitReason.load() != ExitReason::systemError)
            return;
        // A production run has nobody to close it: it ends on the error.
        if (productionMode.load()) {
            exitCode = exitCodeRunError;
            return;
        }
        lf_waitForUserClose();
        if (exitReason.load() == ExitReason::systemError) {
            // The user's close answers the error: its text makes way.
            gf_clearErrorText();
            gf_setInfoText(fmt::format("User closed {}", productName), true);
            exitCode = exitCodeRunError;
        }
    });
    lf_step("livery cache", [] { chosenLiveryCache.clear(); });
    lf_step("flight plans", [] {
        if (flightPlanFolder.empty())
            return;
        std::error_code ec;
        std::filesystem::remove_all(flightPlanFolder, ec);
        if (ec)
            gf_log(fmt::format("gf_removeFlightPlanFolder: {}", ec.message()));
    });
    lf_step("settings", [] {
        DESTINATION.setAndSave("");
        BLOCK_CALLSIGN.setAndSave("");
    });
    lf_step("counts", [] {
        tbloCount = 0;
        ghostCallsigns.clear();
    });
    lf_step("summary", [] {
        logMatchingSummary();
        logUnmatched();
    });
    lf_step("end", [] {
        const ExitReason reason = exitReason.load();
        const auto& info = gf_exitReasonInfo(reason);
        if (!info.restart) {
            lf_quit(reason);
            return;
        }
        // A SimConnect or reader error that comes back at every start (its port held by
        // another program) is not restarted for ever.
        if (info.scansOff && !closingRequested.load() && !lf_mayRestartAgain(reason)) {
            lf_giveUpRestarting();
            lf_quit(reason);
            return;
        }
        isRestart = true;
        gf_clearErrorText();
        gf_clearInfoText();
        gf_setInfoText("Prepare for a restart ...", true);
        if (info.scansOff) {
            SCAN_LIVERIES.value = false;
            SCAN_LIVERIES.saveParameter();
            SCAN_AIRPORTS.value = false;
            SCAN_AIRPORTS.saveParameter();
        }
        // A close during the countdown wins over the restart, at once.
        if (!lf_restartCountdown() || closingRequested.load() || !lf_resetRunState()) {
            closingRequested = true;
            gf_log(fmt::format("Restart dropped: {} was closed", productName));
            isRestart = false;
            lf_quit(ExitReason::userClosedSim);
            return;
        }
        lf_postToMainWindow(WM_APP_START);
    });
    lf_step("flush", [] { gf_flushLog(); });
}

bool lf_resetRunState() {
    // The run's threads end first: nothing of theirs may see the state cleared.
    gf_joinReaders();
    gf_resetReaders();
    gf_joinSimClient();
    gf_resetSimLinkRunState();
    gf_resetEngine();
    gf_resetStatusLine();
    gf_resetWindowDisplayValues();
    // A close that came in meanwhile is not lost: the caller quits instead.
    const bool closed = closingRequested.exchange(false);
    stopRequested = false;
    gf_clearStopReason();
    lookupWindow = nullptr;
    newSimSecond = false;
    gf_resetMainLoopState();
    gf_clearControlRequests();
    userAcState = UserAcState{};
    rtProfessional = false;
    rtNotYetConnected = true;
    stockSceneryPath.clear();
    if (closed) {
        closingRequested = true;
        return false;
    }
    return true;
}

} // namespace ovd
