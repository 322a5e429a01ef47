#include "links/realtraffic/rt_tcp_link.h"

#include "foundation/log.h"
#include "foundation/run_state.h"
#include "foundation/status_line.h"
#include "foundation/value_types.h"
#include "foundation/window_requests.h"
#include "links/realtraffic/outside_text.h"
#include "links/realtraffic/rt_status.h"
#include "links/realtraffic/udp_reader.h"
#include "platform/winsock/winsock.h"
#include "records/user_ac_state.h"
#include "refdata/categories.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>

namespace ovd {

std::atomic<std::uintptr_t> rtListenSocket{INVALID_SOCKET};
std::atomic<std::uintptr_t> rtClientSocket{INVALID_SOCKET};
std::atomic<bool> rtConnected{false};
std::atomic<bool> rtProfessional{false};
std::atomic<bool> rtNotYetConnected{true};
std::atomic<int32_t> rtVersionReplyTimeoutMs{5000};
std::atomic<bool> rtDetected{false};
std::atomic<RtLinkLostHook> rtLinkLostHook{nullptr};
std::atomic<int32_t> rtSendTimeoutMs{2000};

namespace {

constexpr int receiveBufferSize = 16384;
// The wait for RealTraffic at start-up looks at the stop flags this often.
constexpr int stopCheckMs = 250;

// One sender at a time on the link (main loop, window's thread).
std::mutex rtSendMutex;

// WSAStartup of the server is to be undone by the close.
std::atomic<bool> rtWinsockStarted{false};
// A send of the simulator time found the link lost; the next gf_sendQs121 handles it
// as a lost link, as it does when its own send fails.
std::atomic<bool> rtLostBySimTime{false};

// Takes the client socket out of the link and closes it: whichever thread gets it
// first closes it, a second close finds nothing.
void lf_closeClientSocket() {
    const SOCKET client = rtClientSocket.exchange(INVALID_SOCKET);
    if (client != INVALID_SOCKET)
        closesocket(client);
}

void lf_setReceiveTimeout(SOCKET s, DWORD milliseconds) {
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&milliseconds), sizeof milliseconds);
}

// Whether a reply can be judged: it does not start like a JSON object, or the
// outermost object has closed. (RealTraffic may send its reply in more than one
// segment.)
bool lf_replyComplete(std::string_view text) {
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos)
        return false;
    if (text[start] != '{')
        return true;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0)
                return true;
        }
    }
    return false;
}

// The version reply: what arrives until it is a whole JSON object, the link closes,
// the buffer is full or the time-out has passed.
std::string lf_receiveVersionReply() {
    using clock = std::chrono::steady_clock;
    const SOCKET client = rtClientSocket.load();
    const auto deadline =
        clock::now() + std::chrono::milliseconds(std::max(1, rtVersionReplyTimeoutMs.load()));
    std::string reply;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0)
            break;
        lf_setReceiveTimeout(client, static_cast<DWORD>(left));
        const std::string part = receive();
        if (part.empty())
            break;
        reply += part;
        if (lf_replyComplete(reply) || reply.size() >= receiveBufferSize - 1)
            break;
    }
    lf_setReceiveTimeout(client, 0);
    return reply;
}

} // namespace

// ---- Server -----------------------------------------------------------------------

