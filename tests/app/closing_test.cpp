// The end of a run in-process: restart or quit by the exit reason, a close during the
// restart countdown, the settings emptied after a run, the window position saved on the
// quit, and a stop seen on every tick of the main loop.

#include "app/closing.h"
#include "app/entry.h"
#include "app/main_loop.h"
#include "app/startup.h"
#include "engine/engine_state.h"
#include "foundation/parameters.h"
#include "foundation/run_state.h"
#include "foundation/status_line.h"
#include "links/simconnect/sim_queues.h"
#include "links/simconnect/sim_state.h"
#include "platform/win32/placement.h"
#include "stands/addon_scan.h"
#include "support/log_reader.h"
#include "support/main_window.h"
#include "support/settings_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace ovd {
namespace {

using namespace std::chrono_literals;

std::vector<std::chrono::milliseconds>& sleeps() {
    static std::vector<std::chrono::milliseconds> recorded;
    return recorded;
}

class ClosingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(parametersXmlPath.parent_path());
        test::removeSettingsFiles();
        platform::resetWindowModel();
        win32::resetPlacements();
        ASSERT_NE(test::registerPlainClass(u"closing"), 0);
        window_ = test::createMainWindow(u"closing");
        ASSERT_NE(window_, nullptr);
        mainWindow = window_;
        sleeps().clear();
        closingSleep = [](std::chrono::milliseconds d) { sleeps().push_back(d); };
        gf_resetStatusLine();
    }
    void TearDown() override {
        closingSleep = &gf_realClosingSleep;
        mainWindow = nullptr;
        lookupWindow = nullptr;
        stopRequested = false;
        closingRequested = false;
        exitReason = ExitReason::notYetSet;
        restartDelay = 0;
        isRestart = false;
        exitCode = 0;
        gf_resetStatusLine();
        win32::setWorkArea(RECT{0, 0, 1920, 1040});
        win32::resetPlacements();
        platform::resetWindowModel();
        test::removeSettingsFiles();
    }

    // The run messages posted to the window (the status line's repaints left out).
    static std::vector<UINT> posted() {
        std::vector<UINT> messages;
        for (const MSG& m : platform::postedMessages())
            if (m.message == WM_APP_START || m.message == WM_APP_QUIT)
                messages.push_back(m.message);
        return messages;
    }

    test::ParameterSnapshot snapshot_;
    HWND window_ = nullptr;
};

TEST_F(ClosingTest, SimConnectErrorRestartsWithScansOffAndAFreshRunState) {
    test::LogMark mark;
    SCAN_LIVERIES.value = true;
    SCAN_AIRPORTS.value = true;
    DESTINATION.value = "EHAM";
    BLOCK_CALLSIGN.value = "KLM1";
    stockSceneryPath = "/sims/Scenery";
    ASSERT_TRUE(gf_requestStop(ExitReason::simConnectError, 9));
    lf_closingDown();
    EXPECT_TRUE(mark.contains("Exiting: SIMCONNECT ERROR"));
    EXPECT_TRUE(mark.contains("Prepare for a restart ..."));
    EXPECT_TRUE(mark.contains("Restarting after 9 seconds"));
    EXPECT_EQ(std::count(sleeps().begin(), sleeps().end(), 1s), 9);
    EXPECT_FALSE(SCAN_LIVERIES.value.load());
    EXPECT_FALSE(SCAN_AIRPORTS.value.load());
    EXPECT_EQ(DESTINATION.value.get(), "");
    EXPECT_EQ(BLOCK_CALLSIGN.value.get(), "");
    EXPECT_TRUE(isRestart.load());
    // The run state is back to its start and a new run is asked for.
    EXPECT_FALSE(stopRequested.load());
    EXPECT_FALSE(closingRequested.load());
    EXPECT_EQ(exitReason.load(), ExitReason::notYetSet);
    EXPECT_TRUE(stockSceneryPath.empty());
    EXPECT_EQ(posted(), std::vector<UINT>{WM_APP_START});
}

TEST_F(ClosingTest, ACloseDuringTheCountdownQuitsInsteadOfRestarting) {
    test::LogMark mark;
    ASSERT_TRUE(gf_requestStop(ExitReason::readerError, 15));
    closingSleep = [](std::chrono::milliseconds d) {
        sleeps().push_back(d);
        if (d == 1s && sleeps().size() == 4)
            gf_requestUserClose(); // the window's close button, 3 seconds into the countdown
    };
    lf_closingDown();
    EXPECT_TRUE(mark.contains("Restarting after 15 seconds"));
    EXPECT_EQ(posted(), std::vector<UINT>{WM_APP_QUIT});
    EXPECT_FALSE(isRestart.load());
    EXPECT_TRUE(closingRequested.load());
}

TEST_F(ClosingTest, NewFlightShowsItsMessagePausesAndQuits) {
    test::LogMark mark;
    ASSERT_TRUE(gf_requestStop(ExitReason::newFlight, 30));
    lf_closingDown();
    EXPECT_TRUE(mark.contains("New flight detected, Nimbara_P3D will close, please restart manually ..."));
    EXPECT_NE(std::find(sleeps().begin(), sleeps().end(), 10s), sleeps().end());
    EXPECT_FALSE(mark.contains("Restarting after"));
    EXPECT_EQ(posted(), std::vector<UINT>{WM_APP_QUIT});
}

TEST_F(ClosingTest, QuitWhileMinimisedSavesTheRestoredPosition) {
    win32::setWorkArea(RECT{0, 40, 1920, 1080}); // a taskbar at the top
    MoveWindow(window_, 300, 140, 880, 516, TRUE);
    ASSERT_TRUE(win32::setWindowShowState(window_, SW_MINIMIZE));
    exitCode = 0;
    wndProc(window_, WM_APP_QUIT, 0, 0);
    EXPECT_EQ(MAIN_WINDOW_X.value.load(), 300);
    EXPECT_EQ(MAIN_WINDOW_Y.value.load(), 140);
    EXPECT_EQ(platform::pendingQuit(), std::optional<int>(0));
}

TEST_F(ClosingTest, CloseButtonRequestsTheStopWithoutDestroyingTheWindow) {
    wndProc(window_, WM_CLOSE, 0, 0);
    EXPECT_TRUE(closingRequested.load());
    EXPECT_TRUE(stopRequested.load());
    EXPECT_EQ(exitReason.load(), ExitReason::userClosedSim);
    EXPECT_TRUE(IsWindow(window_));
    EXPECT_EQ(gf_statusTexts().info, "Close window button clicked, closing Nimbara_P3D ...");
}

TEST_F(ClosingTest, AStopEndsTheLoopOnTheNextTickWhileTheFlightRuns) {
    simRunning = true;
    simConnectBlocked = false;
    newSimSecond = false;
    // Between the engine's every-100-ticks requests (there is no connection to ask).
    engineClock = 1;
    EXPECT_TRUE(lf_tick());
    engineClock = 5;
    stopRequested = true;
    EXPECT_FALSE(lf_tick()) << "no sample needed to see the stop";
    stopRequested = false;
    closingRequested = true;
    EXPECT_FALSE(lf_tick());
    simRunning = false;
}

} // namespace
} // namespace ovd
