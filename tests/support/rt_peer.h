#pragma once

// A stand-in for RealTraffic's side of the program's links, over loopback only: it
// sends traffic datagrams (UDP, normally port 49005) and QNH datagrams (UDP, normally
// 49004), and on the TCP link (where the program is the server) it connects, answers
// the version request and records every line the program sends.
//
// Used in-process by the tests and, from the same source, by the program ovd-rtpeer
// (tools/rtpeer). Every address is 127.0.0.1: there is no way to aim it elsewhere.
//
// Scenario files (docs/rtpeer.md): one datagram per line,
//
//     <seconds> <traffic datagram>
//     <seconds> QNH <JSON value>
//
// <seconds> is the send time from the start of the run (a number, fractions allowed;
// the lines need not be in order). A traffic datagram is sent as written, except
// that its field 14 (the time stamp) is replaced by the time of sending; the program
// reads fields 0 to 28, so a usable line has at least 29 comma-separated fields
// (RealTraffic's newer datagrams have 44). "QNH 1013.2" sends {"QNH": 1013.2}; the
// value is copied as written, so  QNH "2992"  sends a string. Blank lines and lines
// starting with '#' are skipped. Line ends may be LF or CR LF.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ovd::test {

inline constexpr std::uint16_t rtTrafficPort = 49005;
inline constexpr std::uint16_t rtQnhPort = 49004;
// The fields a traffic datagram needs for the program to read it (indices 0 to 28).
inline constexpr std::size_t rtTrafficFields = 29;

struct ScenarioEntry {
    double at = 0;       // seconds from the start
    bool qnh = false;    // a QNH line: payload is the JSON value
    std::string payload; // the traffic datagram, or the QNH value
    int lineNumber = 0;  // in the scenario file, for messages
};

// Both throw std::runtime_error with the line number on a malformed line; the entries
// come back ordered by send time (lines with the same time keep their order).
std::vector<ScenarioEntry> parseScenario(std::istream& in);
std::vector<ScenarioEntry> loadScenario(const std::string& path);

std::size_t fieldCount(std::string_view datagram);
// The datagram with field 14 replaced by the time (UTC seconds, three decimals); a
// datagram with fewer than 15 fields comes back unchanged.
std::string restamp(std::string_view datagram, double unixSeconds);
// {"QNH": value}, the value copied as written.
std::string qnhDatagram(std::string_view value);
// The current UTC time in seconds since 1970, with fractions.
double unixNow();

// One UDP socket that sends to 127.0.0.1.
class UdpSender {
  public:
    UdpSender(); // throws std::runtime_error when no socket can be made
    ~UdpSender();
    UdpSender(const UdpSender&) = delete;
    UdpSender& operator=(const UdpSender&) = delete;

    // One datagram to 127.0.0.1:port; false on failure, with the Winsock code in lastError().
    bool send(std::uint16_t port, std::string_view payload);
    int lastError() const { return lastError_; }

  private:
    std::uintptr_t socket_;
    int lastError_ = 0;
};

struct ScenarioPorts {
    std::uint16_t traffic = rtTrafficPort;
    std::uint16_t qnh = rtQnhPort;
};

// Sends the entries at their times, counted from the call, until done or `stop` is
// set (looked at least every 100 ms). Traffic datagrams are re-stamped as they go.
// `sent` (may be empty) is called after each datagram with its entry and its text.
// Gives the number of datagrams sent; throws std::runtime_error when a send fails.
std::size_t playScenario(const std::vector<ScenarioEntry>& entries, ScenarioPorts ports,
                         const std::atomic<bool>& stop,
                         const std::function<void(const ScenarioEntry&, const std::string&)>& sent = {});

struct RtPeerOptions {
    int level = 2; // 2: the professional edition, 1: the standard one
    std::string version = "10.0.250";
    // Sent as written in place of the JSON reply (empty: no reply at all), for
    // trying the program with odd answers.
    std::optional<std::string> versionReply;
};

// The version reply for the options: {"level":2,"version":"10.0.250"} followed by CR LF.
std::string versionReplyFor(const RtPeerOptions& options);

// RealTraffic's end of the TCP link: the client. After connect() a thread of its own
// reads the program's lines, answers "Qs999=version" and records every line.
class RtTcpPeer {
  public:
    explicit RtTcpPeer(RtPeerOptions options = {});
    ~RtTcpPeer();
    RtTcpPeer(const RtTcpPeer&) = delete;
    RtTcpPeer& operator=(const RtTcpPeer&) = delete;

    // Called on the peer's thread for every line received (without its CR LF).
    // Set it before connect().
    void onLine(std::function<void(const std::string&)> handler);

    // Connects to 127.0.0.1:port, trying again every 50 ms while nobody listens, for at
    // most `timeout`. True when connected. One connection per peer object at a time.
    bool connect(std::uint16_t port, std::chrono::milliseconds timeout);
    // Closes the link (if up) and waits for the peer's thread to end.
    void close();

    // The link is up: connected and not yet closed by either side.
    bool connected() const { return connected_; }
    // Every line received so far, in order, without line ends.
    std::vector<std::string> lines() const;
    // The first line at index `from` or later that starts with `prefix`, waiting up to
    // `timeout` for it to arrive.
    std::optional<std::string> waitForLine(std::string_view prefix, std::chrono::milliseconds timeout,
                                           std::size_t from = 0) const;
    // Waits until the link is down; true when it is.
    bool waitForDisconnect(std::chrono::milliseconds timeout) const;
    // How often the program asked for the version.
    int versionRequests() const;

  private:
    void run();
    void handleLine(const std::string& line);

    const RtPeerOptions options_;
    std::function<void(const std::string&)> handler_;
    std::uintptr_t socket_;
    std::thread thread_;
    std::atomic<bool> connected_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> lines_;
    int versionRequests_ = 0;
};

} // namespace ovd::test
