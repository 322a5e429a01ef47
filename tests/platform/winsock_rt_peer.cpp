// The RealTraffic stand-in (tests/support/rt_peer, also ovd-rtpeer) against real
// sockets on 127.0.0.1: this test plays the program's side.

#include "tests/support/rt_peer.h"
#include "tests/support/winsock_fixture.h"

#include "platform/winsock/winsock.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using ovd::test::bindToLoopback;
using ovd::test::boundPort;
using ovd::test::receiveText;
using ovd::test::RtPeerOptions;
using ovd::test::RtTcpPeer;
using ovd::test::ScenarioEntry;
using ovd::test::setReceiveTimeout;

// The comma-separated fields of a traffic line.
std::vector<std::string> lf_fields(const std::string& line) {
    // An empty last field is dropped by getline, inner ones are kept: a,,b gives three fields,
    // a,b, gives two.
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, ',');)
        fields.push_back(field);
    return fields;
}

// Sockets made through the helpers are handed to track; a test that closes one itself calls forget
// first. Peer and server share the test's thread, in the order server, connect, acceptOn.
class RtPeer : public ovd::test::WinsockTest {
  protected:
    // The program's TCP server, on an ephemeral port.
    SOCKET server(u_short& port) {
        const SOCKET s = track(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        EXPECT_EQ(bindToLoopback(s), 0);
        // From here on the system completes connections by itself, which lets a test call the
        // peer's connect before accept without a second thread.
        EXPECT_EQ(listen(s, SOMAXCONN), 0);
        port = boundPort(s);
        return s;
    }

    // Datagrams queue from the bind on, so a test may play its scenario to the end and read
    // afterwards.
    SOCKET udpReceiver(u_short& port) {
        const SOCKET s = track(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
        EXPECT_EQ(bindToLoopback(s), 0);
        port = boundPort(s);
        // A lost datagram fails the test instead of hanging it.
        EXPECT_EQ(setReceiveTimeout(s, 10000), 0);
        return s;
    }

    SOCKET acceptOn(SOCKET listening) { return track(accept(listening, nullptr, nullptr)); }

    static void sendText(SOCKET s, const std::string& text) {
        ASSERT_EQ(send(s, text.data(), static_cast<int>(text.size()), 0), static_cast<int>(text.size()));
    }
};

TEST_F(RtPeer, AnswersTheVersionAndRecordsTheProgramsLines) {
    u_short port = 0;
    const SOCKET listening = server(port);
    RtTcpPeer peer; // level 2 by default
    ASSERT_TRUE(peer.connect(port, 10s));
    const SOCKET link = acceptOn(listening);

    sendText(link, "Qs999=version\r\n");
    const std::string reply = receiveText(link);
    const auto json = nlohmann::json::parse(reply);
    EXPECT_EQ(json.at("level"), 2);
    EXPECT_EQ(json.at("version"), "10.0.250");

    // Kept without its line end, because the peer hands lines back stripped of it.
    const std::string qs121 = "Qs121=-5e+03;1e+04;1.500000;1e+06;120500;0.912807;0.083078";
    sendText(link, qs121 + "\r\n");
    EXPECT_EQ(peer.waitForLine("Qs121=", 10s), qs121);

    // Lines may arrive in pieces and several at once.
    sendText(link, "Qs123=17000");
    // Completes the line begun above, 17000 and 00000000 making 1700000000000, and brings a second
    // one in the same send. The peer must split by line end, not by read.
    sendText(link, "00000000\r\nexit\r\n");
    // This is the last line sent, so once it is there the earlier ones are recorded and the full
    // list can be compared.
    EXPECT_EQ(peer.waitForLine("exit", 10s), "exit");
    EXPECT_EQ(peer.lines(),
              (std::vector<std::string>{"Qs999=version", qs121, "Qs123=1700000000000", "exit"}));
    EXPECT_EQ(peer.versionRequests(), 1);

    forget(link);
    closesocket(link);
    // The peer learns of the close only when the end of the stream reaches it, so the test waits
    // before looking at connected.
    EXPECT_TRUE(peer.waitForDisconnect(10s));
    EXPECT_FALSE(peer.connected());
}

TEST_F(RtPeer, VersionRepliesOfTheOptions) {
    RtPeerOptions standard;
    standard.level = 1;
    standard.version = "9.0.1";
    EXPECT_EQ(ovd::test::versionReplyFor(standard), "{\"level\":1,\"version\":\"9.0.1\"}\r\n");
    RtPeerOptions odd;
    // A given versionReply is used as it is, with no line end added, in place of the one built
    // from level and version.
    odd.versionReply = "{\"version\":\"8\"}";
    EXPECT_EQ(ovd::test::versionReplyFor(odd), "{\"version\":\"8\"}");

    u_short port = 0;
    const SOCKET listening = server(port);
    RtTcpPeer peer(standard);
    ASSERT_TRUE(peer.connect(port, 10s));
    const SOCKET link = acceptOn(listening);
    sendText(link, "Qs999=version\r\n");
    EXPECT_EQ(nlohmann::json::parse(receiveText(link)).at("level"), 1);
}

TEST_F(RtPeer, ConnectWaitsForTheServerAndGivesUp) {
    u_short port = 0;
    // Opening and closing a server yields a port number that was free a moment ago. The limit of
    // 200 ms below keeps the expected failure short.
    const SOCKET listening = server(port);
    forget(listening);
    closesocket(listening); // nobody listens there now
    RtTcpPeer peer;
    EXPECT_FALSE(peer.connect(port, 200ms));
    EXPECT_FALSE(peer.connected());
}

TEST_F(RtPeer, ClosingThePeerEndsItsLink) {
    u_short port = 0;
    const SOCKET listening = server(port);
    RtTcpPeer peer;
    ASSERT_TRUE(peer.connect(port, 10s));
    const SOCKET link = acceptOn(listening);
    peer.close();
    EXPECT_FALSE(peer.connected());
    // Nothing was sent on the link, so the first receive already meets the end of the stream: 0,
    // not SOCKET_ERROR.
    char buffer[8];
    EXPECT_EQ(recv(link, buffer, sizeof buffer, 0), 0); // the program sees the peer gone
}

TEST_F(RtPeer, PlaysAScenarioToTheTwoPorts) {
    u_short trafficPort = 0;
    u_short qnhPort = 0;
    const SOCKET traffic = udpReceiver(trafficPort);
    const SOCKET qnh = udpReceiver(qnhPort);
    // The later entry comes first in the text. Playing goes by time, so QNH at 0 is sent before
    // the traffic at 0.05, and sent[1] is the traffic datagram.
    std::istringstream scenario(
        "0.05 RTTFC,4738403,52.53,4.729,3400,-700,1,184.0,160,KLM1023,B738,PH-BXA,LHR,AMS,"
        "1.0,1,4731,adsb_icao,3475,150,165,0.249,0.0,0.0,181.3,182.5,-700,none,A3\n"
        "0 QNH 1017.6\n");
    const auto entries = ovd::test::parseScenario(scenario);
    const std::atomic<bool> stop{false};
    std::vector<std::string> sent;
    const double before = ovd::test::unixNow();
    EXPECT_EQ(
        ovd::test::playScenario(entries, {trafficPort, qnhPort}, stop,
                                [&](const ScenarioEntry&, const std::string& text) { sent.push_back(text); }),
        2u);
    ASSERT_EQ(sent.size(), 2u);

    char buffer[1024];
    int received = recv(qnh, buffer, sizeof buffer, 0);
    ASSERT_GT(received, 0) << WSAGetLastError();
    EXPECT_EQ(nlohmann::json::parse(std::string(buffer, static_cast<std::size_t>(received))).at("QNH"),
              1017.6);

    received = recv(traffic, buffer, sizeof buffer, 0);
    ASSERT_GT(received, 0) << WSAGetLastError();
    const std::string datagram(buffer, static_cast<std::size_t>(received));
    EXPECT_EQ(datagram, sent[1]);
    EXPECT_EQ(ovd::test::fieldCount(datagram), 29u);
    // Field 14 carries the time of sending.
    const std::vector<std::string> fields = lf_fields(datagram);
    ASSERT_EQ(fields.size(), 29u);
    // The scenario holds 1.0 in this field, so an unstamped line would fail here. The second of
    // slack covers rounding of the stamp.
    EXPECT_GE(std::stod(fields[14]), before - 1);
    EXPECT_EQ(fields[13], "AMS");
    EXPECT_EQ(fields[15], "1");
}

TEST(RtScenario, LinesAndOrder) {
    // Skipped lines still count for lineNumber, so the first RTTFC line is number 4. Entries come
    // out by time, those with equal times in file order: 0, 2.5 traffic, 2.5 QNH, 10. Traffic text
    // keeps trailing blanks, a QNH value loses them.
    std::istringstream in("# a comment\r\n"
                          "\n"
                          "  10 QNH  \"2992\"  \r\n"
                          "2.5 RTTFC,1, 2 ,x\r\n"
                          "2.5\tQNH\t1013\n"
                          "0 trailing blank kept \n");
    const auto entries = ovd::test::parseScenario(in);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].at, 0);
    EXPECT_EQ(entries[0].payload, "trailing blank kept ");
    EXPECT_EQ(entries[1].payload, "RTTFC,1, 2 ,x");
    EXPECT_FALSE(entries[1].qnh);
    EXPECT_EQ(entries[1].lineNumber, 4);
    EXPECT_TRUE(entries[2].qnh);
    EXPECT_EQ(entries[2].payload, "1013");
    EXPECT_TRUE(entries[3].qnh);
    EXPECT_EQ(entries[3].payload, "\"2992\"");
    // The payload goes into the JSON unchanged: with its quotes it is a string, while 1017.6 in
    // the test above becomes a number.
    EXPECT_EQ(ovd::test::qnhDatagram(entries[3].payload), "{\"QNH\": \"2992\"}");
}

