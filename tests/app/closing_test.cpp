// The end of a run in-process: restart or quit by the exit reason, a close during the
// restart countdown, the settings emptied after a run, the window position saved on the
// quit, a stop seen on every tick of the main loop, and the run's aircraft removed by
// the closing against the stand-in simulator, also those whose creation is under way.

#include "app/closing.h"
#include "app/entry.h"
#include "app/main_loop.h"
#include "app/startup.h"
#include "engine/engine_state.h"
#include "engine/engine_tick.h"
#include "engine/park_airport_handling.h"
#include "foundation/downloader.h"
#include "foundation/parameters.h"
#include "foundation/run_state.h"
#include "foundation/status_line.h"
#include "links/realtraffic/udp_reader.h"
#include "links/simconnect/sim_client.h"
#include "links/simconnect/sim_queues.h"
#include "links/simconnect/sim_state.h"
#include "platform/simconnect/standin_control.h"
#include "platform/win32/placement.h"
#include "platform/win32/resources.h"
#include "records/user_ac_state.h"
#include "refdata/airports.h"
#include "stands/addon_scan.h"
#include "support/log_reader.h"
#include "support/main_window.h"
#include "support/scoped_folder.h"
#include "support/settings_file.h"
#include "support/silent_server.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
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
        ASSERT_NE(test::registerPlainClass(TEXT("closing")), 0);
        window_ = test::createMainWindow(TEXT("closing"));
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
    std::chrono::milliseconds slept{0};
    for (const auto d : sleeps())
        slept += d;
    EXPECT_EQ(slept, 9500ms) << "the pause of 500 ms and the countdown of 9 s";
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

// The user closes while the park-airport worker waits for a server that never answers
// (it looks for the closest of two archived airports): the close ends the download and
// waits for the worker, so nothing of it outlives the run.
TEST_F(ClosingTest, TheCloseEndsTheParkAirportWorkersDownloadAndWaitsForIt) {
    test::TempFolder folder("closing_worker");
    test::ScopedWorkingFolder working(folder.path());
    test::SilentTcpServer server;
    UPDATE_SERVER_HOST.value = server.host();
    gf_setDownloadLimits({30, 1, 60});
    airportTable = {
        AirportData{AirportCode("ZZPA"), RouteCode("ZPA"), 52.3100, 4.7650, -11.0F, 3},
        AirportData{AirportCode("ZZPC"), RouteCode("ZPC"), 52.3300, 4.7650, -11.0F, 3},
    };
    userOnGround = true;
    userAcState.lat = 52.3100;
    userAcState.lon = 4.7650;
    gf_handleParkAirport(true);
    ASSERT_TRUE(server.waitForConnections(1, 10s));
    ASSERT_TRUE(gf_parkAirportWorkerBusy());

    gf_requestUserClose();
    lf_closingDown();
    EXPECT_FALSE(gf_parkAirportWorkerBusy()) << "the worker was joined";
    EXPECT_TRUE(server.waitUntilClientsClosed(2s));
    EXPECT_EQ(posted(), std::vector<UINT>{WM_APP_QUIT});

    airportTable.clear();
    userOnGround = false;
    userAcState = UserAcState{};
    gf_setDownloadLimits({});
}

// The time the closing steps have slept so far (the recorder's sum).
std::chrono::milliseconds lf_slept() {
    std::chrono::milliseconds total{0};
    for (const auto d : sleeps())
        total += d;
    return total;
}

// The sleep recorder that closes the window (as its close button does) once the closing
// has slept `after` in all.
template <int afterMs> void lf_closeAfter(std::chrono::milliseconds d) {
    sleeps().push_back(d);
    if (!closingRequested.load() && lf_slept() >= std::chrono::milliseconds(afterMs))
        gf_requestUserClose();
}

