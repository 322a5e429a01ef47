// The application run inside the test process, on the demo installation: the message
// loop, the window procedure and the runs of the start-up thread, against the stand-in
// simulator (steered from here) and ovd-rtpeer on 127.0.0.1. The simulator quits; a
// SimConnect error restarts the run, which connects again; the window's close ends it.

#include "app/closing.h"
#include "app/entry.h"
#include "app/main_window.h"
#include "demo_fixture.h"
#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/run_state.h"
#include "foundation/status_line.h"
#include "links/simconnect/sim_queues.h"
#include "platform/simconnect/standin_control.h"
#include "support/log_reader.h"
#include "support/scoped_folder.h"
#include "support/settings_file.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace ovd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RunInProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        demo_ = folder_.path() / "demo";
        port_ = test::lf_freeTcpPort();
        ASSERT_TRUE(test::makeDemo(demo_, port_));
        // The demo's settings and the mark of RealTraffic, in this process's application data.
        fs::create_directories(parametersXmlPath.parent_path());
        fs::copy_file(demo_ / "appdata" / "Nimbara_P3D" / "parameters.xml", parametersXmlPath,
                      fs::copy_options::overwrite_existing);
        fs::create_directories(gf_appDataPath() / "InsideSystems");
        std::ofstream(gf_appDataPath() / "InsideSystems" / "RealTraffic.jar").put('x');
        ::setenv("OVD_REGISTRY_FILE", (demo_ / "appdata" / "Nimbara_P3D" / "registry.txt").c_str(), 1);
        standin::setWorldFile(demo_ / "sim" / "world.txt");
        ASSERT_TRUE(standin::reset());
        platform::resetWindowModel();
        closingSleep = [](std::chrono::milliseconds) {};
        peer_ = std::make_unique<test::Child>(
            folder_.path(),
            std::vector<std::string>{OVD_RTPEER_PATH, "--tcp", std::to_string(port_), "--loop",
                                     std::string(OVD_SOURCE_DIR) + "/tools/rtpeer/demo_scenario.txt"},
            std::map<std::string, std::string>{}, folder_.path() / "rtpeer.out");
        inside_ = std::make_unique<test::ScopedWorkingFolder>(demo_ / "install");
        gf_openLog();
        ui_ = std::thread([this] { exit_ = runApplication(nullptr); });
    }
    void TearDown() override {
        if (ui_.joinable()) {
            if (const HWND window = mainWindow.load())
                PostMessageW(window, WM_CLOSE, 0, 0);
            ui_.join();
        }
        closingSleep = &gf_realClosingSleep;
        // A run that ended by the window's close leaves the simulator link's state as it
        // was (the process would end here): the next test's run starts from none.
        gf_resetSimLinkRunState();
        mainWindow = nullptr;
        inside_.reset();
        test::reopenLog();
        ::unsetenv("OVD_REGISTRY_FILE");
        stopRequested = false;
        closingRequested = false;
        exitReason = ExitReason::notYetSet;
        isRestart = false;
        platform::resetWindowModel();
        test::removeSettingsFiles();
    }

    fs::path logPath() const { return demo_ / "install" / "Log.txt"; }
    std::string log() const { return test::readFile(logPath()); }
    // The count covers the whole log and is a minimum, so waiting for a second connection takes 2;
    // with 1 the first connection would already satisfy it.
    bool waitForLog(const std::string& text, size_t times, std::chrono::milliseconds timeout) const {
        return test::waitFor(
            [&] {
                test::flushLog();
                return test::countIn(logPath(), text) >= times;
            },
            timeout);
    }
    bool waitForEnd(std::chrono::milliseconds timeout) {
        // Joined only once the exit code has arrived, since join has no timeout. After a timeout
        // the thread stays joinable and TearDown closes it.
        const bool ended = test::waitFor([&] { return exit_.load() != -99; }, timeout);
        if (ended)
            ui_.join();
        return ended;
    }

    // Declared first and so destroyed last, after the peer and the working folder that use paths
    // inside it.
    test::TempFolder folder_{"inproc"};
    test::ParameterSnapshot snapshot_;
    fs::path demo_;
    uint16_t port_ = 0;
    std::unique_ptr<test::Child> peer_;
    std::unique_ptr<test::ScopedWorkingFolder> inside_;
    std::thread ui_;
    // Written by the application's thread and polled by the test, hence atomic. -99 stands for
    // "still running", so it must not be a real exit code.
    std::atomic<int> exit_{-99};
};

TEST_F(RunInProcessTest, TheSimulatorQuittingEndsTheProgram) {
    ASSERT_TRUE(waitForLog("Traffic Reader connected", 1, 90s)) << log();
    standin::quit();
    ASSERT_TRUE(waitForEnd(60s)) << log();
    EXPECT_EQ(exit_.load(), 0);
    const std::string text = log();
    EXPECT_NE(text.find("Flight Simulator no longer connected, Nimbara_P3D will stop ..."),
              std::string::npos);
    EXPECT_NE(text.find("Exiting: SIM WAS CLOSED"), std::string::npos) << text;
    EXPECT_EQ(text.find("Prepare for a restart"), std::string::npos) << "reason 1 quits";
}

// The RT light as the window paints it (client coordinates of the light's band).
COLORREF lf_rtLightShown() {
    const auto image = platform::windowImage(mainWindow.load());
    return image ? image->pixel(440, 100) : CLR_INVALID;
}

TEST_F(RunInProcessTest, TheRtLightLightsOnceRealTrafficConnectsAndGoesDarkWhenItIsGone) {
    ASSERT_TRUE(waitForLog("RealTraffic connected", 1, 90s)) << log();
    // Lime while traffic flows, yellow until it does: lit either way.
    EXPECT_TRUE(test::waitFor(
        [] {
            const COLORREF light = lf_rtLightShown();
            return light == colourLime || light == colourYellow;
        },
        10s))
        << "the RT light shows " << std::hex << lf_rtLightShown();
    peer_.reset(); // RealTraffic ends
    ASSERT_TRUE(waitForLog("RealTraffic gone?", 1, 30s)) << log();
    EXPECT_TRUE(test::waitFor([] { return lf_rtLightShown() == colourBlack; }, 10s))
        << "the RT light shows " << std::hex << lf_rtLightShown();
}

TEST_F(RunInProcessTest, ASimConnectErrorRestartsTheRunWhichConnectsAgain) {
    ASSERT_TRUE(waitForLog("Traffic Reader connected", 1, 90s)) << log();
    gf_simConnectError();
    ASSERT_TRUE(waitForLog("Traffic Reader connected", 2, 90s)) << log();
    EXPECT_EQ(test::countIn(logPath(), "Exiting: SIMCONNECT ERROR"), 1u) << log();
    EXPECT_EQ(test::countIn(logPath(), "Prepare for a restart ..."), 1u);
    EXPECT_EQ(test::countIn(logPath(), "Waiting for Prepar3Dv5 ..."), 2u);
    EXPECT_FALSE(SCAN_LIVERIES.value.load()) << "a restart after a SimConnect error runs no scan";
    EXPECT_EQ(test::traceObjects(demo_ / "sim" / "trace.csv", "open").size(), 2u);
    PostMessageW(mainWindow.load(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(waitForEnd(60s)) << log();
    EXPECT_EQ(exit_.load(), 0);
    EXPECT_EQ(test::countIn(logPath(), "Exiting: USER CLOSED SIM"), 1u);
}

} // namespace
} // namespace ovd
