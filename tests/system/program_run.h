#pragma once

// One run of the program inside the test process, as the window's WM_APP_START starts
// it: the start-up thread runs the start-up, connects to the stand-in simulator and to
// RealTraffic's stand-in on 127.0.0.1, becomes the 10 ms main loop and ends in the
// closing steps, with the real SimClient and reader threads beside it.
//
// The installation is the demo's (tools/demo/make_demo.sh), laid out once per test
// program; each run gets fresh settings, its own world file and trace.

#include "system/system_support.h"

#include "support/log_reader.h"
#include "support/rt_peer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ovd::test::sys {

struct Installation {
    std::filesystem::path demo;    // everything below this
    std::filesystem::path install; // the program folder (working folder of a run)
    std::filesystem::path sim;     // the simulator's folder: world files and traces
    std::filesystem::path appdata; // the demo's settings, copied for each run
};
// Laid out on first use; throws std::runtime_error when the layout fails.
const Installation& demoInstallation();

// RealTraffic's UDP ports (49004, 49005) on 127.0.0.1 can be bound now, waiting up to
// `timeout` for another program to let them go. A run binds them itself.
bool realTrafficPortsFree(std::chrono::milliseconds timeout);

struct RunOptions {
    // Lines added to the demo's world file (see docs/simulator-standin.md).
    std::string worldLines;
    // Parameters set in parameters.xml before the run, by name.
    std::map<std::string, std::string> parameters;
    // RealTraffic's stand-in holds the TCP link.
    bool realTrafficPeer = true;
};

class ProgramRun {
  public:
    explicit ProgramRun(RunOptions options = {});
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // A start-up thread begins a run.
    void start();
    // The run reached its main loop: connected to both peers, the Traffic Reader up.
    bool waitForMainLoop(std::chrono::milliseconds timeout);
    // The start-up thread has ended (closing steps done).
    bool waitEnded(std::chrono::milliseconds timeout);
    bool ended() const { return ended_.load(); }
    // The user closes the window: how long until the run's thread had ended (the
    // closing steps included). Joins the thread.
    std::chrono::milliseconds close();
    // A new run in the same process after this one ended, as after an internal restart:
    // the run state reset, a new start-up thread. With `newPort` the RealTraffic link
    // gets another port (the old one stays taken for a while after the close, see
    // RestartOnTheSamePortSoonAfterAClose).
    void startAgain(bool newPort);

    // The simulator ends and runs again (a new world from the same file, with a trace
    // of its own): the old trace stays readable at previousTracePath().
    void simulatorComesBack();
    std::filesystem::path previousTracePath() const { return previousTrace_; }

    // RealTraffic's side.
    RtTcpPeer& peer() { return *peer_; }
    // Reconnects RealTraffic's TCP end (a new peer object) in the background.
    void reconnectPeer();
    void dropPeer();
    bool sendTraffic(const std::string& datagram);
    bool sendQnh(const std::string& value);

    // What the simulator shows now.
    std::filesystem::path tracePath() const { return trace_; }
    SimulatorView simulatorView() const;
    // The simulator-side invariants of this moment; with `closed` also the balance
    // after the close, parameters.xml and input/.
    std::vector<std::string> invariants(bool closed) const;
    // Every simulator object of the program has exactly one record and every record's
    // object exists. The flight is stopped in the simulator for the look (the engine
    // does not step while no flight runs) and runs again after it.
    std::vector<std::string> recordsWhileFlightStopped();
    // The log lines written since the run began.
    const LogMark& log() const { return mark_; }

  private:
    void lf_writeWorld();
    void lf_writeSettings();
    void lf_connectPeer();

    RunOptions options_;
    std::uint16_t tcpPort_ = 0;
    std::filesystem::path world_;
    std::filesystem::path trace_;
    std::filesystem::path previousTrace_;
    LogMark mark_;
    std::unique_ptr<RtTcpPeer> peer_;
    std::thread peerConnector_;
    std::unique_ptr<UdpSender> udp_;
    std::thread startUp_;
    std::atomic<bool> ended_{false};
    std::filesystem::path previousFolder_;
};

// The engine's records that hold simulator objects. Only while no run is active (the
// engine is the main loop's).
std::vector<RecordObject> engineRecordObjects();

} // namespace ovd::test::sys