TEST_F(ClosingTest, ACloseDuringTheCountdownEndsItAtOnceAndDropsTheRestart) {
    test::LogMark mark;
    ASSERT_TRUE(gf_requestStop(ExitReason::readerError, 15));
    // The pause of 500 ms, then 3 seconds into the countdown the window is closed.
    closingSleep = &lf_closeAfter<3500>;
    lf_closingDown();
    EXPECT_TRUE(mark.contains("Restarting after 15 seconds"));
    EXPECT_LE(lf_slept(), 3600ms) << "the countdown went on after the close";
    EXPECT_TRUE(mark.hasLine("Restart dropped: Nimbara_P3D was closed"))
        << testing::PrintToString(mark.lines());
    EXPECT_FALSE(mark.contains("Restart countdown finished"));
    EXPECT_NE(gf_statusTexts().info, "Restarting after 11 seconds");
    EXPECT_EQ(posted(), std::vector<UINT>{WM_APP_QUIT});
    EXPECT_FALSE(isRestart.load());
    EXPECT_TRUE(closingRequested.load());
    EXPECT_EQ(exitCode.load(), 0) << "the user's close is no failure";
}

TEST_F(ClosingTest, NewFlightShowsItsMessagePausesAndQuits) {
    test::LogMark mark;
    ASSERT_TRUE(gf_requestStop(ExitReason::newFlight, 30));
    lf_closingDown();
    EXPECT_TRUE(mark.contains("New flight detected, Nimbara_P3D will close, please restart manually ..."));
    EXPECT_EQ(lf_slept(), 10500ms) << "the pause of 500 ms and the 10 s of the new flight";
    EXPECT_FALSE(mark.contains("Restarting after"));
    EXPECT_EQ(posted(), std::vector<UINT>{WM_APP_QUIT});
}

TEST_F(ClosingTest, ACloseDuringTheNewFlightPauseEndsItAtOnce) {
    ASSERT_TRUE(gf_requestStop(ExitReason::newFlight, 30));
    closingSleep = &lf_closeAfter<2500>; // 2 s into the 10 s pause
    lf_closingDown();
    EXPECT_LE(lf_slept(), 2600ms) << "the pause went on after the close";
    EXPECT_EQ(posted(), std::vector<UINT>{WM_APP_QUIT});
}

// Takes the run messages out of the queue, as the UI thread does.
void lf_takePosted() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

// A reader that fails at every start (its port held by another program): three restarts,
// then no more; the error in red, the wait for the user as after a system error, the
// log says it once, and the process ends with its own code.
TEST_F(ClosingTest, TheSameErrorAfterThreeRestartsInARowStopsTheRestarts) {
    test::LogMark mark;
    const auto failRun = [] {
        gf_readerStopped("Traffic Reader", "bind failed: Address already in use");
        lf_closingDown();
    };
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        failRun();
        EXPECT_EQ(posted(), std::vector<UINT>{WM_APP_START}) << "restarted";
        lf_takePosted();
    }
    closingSleep = &lf_closeAfter<60000>; // the user closes a minute later
    sleeps().clear();
    failRun();
    EXPECT_EQ(posted(), std::vector<UINT>{WM_APP_QUIT});
    EXPECT_EQ(exitCode.load(), exitCodeRestartsGivenUp);
    EXPECT_FALSE(isRestart.load());
    EXPECT_GE(lf_slept(), 60000ms) << "it waited for the user";
    const auto lines = mark.lines();
    const std::string given =
        "The same error ended the run after 3 restarts in a row: no more restarts, Nimbara_P3D waits to be "
        "closed";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), given), 1) << testing::PrintToString(lines);
    EXPECT_TRUE(
        mark.hasLine("Error The Traffic Reader has stopped with error: bind failed: Address already in use"))
        << "shown in red";
}

