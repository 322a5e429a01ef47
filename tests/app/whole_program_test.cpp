// The whole program: the real Nimbara_P3D executable in a demo installation (laid out
// by tools/demo/make_demo.sh), the stand-in simulator's trace for what reached the
// simulator, and ovd-rtpeer on 127.0.0.1 as RealTraffic.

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
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string lf_readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A child process; killed at the end unless it has ended.
class Child {
  public:
    Child(const fs::path& folder, std::vector<std::string> args,
          const std::map<std::string, std::string>& env, const fs::path& output) {
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(folder.c_str()) != 0)
                ::_exit(126);
            for (const auto& [k, v] : env)
                ::setenv(k.c_str(), v.c_str(), 1);
            const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~Child() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void signal(int number) const { ::kill(pid_, number); }
    // The exit code once the process ended within the time; nothing otherwise.
    std::optional<int> waitExit(std::chrono::milliseconds timeout) {
        std::optional<int> code;
        ovd::test::waitFor(
            [&] {
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                    exited_ = true;
                    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                    return true;
                }
                return false;
            },
            timeout);
        return code;
    }

  private:
    pid_t pid_ = -1;
    bool exited_ = false;
};

uint16_t lf_freeTcpPort() {
    // The system's choice of a free port for a moment; the program binds it soon after.
    static uint16_t next = static_cast<uint16_t>(20000 + ::getpid() % 20000);
    return next++;
}

class WholeProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (Xvfb)";
        demo_ = folder_.path() / "demo";
        port_ = lf_freeTcpPort();
        const std::string command = "bash '" + std::string(OVD_SOURCE_DIR) + "/tools/demo/make_demo.sh' '" +
                                    OVD_ENCIPHER_PATH + "' '" + demo_.string() + "' " +
                                    std::to_string(port_) + " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        env_ = {{"APPDATA", (demo_ / "appdata").string()},
                {"OVD_SIM_WORLD", (demo_ / "sim" / "world.txt").string()},
                {"OVD_REGISTRY_FILE", (demo_ / "appdata" / "Nimbara_P3D" / "registry.txt").string()},
                {"OVD_SESSION_DIR", (demo_ / "session").string()}};
    }

    std::unique_ptr<Child> startProgram(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{OVD_PROGRAM_PATH};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<Child>(demo_ / "install", args, env_, folder_.path() / "program.out");
    }
    std::unique_ptr<Child> startRtPeer() {
        return std::make_unique<Child>(
            folder_.path(),
            std::vector<std::string>{OVD_RTPEER_PATH, "--tcp", std::to_string(port_), "--loop", "--record",
                                     (folder_.path() / "rtpeer-lines.txt").string(),
                                     std::string(OVD_SOURCE_DIR) + "/tools/rtpeer/demo_scenario.txt"},
            std::map<std::string, std::string>{}, folder_.path() / "rtpeer.out");
    }

    fs::path logPath() const { return demo_ / "install" / "Log.txt"; }
    std::string log() const { return lf_readFile(logPath()); }

    // Trace lines of one event: the object id (4th field) of each.
    std::vector<std::string> traceObjects(const std::string& event) const {
        std::vector<std::string> ids;
        std::istringstream lines(lf_readFile(demo_ / "sim" / "trace.csv"));
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fields;
            std::istringstream parts(line);
            for (std::string f; std::getline(parts, f, ',');)
                fields.push_back(f);
            if (fields.size() > 3 && fields[2] == event)
                ids.push_back(fields[3]);
        }
        return ids;
    }

    void closeAndCheck(Child& program) {
        program.signal(SIGTERM);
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
    EXPECT_TRUE(ovd::test::waitFor(
        [&] { return lf_readFile(folder_.path() / "rtpeer-lines.txt").find("Qs121=") != std::string::npos; },
        20s))
        << "the user position went to RealTraffic";
    closeAndCheck(*program);
}

// Needs the engine's spawn of live aircraft.
TEST_F(WholeProgramTest, DISABLED_TrafficBecomesAiObjectsAndEveryOneIsRemovedOnClose) {
    auto peer = startRtPeer();
    auto program = startProgram();
    ASSERT_TRUE(ovd::test::waitFor([&] { return traceObjects("create").size() >= 2; }, 90s)) << log();
    closeAndCheck(*program);
}

TEST_F(WholeProgramTest, SecondInstanceEndsAtOnceAndLeavesTheLogAlone) {
    auto first = startProgram();
    ASSERT_TRUE(ovd::test::waitFor([&] { return log().find("RealTraffic") != std::string::npos; }, 60s))
        << log();
    const std::string before = log();
    auto second = startProgram();
    const auto code = second->waitExit(10s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 255); // -1
    EXPECT_EQ(lf_readFile(logPath()).substr(0, before.size()), before);
    EXPECT_FALSE(fs::exists(demo_ / "install" / "Log0.txt")) << "the log was not rotated";
    first->signal(SIGTERM);
    EXPECT_TRUE(first->waitExit(60s).has_value());
}

TEST_F(WholeProgramTest, ProductionModeEndsAfterTheDataFilesWithoutConnecting) {
    auto program = startProgram({"/PRODUCTION"});
    const auto code = program->waitExit(60s);
    ASSERT_TRUE(code.has_value()) << log();
    EXPECT_EQ(*code, 0);
    const std::string text = log();
    EXPECT_NE(text.find("\nproduction\n"), std::string::npos) << text;
    EXPECT_TRUE(traceObjects("open").empty()) << "production mode never connects";
}

} // namespace
