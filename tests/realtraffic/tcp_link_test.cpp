// The RealTraffic TCP link against RealTraffic's stand-in (tests/support/rt_peer) and
// a raw client, over 127.0.0.1 on ephemeral ports.

#include "links/realtraffic/rt_tcp_link.h"
#include "tests/support/wait_for.h"

#include "foundation/run_state.h"
#include "foundation/status_line.h"
#include "links/realtraffic/rt_status.h"
#include "links/realtraffic/udp_reader.h"
#include "platform/winsock/winsock.h"
#include "realtraffic/realtraffic_test_support.h"
#include "records/user_ac_state.h"
#include "support/log_reader.h"
#include "support/rt_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ovd {
namespace {

using namespace std::chrono_literals;
using test::LogMark;
using test::RtPeerOptions;
using test::RtTcpPeer;

using test::waitFor;

// The user aircraft of the examples: 52.3 N 4.76 E, pitch -0.05 rad, bank 0.1 rad,
// heading 1.5 rad, 1000 ft, 120.5 kt.
UserAcState exampleUser(double altitude = 1000.0) {
    UserAcState user;
    user.lat = 52.3;
    user.lon = 4.76;
    user.pitch = -0.05;
    user.bank = 0.1;
    user.heading = 1.5;
    user.altitude = altitude;
    user.groundSpeed = 120.5;
    return user;
}

// The RealTraffic status as before the first connection.
void lf_resetRtStatus(bool detected) {
    rtDetected = detected;
    rtProfessional = false;
    rtEditionText.set({});
    rtLight = false;
    rtNotYetConnected = true;
}

// The engine's removal of the live traffic, as the link asks for it.
int linkLostCalls = 0;
void lf_countLinkLost() {
    ++linkLostCalls;
}

class TcpLink : public test::RunFlagsWinsockTest {
  protected:
    void SetUp() override {
        linkLostCalls = 0;
        rtLinkLostHook = &lf_countLinkLost;
        RunFlagsWinsockTest::SetUp();
        if (HasFatalFailure())
            return;
        lf_resetRtStatus(true);
        rtVersionReplyTimeoutMs = 5000;
        gf_clearErrorText();
        userAcState = exampleUser();
        startServer();
    }
    void TearDown() override {
        closingRequested = true; // as the closing sequence runs: quiet
        gf_closeRealTrafficLink();
        closingRequested = false;
        lf_resetRtStatus(false);
        userAcState = UserAcState{};
        rtLinkLostHook = nullptr;
        gf_resetReaders();
        RunFlagsWinsockTest::TearDown();
    }
    void startServer() {
        gf_startRealTrafficServer("0");
        port = gf_realTrafficServerPort();
        ASSERT_NE(port, 0);
    }
    // RealTraffic connects (the listening socket takes the connection before the
    // program accepts it), then the start-up waits for it and asks its version.
    void connectAtStartUp(RtTcpPeer& peer) {
        ASSERT_TRUE(peer.connect(port, 10s));
        gf_waitForRealTraffic();
    }

