// The Windows program end to end under Wine: Nimbara_P3D.exe with the stand-in simulator
// as SimConnect.dll beside it, RealTraffic played from the test side over loopback (the
// TCP link and the traffic datagrams of the demo scenario), and the simulator's trace of
// what it was told. The demo's arrivals and taxiing aircraft reach the simulator, move,
// and leave it again when the window is closed.

#include "foundation/files.h"
#include "foundation/parameters.h"
#include "platform/win32/unicode.h"
#include "platform/winsock/winsock.h"
#include "tests/support/rt_peer.h"
#include "windows/program_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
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

// Object ids by trace event.
std::map<std::string, std::set<std::string>> lf_traceObjects(const fs::path& trace) {
    std::map<std::string, std::set<std::string>> objects;
    std::istringstream lines(wintest::readFile(trace).value_or(""));
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> fields = lf_leadingFields(line);
        if (fields.size() == 5)
            objects[fields[2]].insert(fields[3]);
    }
    return objects;
}

// Whether this machine's loopback has a port free for a moment (TCP) and RealTraffic's
// fixed UDP ports free.
bool lf_udpPortFree(u_short port) {
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    closesocket(s);
    return free;
}

u_short lf_freeTcpPort() {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    closesocket(s);
    return ntohs(address.sin_port);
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

class WholeProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WSADATA data{};
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        started_ = true;
        if (!lf_udpPortFree(test::rtTrafficPort) || !lf_udpPortFree(test::rtQnhPort))
            GTEST_SKIP()
                << "RealTraffic's UDP ports are taken by another program here (scripts/windows-cases "
                   "runs in a network of its own)";
    }
    void TearDown() override {
        if (started_)
            WSACleanup();
    }
    bool started_ = false;
};

TEST_F(WholeProgramTest, DemoTrafficReachesTheSimulatorAndLeavesItAtTheClose) {
    if (!wintest::haveDesktop())
        GTEST_SKIP() << "no display for Wine to show the program's window on (run under Xvfb)";
    const wintest::TempFolder liveries(L"F\u00e4hre \u03a9");
    lf_layOutLiveries(liveries.path());
    const wintest::TempFolder simulator(L"Prepar3D v5");
    fs::create_directories(simulator.path() / "Scenery" / "World");
    const u_short port = lf_freeTcpPort();

    wintest::ProgramOptions options;
    options.simConnect = true;
    options.realTraffic = true;
    options.parameters = {{"SCAN_LIVERIES", "true"},
                          {"SCAN_AIRPORTS", "false"},
                          {"PORT_NUMBER", std::to_string(port)},
                          {"AUTO_RANGE", "false"},
                          {"RANGE", "40"},
                          {"SIM_INSTALL_PATH", path_to_utf8(simulator.path())},
                          {"lfolder0", path_to_utf8(liveries.path())}};
    wintest::ProgramRun program(options);
    ASSERT_TRUE(program.start());
    ASSERT_NE(program.waitForMainWindow(), nullptr) << program.log();

    test::RtTcpPeer peer;
    ASSERT_TRUE(peer.connect(port, 120s)) << program.log();
    ASSERT_TRUE(peer.waitForLine("Qs999=version", 60s).has_value()) << program.log();
    ASSERT_TRUE(wintest::waitFor(
        [&] { return program.log().find("Traffic Reader connected") != std::string::npos; }, 60s))
        << program.log();

    const fs::path trace = program.folder() / "sim" / "trace.csv";
    std::atomic<bool> stop{false};
    std::thread player([&] {
        try {
            test::playScenario(test::loadScenario(path_to_utf8(wintest::dataFile("demo_scenario.txt"))), {},
                               stop);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the scenario did not play: " << e.what();
        }
    });
    // The arrivals and the taxiing aircraft are created and move.
    const bool created = wintest::waitFor([&] { return lf_traceObjects(trace)["create"].size() >= 4; }, 60s);
    stop = true;
    player.join();
    EXPECT_TRUE(created) << program.log();
    // The position reports of the simulator (once a second per object) follow.
    std::this_thread::sleep_for(3s);
    const auto during = lf_traceObjects(trace);
    EXPECT_GE(during.at("position").size(), 4u);
    // The user's position goes to RealTraffic once a second.
    EXPECT_TRUE(peer.waitForLine("Qs121=", 10s).has_value());

    // Closed as the system asks a program to close: every aircraft leaves the simulator
    // while the program is still connected, and RealTraffic hears goodbye.
    EXPECT_EQ(program.close(), std::optional<DWORD>(0)) << program.log();
    const auto after = lf_traceObjects(trace);
    std::set<std::string> removed = after.count("remove") ? after.at("remove") : std::set<std::string>{};
    for (const std::string& id : after.at("create"))
        EXPECT_EQ(removed.count(id), 1u) << "object " << id << " was not removed";
    EXPECT_EQ(after.count("removed_on_close"), 0u);
    EXPECT_TRUE(peer.waitForLine("exit", 10s).has_value());
}

} // namespace
} // namespace ovd
