// The Windows program end to end under Wine: Nimbara_P3D.exe with the stand-in simulator
// as SimConnect.dll beside it, RealTraffic played from the test side over loopback (the
// TCP link and the traffic datagrams of the demo scenario), and the simulator's trace of
// what it was told: the demo's aircraft reach the simulator and leave it at the close, a
// link that drops takes them away and brings them back, bad datagrams change nothing, a
// simulator that quits ends the program and a failed removal restarts it in its window
// (the stand-in steered through its steering file).

#include "foundation/files.h"
#include "foundation/parameters.h"
#include "links/realtraffic/udp_reader.h"
#include "platform/win32/unicode.h"
#include "platform/winsock/winsock.h"
#include "tests/support/rt_peer.h"
#include "tests/support/winsock_fixture.h"
#include "windows/program_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ovd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The first fields of a trace line: sim_seconds, zulu, event, object_id, atc_id (the title
// after them may hold commas).
std::vector<std::string> lf_leadingFields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; fields.size() < 5 && std::getline(in, field, ',');)
        fields.push_back(field);
    return fields;
}

// The events of the trace in order, as (event, object id).
std::vector<std::pair<std::string, std::string>> lf_traceEvents(const fs::path& trace) {
    std::vector<std::pair<std::string, std::string>> events;
    std::istringstream lines(wintest::readFile(trace).value_or(""));
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> fields = lf_leadingFields(line);
        if (fields.size() == 5)
            events.emplace_back(fields[2], fields[3]);
    }
    return events;
}

// Object ids by trace event.
std::map<std::string, std::set<std::string>> lf_traceObjects(const fs::path& trace) {
    std::map<std::string, std::set<std::string>> objects;
    for (const auto& [event, id] : lf_traceEvents(trace))
        objects[event].insert(id);
    return objects;
}

// The demo's aircraft: folder, type code, sim name, then title and airline of each livery.
struct DemoAircraft {
    const char* folder;
    const char* model;
    const char* sim;
    std::vector<std::pair<const char*, const char*>> liveries;
};

void lf_layOutLiveries(const fs::path& root) {
    const std::vector<DemoAircraft> aircraft = {
        {"Demo B738",
         "B738",
         "b738",
         {{"Demo Boeing 737-800 KLM", "KLM"}, {"Demo Boeing 737-800 Transavia", "TRA"}}},
        {"Demo A320",
         "A320",
         "a320",
         {{"Demo Airbus A320 Lufthansa", "DLH"}, {"Demo Airbus A320 easyJet", "EZY"}}},
        {"Demo B77W", "B77W", "b77w", {{"Demo Boeing 777-300ER KLM", "KLM"}}},
        {"Demo E190", "E190", "e190", {{"Demo Embraer 190 KLM", "KLM"}}},
    };
    for (const DemoAircraft& a : aircraft) {
        const fs::path folder = root / a.folder;
        fs::create_directories(folder / "model");
        wintest::writeFile(folder / (std::string(a.sim) + ".air"), "");
        std::string cfg = std::string("[General]\r\natc_model=") + a.model + "\r\n\r\n";
        int n = 0;
        for (const auto& [title, airline] : a.liveries) {
            const std::string texture = std::string(airline) + std::to_string(n);
            fs::create_directories(folder / ("texture." + texture));
            cfg += "[fltsim." + std::to_string(n) + "]\r\ntitle=" + title + "\r\nsim=" + a.sim +
                   "\r\nmodel=\r\ntexture=" + texture + "\r\natc_parking_codes=" + airline + "\r\n\r\n";
            ++n;
        }
        wintest::writeFile(folder / "aircraft.cfg", cfg);
    }
}