    uint16_t port = 0;
};

TEST_F(TcpLink, ServerListensOnTheLoopbackAddressOnly) {
    sockaddr_in local{};
    int length = sizeof local;
    ASSERT_EQ(getsockname(rtListenSocket.load(), reinterpret_cast<sockaddr*>(&local), &length), 0);
    EXPECT_EQ(ntohl(local.sin_addr.s_addr), INADDR_LOOPBACK);
}

TEST_F(TcpLink, VersionRepliesGiveTheEdition) {
    struct Case {
        const char* name;
        RtPeerOptions options;
        bool professional;
        std::string editionText;
        std::string logText; // a line containing it; empty: no parse failure logged
    };
    auto reply = [](std::string text) {
        RtPeerOptions options;
        options.versionReply = std::move(text);
        return options;
    };
    const std::vector<Case> cases = {
        {"level 2", RtPeerOptions{2, "10.0.250", std::nullopt}, true, "RT prof edition: 10.0.250", ""},
        {"level 1", RtPeerOptions{1, "9.1", std::nullopt}, false, "RT stnd edition: 9.1", ""},
        {"level missing", reply("{\"version\":\"8.0\"}\r\n"), false, "RT stnd edition: 8.0", ""},
        {"version missing", reply("{\"level\":2}\r\n"), true, "RT prof edition: ", ""},
        {"not an object", reply("[2,\"10.0\"]\r\n"), false, "", ""},
        {"level as text", reply("{\"level\":\"2\"}\r\n"), false, "",
         "lf_processRTVersion: JSON parse failed: level \"2\" is not an integer"},
        {"level not whole", reply("{\"level\":2.0}\r\n"), false, "",
         "lf_processRTVersion: JSON parse failed: level 2.0 is not an integer"},
        {"version as number", reply("{\"level\":2,\"version\":10}\r\n"), false, "",
         "lf_processRTVersion: JSON parse failed: [json.exception.type_error.302]"},
        {"not JSON", reply("version 10\r\n"), false, "",
         "lf_processRTVersion: JSON parse failed: [json.exception.parse_error.101]"},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!first) { // every case is a new run: the link closed and opened again
            gf_closeRealTrafficLink();
            rtLight = false;
            rtNotYetConnected = true;
            startServer();
        }
        first = false;
        rtEditionText.set("stale");
        LogMark mark;
        RtTcpPeer peer(c.options);
        connectAtStartUp(peer);
        // (The peer records the request after it has answered it.)
        EXPECT_TRUE(peer.waitForLine("Qs999=version", 10s).has_value());
        EXPECT_EQ(peer.versionRequests(), 1);
        EXPECT_EQ(rtProfessional.load(), c.professional);
        EXPECT_EQ(rtEditionText.get(), c.editionText);
        EXPECT_TRUE(rtConnected.load());
        EXPECT_TRUE(rtLight.load());
        EXPECT_FALSE(rtNotYetConnected.load());
        EXPECT_TRUE(mark.hasLine("Waiting for RealTraffic to connect to Nimbara_P3D ..."));
        EXPECT_TRUE(mark.hasLine("RealTraffic connected"));
        if (c.logText.empty())
            EXPECT_FALSE(mark.contains("JSON parse failed"));
        else
            EXPECT_TRUE(mark.contains(c.logText)) << c.logText;
    }
}

TEST_F(TcpLink, NoReplyFallsBackToTheStandardEditionAfterTheTimeOut) {
    rtVersionReplyTimeoutMs = 300;
    RtPeerOptions silent;
    silent.versionReply = ""; // no reply at all
    RtTcpPeer peer(silent);
    LogMark mark;
    connectAtStartUp(peer); // must come back: the reply is waited for only so long
    EXPECT_FALSE(rtProfessional.load());
    EXPECT_TRUE(mark.hasLine("No RealTraffic version received?"));
    EXPECT_TRUE(mark.hasLine("receive: 10060 Connection timed out"));
    EXPECT_TRUE(mark.hasLine("RealTraffic connected"));
    // The link is still good for the user position.
    gf_sendQs121();
    EXPECT_TRUE(peer.waitForLine("Qs121=", 10s).has_value());
}

TEST_F(TcpLink, PeerThatHangsUpGivesNoVersion) {
    RtPeerOptions silent;
    silent.versionReply = "";
    RtTcpPeer peer(silent);
    ASSERT_TRUE(peer.connect(port, 10s));
    peer.close();
    LogMark mark;
    gf_waitForRealTraffic();
    EXPECT_FALSE(rtProfessional.load());
    EXPECT_TRUE(mark.hasLine("No RealTraffic version received?"));
}