void gf_startRealTrafficServer(std::string_view port) {
    WSADATA data{};
    const int started = WSAStartup(MAKEWORD(2, 2), &data);
    if (started != 0)
        throw std::runtime_error(fmt::format("WSAStartup failed with error {}", started));

    // Only RealTraffic on this PC talks to the link (the server runs only then): it
    // listens on the loopback address, so no other host gets the user's position or
    // can pose as RealTraffic.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
    addrinfo* address = nullptr;
    const std::string portText(port);
    const int resolved = getaddrinfo("127.0.0.1", portText.c_str(), &hints, &address);
    if (resolved != 0) {
        WSACleanup();
        throw std::runtime_error(fmt::format("getaddrinfo failed with error {}", resolved));
    }

    SOCKET listener = INVALID_SOCKET;
    // Every failure below: the address list released, the socket closed, Winsock
    // cleaned up, then the text with the error of the failing call.
    auto fail = [&](const std::string& what, int error) {
        freeaddrinfo(address);
        if (listener != INVALID_SOCKET)
            closesocket(listener);
        WSACleanup();
        throw std::runtime_error(what + winsockErrorText(error));
    };

    listener = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
    if (listener == INVALID_SOCKET)
        fail("socket failed with error ", WSAGetLastError());
    u_long nonBlocking = 0;
    if (ioctlsocket(listener, FIONBIO, &nonBlocking) == SOCKET_ERROR)
        fail("ioctlsocket failed with error ", WSAGetLastError());
    // The port is taken exclusively: with SO_REUSEADDR another program could bind it
    // too and take RealTraffic's connection. A second program on the port gets
    // 10048, and so do we when another one holds it.
    const BOOL exclusive = TRUE;
    if (setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                   sizeof exclusive) == SOCKET_ERROR) {
        freeaddrinfo(address);
        closesocket(listener);
        WSACleanup();
        throw std::runtime_error("setsockopt(SO_EXCLUSIVEADDRUSE) failed");
    }
    if (bind(listener, address->ai_addr, static_cast<int>(address->ai_addrlen)) == SOCKET_ERROR)
        fail(fmt::format("Bind failed at port {} with error ", port), WSAGetLastError());
    if (listen(listener, SOMAXCONN) == SOCKET_ERROR)
        fail("listen failed with error ", WSAGetLastError());
    freeaddrinfo(address);

    rtWinsockStarted.store(true);
    rtListenSocket.store(listener);
}

uint16_t gf_realTrafficServerPort() {
    const SOCKET listener = rtListenSocket.load();
    if (listener == INVALID_SOCKET)
        return 0;
    sockaddr_in bound{};
    int length = sizeof bound;
    if (getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return 0;
    return ntohs(bound.sin_port);
}

bool waitForClient(AcceptMode mode) {
    if (rtConnected.load())
        return false;
    const SOCKET listener = rtListenSocket.load();
    if (listener == INVALID_SOCKET)
        return false;

    SOCKET client = INVALID_SOCKET;
    if (mode == AcceptMode::block) {
        client = accept(listener, nullptr, nullptr);
    } else {
        // The main loop must not wait here: it only looks for a connection that is
        // already waiting, and takes it without blocking.
        WSAPOLLFD poll{listener, POLLIN, 0};
        if (WSAPoll(&poll, 1, 0) != 1 || (poll.revents & POLLIN) == 0)
            return false;
        u_long on = 1;
        u_long off = 0;
        ioctlsocket(listener, FIONBIO, &on);
        client = accept(listener, nullptr, nullptr);
        ioctlsocket(listener, FIONBIO, &off);
        if (client != INVALID_SOCKET)
            ioctlsocket(client, FIONBIO, &off); // sends and receives block as usual
    }
    if (client == INVALID_SOCKET)
        return false;

    const BOOL noDelay = TRUE;
    if (setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
                   sizeof noDelay) == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        closesocket(client); // not left open behind a link that counts as not connected
        gf_logUnlessClosing(fmt::format(
            "waitForClient interrupted: {}",
            fmt::format("{} setsockopt failed with error {}", gf_utcClock(), winsockErrorText(error))));
        return false;
    }
    rtClientSocket.store(client);
    rtConnected.store(true);
    // Closed from the window's thread while the connection was being taken: the close
    // found no client yet, so the new one is closed here.
    if (rtListenSocket.load() == INVALID_SOCKET) {
        rtConnected.store(false);
        lf_closeClientSocket();
        return false;
    }
    return true;
}