TEST_F(ClosingTest, AnotherErrorOrASettledRunStartsTheCountAgain) {
    closingSleep = [](std::chrono::milliseconds d) { sleeps().push_back(d); };
    const auto failRun = [](bool reader) {
        if (reader)
            gf_readerStopped("QNH Reader", "bind failed");
        else
            gf_simConnectError();
        lf_closingDown();
        const std::vector<UINT> messages = posted();
        lf_takePosted();
        return messages == std::vector<UINT>{WM_APP_START};
    };
    // Three reader failures, a SimConnect error, three reader failures: all restart.
    for (bool reader : {true, true, true, false, true, true, true})
        EXPECT_TRUE(failRun(reader));
    // A run whose main loop ran a while in between counts as a fresh start.
    gf_runHasSettled();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(failRun(true));
    EXPECT_EQ(exitCode.load(), 0);
}

// After a system error the program ends with a code that says so, once the user closed
// it; in production mode nobody is there to close it: it ends at once.
TEST_F(ClosingTest, ASystemErrorEndsWithItsCodeAndAProductionRunDoesNotWait) {
    for (const bool production : {false, true}) {
        SCOPED_TRACE(production);
        lf_takePosted();
        sleeps().clear();
        exitCode = 0;
        closingRequested = false;
        productionMode = production;
        gf_setErrorText("reading data files failed!");
        ASSERT_TRUE(gf_requestStop(ExitReason::systemError, 0));
        // The user closes after 30 s, if asked to.
        closingSleep = &lf_closeAfter<30000>;
        lf_closingDown();
        productionMode = false;
        EXPECT_EQ(posted(), std::vector<UINT>{WM_APP_QUIT});
        EXPECT_EQ(exitCode.load(), exitCodeRunError);
        if (production)
            EXPECT_LE(lf_slept(), 600ms) << "a production run waited for a close";
        else
            EXPECT_GE(lf_slept(), 30000ms);
        stopRequested = false;
        exitReason = ExitReason::notYetSet;
    }
}

// What each exit reason makes of the end of a run: a restart (with the scans off after
// a SimConnect or reader error), the new-flight pause, the wait for the user, or the quit.
TEST_F(ClosingTest, EachExitReasonEndsTheRunAsItsEntrySays) {
    struct Case {
        ExitReason reason;
        const char* logged;
        bool restarts;
        bool scansOff;
        bool waitsForTheUser;
        bool newFlightPause;
    };
    const std::vector<Case> cases{
        {ExitReason::notYetSet, "Exiting: NOT YET SET", false, false, false, false},
        {ExitReason::simWasClosed, "Exiting: SIM WAS CLOSED", false, false, false, false},
        {ExitReason::newFlight, "Exiting: NEW FLIGHT", false, false, false, true},
        {ExitReason::newSettings, "Exiting: NEW SETTINGS", true, false, false, false},
        {ExitReason::userClosedSim, "Exiting: USER CLOSED SIM", false, false, false, false},
        {ExitReason::simConnectError, "Exiting: SIMCONNECT ERROR", true, true, false, false},
        {ExitReason::readerError, "Exiting: READER ERROR", true, true, false, false},
        {ExitReason::systemError, "Exiting: SYSTEM ERROR", false, false, true, false},
        {ExitReason::newVersion, "Exiting: NEW VERSION", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        lf_takePosted();
        sleeps().clear();
        gf_runHasSettled();
        SCAN_LIVERIES.value = true;
        SCAN_AIRPORTS.value = true;
        closingRequested = false;
        stopRequested = true;
        exitReason = c.reason;
        restartDelay = 2;
        test::LogMark mark;
        closingSleep = &lf_closeAfter<20000>;
        lf_closingDown();
        EXPECT_TRUE(mark.hasLine(c.logged));
        EXPECT_EQ(posted(), std::vector<UINT>{c.restarts ? WM_APP_START : WM_APP_QUIT});
        EXPECT_EQ(isRestart.load(), c.restarts);
        EXPECT_EQ(mark.hasLine("Restarting after 2 seconds"), c.restarts);
        EXPECT_EQ(!SCAN_LIVERIES.value.load() && !SCAN_AIRPORTS.value.load(), c.scansOff);
        EXPECT_EQ(lf_slept() >= 20000ms, c.waitsForTheUser);
        EXPECT_EQ(mark.contains("New flight detected"), c.newFlightPause);
        isRestart = false;
        exitCode = 0;
    }
    EXPECT_THROW(gf_exitReasonInfo(9), std::out_of_range);
    EXPECT_THROW(gf_exitReasonInfo(-1), std::out_of_range);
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

// ---- The start of the application run -------------------------------------------------------

// What the entry cannot do without (the title, its window class) ends the process with
// the start's own code, logged, before any window or run exists.
TEST(RunApplication, WhatTheStartCannotHaveEndsItWithItsCodeBeforeAnyRun) {
    platform::resetWindowModel();
    mainWindow = nullptr;
    {
        win32::setStringResource(101, TEXT(""));
        test::LogMark mark;
        EXPECT_EQ(runApplication(nullptr), exitCodeStartFailed);
        win32::resetStringResources();
        EXPECT_TRUE(mark.hasLine("Failed to load application title"));
        EXPECT_TRUE(platform::topLevelWindows().empty());
    }
    {
        // The class name is taken already.
        ASSERT_NE(test::registerPlainClass(TEXT("Nimbara_P3D")), 0);
        test::LogMark mark;
        EXPECT_EQ(runApplication(nullptr), exitCodeStartFailed);
        EXPECT_TRUE(mark.hasLine("Failed to register window class"));
        EXPECT_TRUE(platform::topLevelWindows().empty());
        EXPECT_EQ(mainWindow.load(), nullptr);
    }
    EXPECT_TRUE(platform::postedMessages().empty()) << "no run was started";
    platform::resetWindowModel();
}

// ---- The run's aircraft at the close, against the stand-in simulator ----------------------

// What the stand-in's trace says about the objects of one ATC ID.
struct TracedObject {
    int created = 0;
    int removed = 0;        // by the program
    int removedOnClose = 0; // by the simulator, as the connection closed
};

std::map<std::string, TracedObject> lf_readTrace(const std::filesystem::path& path) {
    std::map<std::string, TracedObject> objects;
    std::istringstream lines(test::readFile(path));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ',');)
            fields.push_back(field);
        if (fields.size() < 5)
            continue;
        TracedObject& o = objects[fields[4]];
        if (fields[2] == "create")
            ++o.created;
        else if (fields[2] == "remove")
            ++o.removed;
        else if (fields[2] == "removed_on_close")
            ++o.removedOnClose;
    }
    return objects;
}