// A raw RealTraffic client that answers the version request in two segments.
TEST_F(TcpLink, ReplyInTwoSegmentsIsReadWhole) {
    const SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&server), sizeof server), 0);
    const BOOL on = TRUE;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);

    std::thread startUp([] { gf_waitForRealTraffic(); });
    std::string request;
    char buffer[64];
    while (request.find("\r\n") == std::string::npos) {
        const int n = recv(client, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        request.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(request, "Qs999=version\r\n");
    const std::string first = "{\"level\":";
    const std::string second = " 2, \"version\": \"10.0.250\"}\r\n";
    ASSERT_EQ(send(client, first.data(), static_cast<int>(first.size()), 0), static_cast<int>(first.size()));
    // Let the first segment arrive on its own.
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(send(client, second.data(), static_cast<int>(second.size()), 0),
              static_cast<int>(second.size()));
    startUp.join();
    EXPECT_TRUE(rtProfessional.load());
    EXPECT_EQ(rtEditionText.get(), "RT prof edition: 10.0.250");
    closesocket(client);
}

TEST(Qs121Text, PitchBankAltitudeAndSpeedAreRoundedToWholeNumbers) {
    struct Case {
        UserAcState user;
        std::string text;
    };
    UserAcState fast = exampleUser(34999.0);
    fast.groundSpeed = 450.0625;
    UserAcState level = exampleUser(0.0);
    level.pitch = 0.0;
    level.bank = 0.0;
    level.lat = -33.9;
    level.lon = 151.2;
    const std::vector<Case> cases = {
        {exampleUser(), "Qs121=-5000;10000;1.500000;1000000;120500;0.912807;0.083078\r\n"},
        {exampleUser(35000.0), "Qs121=-5000;10000;1.500000;35000000;120500;0.912807;0.083078\r\n"},
        {fast, "Qs121=-5000;10000;1.500000;34999000;450062;0.912807;0.083078\r\n"},
        {level, "Qs121=0;0;1.500000;0;120500;-0.591667;2.638938\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lf_qs121Text(c.user), c.text);
}

TEST_F(TcpLink, UserPositionAndTimeReachRealTraffic) {
    RtTcpPeer peer;
    connectAtStartUp(peer);
    ASSERT_TRUE(rtProfessional.load());

    gf_sendQs121();
    EXPECT_EQ(peer.waitForLine("Qs121=", 10s), "Qs121=-5000;10000;1.500000;1000000;120500;0.912807;0.083078");

    // An unknown position (both within 1e-4 degrees of 0) sends nothing, and neither
    // does a time of 0 or below; the next time line shows that nothing came before it.
    userAcState.lat = 0.00005;
    userAcState.lon = 0.00008;
    gf_sendQs121();
    gf_sendQs123(0);
    gf_sendQs123(-5);
    gf_sendQs123(1700000000);
    EXPECT_EQ(peer.waitForLine("Qs123=", 10s), "Qs123=1700000000000");
    const std::vector<std::string> lines = peer.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Qs999=version");
    EXPECT_EQ(lines[2], "Qs123=1700000000000");
}

TEST_F(TcpLink, NothingIsSentWhenRealTrafficIsNotOnThisPc) {
    RtTcpPeer peer;
    connectAtStartUp(peer);
    rtDetected = false;
    gf_sendQs121();
    gf_sendQs123(1700000000);
    EXPECT_EQ(peer.waitForLine("Qs123=", 10s), "Qs123=1700000000000");
    EXPECT_EQ(peer.lines().size(), 2u);
}

// One main-loop tick that sends the user position; fails the test (and frees the
// tick) when it blocks.
void tick(uint16_t port) {
    auto done = std::async(std::launch::async, [] { gf_sendQs121(); });
    if (done.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "gf_sendQs121 blocked the main loop";
        RtTcpPeer rescue;
        rescue.connect(port, 10s);
        done.wait();
    }
}

// Ticks, 5 ms apart and 500 at the most, until the link is up (`connected`) or down.
void tickUntilConnected(uint16_t port, bool connected) {
    for (int i = 0; i < 500 && rtConnected.load() != connected; ++i) {
        tick(port);
        std::this_thread::sleep_for(5ms);
    }
}

TEST_F(TcpLink, LostLinkRemovesLiveTrafficAndIsMadeAgainWhileTicksGoOn) {
    auto first = std::make_unique<RtTcpPeer>();
    connectAtStartUp(*first);
    trafficReader.lastRtTime = 1700000000.0;
    LogMark mark;

    // RealTraffic goes away; the next sends find out.
    first->close();
    first.reset();
    tickUntilConnected(port, false);
    ASSERT_FALSE(rtConnected.load());
    EXPECT_FALSE(rtLight.load());
    EXPECT_TRUE(mark.contains("sendDataPacket to RealTraffic failed: "));
    EXPECT_TRUE(mark.hasLine("RealTraffic client socket closed"));
    EXPECT_TRUE(mark.contains(" RealTraffic gone? Wait for RealTraffic to re-connect ..."));
    EXPECT_EQ(trafficReader.lastRtTime.load(), 0.0); // the readers were reset

    EXPECT_EQ(linkLostCalls, 1); // the live traffic is removed

    // Ticks go on while nobody connects.
    for (int i = 0; i < 5; ++i)
        tick(port);
    EXPECT_FALSE(rtConnected.load());
    EXPECT_EQ(linkLostCalls, 1);

    // RealTraffic is back: a later tick takes it, without asking the version again.
    RtTcpPeer second;
    ASSERT_TRUE(second.connect(port, 10s));
    tickUntilConnected(port, true);
    ASSERT_TRUE(rtConnected.load());
    EXPECT_TRUE(rtLight.load());
    EXPECT_TRUE(mark.contains(" RealTraffic re-connected"));
    EXPECT_TRUE(rtProfessional.load()); // kept from the first connection
    tick(port);
    EXPECT_TRUE(second.waitForLine("Qs121=", 10s).has_value());
    EXPECT_EQ(second.versionRequests(), 0);
}

// RealTraffic goes while only the simulator time is sent: the next user position
// handles the lost link all the same.
TEST_F(TcpLink, LinkLostBySendingTheTimeIsHandledByTheNextUserPosition) {
    auto first = std::make_unique<RtTcpPeer>();
    connectAtStartUp(*first);
    ASSERT_TRUE(rtProfessional.load());
    trafficReader.lastRtTime = 1700000000.0;
    LogMark mark;

    first->close();
    first.reset();
    for (int i = 0; i < 500 && rtConnected.load(); ++i) {
        gf_sendQs123(1700000000 + i);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_FALSE(rtConnected.load());
    EXPECT_TRUE(rtLight.load()); // nothing handled yet
    EXPECT_EQ(linkLostCalls, 0);

    tick(port);
    EXPECT_FALSE(rtLight.load());
    EXPECT_TRUE(mark.contains(" RealTraffic gone? Wait for RealTraffic to re-connect ..."));
    EXPECT_EQ(trafficReader.lastRtTime.load(), 0.0);
    EXPECT_EQ(linkLostCalls, 1);

    // Handled once: later ticks only look for RealTraffic coming back.
    for (int i = 0; i < 3; ++i)
        tick(port);
    EXPECT_EQ(mark.count("RealTraffic gone? Wait for RealTraffic to re-connect ..."), 1u);
    EXPECT_EQ(linkLostCalls, 1);
    RtTcpPeer second;
    ASSERT_TRUE(second.connect(port, 10s));
    tickUntilConnected(port, true);
    ASSERT_TRUE(rtConnected.load());
    EXPECT_TRUE(rtLight.load());
}

TEST_F(TcpLink, NoReconnectionOnceAnExitReasonIsSet) {
    RtTcpPeer first;
    connectAtStartUp(first);
    first.close();
    ASSERT_TRUE(gf_requestStop(ExitReason::simConnectError, 9));
    tickUntilConnected(port, false);
    ASSERT_FALSE(rtConnected.load());
    RtTcpPeer second;
    ASSERT_TRUE(second.connect(port, 10s));
    for (int i = 0; i < 20; ++i)
        tick(port);
    EXPECT_FALSE(rtConnected.load());
}

TEST_F(TcpLink, CloseFromAnotherThreadEndsTheWaitForRealTraffic) {
    LogMark mark;
    std::atomic<bool> done{false};
    std::thread startUp([&] {
        gf_waitForRealTraffic();
        done = true;
    });
    ASSERT_TRUE(
        waitFor([&] { return mark.contains("Waiting for RealTraffic to connect to Nimbara_P3D ..."); }));
    // Give the start-up a moment to be inside accept (closing before it gets there
    // ends the wait too).
    std::this_thread::sleep_for(100ms);
    closingRequested = true;
    gf_closeRealTrafficLink(); // the window's thread
    EXPECT_TRUE(waitFor([&] { return done.load(); }));
    startUp.join();
    EXPECT_FALSE(rtConnected.load());
    EXPECT_FALSE(rtLight.load());
    EXPECT_FALSE(mark.contains("RealTraffic connected"));
    EXPECT_EQ(rtListenSocket.load(), INVALID_SOCKET);
}

TEST_F(TcpLink, StopFlagEndsTheWaitForRealTrafficWithinASecond) {
    struct Case {
        const char* name;
        std::atomic<bool>* flag;
        bool setBefore; // set before the wait starts (SimClient stopped the run early)
    };
    const Case cases[] = {
        {"stop during the wait", &stopRequested, false},
        {"closing during the wait", &closingRequested, false},
        {"stop set before", &stopRequested, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stopRequested = false;
        closingRequested = false;
        if (c.setBefore)
            *c.flag = true;
        LogMark mark;
        std::atomic<bool> done{false};
        std::thread startUp([&] {
            gf_waitForRealTraffic();
            done = true;
        });
        ASSERT_TRUE(
            waitFor([&] { return mark.contains("Waiting for RealTraffic to connect to Nimbara_P3D ..."); }));
        *c.flag = true;
        const bool ended = waitFor([&] { return done.load(); }, 5s);
        if (!ended)
            gf_closeRealTrafficLink(); // what would end it otherwise, so the test can go on
        startUp.join();
        EXPECT_TRUE(ended) << "the wait did not look at the stop flags";
        EXPECT_FALSE(rtConnected.load());
        if (!ended)
            startServer();
        // The link is still there for a later connection.
        EXPECT_NE(rtListenSocket.load(), INVALID_SOCKET);
    }
}

// RealTraffic's end that connects and then never reads.
class SilentClient {
  public:
    explicit SilentClient(uint16_t port) {
        socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        const int small = 4096;
        setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&small), sizeof small);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(socket_, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0;
    }
    ~SilentClient() { closesocket(socket_); }
    SilentClient(const SilentClient&) = delete;
    SilentClient& operator=(const SilentClient&) = delete;
    bool connected() const { return connected_; }

  private:
    SOCKET socket_ = INVALID_SOCKET;
    bool connected_ = false;
};

TEST_F(TcpLink, PeerThatStopsReadingIsALostLinkNotAFrozenLoop) {
    rtSendTimeoutMs = 300;
    SilentClient client(port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(waitForClient(AcceptMode::block));
    LogMark mark;
    std::atomic<bool> done{false};
    std::thread mainLoop([&] {
        // Far more than the buffers on the way hold.
        for (int i = 0; i < 400000 && rtConnected.load(); ++i)
            gf_sendQs121();
        done = true;
    });
    const bool ended = waitFor([&] { return done.load(); }, 20s);
    if (!ended)
        gf_closeRealTrafficLink(); // ends the blocked send, so the test can go on
    mainLoop.join();
    rtSendTimeoutMs = 2000;
    ASSERT_TRUE(ended) << "a send blocked for good";
    EXPECT_FALSE(rtConnected.load());
    EXPECT_TRUE(mark.hasLine("sendDataPacket to RealTraffic failed: 10060 Connection timed out"));
    EXPECT_TRUE(mark.contains("RealTraffic gone? Wait for RealTraffic to re-connect ..."));
    EXPECT_FALSE(rtLight.load());
}

TEST_F(TcpLink, SendsFromTwoThreadsNeverInterleave) {
    const SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const int small = 4096;
    setsockopt(client, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&small), sizeof small);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&server), sizeof server), 0);
    ASSERT_TRUE(waitForClient(AcceptMode::block));
    // Small buffers on the way: a big packet goes out in many pieces, with waits
    // between them in which the other thread could get in.
    setsockopt(rtClientSocket.load(), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&small),
               sizeof small);

    std::string received;
    std::thread reader([&] {
        char buffer[1024];
        for (;;) {
            const int n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            received.append(buffer, static_cast<size_t>(n));
        }
    });
    const std::string big = std::string(300000, 'A') + "\r\n";
    std::thread mainLoop([&] {
        for (int i = 0; i < 8; ++i)
            sendDataPacket(big);
    });
    std::thread window([&] {
        for (int i = 0; i < 2000; ++i)
            sendDataPacket("exit\r\n");
    });
    mainLoop.join();
    window.join();
    closingRequested = true;
    gf_closeRealTrafficLink(); // its goodbye is one more, then the reader sees the end
    reader.join();
    closesocket(client);

    // The stream is the packets one after the other, each whole.
    size_t at = 0;
    int bigs = 0;
    int exits = 0;
    while (at < received.size()) {
        if (received.compare(at, 6, "exit\r\n") == 0) {
            ++exits;
            at += 6;
        } else {
            ASSERT_EQ(received.compare(at, big.size(), big), 0) << "a packet was cut at byte " << at;
            ++bigs;
            at += big.size();
        }
    }
    EXPECT_EQ(bigs, 8);
    EXPECT_EQ(exits, 2001);
}