bool sendDataPacket(std::string_view text) {
    std::lock_guard lock(rtSendMutex);
    const SOCKET client = rtClientSocket.load();
    size_t sent = 0;
    int error = 0;
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(std::max(1, rtSendTimeoutMs.load()));
    // A send may take only part of the text; the rest follows, so that RealTraffic
    // never gets half a line. All of it within the time-out: each send waits at most
    // for what is left of it.
    while (sent < text.size()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) {
            error = WSAETIMEDOUT;
            break;
        }
        const DWORD wait = static_cast<DWORD>(left);
        setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);
        const int result = send(client, text.data() + sent, static_cast<int>(text.size() - sent), 0);
        if (result == SOCKET_ERROR) {
            error = WSAGetLastError();
            break;
        }
        if (result == 0) {
            error = WSAECONNRESET;
            break;
        }
        sent += static_cast<size_t>(result);
    }
    if (sent == text.size())
        return true;
    if (!gf_stopOrCloseRequested())
        gf_log(fmt::format("sendDataPacket to RealTraffic failed: {}", winsockErrorText(error)));
    rtConnected.store(false);
    lf_closeClientSocket();
    if (!gf_stopOrCloseRequested())
        gf_log("RealTraffic client socket closed");
    return false;
}

std::string receive() {
    char buffer[receiveBufferSize];
    const int received = recv(rtClientSocket.load(), buffer, receiveBufferSize, 0);
    if (received == SOCKET_ERROR) {
        if (!gf_stopOrCloseRequested())
            gf_log(fmt::format("receive: {}", winsockErrorText(WSAGetLastError())));
        return {};
    }
    if (received >= receiveBufferSize) {
        if (!gf_stopOrCloseRequested())
            gf_log(fmt::format("receive: buffer overrun: {}", received));
        return {};
    }
    return std::string(buffer, static_cast<size_t>(received));
}

// ---- Start-up ---------------------------------------------------------------------

namespace {

// Waits for RealTraffic to connect while the run goes on: true when it connected,
// false when a stop flag was set or the listening socket was closed.
bool lf_waitForClientWhileRunning() {
    for (;;) {
        if (gf_stopOrCloseRequested())
            return false;
        if (waitForClient(AcceptMode::ifPending))
            return true;
        const SOCKET listener = rtListenSocket.load();
        if (listener == INVALID_SOCKET || rtConnected.load())
            return false;
        // Closed meanwhile (the window's thread), or a listener that cannot be waited
        // on: the start-up goes on, the main loop takes RealTraffic when it comes.
        WSAPOLLFD poll{listener, POLLIN, 0};
        if (WSAPoll(&poll, 1, stopCheckMs) == SOCKET_ERROR || (poll.revents & POLLNVAL) != 0)
            return false;
    }
}

} // namespace

void gf_waitForRealTraffic() {
    if (!rtDetected.load())
        return;
    gf_setInfoText(fmt::format("Waiting for RealTraffic to connect to {} ...", productName), true);
    {
        std::lock_guard lock(logMutex);
        logStream.flush();
    }
    gf_resetReaders();
    if (lf_waitForClientWhileRunning()) {
        rtNotYetConnected.store(false);
        if (sendDataPacket("Qs999=version\r\n")) {
            lf_processRTVersion(lf_receiveVersionReply());
            // (Unless the window closed the link meanwhile.)
            if (rtConnected.load()) {
                rtStoppedMark.store(false);
                rtLight.store(true);
                gf_repaintStatusBlock();
                gf_log("RealTraffic connected");
            }
        } else {
            // The link broke at once; the main loop takes RealTraffic back when it
            // connects again.
            gf_log("RealTraffic connection lost before the version exchange");
        }
    }
    gf_clearInfoText();
}

