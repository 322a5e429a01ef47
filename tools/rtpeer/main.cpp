// ovd-rtpeer: plays RealTraffic's part for the program on this PC, for trying the
// program without the real service. It sends the traffic and QNH datagrams of a
// scenario file and, with --tcp, connects to the program's TCP link, answers its
// version request and writes every Qs121 and Qs123 line it receives.
//
// Scenario file (see docs/rtpeer.md and tools/rtpeer/demo_scenario.txt), one
// datagram per line:
//
//     <seconds> <traffic datagram>      29 or more comma-separated fields; field 14,
//                                       the time stamp, is replaced by the send time
//     <seconds> QNH <JSON value>        sent as {"QNH": <value>}
//
// <seconds> counts from the start; '#' starts a comment line. Everything goes to
// 127.0.0.1 only.

#include "tests/support/rt_peer.h"

#include "platform/winsock/winsock.h"

#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace ovd::test;

// Set by the signal handler, and by run() when playing the scenario fails. The player and the link
// thread both poll it, so setting it ends both.
std::atomic<bool> stopRequested{false};

// Does no more than store the flag, since a signal handler may not safely print, lock or allocate;
// the loops notice the flag and leave by their normal path.
extern "C" void onSignal(int) {
    stopRequested = true;
}

constexpr const char* usage = R"(usage: ovd-rtpeer [options] [SCENARIO]

Sends the datagrams of SCENARIO to the program on this PC and, with --tcp, holds
RealTraffic's end of the program's TCP link.

  --traffic-port N   UDP port of the traffic datagrams (default 49005)
  --qnh-port N       UDP port of the QNH datagrams (default 49004)
  --host ADDRESS     only 127.0.0.1 (or localhost) is accepted
  --tcp PORT         connect to the program's TCP link on PORT, answer its version
                     request and write every Qs121/Qs123 line it sends
  --level 1|2        edition reported in the version reply (default 2, professional)
  --rt-version TEXT  version reported in the version reply (default 10.0.250)
  --record FILE      write the Qs121/Qs123 lines to FILE instead of standard output
  --loop             play the scenario again and again until stopped
  --verbose          show every datagram sent
  --help             this text

Without --loop the program ends when the scenario is done and no TCP link is up;
with --tcp and no scenario it holds the link (re-connecting) until Ctrl-C.
)";

// An empty tcpPort means no TCP link, an empty recordPath means standard output, and an empty
// scenarioPath means nothing is played. The texts are copies, so they do not depend on the
// argument views used in parsing.
struct Options {
    ScenarioPorts ports;
    std::optional<std::uint16_t> tcpPort;
    RtPeerOptions peer;
    std::string recordPath;
    std::string scenarioPath;
    bool loop = false;
    bool verbose = false;
};

// A type of its own lets main() answer a bad command line with the usage text and code 2, apart
// from failures at run time.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The whole text must be digits: "49005x" stops the conversion before the end and is refused. The
// range is tested before narrowing, because 70000 would otherwise turn into port 4464.
std::uint16_t portValue(std::string_view option, std::string_view text) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value == 0 || value > 65535)
        throw UsageError(fmt::format("{}: '{}' is not a port number (1 to 65535)", option, text));
    return static_cast<std::uint16_t>(value);
}

void checkLoopback(std::string_view text) {
    in_addr address{};
    // inet_pton needs a terminated string, which a string_view does not promise.
    const std::string copy(text);
    const bool loopback = text == "localhost" || (inet_pton(AF_INET, copy.c_str(), &address) == 1 &&
                                                  address.s_addr == htonl(INADDR_LOOPBACK));
    if (!loopback)
        throw UsageError(fmt::format("--host: ovd-rtpeer sends only to 127.0.0.1; '{}' refused", text));
}

Options parseArguments(int argc, char** argv) {
    Options options;
    std::vector<std::string_view> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Takes the next argument and moves i onto it, so the loop does not read it again as an
        // option. It takes whatever follows: in "--tcp --loop", "--loop" becomes the value and
        // portValue refuses it.
        auto value = [&]() -> std::string_view {
            if (i + 1 >= args.size())
                throw UsageError(fmt::format("{} needs a value", arg));
            return args[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << usage;
            std::exit(0);
        } else if (arg == "--traffic-port") {
            options.ports.traffic = portValue(arg, value());
        } else if (arg == "--qnh-port") {
            options.ports.qnh = portValue(arg, value());
        } else if (arg == "--host") {
            checkLoopback(value());
        } else if (arg == "--tcp") {
            options.tcpPort = portValue(arg, value());
        } else if (arg == "--level") {
            const std::string_view level = value();
            if (level != "1" && level != "2")
                throw UsageError(fmt::format("--level: '{}' is neither 1 nor 2", level));
            options.peer.level = level == "1" ? 1 : 2;
        } else if (arg == "--rt-version") {
            options.peer.version = std::string(value());
        } else if (arg == "--record") {
            options.recordPath = std::string(value());
        } else if (arg == "--loop") {
            options.loop = true;
        } else if (arg == "--verbose") {
            // The size test lets a lone "-" through as a scenario path.
            options.verbose = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError(fmt::format("unknown option {}", arg));
        } else if (options.scenarioPath.empty()) {
            options.scenarioPath = std::string(arg);
        } else {
            throw UsageError("only one scenario file can be played");
        }
    }
    if (options.scenarioPath.empty() && !options.tcpPort)
        throw UsageError("give a scenario file, --tcp PORT, or both");
    return options;
}