TEST_F(TcpLink, CloseTwiceFromTwoThreadsSaysGoodbyeOnceAndCleansUpOnce) {
    RtTcpPeer peer;
    connectAtStartUp(peer);
    closingRequested = true;
    std::thread window([] { gf_closeRealTrafficLink(); });
    std::thread closing([] { gf_closeRealTrafficLink(); });
    window.join();
    closing.join();
    gf_closeRealTrafficLink();
    EXPECT_TRUE(peer.waitForDisconnect(10s));
    const std::vector<std::string> lines = peer.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "exit"), 1);
    EXPECT_FALSE(rtConnected.load());
    EXPECT_EQ(rtListenSocket.load(), INVALID_SOCKET);
    EXPECT_EQ(rtClientSocket.load(), INVALID_SOCKET);
    // Winsock was cleaned up once for the server's start-up: this test's own start-up
    // still holds.
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_NE(s, INVALID_SOCKET) << WSAGetLastError();
    closesocket(s);
}

TEST_F(TcpLink, NewRunWaitsForANewConnectionAndAsksTheVersionAgain) {
    {
        RtTcpPeer peer;
        connectAtStartUp(peer);
        gf_closeRealTrafficLink();
        EXPECT_TRUE(peer.waitForDisconnect(10s));
        EXPECT_EQ(peer.lines().back(), "exit");
    }
    rtNotYetConnected = true;
    startServer();
    RtTcpPeer again(RtPeerOptions{1, "9.0", std::nullopt});
    connectAtStartUp(again);
    EXPECT_TRUE(again.waitForLine("Qs999=version", 10s).has_value());
    EXPECT_EQ(again.versionRequests(), 1);
    EXPECT_FALSE(rtProfessional.load());
    EXPECT_EQ(rtEditionText.get(), "RT stnd edition: 9.0");
}

