#include "system/program_run.h"

#include "system/demo_layout.h"

#include "app/closing.h"
#include "app/connecting.h"
#include "app/startup.h"
#include "engine/engine_state.h"
#include "foundation/files.h"
#include "foundation/run_state.h"
#include "links/realtraffic/traffic_report.h"
#include "platform/winsock/winsock.h"
#include "support/scoped_folder.h"
#include "support/wait_for.h"
#include "support/winsock_fixture.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace ovd::test::sys {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string lf_key(const std::string& line) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos || line.empty() || line[0] == '#')
        return {};
    std::string key = line.substr(0, eq);
    while (!key.empty() && key.back() == ' ')
        key.pop_back();
    return key;
}

int runNumber = 0;

} // namespace

bool realTrafficPortsFree(std::chrono::milliseconds timeout) {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
    const bool free =
        waitFor([] { return udpPortProbe(rtTrafficPort) == 0 && udpPortProbe(rtQnhPort) == 0; }, timeout);
    WSACleanup();
    return free;
}

const Installation& demoInstallation() {
    static const Installation installation = [] {
        Installation i;
        i.demo = testFolder() / "demo";
        i.install = i.demo / "install";
        i.sim = i.demo / "sim";
        i.appdata = i.demo / "appdata";
        layOutDemo(i);
        return i;
    }();
    return installation;
}

ProgramRun::ProgramRun(RunOptions options) : options_(std::move(options)) {
    const Installation& demo = demoInstallation();
    ++runNumber;
    // Each run its own port for the TCP link: the port of a closed link stays taken for
    // a while (see the findings on restarts).
    if (!options_.parameters.count("PORT_NUMBER"))
        options_.parameters["PORT_NUMBER"] = std::to_string(freeTcpPort());
    tcpPort_ = static_cast<std::uint16_t>(std::stoi(options_.parameters["PORT_NUMBER"]));
    world_ = demo.sim / fmt::format("world-{}.txt", runNumber);
    trace_ = demo.sim / fmt::format("trace-{}.csv", runNumber);
    lf_writeWorld();
    std::string error;
    if (!standin::reset(standin::Setup{world_, false}, &error))
        throw std::runtime_error("the stand-in simulator refused the world: " + error);
    standin::setCallJournal(true);
    lf_writeSettings();
    pointAtDemoSimulator(demo);
    previousFolder_ = fs::current_path();
    fs::current_path(demo.install);
    stopRequested = false;
    closingRequested = false;
    exitReason = ExitReason::notYetSet;
    isRestart = false;
    gf_installAppHooks();
    gf_installEngineHooks();
    udp_ = std::make_unique<UdpSender>();
}

ProgramRun::~ProgramRun() {
    if (startUp_.joinable())
        close();
    if (peerConnector_.joinable())
        peerConnector_.join();
    if (peer_)
        peer_->close();
    // Every thread of the run ends and its state goes back to the start, as before the
    // next run.
    closingRequested = false;
    lf_resetRunState();
    isRestart = false;
    standin::setCallJournal(false);
    std::error_code ec;
    fs::current_path(previousFolder_, ec);
    forgetDemoSimulator();
}

void ProgramRun::lf_writeWorld() {
    const Installation& demo = demoInstallation();
    std::set<std::string> overridden;
    std::istringstream extra(options_.worldLines);
    for (std::string line; std::getline(extra, line);) {
        const std::string key = lf_key(line);
        if (key != "aircraft" && key != "user_point" && key != "title_cg" && key != "refuse_title")
            overridden.insert(key);
    }
    std::ostringstream text;
    std::istringstream base(readFile(demo.sim / "world.txt"));
    for (std::string line; std::getline(base, line);) {
        const std::string key = lf_key(line);
        if (key == "trace" || overridden.count(key))
            continue;
        text << line << "\n";
    }
    text << options_.worldLines << "\n";
    text << "trace = " << trace_.filename().string() << "\n";
    std::ofstream(world_, std::ios::trunc) << text.str();
}

void ProgramRun::lf_writeSettings() {
    const Installation& demo = demoInstallation();
    fs::create_directories(parametersXmlPath.parent_path());
    pugi::xml_document document;
    if (!document.load_file((demo.appdata / "Nimbara_P3D" / "parameters.xml").c_str()))
        throw std::runtime_error("the demo's parameters.xml does not read");
    pugi::xml_node parameters = document.child("root").child("parameters");
    for (const auto& [name, value] : options_.parameters) {
        pugi::xml_node found;
        for (pugi::xml_node p : parameters.children("parameter"))
            if (name == p.attribute("name").value())
                found = p;
        if (!found) {
            found = parameters.append_child("parameter");
            found.append_attribute("name") = name.c_str();
            found.append_attribute("value");
        }
        found.attribute("value") = value.c_str();
    }
    if (!document.save_file(parametersXmlPath.c_str()))
        throw std::runtime_error("parameters.xml could not be written");
    const fs::path rt = gf_appDataPath() / realTrafficFolderName;
    std::error_code ec;
    fs::remove_all(rt, ec);
    if (options_.realTrafficPeer) {
        fs::create_directories(rt);
        std::ofstream(rt / "RealTraffic.jar").put('\0');
    }
}

