// The RealTraffic links on the system's own Winsock: the TCP server's port taken
// exclusively, the UDP readers with their receive time-out, a RealTraffic that stays
// connected but stops reading, and a close from another thread that ends a blocked accept.

#include "foundation/run_state.h"
#include "links/realtraffic/outside_text.h"
#include "links/realtraffic/rt_tcp_link.h"
#include "links/realtraffic/udp_reader.h"
#include "platform/winsock/winsock.h"
#include "windows/windows_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ovd {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

sockaddr_in lf_loopback(u_short port, bool wildcard = false) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(wildcard ? INADDR_ANY : INADDR_LOOPBACK);
    return address;
}

// 0 when `s` could bind, else the Winsock error.
int lf_bind(SOCKET s, u_short port, bool wildcard = false) {
    const sockaddr_in address = lf_loopback(port, wildcard);
    return bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : WSAGetLastError();
}

class WinsockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WSADATA data{};
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        stopRequested = false;
        closingRequested = false;
    }
    void TearDown() override {
        for (const SOCKET s : sockets_)
            closesocket(s);
        gf_closeRealTrafficLink();
        rtSendTimeoutMs = 2000;
        WSACleanup();
    }
    SOCKET makeSocket(int type = SOCK_STREAM) {
        const SOCKET s = socket(AF_INET, type, type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP);
        EXPECT_NE(s, INVALID_SOCKET);
        sockets_.push_back(s);
        return s;
    }

  private:
    std::vector<SOCKET> sockets_;
};

// ---- The TCP server's port ---------------------------------------------------------

TEST_F(WinsockTest, ServerPortIsTakenExclusively) {
    gf_startRealTrafficServer("0");
    const uint16_t port = gf_realTrafficServerPort();
    ASSERT_NE(port, 0);

    struct Case {
        const char* name;
        bool reuse;
        int error;
    };
    // A plain second bind is refused as a port in use; one that asks to share the port
    // is refused as an access the exclusive owner denies (10013 on Windows). (A second
    // bind to all interfaces is left out: Windows lets the same user make it beside an
    // exclusive bind to one address, Wine refuses it as Linux does.)
    for (const Case& c : {Case{"plain", false, WSAEADDRINUSE}, Case{"SO_REUSEADDR", true, WSAEACCES}}) {
        SCOPED_TRACE(c.name);
        const SOCKET second = makeSocket();
        const BOOL on = TRUE;
        if (c.reuse) {
            ASSERT_EQ(
                setsockopt(second, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on),
                0);
        }
        EXPECT_EQ(lf_bind(second, port), c.error);
    }

    // Another program on the port.
    wintest::Process other(wintest::programFolder() / "test_windows.exe",
                           {L"--bind-port", std::to_wstring(port)}, wintest::testFolder());
    ASSERT_TRUE(other.started());
    EXPECT_EQ(other.waitExit(30s), std::optional<DWORD>(WSAEADDRINUSE));

    // Once the link is closed the port is free again.
    gf_closeRealTrafficLink();
    EXPECT_EQ(lf_bind(makeSocket(), port), 0);
}