// Goes to standard error, so that standard output holds nothing but the recorded Qs lines when no
// --record is given.
void note(std::string_view text) {
    std::cerr << "ovd-rtpeer: " << text << std::endl;
}

// Holds the TCP link: connects, and after the program closes it connects again (as
// RealTraffic does), until stopped or, with a scenario, until the scenario is done.
void holdLink(const Options& options, const std::atomic<bool>& scenarioDone, bool haveScenario,
              std::ostream& out) {
    // One lock for all connections of this link, held over text, newline and flush so that
    // recorded lines cannot mix.
    std::mutex outMutex;
    auto lineHandler = [&](const std::string& line) {
        if (line.rfind("Qs121=", 0) == 0 || line.rfind("Qs123=", 0) == 0) {
            std::lock_guard lock(outMutex);
            out << line << '\n' << std::flush;
        } else if (line == "Qs999=version") {
            // Built here only to be shown; this handler sends nothing. Its line ends are cut off
            // to keep the note on one line.
            std::string reply = versionReplyFor(options.peer);
            while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r'))
                reply.pop_back();
            note(fmt::format("version asked, answered {}", reply));
        } else if (line == "exit") {
            note("the program said exit");
        } else {
            note(fmt::format("unexpected line: {}", line));
        }
    };
    // Limits the waiting note to one per wait rather than one per failed attempt; it is cleared
    // again once a connection has closed.
    bool waitingShown = false;
    // scenarioDone is looked at only between connections: a link that is up when the scenario ends
    // is held until the program closes it or a stop is asked for.
    while (!stopRequested && !(haveScenario && scenarioDone)) {
        RtTcpPeer peer(options.peer);
        // Set before connecting, so that no early line arrives without a handler.
        peer.onLine(lineHandler);
        if (!waitingShown) {
            note(fmt::format("waiting for the program's TCP link on 127.0.0.1:{} ...", *options.tcpPort));
            waitingShown = true;
        }
        if (!peer.connect(*options.tcpPort, std::chrono::milliseconds(500)))
            continue;
        note("connected");
        // Waits in slices of 200 ms so that a stop is noticed while the link stays up.
        while (!stopRequested && !peer.waitForDisconnect(std::chrono::milliseconds(200))) {
        }
        if (stopRequested)
            break; // the peer's destructor closes the link
        note("the program closed the link");
        waitingShown = false;
    }
}

// Loading the scenario and opening the record file come before the link thread starts, so an
// exception from either finds no running thread. The thread uses locals of this function by
// reference and must be joined before it returns.
int run(const Options& options) {
    std::vector<ScenarioEntry> scenario;
    if (!options.scenarioPath.empty()) {
        scenario = loadScenario(options.scenarioPath);
        for (const ScenarioEntry& entry : scenario) {
            // Only a warning: the short datagram stays in the scenario. QNH entries are exempt, as
            // their payload is a JSON value, not a field list.
            if (!entry.qnh && fieldCount(entry.payload) < rtTrafficFields)
                note(fmt::format("scenario line {} has {} fields; the program needs {} and will drop it",
                                 entry.lineNumber, fieldCount(entry.payload), rtTrafficFields));
        }
        if (scenario.empty())
            note("the scenario has no datagrams");
    }

    std::ofstream recordFile;
    if (!options.recordPath.empty()) {
        recordFile.open(options.recordPath, std::ios::binary | std::ios::trunc);
        if (!recordFile)
            throw std::runtime_error(fmt::format("cannot write {}", options.recordPath));
    }
    std::ostream& out = options.recordPath.empty() ? std::cout : recordFile;

    std::atomic<bool> scenarioDone{false};
    const bool haveScenario = !options.scenarioPath.empty();
    std::thread link;
    if (options.tcpPort)
        link = std::thread([&] { holdLink(options, scenarioDone, haveScenario, out); });

    // Kept until the link thread is joined; letting the exception out earlier would destroy a
    // joinable std::thread and terminate the program.
    std::exception_ptr failure;
    if (haveScenario) {
        try {
            std::size_t sent = 0;
            // Plays at least once; with --loop, sent adds up over all rounds.
            do {
                sent += playScenario(
                    scenario, options.ports, stopRequested,
                    [&](const ScenarioEntry& entry, const std::string& text) {
                        if (options.verbose)
                            note(fmt::format("{:>8.3f} -> {}: {}", entry.at,
                                             entry.qnh ? options.ports.qnh : options.ports.traffic, text));
                    });
            } while (options.loop && !stopRequested);
            note(fmt::format("sent {} datagrams", sent));
        } catch (...) {
            failure = std::current_exception();
            // Without this, a connected link thread could hold the join below for as long as the
            // program keeps the link open.
            stopRequested = true;
        }
        scenarioDone = true;
    }
    // With --tcp and no scenario, the main thread spends the whole run waiting here.
    if (link.joinable())
        link.join();
    if (failure)
        std::rethrow_exception(failure);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    try {
        // Parsing happens inside the try, so its UsageError reaches the handler below.
        return run(parseArguments(argc, argv));
    } catch (const UsageError& e) {
        // Must come before the std::exception handler, which would also match UsageError and
        // return 1 without the usage text.
        std::cerr << "ovd-rtpeer: " << e.what() << "\n\n" << usage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "ovd-rtpeer: " << e.what() << '\n';
        return 1;
    }
}
