// Connecting, in-process against the stand-in simulator: the RealTraffic light without a
// TCP link to wait for (AEROWINX), the wait of up to 15 s for the first traffic, and a
// close during the 2 s pause before the Traffic Reader starts or during that wait. The
// readers take their fixed UDP ports on 127.0.0.1.

#include "app/closing.h"
#include "app/connecting.h"
#include "engine/engine_state.h"
#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/run_state.h"
#include "foundation/status_line.h"
#include "links/realtraffic/rt_status.h"
#include "links/realtraffic/rt_tcp_link.h"
#include "links/realtraffic/udp_reader.h"
#include "links/simconnect/sim_queues.h"
#include "platform/simconnect/standin_control.h"
#include "platform/win32/windows.h"
#include "platform/winsock/winsock.h"
#include "support/log_reader.h"
#include "support/scoped_folder.h"
#include "support/wait_for.h"
#include "support/winsock_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>

namespace ovd {
namespace {

using namespace std::chrono_literals;

// Whether nobody holds the UDP port on 127.0.0.1 (another program on this PC may). A
// probe that fails for another reason is a failure of the case, not a busy port: it
// ends the wait at once.
bool lf_udpPortFree(uint16_t port) {
    const int error = test::udpPortProbe(port);
    if (error != 0 && error != WSAEADDRINUSE && error != WSAEACCES) {
        ADD_FAILURE() << "the port probe on " << port << " failed with error " << error;
        return true;
    }
    return error == 0;
}

class ConnectingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The readers take RealTraffic's fixed ports: another program holding them would
        // make these cases fail for reasons of its own.
        WSADATA data{};
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        const bool portsFree = test::waitFor(
            [] { return lf_udpPortFree(qnhReaderPort) && lf_udpPortFree(trafficReaderPort); }, 60s);
        WSACleanup();
        ASSERT_FALSE(HasFailure());
        if (!portsFree)
            GTEST_SKIP() << "RealTraffic's UDP ports 49004/49005 are held by another program on this PC";
        platform::resetWindowModel();
        const std::filesystem::path world = folder_.path() / "world.txt";
        test::writeFile(world, "simulator = Prepar3D v5\nversion = 5.4.9.28482\nframe_rate = 30\n"
                               "user_title = Stand-in 737\nuser_atc_model = B738\n"
                               "user_position = 52.30840, 4.76150, -11, 270\nuser_on_ground = 1\n");
        std::string error;
        ASSERT_TRUE(standin::reset(standin::Setup{world, false}, &error)) << error;
        gf_resetSimLinkRunState();
        gf_resetReaders();
        stopRequested = false;
        closingRequested = false;
        exitReason = ExitReason::notYetSet;
        // RealTraffic is installed here, but the AEROWINX mode asks for no TCP link.
        rtDetected = true;
        AEROWINX.value = true;
        AUTO_RANGE.value = false;
        rtStoppedMark = true;
        rtLight = false;
    }
    void TearDown() override {
        if (IsSkipped())
            return;
        if (connecting_.valid()) {
            gf_requestUserClose();
            connecting_.wait();
        }
        gf_requestUserClose();
        gf_joinReaders();
        gf_joinSimClient();
        gf_closeRealTrafficLink();
        gf_resetReaders();
        gf_resetSimLinkRunState();
        standin::reset();
        stopRequested = false;
        closingRequested = false;
        exitReason = ExitReason::notYetSet;
        rtDetected = false;
        AEROWINX.value = AEROWINX.defaultValue;
        AUTO_RANGE.value = AUTO_RANGE.defaultValue;
        rtStoppedMark = true;
        rtLight = false;
        gf_resetStatusLine();
        platform::resetWindowModel();
    }

