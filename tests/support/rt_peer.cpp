// RealTraffic's side of the links, for the tests and for ovd-rtpeer (which compiles
// this same file, see tools/rtpeer/peer_source.cpp). It needs nothing of the program
// but our Winsock layer.

#include "tests/support/rt_peer.h"

#include "platform/winsock/winsock.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace ovd::test {

namespace {

constexpr char lineEnd[] = "\r\n";

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

void startWinsock() {
    WSADATA data{};
    const int rc = WSAStartup(MAKEWORD(2, 2), &data);
    if (rc != 0)
        throw std::runtime_error(fmt::format("WSAStartup failed with error {}", rc));
}

std::string_view trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

// ---- Scenarios ----------------------------------------------------------------

std::vector<ScenarioEntry> parseScenario(std::istream& in) {
    std::vector<ScenarioEntry> entries;
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string_view rest = line;
        const auto start = rest.find_first_not_of(" \t");
        if (start == std::string_view::npos || rest[start] == '#')
            continue;
        rest.remove_prefix(start);

        const auto timeEnd = rest.find_first_of(" \t");
        const std::string_view timeText = rest.substr(0, timeEnd);
        double at = 0;
        const auto [end, ec] = std::from_chars(timeText.data(), timeText.data() + timeText.size(), at);
        if (ec != std::errc{} || end != timeText.data() + timeText.size() || !std::isfinite(at) || at < 0)
            throw std::runtime_error(
                fmt::format("scenario line {}: '{}' is not a send time in seconds", lineNumber, timeText));
        if (timeEnd == std::string_view::npos)
            throw std::runtime_error(
                fmt::format("scenario line {}: nothing to send after the time", lineNumber));
        rest.remove_prefix(timeEnd);
        rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
        if (rest.empty())
            throw std::runtime_error(
                fmt::format("scenario line {}: nothing to send after the time", lineNumber));

        ScenarioEntry entry;
        entry.at = at;
        entry.lineNumber = lineNumber;
        if (rest.substr(0, 4) == "QNH " || rest.substr(0, 4) == "QNH\t") {
            const std::string_view value = trimBlanks(rest.substr(4));
            if (value.empty())
                throw std::runtime_error(fmt::format("scenario line {}: QNH without a value", lineNumber));
            entry.qnh = true;
            entry.payload = std::string(value);
        } else {
            entry.payload = std::string(rest); // sent as written: field texts are not trimmed
        }
        entries.push_back(std::move(entry));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ScenarioEntry& a, const ScenarioEntry& b) { return a.at < b.at; });
    return entries;
}

std::vector<ScenarioEntry> loadScenario(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(fmt::format("cannot open the scenario file {}", path));
    return parseScenario(in);
}

std::size_t fieldCount(std::string_view datagram) {
    return static_cast<std::size_t>(std::count(datagram.begin(), datagram.end(), ',')) + 1;
}

std::string restamp(std::string_view datagram, double unixSeconds) {
    constexpr std::size_t timeField = 14;
    std::size_t begin = 0;
    for (std::size_t field = 0; field < timeField; ++field) {
        const auto comma = datagram.find(',', begin);
        if (comma == std::string_view::npos)
            return std::string(datagram);
        begin = comma + 1;
    }
    const auto end = std::min(datagram.find(',', begin), datagram.size());
    std::string result;
    result.reserve(datagram.size() + 16);
    result.append(datagram.substr(0, begin));
    result.append(fmt::format("{:.3f}", unixSeconds));
    result.append(datagram.substr(end));
    return result;
}

std::string qnhDatagram(std::string_view value) {
    return fmt::format("{{\"QNH\": {}}}", value);
}

double unixNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// ---- UDP ----------------------------------------------------------------------

UdpSender::UdpSender() {
    startWinsock();
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        const int error = WSAGetLastError();
        WSACleanup();
        throw std::runtime_error(fmt::format("cannot make a UDP socket, error {}", error));
    }
    socket_ = s;
}

UdpSender::~UdpSender() {
    closesocket(socket_);
    WSACleanup();
}

bool UdpSender::send(std::uint16_t port, std::string_view payload) {
    const sockaddr_in to = loopback(port);
    const int sent = ::sendto(socket_, payload.data(), static_cast<int>(payload.size()), 0,
                              reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent == SOCKET_ERROR) {
        lastError_ = WSAGetLastError();
        return false;
    }
    return true;
}