// The program running with RealTraffic connected and its Traffic Reader up.
class WholeProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WSADATA data{};
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        winsock_ = true;
        if (test::udpPortProbe(test::rtTrafficPort) != 0 || test::udpPortProbe(test::rtQnhPort) != 0)
            GTEST_SKIP()
                << "RealTraffic's UDP ports are taken by another program here (scripts/windows-cases "
                   "runs in a network of its own)";
        if (!wintest::haveDesktop())
            GTEST_SKIP() << "no display for Wine to show the program's window on (run under Xvfb)";
        liveries_ = std::make_unique<wintest::TempFolder>(L"F\u00e4hre \u03a9");
        lf_layOutLiveries(liveries_->path());
        simulator_ = std::make_unique<wintest::TempFolder>(L"Prepar3D v5");
        fs::create_directories(simulator_->path() / "Scenery" / "World");
        port_ = test::freeTcpPort();

        wintest::ProgramOptions options;
        options.simConnect = true;
        options.realTraffic = true;
        options.parameters = {{"SCAN_LIVERIES", "true"},
                              {"SCAN_AIRPORTS", "false"},
                              {"PORT_NUMBER", std::to_string(port_)},
                              {"AUTO_RANGE", "false"},
                              {"RANGE", "40"},
                              {"SIM_INSTALL_PATH", path_to_utf8(simulator_->path())},
                              {"lfolder0", path_to_utf8(liveries_->path())}};
        program_ = std::make_unique<wintest::ProgramRun>(options);
        ASSERT_TRUE(program_->start());
        ASSERT_NE(program_->waitForMainWindow(), nullptr) << program_->log();
        peer_ = std::make_unique<test::RtTcpPeer>();
        ASSERT_TRUE(peer_->connect(port_, 120s)) << program_->log();
        ASSERT_TRUE(peer_->waitForLine("Qs999=version", 60s).has_value()) << program_->log();
        ASSERT_TRUE(waitForLog("Traffic Reader connected", 60s)) << program_->log();
    }
    void TearDown() override {
        stopDemo();
        peer_.reset();
        if (program_ && HasFailure())
            keepForLater();
        program_.reset();
        simulator_.reset();
        liveries_.reset();
        if (winsock_)
            WSACleanup();
    }

    fs::path trace() const { return program_->folder() / "sim" / "trace.csv"; }
    // The log and the trace of a failed run stay in the temp folder for a look at them.
    void keepForLater() const {
        const fs::path kept = wintest::testFolder().parent_path() / "ovd-wintest-kept" /
                              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::error_code ec;
        fs::create_directories(kept, ec);
        fs::copy_file(program_->logFile(), kept / "Log.txt", fs::copy_options::overwrite_existing, ec);
        fs::copy_file(trace(), kept / "trace.csv", fs::copy_options::overwrite_existing, ec);
        std::cout << "The program's log and trace are kept in " << path_to_utf8(kept) << "\n";
    }
    bool waitForLog(const std::string& text, std::chrono::milliseconds timeout) const {
        return wintest::waitFor([&] { return program_->log().find(text) != std::string::npos; }, timeout);
    }
    // The demo scenario played on its own thread until stopDemo.
    void playDemo() {
        stopDemo();
        stopPlaying_ = false;
        player_ = std::thread([this] {
            try {
                const auto entries = test::loadScenario(path_to_utf8(wintest::dataFile("demo_scenario.txt")));
                while (!stopPlaying_.load())
                    test::playScenario(entries, {}, stopPlaying_);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "the scenario did not play: " << e.what();
            }
        });
    }
    void stopDemo() {
        stopPlaying_ = true;
        if (player_.joinable())
            player_.join();
    }
    // Objects the simulator was asked to create that are still there.
    std::set<std::string> objectsLeft() const {
        auto objects = lf_traceObjects(trace());
        std::set<std::string> left;
        for (const std::string& id : objects["create"])
            if (!objects["remove"].count(id))
                left.insert(id);
        return left;
    }
    // Closed as the system asks a program to close: exit code 0, every aircraft left the
    // simulator while the program was still connected, and RealTraffic heard goodbye.
    void closeAndCheck() {
        stopDemo();
        EXPECT_EQ(program_->close(), std::optional<DWORD>(0)) << program_->log();
        EXPECT_TRUE(objectsLeft().empty());
        EXPECT_EQ(lf_traceObjects(trace()).count("removed_on_close"), 0u);
        EXPECT_TRUE(peer_->waitForLine("exit", 10s).has_value());
    }

    bool winsock_ = false;
    std::unique_ptr<wintest::TempFolder> liveries_;
    std::unique_ptr<wintest::TempFolder> simulator_;
    u_short port_ = 0;
    std::unique_ptr<wintest::ProgramRun> program_;
    std::unique_ptr<test::RtTcpPeer> peer_;
    std::atomic<bool> stopPlaying_{true};
    std::thread player_;
};