// The SimClient thread on the stand-in with a manual clock: the test steps the frames,
// so it decides which creation has reached the simulator when the close begins. The
// simulator makes an object 6 frames after its creation call.
class ClosingWithSimulatorTest : public ClosingTest {
  protected:
    void SetUp() override {
        ClosingTest::SetUp();
        folder_ = std::make_unique<test::TempFolder>("closing_sim");
        const std::filesystem::path world = folder_->path() / "world.txt";
        test::writeFile(world, "frame_rate = 30\ncreate_delay_frames = 6\ncreate_jitter_frames = 0\n"
                               "announce_jitter_frames = 0\ntrace = trace.csv\n");
        std::string error;
        ASSERT_TRUE(standin::reset(standin::Setup{world, true}, &error)) << error;
        gf_resetSimLinkRunState();
        gf_prepareSimConnectQueues(5);
        client_ = std::jthread(&SimClient);
        ASSERT_TRUE(
            test::waitFor([] { return simConnectHandle.load() != nullptr && simRunning.load(); }, 10s));
    }
    void TearDown() override {
        stopClient();
        gf_resetEngine();
        gf_resetSimLinkRunState();
        standin::reset();
        ClosingTest::TearDown();
    }

    void stopClient() {
        if (client_.joinable()) {
            client_.request_stop();
            client_.join();
        }
    }