std::size_t playScenario(const std::vector<ScenarioEntry>& entries, ScenarioPorts ports,
                         const std::atomic<bool>& stop,
                         const std::function<void(const ScenarioEntry&, const std::string&)>& sent) {
    using clock = std::chrono::steady_clock;
    UdpSender sender;
    const auto start = clock::now();
    std::size_t count = 0;
    for (const ScenarioEntry& entry : entries) {
        const auto due =
            start + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(entry.at));
        while (!stop) {
            const auto now = clock::now();
            if (now >= due)
                break;
            std::this_thread::sleep_for(std::min<clock::duration>(due - now, std::chrono::milliseconds(100)));
        }
        if (stop)
            break;
        const std::string text = entry.qnh ? qnhDatagram(entry.payload) : restamp(entry.payload, unixNow());
        if (!sender.send(entry.qnh ? ports.qnh : ports.traffic, text))
            throw std::runtime_error(fmt::format("sending scenario line {} failed with error {}",
                                                 entry.lineNumber, sender.lastError()));
        ++count;
        if (sent)
            sent(entry, text);
    }
    return count;
}

// ---- TCP ----------------------------------------------------------------------

std::string versionReplyFor(const RtPeerOptions& options) {
    if (options.versionReply)
        return *options.versionReply;
    const nlohmann::json reply = {{"level", options.level}, {"version", options.version}};
    return reply.dump() + lineEnd;
}

RtTcpPeer::RtTcpPeer(RtPeerOptions options) : options_(std::move(options)), socket_(INVALID_SOCKET) {
    startWinsock();
}

RtTcpPeer::~RtTcpPeer() {
    close();
    WSACleanup();
}

void RtTcpPeer::onLine(std::function<void(const std::string&)> handler) {
    handler_ = std::move(handler);
}

bool RtTcpPeer::connect(std::uint16_t port, std::chrono::milliseconds timeout) {
    close();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const sockaddr_in to = loopback(port);
    for (;;) {
        const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s == INVALID_SOCKET)
            return false;
        if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
            const BOOL on = TRUE;
            ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
            socket_ = s;
            connected_ = true;
            thread_ = std::thread([this] { run(); });
            return true;
        }
        closesocket(s);
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void RtTcpPeer::close() {
    if (socket_ != INVALID_SOCKET)
        closesocket(socket_); // ends the thread's blocked recv
    if (thread_.joinable())
        thread_.join();
    socket_ = INVALID_SOCKET;
    connected_ = false;
}

void RtTcpPeer::run() {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const int received = ::recv(socket_, buffer, sizeof buffer, 0);
        if (received <= 0)
            break;
        pending.append(buffer, static_cast<std::size_t>(received));
        std::size_t newline;
        while ((newline = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            handleLine(line);
        }
    }
    if (!pending.empty()) // a last line without its line end
        handleLine(pending);
    {
        std::lock_guard lock(mutex_);
        connected_ = false;
    }
    changed_.notify_all();
}

void RtTcpPeer::handleLine(const std::string& line) {
    if (line == "Qs999=version") {
        const std::string reply = versionReplyFor(options_);
        if (!reply.empty())
            ::send(socket_, reply.data(), static_cast<int>(reply.size()), 0);
    }
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
        if (line == "Qs999=version")
            ++versionRequests_;
    }
    changed_.notify_all();
    if (handler_)
        handler_(line);
}

std::vector<std::string> RtTcpPeer::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::optional<std::string> RtTcpPeer::waitForLine(std::string_view prefix, std::chrono::milliseconds timeout,
                                                  std::size_t from) const {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    changed_.wait_for(lock, timeout, [&] {
        for (std::size_t i = from; i < lines_.size(); ++i) {
            if (lines_[i].compare(0, prefix.size(), prefix) == 0) {
                found = lines_[i];
                return true;
            }
        }
        return false;
    });
    return found;
}

bool RtTcpPeer::waitForDisconnect(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return !connected_; });
}

int RtTcpPeer::versionRequests() const {
    std::lock_guard lock(mutex_);
    return versionRequests_;
}

} // namespace ovd::test