TEST_F(WholeProgramTest, DemoTrafficReachesTheSimulatorAndLeavesItAtTheClose) {
    playDemo();
    // The arrivals and the taxiing aircraft are created, and the simulator reports their
    // positions once a second.
    EXPECT_TRUE(wintest::waitFor([&] { return lf_traceObjects(trace())["create"].size() >= 4; }, 60s))
        << program_->log();
    EXPECT_TRUE(wintest::waitFor([&] { return lf_traceObjects(trace())["position"].size() >= 4; }, 10s));
    // The user's position goes to RealTraffic once a second.
    EXPECT_TRUE(peer_->waitForLine("Qs121=", 10s).has_value());
    closeAndCheck();
}

// RealTraffic goes away: its aircraft leave the simulator, the program waits for it and
// takes it back, and the traffic comes again.
TEST_F(WholeProgramTest, RealTrafficLinkDropsAndComesBack) {
    playDemo();
    ASSERT_TRUE(wintest::waitFor([&] { return lf_traceObjects(trace())["create"].size() >= 2; }, 60s))
        << program_->log();
    stopDemo();
    peer_->close();
    EXPECT_TRUE(wintest::waitFor([&] { return objectsLeft().empty(); }, 20s)) << "live aircraft stayed";
    const size_t createdBefore = lf_traceObjects(trace())["create"].size();

    peer_ = std::make_unique<test::RtTcpPeer>();
    ASSERT_TRUE(peer_->connect(port_, 30s));
    EXPECT_TRUE(peer_->waitForLine("Qs121=", 30s).has_value()) << "no positions on the new link";
    playDemo();
    EXPECT_TRUE(
        wintest::waitFor([&] { return lf_traceObjects(trace())["create"].size() > createdBefore; }, 90s))
        << "no traffic after the link came back";
    closeAndCheck();
    // The log is written out for certain at the end.
    const std::string log = program_->log();
    EXPECT_NE(log.find("RealTraffic gone? Wait for RealTraffic to re-connect ..."), std::string::npos);
    EXPECT_NE(log.find("RealTraffic re-connected"), std::string::npos);
}

// Garbage, cut and oversized datagrams among the demo's good ones: the program goes on
// with the good ones and closes cleanly.
TEST_F(WholeProgramTest, BadDatagramsAmongGoodOnes) {
    playDemo();
    test::UdpSender sender;
    std::string good;
    {
        std::ifstream in(wintest::dataFile("demo_scenario.txt"));
        for (std::string line; std::getline(in, line) && good.empty();)
            if (!line.empty() && line[0] != '#' && line.find(',') != std::string::npos)
                good = line.substr(line.find(' ') + 1);
    }
    ASSERT_FALSE(good.empty());
    const std::vector<std::string> bad = {
        std::string("\x01\xFF\xFE garbage \x80\x81"),
        good.substr(0, good.size() / 2),
        good + "," + std::string(17000, '9'),
        std::string(UdpReader::receiveBufferSize, 'F'),
        "",
        std::string(good).replace(good.find(','), 1, ",nan,nan,"),
    };
    for (int round = 0; round < 200; ++round)
        for (const std::string& datagram : bad)
            EXPECT_TRUE(sender.send(test::rtTrafficPort, datagram)) << sender.lastError();
    EXPECT_TRUE(wintest::waitFor([&] { return lf_traceObjects(trace())["create"].size() >= 4; }, 60s))
        << program_->log();
    const std::string log = program_->log();
    EXPECT_EQ(log.find("has stopped with error"), std::string::npos) << log;
    closeAndCheck();
}

