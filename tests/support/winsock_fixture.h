#pragma once

// For tests that use Winsock (our layer, or the system's on Windows) with real sockets on
// 127.0.0.1: a fixture that starts Winsock and closes what a test left open, and the
// small socket steps those tests share.

#include "platform/winsock/winsock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ovd::test {

// 127.0.0.1 with `port` (host order).
inline sockaddr_in loopbackAddress(u_short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// `address` (host order: INADDR_ANY, INADDR_LOOPBACK) with `port` (host order).
inline sockaddr_in localAddress(u_long address, u_short port) {
    sockaddr_in result = loopbackAddress(port);
    result.sin_addr.s_addr = htonl(address);
    return result;
}
// The two kinds of local address Windows tells apart in binding a port: all
// interfaces, and one of them (127.0.0.1 here).
inline constexpr u_long wildcard = INADDR_ANY;
inline constexpr u_long specific = INADDR_LOOPBACK;

// How a socket asks for its port: nothing set, SO_REUSEADDR, SO_EXCLUSIVEADDRUSE.
enum class PortUse { plain, reuse, exclusive };

// Sets on `s` what `use` asks for; false when setsockopt refused it.
inline bool setPortUse(SOCKET s, PortUse use) {
    const BOOL on = TRUE;
    if (use == PortUse::reuse)
        return setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) == 0;
    if (use == PortUse::exclusive)
        return setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                          sizeof on) == 0;
    return true;
}

// Binds `s` to `address` (host order) with `port` (0: an ephemeral one); bind's result.
inline int bindTo(SOCKET s, u_long address, u_short port) {
    const sockaddr_in local = localAddress(address, port);
    return bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local);
}

// Binds `s` to 127.0.0.1 with `port` (0: an ephemeral one); bind's result.
inline int bindToLoopback(SOCKET s, u_short port = 0) {
    return bindTo(s, INADDR_LOOPBACK, port);
}

// The local port (host order) `s` is bound to.
inline u_short boundPort(SOCKET s) {
    sockaddr_in bound{};
    int length = sizeof bound;
    EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    return ntohs(bound.sin_port);
}

// Binds a fresh UDP socket to 127.0.0.1 with `port` and closes it again: 0 when the port
// was free, else the error (WSAEADDRINUSE or WSAEACCES when another socket holds it).
inline int udpPortProbe(u_short port) {
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return WSAGetLastError();
    const int error = bindToLoopback(s, port) == 0 ? 0 : WSAGetLastError();
    closesocket(s);
    return error;
}

// A TCP port on 127.0.0.1 nobody holds now, by the system's choice; starts Winsock for
// the moment it needs it (the start is counted) and throws when there is none.
inline u_short freeTcpPort() {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
    u_short port = 0;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s != INVALID_SOCKET) {
        sockaddr_in bound{};
        int length = sizeof bound;
        if (bindToLoopback(s) == 0 && getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
            port = ntohs(bound.sin_port);
        closesocket(s);
    }
    WSACleanup();
    if (port == 0)
        throw std::runtime_error("no free TCP port");
    return port;
}

// setsockopt's result for a receive time-out of `milliseconds`.
inline int setReceiveTimeout(SOCKET s, DWORD milliseconds) {
    return setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&milliseconds),
                      sizeof milliseconds);
}

// What one receive gives, as text; empty at the end of the stream or on an error.
inline std::string receiveText(SOCKET s) {
    char buffer[16384];
    const int received = recv(s, buffer, sizeof buffer, 0);
    return received > 0 ? std::string(buffer, static_cast<std::size_t>(received)) : std::string();
}

// Runs `call` on a thread, waits until it is (very likely) blocked in it, runs `wake`
// and gives the call's result and the error the call left on its thread.
inline std::pair<long long, int> wakeWhileBlocked(const std::function<long long()>& call,
                                                  const std::function<void()>& wake) {
    std::atomic<bool> started{false};
    long long result = 0;
    int error = 0;
    std::thread blocked([&] {
        started = true;
        result = call();
        error = WSAGetLastError();
    });
    while (!started)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // let it block in the call
    wake();
    blocked.join();
    return {result, error};
}

// Starts Winsock for each test; at the end closes every socket the test made through
// track() and did not close itself (forget()), and cleans up.
class WinsockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WSADATA data{};
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    void TearDown() override {
        for (SOCKET s : open_)
            closesocket(s);
        EXPECT_EQ(WSACleanup(), 0);
    }

    SOCKET track(SOCKET s) {
        EXPECT_NE(s, INVALID_SOCKET) << WSAGetLastError();
        if (s != INVALID_SOCKET)
            open_.push_back(s);
        return s;
    }

    // For a tracked socket the test closes itself.
    void forget(SOCKET s) { std::erase(open_, s); }

    // wakeWhileBlocked with closing `s` as the wake-up.
    std::pair<long long, int> closeWhileBlocked(SOCKET s, const std::function<long long()>& call) {
        return wakeWhileBlocked(call, [&] {
            forget(s);
            EXPECT_EQ(closesocket(s), 0);
        });
    }

  private:
    std::vector<SOCKET> open_;
};

} // namespace ovd::test