TEST_F(TcpLink, ServerFailuresAreThrownWithTheirTexts) {
    try {
        gf_startRealTrafficServer(std::to_string(port)); // the port is taken by the running server
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Bind failed at port " + std::to_string(port) + " with error 10048 Address already in use");
    }
    try {
        gf_startRealTrafficServer("no-such-service");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "getaddrinfo failed with error 10109");
    }
    // The failed starts left the running server alone.
    EXPECT_EQ(gf_realTrafficServerPort(), port);
}

TEST_F(TcpLink, ServerTakesItsPortExclusively) {
    // Another program that asks to share the port cannot take RealTraffic's
    // connection from the running server: Windows denies it the access (10013).
    const SOCKET other = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const BOOL on = TRUE;
    ASSERT_EQ(setsockopt(other, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on), 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(other, reinterpret_cast<const sockaddr*>(&local), sizeof local), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEACCES);
    closesocket(other);

    // The other way round: a program holding the port (even one that shares it) makes
    // the server fail with 10048, and the start-up says so.
    gf_closeRealTrafficLink();
    const SOCKET holder = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_EQ(setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on), 0);
    ASSERT_EQ(bind(holder, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0) << WSAGetLastError();
    ASSERT_EQ(listen(holder, SOMAXCONN), 0);
    try {
        gf_startRealTrafficServer(std::to_string(port));
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Bind failed at port " + std::to_string(port) + " with error 10048 Address already in use");
    }
    closesocket(holder);
}

} // namespace
} // namespace ovd
