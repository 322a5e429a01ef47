// The whole program: the real Nimbara_P3D executable in a demo installation (laid out
// by tools/demo/make_demo.sh), the stand-in simulator's trace for what reached the
// simulator, and ovd-rtpeer on 127.0.0.1 as RealTraffic.

#include "demo_fixture.h"
#include "support/scoped_folder.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ovd::test::Child;
using ovd::test::lf_freeTcpPort;
using ovd::test::readFile;

// Runs the built program as a child process in a fresh demo installation for each test and judges
// it from outside, by its log, its exit code, the simulator's trace and the lines the peer
// recorded. SetUp prepares the folder, the port and the environment, and the start methods depend
// on all three. A test starts the peer if it needs one, then the program, and polls the files
// until the awaited state shows. The tests with traffic end in closeAndCheck, which stops the
// program before it reads the trace.
class WholeProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (Xvfb)";
        demo_ = folder_.path() / "demo";
        // The port is chosen before the demo is made because makeDemo receives it, and startRtPeer
        // later passes the same number to the peer.
        port_ = lf_freeTcpPort();
        ASSERT_TRUE(ovd::test::makeDemo(demo_, port_));
        env_ = {{"APPDATA", (demo_ / "appdata").string()},
                {"OVD_SIM_WORLD", (demo_ / "sim" / "world.txt").string()},
                {"OVD_REGISTRY_FILE", (demo_ / "appdata" / "Nimbara_P3D" / "registry.txt").string()},
                {"OVD_SESSION_DIR", (demo_ / "session").string()}};
    }

    // The extra arguments follow the program path, which has to stay first in the list.
    std::unique_ptr<Child> startProgram(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{OVD_PROGRAM_PATH};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<Child>(demo_ / "install", args, env_, folder_.path() / "program.out");
    }
    // The recorded lines go to rtpeer-lines.txt, the file in which the first test looks for the
    // user position.
    std::unique_ptr<Child> startRtPeer() {
        return std::make_unique<Child>(
            folder_.path(),
            std::vector<std::string>{OVD_RTPEER_PATH, "--tcp", std::to_string(port_), "--loop", "--record",
                                     (folder_.path() / "rtpeer-lines.txt").string(),
                                     std::string(OVD_SOURCE_DIR) + "/tools/rtpeer/demo_scenario.txt"},
            std::map<std::string, std::string>{}, folder_.path() / "rtpeer.out");
    }

    fs::path logPath() const { return demo_ / "install" / "Log.txt"; }
    std::string log() const { return readFile(logPath()); }

    std::vector<std::string> traceObjects(const std::string& event) const {
        return ovd::test::traceObjects(demo_ / "sim" / "trace.csv", event);
    }

    // The ASSERT here returns from this helper only and not from the calling test, so the tests
    // call it as their last step.
    void closeAndCheck(Child& program) {
        program.signal(SIGTERM);
        // Waiting for the exit comes before the trace is read, so removals made while closing are
        // already in it.
        const auto code = program.waitExit(60s);
        ASSERT_TRUE(code.has_value()) << log();
        EXPECT_EQ(*code, 0);
        const std::string text = log();
        EXPECT_NE(text.find("Exiting: USER CLOSED SIM"), std::string::npos) << text;
        std::set<std::string> removed;
        for (const auto& id : traceObjects("remove"))
            removed.insert(id);
        for (const auto& id : traceObjects("create"))
            EXPECT_TRUE(removed.count(id)) << "object " << id << " was not removed by the program";
        EXPECT_TRUE(traceObjects("removed_on_close").empty());
        EXPECT_FALSE(traceObjects("close").empty()) << "the connection was closed";
    }

    // The Child objects are locals of the test bodies, so they are destroyed before this member
    // and the folder outlives them.
    ovd::test::TempFolder folder_{"whole"};
    fs::path demo_;
    uint16_t port_ = 0;
    std::map<std::string, std::string> env_;
};

// The user's close (a termination request, as the window's close button) ends the
// run: whatever the program created in the simulator it removed itself, the link to
// RealTraffic carried the user position, and the program exits with code 0.

TEST_F(WholeProgramTest, ConnectsToBothPeersAndClosesCleanly) {
    auto peer = startRtPeer();
    auto program = startProgram();
    ASSERT_TRUE(
        ovd::test::waitFor([&] { return log().find("Traffic Reader connected") != std::string::npos; }, 90s))
        << log();
    const std::string text = log();
    EXPECT_NE(text.find("P3Dv5 detected"), std::string::npos);
    EXPECT_NE(text.find("RealTraffic connected"), std::string::npos);
    EXPECT_FALSE(traceObjects("open").empty()) << "the simulator was connected";
    // The position may arrive some time after the connection is logged, so this polls instead of
    // checking once.
    EXPECT_TRUE(ovd::test::waitFor(
        [&] { return readFile(folder_.path() / "rtpeer-lines.txt").find("Qs121=") != std::string::npos; },
        20s))
        << "the user position went to RealTraffic";
    closeAndCheck(*program);
}

