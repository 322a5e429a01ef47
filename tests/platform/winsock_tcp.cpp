// Our Winsock layer with real TCP sockets on 127.0.0.1: what the program's
// RealTraffic link relies on (the program is the server): accept, send and
// receive, a lost peer, waking a blocked accept or receive by closing, and
// accepting without blocking.

#include "platform/winsock/winsock.h"

#include "tests/support/wait_for.h"
#include "tests/support/winsock_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

namespace {

using ovd::test::boundPort;
using ovd::test::loopbackAddress;
using ovd::test::receiveText;
using ovd::test::setPortUse;
using ovd::test::setReceiveTimeout;

class WinsockTcp : public ovd::test::WinsockTest {
  protected:
    // A listening socket on an ephemeral port of 127.0.0.1, made the way the
    // program makes its server: passive address from getaddrinfo, SO_REUSEADDR.
    SOCKET listener(u_short& port) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        hints.ai_flags = AI_PASSIVE;
        addrinfo* result = nullptr;
        EXPECT_EQ(getaddrinfo(nullptr, "0", &hints, &result), 0);
        if (result == nullptr)
            return INVALID_SOCKET;
        const SOCKET s = track(socket(result->ai_family, result->ai_socktype, result->ai_protocol));
        const BOOL on = TRUE;
        EXPECT_EQ(setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on), 0);
        EXPECT_EQ(bind(s, result->ai_addr, static_cast<int>(result->ai_addrlen)), 0) << WSAGetLastError();
        freeaddrinfo(result);
        EXPECT_EQ(listen(s, SOMAXCONN), 0) << WSAGetLastError();
        port = boundPort(s);
        return s;
    }

    SOCKET connectTo(u_short port) {
        const SOCKET s = track(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        const sockaddr_in to = loopbackAddress(port);
        EXPECT_EQ(connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0) << WSAGetLastError();
        return s;
    }

    SOCKET acceptOn(SOCKET listening) {
        sockaddr_in peer{};
        int length = sizeof peer;
        const SOCKET s = track(accept(listening, reinterpret_cast<sockaddr*>(&peer), &length));
        if (s != INVALID_SOCKET) {
            EXPECT_EQ(peer.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
        }
        return s;
    }

    static int sendText(SOCKET s, const std::string& text) {
        return send(s, text.data(), static_cast<int>(text.size()), 0);
    }
};

TEST_F(WinsockTcp, AcceptSendAndReceive) {
    u_short port = 0;
    const SOCKET server = listener(port);
    ASSERT_NE(port, 0);
    const SOCKET client = connectTo(port);
    const SOCKET link = acceptOn(server);
    const BOOL on = TRUE;
    EXPECT_EQ(setsockopt(link, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on), 0);

    EXPECT_EQ(sendText(link, "Qs999=version\r\n"), 15);
    EXPECT_EQ(receiveText(client), "Qs999=version\r\n");
    EXPECT_EQ(sendText(client, "{\"level\":2}"), 11);
    EXPECT_EQ(receiveText(link), "{\"level\":2}");

    sockaddr_in peer{};
    int length = sizeof peer;
    ASSERT_EQ(getpeername(client, reinterpret_cast<sockaddr*>(&peer), &length), 0);
    EXPECT_EQ(ntohs(peer.sin_port), port);

    // An orderly close by the peer reads as 0 bytes.
    EXPECT_EQ(shutdown(client, SD_SEND), 0);
    char buffer[8];
    EXPECT_EQ(recv(link, buffer, sizeof buffer, 0), 0);
    // And sending after one's own shutdown is refused.
    EXPECT_EQ(sendText(client, "x"), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAESHUTDOWN);
}

TEST_F(WinsockTcp, SecondBindOfAPortFollowsTheWindowsRule) {
    using ovd::test::PortUse;
    using ovd::test::specific;
    using ovd::test::wildcard;
    struct Case {
        PortUse first;
        u_long firstAt;
        PortUse second;
        u_long secondAt;
        int error; // 0: the second socket binds
    };
    // SO_REUSEADDR lets a second socket share a port the first one took with
    // SO_REUSEADDR too, or on another address (all interfaces against one), but not
    // take the very address of a socket that did not offer it to share, nor anything
    // of a socket that took the port exclusively: those two refusals are a denied
    // access (WSAEACCES); every other refusal is a port in use.
    const Case cases[] = {
        {PortUse::plain, specific, PortUse::plain, specific, WSAEADDRINUSE},
        {PortUse::reuse, specific, PortUse::plain, specific, WSAEADDRINUSE},
        {PortUse::plain, specific, PortUse::reuse, specific, WSAEACCES},
        {PortUse::plain, wildcard, PortUse::reuse, wildcard, WSAEACCES},
        {PortUse::plain, specific, PortUse::reuse, wildcard, 0},
        {PortUse::plain, wildcard, PortUse::reuse, specific, 0},
        {PortUse::reuse, specific, PortUse::reuse, specific, 0},
        {PortUse::reuse, wildcard, PortUse::reuse, wildcard, 0},
        {PortUse::exclusive, specific, PortUse::reuse, specific, WSAEACCES},
        {PortUse::exclusive, wildcard, PortUse::reuse, specific, WSAEACCES},
        {PortUse::exclusive, specific, PortUse::exclusive, specific, WSAEADDRINUSE},
        {PortUse::exclusive, specific, PortUse::plain, specific, WSAEADDRINUSE},
        {PortUse::plain, specific, PortUse::exclusive, specific, WSAEADDRINUSE},
        {PortUse::reuse, specific, PortUse::exclusive, specific, WSAEADDRINUSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << static_cast<int>(c.first) << (c.firstAt == wildcard ? " wildcard" : "") << " then "
                     << static_cast<int>(c.second) << (c.secondAt == wildcard ? " wildcard" : ""));
        const SOCKET first = track(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        ASSERT_TRUE(setPortUse(first, c.first)) << WSAGetLastError();
        ASSERT_EQ(ovd::test::bindTo(first, c.firstAt, 0), 0) << WSAGetLastError();
        ASSERT_EQ(listen(first, SOMAXCONN), 0);
        const u_short port = boundPort(first);

        const SOCKET second = track(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        ASSERT_TRUE(setPortUse(second, c.second)) << WSAGetLastError();
        const int bound = ovd::test::bindTo(second, c.secondAt, port);
        if (c.error == 0) {
            EXPECT_EQ(bound, 0) << WSAGetLastError();
            EXPECT_EQ(listen(second, SOMAXCONN), 0) << "and may then take the first one's connections";
        } else {
            EXPECT_EQ(bound, SOCKET_ERROR);
            EXPECT_EQ(WSAGetLastError(), c.error);
        }
        closesocket(first);
        closesocket(second);
    }
}

TEST_F(WinsockTcp, ExclusiveUseIsSetBeforeBindAndNotWithReuse) {
    const BOOL on = TRUE;
    const char* value = reinterpret_cast<const char*>(&on);
    const SOCKET reusing = track(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    ASSERT_EQ(setsockopt(reusing, SOL_SOCKET, SO_REUSEADDR, value, sizeof on), 0);
    EXPECT_EQ(setsockopt(reusing, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, value, sizeof on), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);

    const SOCKET exclusive = track(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    ASSERT_EQ(setsockopt(exclusive, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, value, sizeof on), 0);
    EXPECT_EQ(setsockopt(exclusive, SOL_SOCKET, SO_REUSEADDR, value, sizeof on), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);

    const SOCKET late = track(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    ASSERT_EQ(ovd::test::bindToLoopback(late), 0);
    EXPECT_EQ(setsockopt(late, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, value, sizeof on), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

TEST_F(WinsockTcp, NonBlockingAcceptWithNothingPendingGivesWouldBlock) {
    u_short port = 0;
    const SOCKET server = listener(port);
    u_long on = 1;
    ASSERT_EQ(ioctlsocket(server, FIONBIO, &on), 0);
    EXPECT_EQ(accept(server, nullptr, nullptr), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    WSAPOLLFD poll{server, POLLRDNORM, 0};
    EXPECT_EQ(WSAPoll(&poll, 1, 0), 0);

    const SOCKET client = connectTo(port);
    poll.revents = 0;
    ASSERT_EQ(WSAPoll(&poll, 1, 10000), 1);
    EXPECT_NE(poll.revents & POLLRDNORM, 0);
    const SOCKET link = acceptOn(server);

    // The accepted socket is non-blocking like its listener.
    char buffer[8];
    EXPECT_EQ(recv(link, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    ASSERT_EQ(sendText(client, "hi"), 2);
    WSAPOLLFD data{link, POLLRDNORM, 0};
    ASSERT_EQ(WSAPoll(&data, 1, 10000), 1);
    EXPECT_EQ(recv(link, buffer, sizeof buffer, 0), 2);

    // Back to blocking: a receive time-out is a time-out again, not "would block".
    u_long off = 0;
    ASSERT_EQ(ioctlsocket(link, FIONBIO, &off), 0);
    ASSERT_EQ(setReceiveTimeout(link, 100), 0);
    EXPECT_EQ(recv(link, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
}

TEST_F(WinsockTcp, PollReportsAHandleThatIsNoSocket) {
    WSAPOLLFD entries[1] = {{12345678, POLLRDNORM, 0}};
    EXPECT_EQ(WSAPoll(entries, 1, 10000), 1); // at once, not after the time-out
    EXPECT_EQ(entries[0].revents, POLLNVAL);
    entries[0].events = POLLHUP; // not a valid interest
    EXPECT_EQ(WSAPoll(entries, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

TEST_F(WinsockTcp, ClosingFromAnotherThreadWakesABlockedAccept) {
    u_short port = 0;
    const SOCKET server = listener(port);
    const auto [result, error] =
        closeWhileBlocked(server, [&] { return static_cast<long long>(accept(server, nullptr, nullptr)); });
    EXPECT_EQ(static_cast<SOCKET>(result), INVALID_SOCKET);
    EXPECT_EQ(error, WSAEINTR);
}

TEST_F(WinsockTcp, ClosingFromAnotherThreadEndsAWaitOnTheSocket) {
    u_short port = 0;
    const SOCKET server = listener(port);
    WSAPOLLFD entry{server, POLLRDNORM, 0};
    const auto [result, error] =
        closeWhileBlocked(server, [&] { return static_cast<long long>(WSAPoll(&entry, 1, -1)); });
    EXPECT_EQ(result, 1) << error;
    EXPECT_EQ(entry.revents, POLLNVAL);
}

TEST_F(WinsockTcp, ClosingFromAnotherThreadWakesABlockedReceive) {
    u_short port = 0;
    const SOCKET server = listener(port);
    const SOCKET client = connectTo(port);
    acceptOn(server);
    const auto [result, error] = closeWhileBlocked(client, [&] {
        char buffer[64];
        return static_cast<long long>(recv(client, buffer, sizeof buffer, 0));
    });
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(error, WSAEINTR);
}

// A send to a peer that has gone must give an error code; by default SIGPIPE would
// end the test program here.
TEST_F(WinsockTcp, SendToAClosedPeerGivesAnErrorNotASignal) {
    const auto previous = std::signal(SIGPIPE, SIG_DFL);
    u_short port = 0;
    const SOCKET server = listener(port);
    const SOCKET client = connectTo(port);
    const SOCKET link = acceptOn(server);
    forget(client);
    ASSERT_EQ(closesocket(client), 0);

    // The first sends may still be taken before the peer's reset comes back.
    int result = 0;
    ovd::test::waitFor(
        [&] {
            result = sendText(link, "Qs121=0;0;1.500000;1e+06;120500;0.912807;0.083078\r\n");
            return result == SOCKET_ERROR;
        },
        std::chrono::seconds(2));
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    std::signal(SIGPIPE, previous);
}

TEST_F(WinsockTcp, ConnectionErrors) {
    // Nobody listens on a port that was just released.
    u_short port = 0;
    const SOCKET server = listener(port);
    forget(server);
    ASSERT_EQ(closesocket(server), 0);
    const SOCKET s = track(socket(AF_INET, SOCK_STREAM, 0));
    const sockaddr_in to = loopbackAddress(port);
    EXPECT_EQ(connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);

    const SOCKET fresh = track(socket(AF_INET, SOCK_STREAM, 0));
    char buffer[4];
    EXPECT_EQ(recv(fresh, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);
    EXPECT_EQ(send(fresh, "x", 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);
    EXPECT_EQ(accept(fresh, nullptr, nullptr), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

TEST_F(WinsockTcp, AddressLookups) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* result = nullptr;
    ASSERT_EQ(getaddrinfo("127.0.0.1", "10747", &hints, &result), 0);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->ai_family, AF_INET);
    EXPECT_EQ(result->ai_socktype, SOCK_STREAM);
    EXPECT_EQ(result->ai_addrlen, sizeof(sockaddr_in));
    const auto* address = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
    EXPECT_EQ(address->sin_family, AF_INET);
    EXPECT_EQ(ntohs(address->sin_port), 10747);
    EXPECT_EQ(address->sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    freeaddrinfo(result);

    hints.ai_flags = AI_PASSIVE;
    EXPECT_EQ(getaddrinfo(nullptr, "no-such-service", &hints, &result), WSATYPE_NOT_FOUND);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(WSAGetLastError(), WSATYPE_NOT_FOUND);

    hints.ai_flags = AI_NUMERICHOST;
    EXPECT_EQ(getaddrinfo("not-an-address", "1", &hints, &result), WSAHOST_NOT_FOUND);

    hints.ai_family = AF_INET6;
    EXPECT_EQ(getaddrinfo(nullptr, "1", &hints, &result), WSAEAFNOSUPPORT);
}

} // namespace