    static AiCreateRequest request(const AcRecord& r) {
        AiCreateRequest q;
        q.initPos.Latitude = 52.33;
        q.initPos.Longitude = 4.80 + r.hexid % 10 * 0.01;
        q.initPos.Altitude = 3000;
        q.initPos.Heading = 90;
        q.callsign = r.callsign;
        q.liveryTitle = r.liveryTitle;
        q.hexid = r.hexid;
        return q;
    }
    // A live aircraft waiting for its object (state adding2sim).
    static LiveAc& addLive(uint32_t hexid, const std::string& callsign) {
        LiveAc a;
        a.hexid = hexid;
        a.callsign = callsign;
        a.liveryTitle = "Boeing 737-800 KLM";
        a.simState = SimState::adding2sim;
        a.phase = AcPhase::flying;
        PositionReport p;
        p.pos = LatLon{52.33, 4.80};
        p.altitude = 3000;
        p.airborne = true;
        a.reports.push_back(p);
        liveAircraft.push_back(std::move(a));
        return liveAircraft.back();
    }
    static AcRecord& addStatic(uint32_t hexid, const std::string& callsign) {
        AcRecord s;
        s.hexid = hexid;
        s.callsign = callsign;
        s.liveryTitle = "Boeing 737-800 KLM";
        s.simState = SimState::adding2sim;
        staticAircraft.push_back(std::move(s));
        return staticAircraft.back();
    }
    // The creation goes out on the next frame; true once the simulator link sent it.
    static bool sendCreation(const AcRecord& r) {
        queueCreate(request(r));
        standin::step(1);
        return test::waitFor(
            [&] {
                std::lock_guard lock(pendingListsMutex);
                return std::any_of(pendingCreates.begin(), pendingCreates.end(),
                                   [&](const PendingCreate& p) { return p.hexid == r.hexid; });
            },
            5s);
    }

    std::unique_ptr<test::TempFolder> folder_;
    std::jthread client_;
};

// The user closes while creations are under way: two were sent to the simulator, whose
// objects come only during the close, and one was still queued. The closing removes
// both objects itself, the queued creation never reaches the simulator, and the close
// takes less than 2 s; nothing is left for the simulator to remove with the connection.
TEST_F(ClosingWithSimulatorTest, ACloseDuringCreationsRemovesTheirObjectsAndSendsNoNewOne) {
    const LiveAc& sent = addLive(4100001, "KLM201");
    ASSERT_TRUE(sendCreation(sent));
    const AcRecord& parked = addStatic(7, "KLM203*");
    ASSERT_TRUE(sendCreation(parked));
    const LiveAc& queued = addLive(4100002, "KLM202");
    queueCreate(request(queued));
    ASSERT_TRUE(standin::objects().empty()) << "no object is made before the close";

    gf_requestUserClose();
    std::atomic<bool> closed{false};
    const auto start = std::chrono::steady_clock::now();
    std::thread closer([&] {
        lf_closingDown();
        closed = true;
    });
    // The closing takes the creation that is still queued before a frame could send it
    // (waiting a bounded time, so that a closing that leaves it shows as a failure).
    test::waitFor(
        [] {
            std::lock_guard lock(simConnectMutex);
            return createQueue.empty();
        },
        1s);
    // Frames at 100 a second meanwhile.
    while (!closed.load() && std::chrono::steady_clock::now() - start < 10s) {
        standin::step(1);
        std::this_thread::sleep_for(10ms);
    }
    closer.join();
    const auto took = std::chrono::steady_clock::now() - start;
    stopClient(); // as the closing asks SimClient to stop: the connection closes

    EXPECT_LT(took, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    const auto traced = lf_readTrace(folder_->path() / "trace.csv");
    for (const char* callsign : {"KLM201", "KLM203*"}) {
        SCOPED_TRACE(callsign);
        const auto it = traced.find(callsign);
        ASSERT_NE(it, traced.end()) << "its object was made during the close";
        EXPECT_EQ(it->second.created, 1);
        EXPECT_EQ(it->second.removed, 1) << "removed by the program";
        EXPECT_EQ(it->second.removedOnClose, 0) << "left for the simulator";
    }
    EXPECT_EQ(traced.count("KLM202"), 0u) << "the queued creation reached the simulator";
    EXPECT_TRUE(standin::objects().empty());
}

} // namespace
} // namespace ovd