// The simulator quits while the program's aircraft fly: the program ends by itself as
// the run ends with reason 1, and RealTraffic hears goodbye. Started again, it finds the
// simulator back and makes the traffic anew.
TEST_F(WholeProgramTest, SimulatorQuitsAndTheProgramEndsThenRunsAgain) {
    playDemo();
    ASSERT_TRUE(wintest::waitFor([&] { return lf_traceObjects(trace())["create"].size() >= 2; }, 60s))
        << program_->log();
    ASSERT_TRUE(program_->steerSimulator("quit\n"));
    EXPECT_EQ(program_->process()->waitExit(30s), std::optional<DWORD>(0)) << program_->log();
    stopDemo();
    EXPECT_NE(program_->log().find("Exiting: SIM WAS CLOSED"), std::string::npos) << program_->log();
    EXPECT_TRUE(peer_->waitForLine("exit", 10s).has_value());
    EXPECT_EQ(lf_traceObjects(trace())["remove"].size(), 0u) << "the simulator that quit was still told";

    // The next start: a simulator of its own, the traffic made again.
    peer_.reset();
    ASSERT_TRUE(program_->start());
    ASSERT_NE(program_->waitForMainWindow(), nullptr) << program_->log();
    peer_ = std::make_unique<test::RtTcpPeer>();
    ASSERT_TRUE(peer_->connect(port_, 120s)) << program_->log();
    playDemo();
    EXPECT_TRUE(wintest::waitFor([&] { return lf_traceObjects(trace())["create"].size() >= 2; }, 90s))
        << program_->log();
    closeAndCheck();
}

// A removal the simulator refuses: the simulator link stops with SIMCONNECT ERROR, the
// run's objects are left to the connection's close, and after its countdown the run
// starts again in the same window: a new connection to the simulator and to RealTraffic,
// and the traffic again. At the close every object of the new connection goes.
TEST_F(WholeProgramTest, AFailedRemovalRestartsTheProgramInItsWindow) {
    const HWND window = wintest::findMainWindow();
    playDemo();
    ASSERT_TRUE(wintest::waitFor([&] { return lf_traceObjects(trace())["create"].size() >= 2; }, 60s))
        << program_->log();
    ASSERT_TRUE(program_->steerSimulator("fail_next_removals 1\n"));
    // The link drops: the program removes RealTraffic's aircraft, the first removal fails.
    stopDemo();
    peer_->close();
    ASSERT_TRUE(waitForLog("Exiting: SIMCONNECT ERROR", 60s)) << program_->log();
    ASSERT_TRUE(waitForLog("Restarting after 9 seconds", 30s)) << program_->log();
    const auto opened = [&] {
        size_t n = 0;
        for (const auto& [event, id] : lf_traceEvents(trace()))
            n += event == "open" ? 1 : 0;
        return n;
    };
    EXPECT_TRUE(wintest::waitFor([&] { return opened() >= 2; }, 60s)) << "no new connection to the simulator";
    EXPECT_EQ(wintest::findMainWindow(), window) << "the restart made another window";

    peer_ = std::make_unique<test::RtTcpPeer>();
    ASSERT_TRUE(peer_->connect(port_, 120s)) << program_->log();
    playDemo();
    // The new connection's traffic: creations after its open.
    const auto createdSinceTheRestart = [&] {
        size_t opens = 0, created = 0;
        for (const auto& [event, id] : lf_traceEvents(trace())) {
            opens += event == "open" ? 1 : 0;
            created += opens >= 2 && event == "create" ? 1 : 0;
        }
        return created;
    };
    EXPECT_TRUE(wintest::waitFor([&] { return createdSinceTheRestart() >= 2; }, 120s)) << program_->log();
    stopDemo();
    EXPECT_EQ(program_->close(), std::optional<DWORD>(0)) << program_->log();
    // The old connection's objects went with it, the new one's by the program's removals.
    std::set<std::string> made;
    std::set<std::string> gone;
    size_t opens = 0;
    for (const auto& [event, id] : lf_traceEvents(trace())) {
        opens += event == "open" ? 1 : 0;
        if (event == "create")
            made.insert(id);
        if (event == "remove" || event == "removed_on_close")
            gone.insert(id);
        EXPECT_FALSE(opens >= 2 && event == "removed_on_close")
            << "object " << id << " of the new connection";
    }
    EXPECT_EQ(made, gone);
}

} // namespace
} // namespace ovd