TEST_F(WinsockTest, ServerOnAPortAnotherProgramHoldsFailsWithItsError) {
    const SOCKET holder = makeSocket();
    ASSERT_EQ(lf_bind(holder, 0), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    sockaddr_in bound{};
    int length = sizeof bound;
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    const std::string port = std::to_string(ntohs(bound.sin_port));
    try {
        gf_startRealTrafficServer(port);
        ADD_FAILURE() << "the server started on a port another socket listens on";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Bind failed at port " + port + " with error 10048 Address already in use");
    }
    EXPECT_EQ(gf_realTrafficServerPort(), 0);
}

// A close from the window's thread ends the start-up's wait for RealTraffic.
TEST_F(WinsockTest, CloseFromAnotherThreadEndsABlockedAccept) {
    gf_startRealTrafficServer("0");
    std::atomic<bool> returned{false};
    bool accepted = true;
    std::thread waiting([&] {
        accepted = waitForClient(AcceptMode::block);
        returned = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(returned.load());
    const auto closed = Clock::now();
    gf_closeRealTrafficLink();
    const bool ended = wintest::waitFor([&] { return returned.load(); }, 10s);
    if (!ended) {
        // Nothing else would wake it: a connection does.
        const SOCKET s = makeSocket();
        const sockaddr_in address = lf_loopback(gf_realTrafficServerPort());
        connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    waiting.join();
    ASSERT_TRUE(ended) << "accept went on after its socket was closed";
    EXPECT_FALSE(accepted);
    EXPECT_LT(Clock::now() - closed, 5s);
}

// ---- A RealTraffic that stops reading -----------------------------------------------

TEST_F(WinsockTest, PeerThatStopsReadingIsALostLinkWithinTheSendTimeOut) {
    gf_startRealTrafficServer("0");
    const SOCKET peer = makeSocket();
    const sockaddr_in address = lf_loopback(gf_realTrafficServerPort());
    ASSERT_EQ(connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_TRUE(waitForClient(AcceptMode::block));
    rtSendTimeoutMs = 500;
    wintest::LogMark mark;
    // The peer never reads: the buffers on the way fill up and a send blocks.
    const std::string packet(64 * 1024, 'x');
    std::atomic<bool> done{false};
    std::atomic<int> sent{0};
    Clock::duration lastCall{};
    std::thread mainLoop([&] {
        for (int i = 0; i < 20000; ++i) {
            const auto started = Clock::now();
            const bool ok = sendDataPacket(packet);
            lastCall = Clock::now() - started;
            if (!ok)
                break;
            sent.fetch_add(1);
        }
        done = true;
    });
    const bool ended = wintest::waitFor([&] { return done.load(); }, 60s);
    if (!ended)
        gf_closeRealTrafficLink(); // ends the blocked send, so that the test can go on
    mainLoop.join();
    ASSERT_TRUE(ended) << "a send blocked for good after " << sent.load() << " packets";
    EXPECT_FALSE(rtConnected.load());
    EXPECT_GT(sent.load(), 0);
    // The failing call gave up after its time-out, not at once and not much later.
    EXPECT_GE(lastCall, 400ms);
    EXPECT_LT(lastCall, 3s);
    EXPECT_TRUE(mark.contains("sendDataPacket to RealTraffic failed: 10060 Connection timed out"))
        << mark.text();
    EXPECT_TRUE(mark.contains("RealTraffic client socket closed"));
}

// ---- The UDP readers ---------------------------------------------------------------

class RecordingReader : public UdpReader {
  public:
    void handle() override {
        std::lock_guard lock(mutex_);
        handled_.emplace_back(currentDatagram());
    }
    void stopped() override { stopped_ = true; }
    std::vector<std::string> handled() const {
        std::lock_guard lock(mutex_);
        return handled_;
    }
    std::atomic<bool> stopped_{false};

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> handled_;
};

// The reader's receive loop on its own thread, bound to a port of the system's choice.
class UdpReaderTest : public WinsockTest {
  protected:
    void SetUp() override {
        WinsockTest::SetUp();
        lf_wsaStartup(reader_);
        lf_createSocket(reader_);
        lf_bindSocket(reader_, 0, true);
        port_ = reader_.boundPort.load();
        ASSERT_NE(port_, 0);
        thread_ = std::thread([this] {
            try {
                receiveDatagrams(reader_, true);
            } catch (const std::exception& e) {
                failure_ = e.what();
            }
            ended_ = true;
        });
    }
    void TearDown() override {
        reader_.stopFlag = true;
        if (thread_.joinable())
            thread_.join();
        if (reader_.winsockStarted())
            WSACleanup();
        WinsockTest::TearDown();
    }
    void send(const std::string& datagram) {
        if (sender_ == INVALID_SOCKET)
            sender_ = makeSocket(SOCK_DGRAM);
        const sockaddr_in to = lf_loopback(port_);
        ASSERT_EQ(sendto(sender_, datagram.data(), static_cast<int>(datagram.size()), 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<int>(datagram.size()))
            << WSAGetLastError();
    }

    RecordingReader reader_;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> ended_{false};
    std::string failure_;
    SOCKET sender_ = INVALID_SOCKET;
};

TEST_F(UdpReaderTest, ReceiveTimeOutLetsTheReaderSeeItsStopFlag) {
    send("one");
    ASSERT_TRUE(wintest::waitFor([&] { return reader_.handled().size() == 1; }));
    // Nothing arrives any more; the receive returns every second all the same.
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(ended_.load()) << failure_;
    const auto stopped = Clock::now();
    reader_.stopFlag = true;
    ASSERT_TRUE(wintest::waitFor([&] { return ended_.load(); }, 10s)) << "the receive never timed out";
    EXPECT_LT(Clock::now() - stopped, 2500ms);
    EXPECT_TRUE(failure_.empty()) << failure_;
    EXPECT_TRUE(reader_.stopped_.load());
    EXPECT_EQ(reader_.handled(), std::vector<std::string>{"one"});
}

TEST_F(UdpReaderTest, DatagramsThatFillTheBufferAreDroppedAndTheReaderGoesOn) {
    struct Case {
        const char* name;
        size_t size;
        const char* logged;
    };
    // Longer than the buffer: Windows gives its first bytes with WSAEMSGSIZE. Exactly the
    // buffer: it may have been longer.
    const Case cases[] = {
        {"longer", 20000, "buffer overrun: more than 16384 bytes"},
        {"exactly the buffer", UdpReader::receiveBufferSize, "buffer overrun: 16384 bytes"}};
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gf_resetDroppedLogLimits();
        wintest::LogMark mark;
        send(std::string(c.size, 'L'));
        expected.push_back(std::string("after ") + c.name);
        send(expected.back());
        ASSERT_TRUE(wintest::waitFor([&] { return reader_.handled().size() == expected.size(); }));
        EXPECT_EQ(reader_.handled(), expected);
        EXPECT_TRUE(mark.contains(c.logged)) << mark.text();
    }
    EXPECT_FALSE(ended_.load()) << failure_;
}

// The reader binds its port plainly: a socket that asks to share the same address with
// SO_REUSEADDR is denied the access (10013), even under the same user, and cannot take
// the reader's datagrams.
TEST_F(UdpReaderTest, ASocketThatAsksToShareTheReadersAddressIsDenied) {
    const SOCKET other = makeSocket(SOCK_DGRAM);
    const BOOL on = TRUE;
    ASSERT_EQ(setsockopt(other, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on), 0);
    EXPECT_EQ(lf_bind(other, port_), WSAEACCES);
    send("still the reader's");
    ASSERT_TRUE(wintest::waitFor([&] { return reader_.handled().size() == 1; }));
    EXPECT_EQ(reader_.handled(), std::vector<std::string>{"still the reader's"});
}

// The same for TCP: a port bound plainly cannot be taken over with SO_REUSEADDR.
TEST_F(WinsockTest, ATcpPortBoundPlainlyCannotBeTakenOverWithReuse) {
    const SOCKET first = makeSocket();
    ASSERT_EQ(lf_bind(first, 0), 0);
    ASSERT_EQ(listen(first, 1), 0);
    sockaddr_in bound{};
    int length = sizeof bound;
    ASSERT_EQ(getsockname(first, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    const SOCKET second = makeSocket();
    const BOOL on = TRUE;
    ASSERT_EQ(setsockopt(second, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on), 0);
    EXPECT_EQ(lf_bind(second, ntohs(bound.sin_port)), WSAEACCES);
}

// What the reader relies on from the stack: a receive time-out in milliseconds that ends
// the call with WSAETIMEDOUT.
TEST_F(WinsockTest, ReceiveTimeOutIsInMillisecondsAndEndsWithWSAETIMEDOUT) {
    const SOCKET s = makeSocket(SOCK_DGRAM);
    ASSERT_EQ(lf_bind(s, 0), 0);
    const DWORD timeout = 300;
    ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout),
              0);
    char buffer[64];
    const auto started = Clock::now();
    EXPECT_EQ(recvfrom(s, buffer, sizeof buffer, 0, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    const auto took = Clock::now() - started;
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 3s);
}

} // namespace
} // namespace ovd