TEST(RtScenario, MalformedLinesNameTheirLine) {
    // A send time must be finite, not negative and use up its whole word: inf can be read as a
    // number and 5s begins with one, yet both are refused.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"abc RTTFC,1", "scenario line 1: 'abc' is not a send time in seconds"},
        {"-1 RTTFC,1", "scenario line 1: '-1' is not a send time in seconds"},
        {"5s RTTFC,1", "scenario line 1: '5s' is not a send time in seconds"},
        {"inf RTTFC,1", "scenario line 1: 'inf' is not a send time in seconds"},
        {"# ok\n7", "scenario line 2: nothing to send after the time"},
        {"7   ", "scenario line 1: nothing to send after the time"},
        {"1 QNH   ", "scenario line 1: QNH without a value"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        try {
            ovd::test::parseScenario(in);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    EXPECT_THROW(ovd::test::loadScenario("no-such-scenario.txt"), std::runtime_error);
}

TEST(RtScenario, RestampReplacesFieldFourteenOnly) {
    // Fields count from 0: K is 0 and OLD is 14. The time is written with three decimals, so .4567
    // becomes .457.
    const std::string line = "K,1,2,3,4,5,6,7,8,9,10,11,12,13,OLD,15,16";
    EXPECT_EQ(ovd::test::restamp(line, 1700000123.4567),
              "K,1,2,3,4,5,6,7,8,9,10,11,12,13,1700000123.457,15,16");
    const std::string last = "K,1,2,3,4,5,6,7,8,9,10,11,12,13,OLD";
    EXPECT_EQ(ovd::test::restamp(last, 1.0), "K,1,2,3,4,5,6,7,8,9,10,11,12,13,1.000");
    const std::string empty14 = "K,1,2,3,4,5,6,7,8,9,10,11,12,13,,15";
    EXPECT_EQ(ovd::test::restamp(empty14, 2.0), "K,1,2,3,4,5,6,7,8,9,10,11,12,13,2.000,15");
    // Ends at field 13, so there is nothing to replace and the line comes back unpadded.
    const std::string tooShort = "K,1,2,3,4,5,6,7,8,9,10,11,12,13";
    EXPECT_EQ(ovd::test::restamp(tooShort, 1.0), tooShort);
}

// The demo that ships with ovd-rtpeer: every traffic line readable by the program
// (at least 29 fields), near Schiphol, with one line of the newer 44-field layout.
TEST(RtScenario, DemoScenarioIsUsable) {
    const auto entries =
        ovd::test::loadScenario(std::string(OVD_SOURCE_DIR) + "/tools/rtpeer/demo_scenario.txt");
    int traffic = 0;
    int wide = 0;
    int ground = 0;
    int qnh = 0;
    for (const ScenarioEntry& entry : entries) {
        if (entry.qnh) {
            ++qnh;
            // With false as the third argument a parse error gives a discarded value instead of an
            // exception, so the failure can name the line.
            const auto value = nlohmann::json::parse(ovd::test::qnhDatagram(entry.payload), nullptr, false);
            EXPECT_TRUE(value.is_object() && value.contains("QNH")) << "line " << entry.lineNumber;
            continue;
        }
        ++traffic;
        const std::vector<std::string> fields = lf_fields(entry.payload);
        // Stops the test on a short line, since fields up to 17 are read below.
        ASSERT_GE(fields.size(), ovd::test::rtTrafficFields) << "line " << entry.lineNumber;
        EXPECT_GT(std::stoul(fields[1]), 10000u) << "line " << entry.lineNumber;
        // A degree of longitude is about 0.6 of a degree of latitude here, so 0.5 and 0.7 both
        // come to roughly 50 km.
        EXPECT_NEAR(std::stod(fields[2]), 52.3086, 0.5) << "line " << entry.lineNumber;
        EXPECT_NEAR(std::stod(fields[3]), 4.7639, 0.7) << "line " << entry.lineNumber;
        EXPECT_EQ(fields[12].size(), 3u);
        EXPECT_EQ(fields[13].size(), 3u);
        if (fields.size() == 44) {
            ++wide;
            EXPECT_EQ(fields[17], "X_adsb_icao");
        }
        if (std::stod(fields[4]) <= 0)
            ++ground;
    }
    // Without these minimum counts an empty scenario would pass, as the loop would check nothing.
    EXPECT_GE(traffic, 10);
    EXPECT_GE(wide, 1);
    EXPECT_GE(ground, 2);
    EXPECT_GE(qnh, 1);
}

} // namespace