    void startConnecting() {
        started_ = std::chrono::steady_clock::now();
        connecting_ = std::async(std::launch::async, [] { return lf_connect(); });
    }
    // The line is in the log (the log written out to be read).
    static bool logged(const test::LogMark& mark, const std::string& text, std::chrono::milliseconds within) {
        return test::waitFor(
            [&] {
                gf_flushLog();
                return mark.contains(text);
            },
            within);
    }
    // Seconds since lf_connect began.
    double elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    }

    test::TempFolder folder_{"connecting"};
    std::future<bool> connecting_;
    std::chrono::steady_clock::time_point started_;
};

// A traffic datagram of one aircraft near the user, sent to the Traffic Reader's port.
void lf_sendTraffic() {
    const std::string datagram =
        "rec,4995322,52.31,4.77,3000,-640,1234,245.5,210,KLM1234,B738,PH-BXA,AMS,LHR,"
        "1700000000.25,,,adsb_icao,,,220,,,2.5,,247,,,A3";
    WSADATA data{};
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(s, INVALID_SOCKET);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(trafficReaderPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(s, datagram.data(), static_cast<int>(datagram.size()), 0, reinterpret_cast<const sockaddr*>(&to),
           sizeof(to));
    closesocket(s);
    WSACleanup();
}

// AEROWINX on with RealTraffic installed here: no TCP link, the RealTraffic light on at
// once (not dark), no edition asked for. With no traffic in range the start-up waits the
// 2 s before the Traffic Reader and 15 s for traffic, logs the note and goes on.
TEST_F(ConnectingTest, AerowinxNeedsNoLinkAndNoTrafficIsANoteAfterFifteenSeconds) {
    test::LogMark mark;
    startConnecting();
    ASSERT_TRUE(logged(mark, "Traffic Reader connected", 30s)) << testing::PrintToString(mark.lines());
    EXPECT_TRUE(rtLight.load()) << "the light went on without a link";
    EXPECT_FALSE(rtStoppedMark.load()) << "the light is not dark";
    EXPECT_FALSE(rtProfessional.load());
    EXPECT_FALSE(mark.contains("Waiting for RealTraffic")) << "no TCP link was waited for";
    ASSERT_EQ(connecting_.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(connecting_.get());
    EXPECT_GE(elapsed(), 16.5) << "2 s before the Traffic Reader and 15 s for traffic";
    EXPECT_TRUE(mark.hasLine("No traffic in this region?"));
}

TEST_F(ConnectingTest, TheFirstTrafficEndsTheWaitAtOnce) {
    test::LogMark mark;
    startConnecting();
    ASSERT_TRUE(logged(mark, "Traffic Reader connected", 30s)) << testing::PrintToString(mark.lines());
    lf_sendTraffic();
    ASSERT_EQ(connecting_.wait_for(10s), std::future_status::ready) << "the wait went on after the traffic";
    EXPECT_TRUE(connecting_.get());
    EXPECT_FALSE(mark.contains("No traffic in this region?"));
}

TEST_F(ConnectingTest, ACloseDuringThePauseBeforeTheTrafficReaderEndsTheStart) {
    test::LogMark mark;
    startConnecting();
    ASSERT_TRUE(logged(mark, "QNH Reader connected", 30s)) << testing::PrintToString(mark.lines());
    gf_requestUserClose();
    ASSERT_EQ(connecting_.wait_for(1500ms), std::future_status::ready);
    EXPECT_FALSE(connecting_.get());
    gf_flushLog();
    EXPECT_FALSE(mark.contains("Traffic Reader connected"))
        << "the Traffic Reader was started after the close";
}

TEST_F(ConnectingTest, ACloseDuringTheWaitForTrafficEndsTheStart) {
    test::LogMark mark;
    startConnecting();
    ASSERT_TRUE(logged(mark, "Traffic Reader connected", 30s)) << testing::PrintToString(mark.lines());
    const double closedAt = elapsed();
    gf_requestUserClose();
    ASSERT_EQ(connecting_.wait_for(1500ms), std::future_status::ready);
    EXPECT_FALSE(connecting_.get());
    EXPECT_LT(elapsed() - closedAt, 1.5);
    gf_flushLog();
    EXPECT_FALSE(mark.contains("No traffic in this region?"));
}

} // namespace
} // namespace ovd