void ProgramRun::lf_connectPeer() {
    if (peerConnector_.joinable())
        peerConnector_.join();
    peer_ = std::make_unique<RtTcpPeer>();
    peerConnector_ = std::thread(
        [peer = peer_.get(), port = tcpPort_] { peer->connect(port, std::chrono::milliseconds(60000)); });
}

void ProgramRun::start() {
    ended_ = false;
    if (options_.realTrafficPeer)
        lf_connectPeer();
    startUp_ = std::thread([this] {
        lf_startUpNIMB();
        ended_ = true;
    });
}

bool ProgramRun::waitForMainLoop(std::chrono::milliseconds timeout) {
    return waitFor(
        [] {
            std::lock_guard lock(trafficMutex);
            return trafficProcessing;
        },
        timeout);
}

bool ProgramRun::waitEnded(std::chrono::milliseconds timeout) {
    const bool done = waitFor([this] { return ended_.load(); }, timeout);
    if (done && startUp_.joinable())
        startUp_.join();
    return done;
}

std::chrono::milliseconds ProgramRun::close() {
    const auto start = std::chrono::steady_clock::now();
    gf_requestUserClose();
    if (startUp_.joinable())
        startUp_.join();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

void ProgramRun::startAgain(bool newPort) {
    if (startUp_.joinable())
        startUp_.join();
    closingRequested = false;
    lf_resetRunState();
    isRestart = false;
    if (peerConnector_.joinable())
        peerConnector_.join();
    if (peer_)
        peer_->close();
    if (newPort) {
        options_.parameters["PORT_NUMBER"] = std::to_string(freeTcpPort());
        tcpPort_ = static_cast<std::uint16_t>(std::stoi(options_.parameters["PORT_NUMBER"]));
        lf_writeSettings();
    }
    start();
}

void ProgramRun::simulatorComesBack() {
    previousTrace_ = trace_;
    trace_ = trace_.parent_path() / (trace_.stem().string() + "-again.csv");
    world_ = world_.parent_path() / (world_.stem().string() + "-again.txt");
    lf_writeWorld();
    std::string error;
    if (!standin::reset(standin::Setup{world_, false}, &error))
        throw std::runtime_error("the stand-in simulator refused the world: " + error);
    standin::setCallJournal(true);
}

void ProgramRun::reconnectPeer() {
    lf_connectPeer();
}

void ProgramRun::dropPeer() {
    if (peerConnector_.joinable())
        peerConnector_.join();
    if (peer_)
        peer_->close();
}

bool ProgramRun::sendTraffic(const std::string& datagram) {
    return udp_->send(rtTrafficPort, datagram);
}

bool ProgramRun::sendQnh(const std::string& value) {
    return udp_->send(rtQnhPort, qnhDatagram(value));
}

SimulatorView ProgramRun::simulatorView() const {
    SimulatorView view;
    view.trace = readTrace(trace_);
    view.objects = standin::objects();
    view.calls = standin::clientCalls();
    view.userObjectId = standin::user().id;
    return view;
}

std::vector<std::string> ProgramRun::invariants(bool closed) const {
    if (closed)
        gf_joinSimClient(); // the connection is closed: the trace is final
    const SimulatorView view = simulatorView();
    std::vector<std::string> problems = checkSimulatorSide(view);
    if (closed) {
        for (std::string& p : checkClosedBalance(view))
            problems.push_back(std::move(p));
        for (std::string& p : checkInputFolder(demoInstallation().install / "input"))
            problems.push_back(std::move(p));
        // After every run DESTINATION and BLOCK_CALLSIGN are empty, the rest as set.
        std::map<std::string, std::string> expected = options_.parameters;
        expected["DESTINATION"] = "";
        expected["BLOCK_CALLSIGN"] = "";
        for (std::string& p : checkParametersFile(parametersXmlPath, expected))
            problems.push_back(std::move(p));
    }
    return problems;
}

std::vector<std::string> ProgramRun::recordsWhileFlightStopped() {
    const LogMark stopMark;
    standin::setFlightRunning(false);
    if (!waitFor([&] { return stopMark.contains("Flight not running"); }, 5s))
        return {"the main loop did not see the flight stop"};
    // The log's lock orders the loop's last engine step before this look.
    std::vector<std::string> problems = checkRecordsMatchObjects(engineRecordObjects(), standin::objects());
    const LogMark resumeMark;
    standin::setFlightRunning(true);
    if (!waitFor([&] { return resumeMark.contains("Flight resumed"); }, 5s))
        problems.push_back("the main loop did not see the flight run again");
    return problems;
}

std::vector<RecordObject> engineRecordObjects() {
    std::vector<RecordObject> records;
    for (const LiveAc& a : liveAircraft)
        if (!a.removed)
            records.push_back({a.callsign, a.objectId});
    for (const AcRecord& a : staticAircraft)
        records.push_back({a.callsign, a.objectId});
    return records;
}

} // namespace ovd::test::sys