TEST_F(WholeProgramTest, TrafficBecomesAiObjectsAndEveryOneIsRemovedOnClose) {
    auto peer = startRtPeer();
    auto program = startProgram();
    // Created and moving: the simulator has had positions for two of them.
    ASSERT_TRUE(ovd::test::waitFor(
        [&] {
            const auto moving = traceObjects("position");
            // The set counts distinct ids: position entries for a, a and b give 2, while many
            // entries for a alone give 1.
            return std::set<std::string>(moving.begin(), moving.end()).size() >= 2;
        },
        120s))
        << log();
    closeAndCheck(*program);
}

// The second instance touches nothing: the first waits, after an error, in a folder of
// its own, writing nothing more, and its log is the same byte for byte after the second
// came and went. The first then ends, on the user's close, with the code of an error.
TEST_F(WholeProgramTest, SecondInstanceEndsAtOnceAndLeavesTheLogAlone) {
    const fs::path folder = folder_.path() / "without-docs";
    fs::create_directories(folder);
    const fs::path logFile = folder / "Log.txt";
    const auto start = [&] {
        return std::make_unique<Child>(folder, std::vector<std::string>{OVD_PROGRAM_PATH}, env_,
                                       folder_.path() / "program.out");
    };
    auto first = start();
    // No docs folder: error 41, and the run waits for the user, logging nothing more.
    std::string before;
    ASSERT_TRUE(ovd::test::waitFor(
        [&] {
            const std::string now = readFile(logFile);
            const bool settled = now == before && now.find("Error 41:") != std::string::npos;
            before = now;
            if (!settled)
                std::this_thread::sleep_for(500ms);
            return settled;
        },
        60s))
        << readFile(logFile);
    auto second = start();
    const auto code = second->waitExit(10s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 255); // -1
    EXPECT_EQ(readFile(logFile), before) << "the second instance wrote to the log";
    EXPECT_FALSE(fs::exists(folder / "Log0.txt")) << "the log was not rotated";
    first->signal(SIGTERM);
    const auto firstCode = first->waitExit(60s);
    ASSERT_TRUE(firstCode.has_value());
    EXPECT_EQ(*firstCode, 3) << "a run that ended with an error ends the process with its code";
}

// A production run that fails (a data file that cannot be read) has nobody to close its
// window: it ends on its own, with the code of an error.
TEST_F(WholeProgramTest, AFailedProductionRunEndsOnItsOwnWithTheCodeOfAnError) {
    std::ofstream(demo_ / "install" / "input" / "dbase.enc", std::ios::binary | std::ios::trunc)
        << "not an enciphered file";
    auto program = startProgram({"/production"});
    const auto code = program->waitExit(60s);
    ASSERT_TRUE(code.has_value()) << "still running\n" << log();
    EXPECT_EQ(*code, 3);
    EXPECT_NE(log().find("Exiting: SYSTEM ERROR"), std::string::npos) << log();
}

// A termination request in the first milliseconds, before the window exists, is kept
// and acted on once it does: the program ends, whenever in its start the request came.
TEST_F(WholeProgramTest, ATerminationRequestBeforeTheWindowExistsStillEndsTheProgram) {
    for (int delayMs = 0; delayMs <= 24; delayMs += 3) {
        SCOPED_TRACE(delayMs);
        auto program = startProgram();
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        program->signal(SIGTERM);
        const auto code = program->waitExit(30s);
        ASSERT_TRUE(code.has_value()) << "the request was lost\n" << log();
        // Ended by the request: either as the close button ends it, or (before the
        // program could watch for it) by the signal itself.
        EXPECT_TRUE(*code == 0 || *code == 128 + SIGTERM) << *code;
    }
}

TEST_F(WholeProgramTest, ProductionModeEndsAfterTheDataFilesWithoutConnecting) {
    auto program = startProgram({"/PRODUCTION"});
    const auto code = program->waitExit(60s);
    ASSERT_TRUE(code.has_value()) << log();
    EXPECT_EQ(*code, 0);
    const std::string text = log();
    // The newlines on both sides make this match a whole line, not the word inside another
    // message.
    EXPECT_NE(text.find("\nproduction\n"), std::string::npos) << text;
    EXPECT_TRUE(traceObjects("open").empty()) << "production mode never connects";
}

} // namespace