void lf_processRTVersion(std::string_view reply) {
    if (reply.empty()) {
        gf_setInfoText("No RealTraffic version received?", true);
        rtProfessional.store(false);
        return;
    }
    try {
        const nlohmann::json document = nlohmann::json::parse(reply.begin(), reply.end());
        if (!document.is_object()) {
            rtProfessional.store(false);
            rtEditionText.set({});
            gf_repaintStatusBlock();
            return;
        }
        int64_t level = 1;
        if (const auto found = document.find("level"); found != document.end()) {
            if (!found->is_number_integer())
                throw std::invalid_argument(fmt::format("level {} is not an integer", found->dump()));
            level = found->get<int64_t>();
        }
        std::string version;
        if (const auto found = document.find("version"); found != document.end())
            version = found->get<std::string>();
        const bool professional = level == 2;
        rtProfessional.store(professional);
        rtEditionText.set(fmt::format("RT {} edition: {}", professional ? "prof" : "stnd", version));
        gf_repaintStatusBlock();
    } catch (const std::exception& e) {
        rtProfessional.store(false);
        rtEditionText.set({});
        gf_repaintStatusBlock();
        gf_log(fmt::format("{}: JSON parse failed: {}", "lf_processRTVersion", gf_outsideText(e.what())));
    }
}

// ---- Main loop --------------------------------------------------------------------

std::string lf_qs121Text(const UserAcState& user) {
    // Whole numbers for the four scaled values: the general format with precision 0
    // would keep one significant digit (34,999 ft would go out as 3e+07), and the
    // shortest form of the speed can carry a binary tail (120.4 kt as 120400.00000000001)
    // where RealTraffic reads an integer.
    return fmt::format("Qs121={:.0f};{:.0f};{:.6f};{:.0f};{:.0f};{:.6f};{:.6f}\r\n", user.pitch * 100000.0,
                       user.bank * 100000.0, user.heading, user.altitude * 1000.0, user.groundSpeed * 1000.0,
                       user.lat * radiansPerDegree, user.lon * radiansPerDegree);
}

void gf_sendQs121() {
    if (!rtDetected.load())
        return;
    const UserAcState user = userAcState;
    if (!gf_positionKnown(user))
        return;
    bool lost = rtConnected.load() && !sendDataPacket(lf_qs121Text(user));
    // (Also when the time went out after RealTraffic had gone: the light would stay on
    // and its aircraft stay in the simulator while nobody sends them.)
    if (rtLostBySimTime.exchange(false))
        lost = true;
    if (lost) {
        rtStoppedMark.store(true);
        rtLight.store(false);
        gf_repaintStatusBlock();
        if (!closingRequested.load())
            if (const RtLinkLostHook hook = rtLinkLostHook.load(); hook != nullptr)
                hook();
        gf_resetReaders();
        gf_setInfoText(
            fmt::format("{} RealTraffic gone? Wait for RealTraffic to re-connect ...", gf_utcClock()), true);
    }
    if (!rtConnected.load() && exitReason.load() == ExitReason::notYetSet &&
        waitForClient(AcceptMode::ifPending)) {
        rtStoppedMark.store(false);
        rtLight.store(true);
        gf_repaintStatusBlock();
        gf_setInfoText(fmt::format("{} RealTraffic re-connected", gf_utcClock()), true);
        gf_clearInfoText();
    }
}

void gf_sendQs123(int64_t seconds) {
    // A time so large that it overflows in milliseconds is no time.
    if (!rtConnected.load() || seconds <= 0 || seconds > std::numeric_limits<int64_t>::max() / 1000)
        return;
    if (!sendDataPacket(fmt::format("Qs123={}\r\n", seconds * 1000)))
        rtLostBySimTime.store(true);
}

void gf_closeRealTrafficLink() {
    // Each step takes what it closes out of the link first, so the window's thread and
    // the closing sequence may both come here, even at once: the goodbye goes once,
    // and no socket is closed twice. One close at a time: the second must not close
    // the socket while the first is still saying goodbye on it.
    static std::mutex closeMutex;
    std::lock_guard lock(closeMutex);
    if (rtConnected.exchange(false))
        sendDataPacket("exit\r\n");
    const SOCKET listener = rtListenSocket.exchange(INVALID_SOCKET);
    if (listener != INVALID_SOCKET)
        closesocket(listener);
    lf_closeClientSocket();
    if (rtWinsockStarted.exchange(false))
        WSACleanup();
    rtConnected.store(false);
    rtLostBySimTime.store(false); // the next run starts with a link of its own
}

} // namespace ovd
