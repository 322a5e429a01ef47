// Our Winsock layer with real UDP sockets on 127.0.0.1: what the program's two
// datagram readers rely on (time-out, oversized datagrams, waking on close) and
// the counted start-up.

#include "platform/winsock/winsock.h"

#include "tests/support/winsock_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

using ovd::test::bindToLoopback;
using ovd::test::boundPort;
using ovd::test::loopbackAddress;
using ovd::test::setReceiveTimeout;

class WinsockUdp : public ovd::test::WinsockTest {
  protected:
    // A UDP socket bound to an ephemeral port of 127.0.0.1.
    SOCKET boundReceiver(u_short& port) {
        const SOCKET s = track(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
        EXPECT_EQ(bindToLoopback(s), 0) << WSAGetLastError();
        port = boundPort(s);
        EXPECT_NE(port, 0);
        return s;
    }

    SOCKET sender() { return track(socket(AF_INET, SOCK_DGRAM, 0)); }

    static int sendTo(SOCKET s, u_short port, const std::string& payload) {
        const sockaddr_in to = loopbackAddress(port);
        return sendto(s, payload.data(), static_cast<int>(payload.size()), 0,
                      reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
};

TEST_F(WinsockUdp, DatagramArrivesWithItsSender) {
    u_short port = 0;
    const SOCKET receiver = boundReceiver(port);
    const SOCKET out = sender();
    const std::string datagram = "RTTFC,4738403,52.53,4.729";
    ASSERT_EQ(sendTo(out, port, datagram), static_cast<int>(datagram.size()));

    char buffer[64] = {};
    sockaddr_in from{};
    int fromLength = sizeof from;
    const int received =
        recvfrom(receiver, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    ASSERT_EQ(received, static_cast<int>(datagram.size())) << WSAGetLastError();
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(received)), datagram);
    EXPECT_EQ(fromLength, static_cast<int>(sizeof(sockaddr_in)));
    EXPECT_EQ(from.sin_family, AF_INET);
    EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_NE(from.sin_port, 0);
}

TEST_F(WinsockUdp, ReceiveTimeOutGivesTimedOut) {
    u_short port = 0;
    const SOCKET receiver = boundReceiver(port);
    ASSERT_EQ(setReceiveTimeout(receiver, 200), 0);
    char buffer[16];
    EXPECT_EQ(recvfrom(receiver, buffer, sizeof buffer, 0, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
}

TEST_F(WinsockUdp, NonBlockingReceiveWithNothingGivesWouldBlock) {
    u_short port = 0;
    const SOCKET receiver = boundReceiver(port);
    u_long on = 1;
    ASSERT_EQ(ioctlsocket(receiver, FIONBIO, &on), 0);
    char buffer[16];
    EXPECT_EQ(recvfrom(receiver, buffer, sizeof buffer, 0, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
}

// The readers' buffer edge: a datagram that fills the buffer exactly is received
// whole; one byte more is an error, with the buffer holding the first bytes.
TEST_F(WinsockUdp, DatagramLongerThanTheBufferGivesMessageSize) {
    u_short port = 0;
    const SOCKET receiver = boundReceiver(port);
    const SOCKET out = sender();
    constexpr int bufferSize = 16384;
    std::string fits(bufferSize, 'a');
    std::string tooLong(bufferSize + 100, 'b');
    tooLong.replace(0, 5, "first");
    ASSERT_EQ(sendTo(out, port, fits), bufferSize);
    ASSERT_EQ(sendTo(out, port, tooLong), static_cast<int>(tooLong.size()));
    ASSERT_EQ(sendTo(out, port, "after"), 5);

    std::string buffer(bufferSize, '\0');
    EXPECT_EQ(recvfrom(receiver, buffer.data(), bufferSize, 0, nullptr, nullptr), bufferSize);
    EXPECT_EQ(buffer, fits);

    buffer.assign(bufferSize, '\0');
    EXPECT_EQ(recvfrom(receiver, buffer.data(), bufferSize, 0, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
    EXPECT_EQ(buffer.substr(0, 6), "firstb");
    EXPECT_EQ(buffer.back(), 'b');

    // The oversized datagram is gone; the next one comes normally.
    EXPECT_EQ(recvfrom(receiver, buffer.data(), bufferSize, 0, nullptr, nullptr), 5);
    EXPECT_EQ(buffer.substr(0, 5), "after");
}

TEST_F(WinsockUdp, PeekLeavesTheDatagramQueued) {
    u_short port = 0;
    const SOCKET receiver = boundReceiver(port);
    ASSERT_EQ(sendTo(sender(), port, "{\"QNH\": 1013}"), 13);
    char buffer[32];
    EXPECT_EQ(recv(receiver, buffer, sizeof buffer, MSG_PEEK), 13);
    EXPECT_EQ(recv(receiver, buffer, sizeof buffer, 0), 13);
}

TEST_F(WinsockUdp, ClosingFromAnotherThreadWakesABlockedReceive) {
    u_short port = 0;
    const SOCKET receiver = boundReceiver(port);
    const auto [result, error] = closeWhileBlocked(receiver, [&] {
        char buffer[64];
        return static_cast<long long>(recvfrom(receiver, buffer, sizeof buffer, 0, nullptr, nullptr));
    });
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(error, WSAEINTR);
}

// A closed handle stays dead: a new socket gets a new handle, and the old one
// never reaches it.
TEST_F(WinsockUdp, ClosedHandleIsNotReused) {
    const SOCKET first = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(first, INVALID_SOCKET);
    ASSERT_EQ(closesocket(first), 0);
    u_short port = 0;
    const SOCKET second = boundReceiver(port);
    EXPECT_NE(first, second);
    char buffer[8];
    EXPECT_EQ(recv(first, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(closesocket(first), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(WinsockUdp, BindToAPortInUseGivesAddressInUse) {
    u_short port = 0;
    boundReceiver(port);
    const SOCKET second = sender();
    EXPECT_EQ(bindToLoopback(second, port), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);
}

TEST_F(WinsockUdp, SecondBindOfAPortFollowsTheWindowsRule) {
    using ovd::test::PortUse;
    using ovd::test::specific;
    using ovd::test::wildcard;
    struct Case {
        PortUse first;
        PortUse second;
        u_long at; // both sockets
        int error; // 0: the second socket binds
    };
    // The program's readers bind their ports plainly. A socket that then asks to share
    // the same address with SO_REUSEADDR is denied the access (WSAEACCES) and the
    // datagrams still reach the reader; two sockets share a port only when both ask.
    const Case cases[] = {
        {PortUse::plain, PortUse::plain, specific, WSAEADDRINUSE},
        {PortUse::plain, PortUse::plain, wildcard, WSAEADDRINUSE},
        {PortUse::plain, PortUse::reuse, specific, WSAEACCES},
        {PortUse::plain, PortUse::reuse, wildcard, WSAEACCES},
        {PortUse::reuse, PortUse::plain, specific, WSAEADDRINUSE},
        {PortUse::reuse, PortUse::reuse, specific, 0},
        {PortUse::reuse, PortUse::reuse, wildcard, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << static_cast<int>(c.first) << " then " << static_cast<int>(c.second)
                     << (c.at == wildcard ? " on all interfaces" : ""));
        const SOCKET first = track(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
        ASSERT_TRUE(ovd::test::setPortUse(first, c.first)) << WSAGetLastError();
        ASSERT_EQ(ovd::test::bindTo(first, c.at, 0), 0) << WSAGetLastError();
        const u_short port = boundPort(first);

        const SOCKET second = track(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
        ASSERT_TRUE(ovd::test::setPortUse(second, c.second)) << WSAGetLastError();
        const int bound = ovd::test::bindTo(second, c.at, port);
        if (c.error == 0) {
            EXPECT_EQ(bound, 0) << WSAGetLastError();
        } else {
            EXPECT_EQ(bound, SOCKET_ERROR);
            EXPECT_EQ(WSAGetLastError(), c.error);
            const std::string datagram = "RTTFC,4738403";
            ASSERT_EQ(sendTo(sender(), port, datagram), static_cast<int>(datagram.size()));
            ASSERT_EQ(setReceiveTimeout(first, 2000), 0);
            char buffer[32] = {};
            EXPECT_EQ(recv(first, buffer, sizeof buffer, 0), static_cast<int>(datagram.size()))
                << "the first socket keeps its datagrams";
        }
        closesocket(first);
        closesocket(second);
    }
}

TEST_F(WinsockUdp, ArgumentErrors) {
    const SOCKET s = sender();
    sockaddr_in local{};
    local.sin_family = AF_INET;

    EXPECT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&local), 8), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);

    local.sin_family = AF_INET6;
    EXPECT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);

    EXPECT_EQ(socket(AF_INET6, SOCK_DGRAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
    EXPECT_EQ(socket(AF_INET, 7, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAESOCKTNOSUPPORT);
    EXPECT_EQ(socket(AF_INET, SOCK_DGRAM, IPPROTO_TCP), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEPROTONOSUPPORT);

    const DWORD timeout = 1000;
    EXPECT_EQ(setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), 2),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(setsockopt(s, SOL_SOCKET, 0x7777, reinterpret_cast<const char*>(&timeout), sizeof timeout),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
    EXPECT_EQ(
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&timeout), sizeof timeout),
        SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);

    u_long mode = 1;
    EXPECT_EQ(ioctlsocket(s, 0x1234, &mode), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

TEST_F(WinsockUdp, LastErrorIsPerThread) {
    char buffer[4];
    EXPECT_EQ(recv(INVALID_SOCKET, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    int other = -1;
    std::thread([&] { other = WSAGetLastError(); }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST(WinsockStartup, VersionsAndCounting) {
    WSADATA data{};
    EXPECT_EQ(WSAStartup(MAKEWORD(0, 9), &data), WSAVERNOTSUPPORTED);
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), nullptr), WSAEFAULT);

    // Nothing works before a start-up.
    EXPECT_EQ(socket(AF_INET, SOCK_DGRAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);

    ASSERT_EQ(WSAStartup(MAKEWORD(3, 0), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
    EXPECT_EQ(data.wHighVersion, MAKEWORD(2, 2));
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));

    const SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(WSACleanup(), 0); // one start-up left: the socket lives on
    u_long on = 1;
    EXPECT_EQ(ioctlsocket(s, FIONBIO, &on), 0);

    EXPECT_EQ(WSACleanup(), 0); // the last one closes it
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(ioctlsocket(s, FIONBIO, &on), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(WSACleanup(), 0);
}

// The last clean-up also ends a receive blocked on a socket still open, as closing
// the socket would.
TEST(WinsockStartup, LastCleanupWakesABlockedReceive) {
    WSADATA data{};
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    ASSERT_EQ(bindToLoopback(s), 0);
    const auto [result, error] = ovd::test::wakeWhileBlocked(
        [&] {
            char buffer[8];
            return static_cast<long long>(recv(s, buffer, sizeof buffer, 0));
        },
        [] { EXPECT_EQ(WSACleanup(), 0); });
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(error, WSAEINTR);
}

TEST(WinsockAddresses, TextAndByteOrder) {
    in_addr address{};
    EXPECT_EQ(inet_pton(AF_INET, "127.0.0.1", &address), 1);
    EXPECT_EQ(address.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(inet_pton(AF_INET, "127.0.0.256", &address), 0);
    EXPECT_EQ(inet_pton(AF_INET, "localhost", &address), 0);
    EXPECT_EQ(inet_pton(AF_INET6, "::1", &address), -1);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);

    char text[INET_ADDRSTRLEN];
    address.s_addr = htonl(0xc0a80102u);
    EXPECT_STREQ(inet_ntop(AF_INET, &address, text, sizeof text), "192.168.1.2");
    EXPECT_EQ(inet_ntop(AF_INET, &address, text, 5), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);

    EXPECT_EQ(htons(0x1234), 0x3412);
    EXPECT_EQ(ntohs(htons(49005)), 49005);
    EXPECT_EQ(htonl(0x01020304u), 0x04030201u);
}

} // namespace
