// The UDP readers on real loopback sockets: the receive loop with its duplicate and
// oversize rules, the two reader threads with their lights, stop and failure.

#include "links/realtraffic/udp_reader.h"
#include "tests/support/wait_for.h"

#include "foundation/run_state.h"
#include "links/realtraffic/outside_text.h"
#include "links/realtraffic/rt_status.h"
#include "links/realtraffic/rt_tcp_link.h"
#include "platform/winsock/winsock.h"
#include "realtraffic/realtraffic_test_support.h"
#include "support/log_reader.h"
#include "support/rt_peer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ovd {
namespace {

using namespace std::chrono_literals;
using test::LogMark;
using test::UdpSender;

using test::waitFor;

// A reader that keeps what it is handed.
class RecordingReader : public UdpReader {
  public:
    // Runs on the receive thread while the test thread reads the results, so both sides take
    // mutex_. Each datagram becomes a string of its own and no longer depends on the reader's
    // buffer. terminated_ latches: one missing NUL keeps it false for the rest of the test.
    void handle() override {
        std::lock_guard lock(mutex_);
        handled_.emplace_back(currentDatagram());
        // The datagram is NUL-terminated inside the buffer.
        terminated_ = terminated_ && currentDatagram().data()[currentDatagram().size()] == '\0';
    }
    void stopped() override { stoppedCalls_.fetch_add(1); }

    std::vector<std::string> handled() const {
        std::lock_guard lock(mutex_);
        return handled_;
    }
    // Compares with the newest entry alone, so the awaited text must be the last one sent. A
    // datagram handled after it would make the wait miss it.
    bool handledLast(const std::string& text) const {
        std::lock_guard lock(mutex_);
        return !handled_.empty() && handled_.back() == text;
    }
    bool allTerminated() const {
        std::lock_guard lock(mutex_);
        return terminated_;
    }
    int stoppedCalls() const { return stoppedCalls_.load(); }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> handled_;
    bool terminated_ = true;
    std::atomic<int> stoppedCalls_{0};
};

using WinsockTest = test::RunFlagsWinsockTest;

// The receive loop of one reader on its own thread, bound to an ephemeral port.
class ReceiveLoop : public WinsockTest {
  protected:
    // Order matters: Winsock must be up before the socket exists, and the port is known only after
    // the bind to port 0, where the system picks a free one. The initial stop() lets one test
    // start several loops in turn. The bind flag is true in both cases; localOnly goes to the
    // receive loop alone.
    void start(bool localOnly) {
        stop();
        reader = std::make_unique<RecordingReader>();
        lf_wsaStartup(*reader);
        lf_createSocket(*reader);
        lf_bindSocket(*reader, 0, true);
        port = reader->boundPort.load();
        ASSERT_NE(port, 0);
        thread = std::thread([this, localOnly] { receiveDatagrams(*reader, localOnly); });
    }
    // The thread works on *reader, so it is joined before the reader is destroyed. The join can
    // last until the blocked receive times out. Calling this twice is harmless: the second call
    // finds neither a joinable thread nor a reader, so WSACleanup is not repeated.
    void stop() {
        if (thread.joinable()) {
            reader->stopFlag = true;
            thread.join();
        }
        if (reader && reader->winsockStarted())
            WSACleanup();
        reader.reset();
    }
    // The loop has ended before the base class tears down, so the thread cannot run on into that.
    void TearDown() override {
        stop();
        WinsockTest::TearDown();
    }
    void send(const std::string& text) { ASSERT_TRUE(sender.send(port, text)) << sender.lastError(); }
    // A datagram that is surely handled, sent last: once it is there, everything sent
    // before it has been received (loopback keeps the order).
    void sendMarkerAndWait(const std::string& marker = "marker") {
        send(marker);
        ASSERT_TRUE(waitFor([&] { return reader->handledLast(marker); }));
    }

    std::unique_ptr<RecordingReader> reader;
    UdpSender sender;
    uint16_t port = 0;
    std::thread thread;
};

// A datagram is a duplicate only if it equals the one directly before it. Of A, A, B, A the second
// A is dropped, but the last one stays because B came between. With the marker that makes 4
// handled, against 5 when localOnly is true. The counter follows the handled datagrams, so dropped
// ones do not show in it.
TEST_F(ReceiveLoop, DuplicatesAreDroppedOnlyWhenRealTrafficIsOnAnotherPc) {
    struct Case {
        bool localOnly;
        std::vector<std::string> handled;
        int counted;
    };
    for (const Case& c :
         {Case{false, {"A", "B", "A", "marker"}, 4}, Case{true, {"A", "A", "B", "A", "marker"}, 5}}) {
        SCOPED_TRACE(c.localOnly ? "local only" : "all interfaces");
        start(c.localOnly);
        send("A");
        send("A");
        send("B");
        send("A");
        sendMarkerAndWait();
        EXPECT_EQ(reader->handled(), c.handled);
        EXPECT_EQ(reader->datagramCount.load(), c.counted);
        EXPECT_TRUE(reader->allTerminated());
    }
}

// The limit follows from the terminating NUL: 16383 bytes plus the NUL fill 16384 exactly, while
// 16384 bytes leave no room for it. Two log texts exist because a datagram of exactly 16384 bytes
// has a known length, and of a longer one it is known only that it exceeds the buffer.
TEST_F(ReceiveLoop, DatagramsThatFillTheBufferAreDroppedAndTheLoopGoesOn) {
    start(true);
    LogMark mark;
    const std::string justFits(16383, 'x');
    send(justFits);
    send(std::string(16384, 'y'));
    send(std::string(16385, 'z')); // longer than the buffer: any host may send it
    send(std::string(60000, 'w'));
    sendMarkerAndWait();
    const std::vector<std::string> handled = reader->handled();
    ASSERT_EQ(handled.size(), 2u);
    EXPECT_EQ(handled[0], justFits);
    EXPECT_EQ(handled[1], "marker");
    // The two counted are the one that just fits and the marker; the three oversized ones leave
    // the counter alone.
    EXPECT_EQ(reader->datagramCount.load(), 2);
    // An oversized datagram is no receive error that ends the run.
    EXPECT_EQ(stopRequested.load(), false);
    // Any host may send them: one line a second, the others counted with the next.
    EXPECT_TRUE(mark.hasLine("buffer overrun: 16384 bytes"));
    EXPECT_EQ(mark.count("buffer overrun"), 1u);
    // With interval 0 the next overrun is logged at once, without waiting out the second. Its line
    // carries the two held back before, those of 16385 and 60000 bytes.
    droppedLogIntervalMs = 0;
    send(std::string(20000, 'v'));
    // A new text is needed here: "marker" is already the last one handled, so waiting for it again
    // would succeed at once, before the 20000 bytes were looked at.
    sendMarkerAndWait("second marker");
    // The interval is shared by the tests and has to go back to its default. A failed assertion
    // inside the helper leaves only the helper, so this line still runs.
    droppedLogIntervalMs = defaultDroppedLogIntervalMs;
    EXPECT_TRUE(mark.hasLine("buffer overrun: more than 16384 bytes (and 2 more of this kind not logged)"));
}

TEST_F(ReceiveLoop, OverrunIsNotLoggedWhileStopping) {
    start(true);
    // Set after the loop is running and before the first send. Both kinds of overrun follow,
    // exactly full and too long, as each has its own log text.
    closingRequested = true;
    LogMark mark;
    send(std::string(16384, 'y'));
    send(std::string(20000, 'z'));
    sendMarkerAndWait();
    EXPECT_FALSE(mark.contains("buffer overrun"));
}

// UDP allows a datagram without content, and a receive then yields 0 bytes. That must not be taken
// for the end of a connection, as it would be on a stream; the marker handled afterwards shows
// that the loop went on.
TEST_F(ReceiveLoop, EmptyDatagramIsNeitherCountedNorHandled) {
    start(true);
    send("");
    sendMarkerAndWait();
    EXPECT_EQ(reader->handled(), std::vector<std::string>{"marker"});
    EXPECT_EQ(reader->datagramCount.load(), 1);
}

TEST_F(ReceiveLoop, TimeOutKeepsTheLoopRunningAndStopEndsIt) {
    start(true);
    // Longer than the receive time-out: the loop must have come round at least once.
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(reader->datagramCount.load(), 0);
    sendMarkerAndWait();
    reader->stopFlag = true;
    // A blocked receive returns within its 1 s time-out; "about a second" with room.
    ASSERT_TRUE(waitFor([&] { return reader->stoppedCalls() == 1; }, 5s));
    // After the join the loop's last writes are done, so the socket handle and the port can be
    // checked without waiting. TearDown then finds nothing left to join.
    thread.join();
    EXPECT_EQ(reader->socketHandle(), INVALID_SOCKET);
    EXPECT_EQ(reader->boundPort.load(), 0);
}

// The format is the number, a space and the text, compared to the letter. Codes without a text of
// their own share one fallback, and 0 gets it too.
TEST(WinsockErrorText, CodesAndTheirTexts) {
    EXPECT_EQ(winsockErrorText(10054), "10054 Connection reset by peer");
    EXPECT_EQ(winsockErrorText(10040), "10040 Messenger too long");
    EXPECT_EQ(winsockErrorText(10060), "10060 Connection timed out");
    EXPECT_EQ(winsockErrorText(10058), "10058 Can't send numLines socket shutdown");
    EXPECT_EQ(winsockErrorText(11004), "11004 No host data of that type was found");
    EXPECT_EQ(winsockErrorText(10000), "10000 Unknown errror code");
    EXPECT_EQ(winsockErrorText(0), "0 Unknown errror code");
}

// ---- The two reader threads on the global readers --------------------------------

class ReaderThreads : public WinsockTest {
  protected:
    // rtLight must be on, or gf_updateReaderLights would leave the lights as they are.
    // trafficProcessing and the queue belong to trafficMutex; a test that wants reports switches
    // processing on itself.
    void SetUp() override {
        WinsockTest::SetUp();
        gf_resetReaders();
        rtLight = true;
        rtDetected = true;
        std::lock_guard lock(trafficMutex);
        trafficProcessing = false;
        reportQueue.clear();
    }
    // Both flags are set before the first join, so the two receive time-outs overlap. The reset
    // has to follow the joins: it clears the stop flags, and a thread still running could miss its
    // stop and block the join.
    void TearDown() override {
        trafficReader.stopFlag = true;
        qnhReader.stopFlag = true;
        for (std::thread* t : {&trafficThread, &qnhThread})
            if (t->joinable())
                t->join();
        gf_resetReaders();
        rtLight = false;
        rtDetected = false;
        WinsockTest::TearDown();
    }
    // Returns once the port is published, which the tests need for sending. If the bind failed,
    // the port would stay 0 and the wait would fail.
    void startTraffic(bool localOnly) {
        trafficThread = std::thread([localOnly] { gf_runTrafficReader(0, localOnly); });
        ASSERT_TRUE(waitFor([] { return trafficReader.boundPort.load() != 0; }));
    }
    void startQnh() {
        qnhThread = std::thread([] { gf_runQnhReader(0); });
        ASSERT_TRUE(waitFor([] { return qnhReader.boundPort.load() != 0; }));
    }

    UdpSender sender;
    std::thread trafficThread;
    std::thread qnhThread;
};

TEST_F(ReaderThreads, LightsFollowTheDatagramsAndShowStoppedAfterTheTrafficReaderEnds) {
    LogMark mark;
    startQnh();
    startTraffic(true);
    // The port is published before the lights and the "connected" line are set.
    EXPECT_TRUE(waitFor([&] { return mark.hasLine("          Traffic Reader connected"); }));
    EXPECT_TRUE(waitFor([&] { return mark.hasLine("          QNH Reader connected"); }));
    EXPECT_EQ(trafficReaderLight.load(), readerLightFlowing);
    EXPECT_EQ(qnhReaderLight.load(), readerLightFlowing);

    // Nothing arrived since the last look: both idle.
    gf_updateReaderLights();
    EXPECT_EQ(trafficReaderLight.load(), readerLightIdle);
    EXPECT_EQ(qnhReaderLight.load(), readerLightIdle);
    EXPECT_FALSE(trafficFlowing.load());

    // Traffic flows again; the QNH Reader stays idle.
    const int32_t before = trafficReader.datagramCount.load();
    ASSERT_TRUE(sender.send(trafficReader.boundPort.load(), "0,1,2"));
    ASSERT_TRUE(waitFor([&] { return trafficReader.datagramCount.load() == before + 1; }));
    gf_updateReaderLights();
    EXPECT_EQ(trafficReaderLight.load(), readerLightFlowing);
    EXPECT_TRUE(trafficFlowing.load());
    EXPECT_EQ(qnhReaderLight.load(), readerLightIdle);

    // A QNH datagram switches its idle light on by itself.
    ASSERT_TRUE(sender.send(qnhReader.boundPort.load(), R"({"QNH": 1021})"));
    ASSERT_TRUE(waitFor([] { return qnhReader.lastQnh.load() == 1021; }));
    EXPECT_EQ(qnhReaderLight.load(), readerLightFlowing);

    // The Traffic Reader ends: both lights show stopped, and stay so.
    trafficReader.stopFlag = true;
    trafficThread.join();
    EXPECT_EQ(trafficReaderLight.load(), readerLightStopped);
    EXPECT_EQ(qnhReaderLight.load(), readerLightStopped);
    // The QNH thread still runs here, but its light follows the end of the Traffic Reader. A later
    // update must not turn stopped back into idle or flowing.
    gf_updateReaderLights();
    EXPECT_EQ(trafficReaderLight.load(), readerLightStopped);
    EXPECT_TRUE(mark.hasLine("Traffic Reader has stopped"));
    EXPECT_TRUE(mark.hasLine("          Traffic Reader disconnected"));

    qnhReader.stopFlag = true;
    qnhThread.join();
    EXPECT_TRUE(mark.hasLine("QNH Reader has stopped"));
    EXPECT_TRUE(mark.hasLine("          QNH Reader disconnected"));
    // Checked after both readers have ended. Stopping them by flag is a normal end and requests no
    // stop of the whole run.
    EXPECT_TRUE(wsaCleanedUp.load());
    EXPECT_FALSE(stopRequested.load());
}

TEST_F(ReaderThreads, LightsStayWhileTheRealTrafficLightIsOff) {
    startTraffic(true);
    // No datagram has arrived, so with rtLight on this update would turn the light idle.
    rtLight = false;
    gf_updateReaderLights();
    EXPECT_EQ(trafficReaderLight.load(), readerLightFlowing);
}

TEST_F(ReaderThreads, TrafficDatagramsReachTheReportQueue) {
    {
        std::lock_guard lock(trafficMutex);
        trafficProcessing = true;
    }
    // The reference is the very position in the datagram, so the aircraft is at distance zero.
    trafficReader.setReferencePos({52.3, 4.76});
    startTraffic(true);
    // Counted from 0, field 1 is the decimal hexid, field 9 the callsign and field 14 the time
    // that ends up in lastRtTime.
    const std::string datagram =
        "rec,4995322,52.3,4.76,12000,-640,1234,245.5,310,KLM1234,B738,PH-BXA,AMS,LHR,"
        "1700000000.25,,,adsb_icao,,,320,,,2.5,,247,,,A3";
    ASSERT_TRUE(sender.send(trafficReader.boundPort.load(), datagram));
    ASSERT_TRUE(waitFor([] {
        std::lock_guard lock(trafficMutex);
        return !reportQueue.empty();
    }));
    // Held to the end of the test body, so the reader cannot change the queue during the checks.
    // It is released before TearDown joins the thread.
    std::lock_guard lock(trafficMutex);
    EXPECT_EQ(reportQueue.front().hexid, 4995322u);
    EXPECT_EQ(reportQueue.front().identity.callsign, "KLM1234");
    EXPECT_DOUBLE_EQ(trafficReader.lastRtTime.load(), 1700000000.25);
    reportQueue.clear();
    trafficProcessing = false;
}

TEST_F(ReaderThreads, OutsideTextCannotForgeLogLinesNorFloodTheLog) {
    startQnh();
    const uint16_t port = qnhReader.boundPort.load();
    LogMark mark;
    // Not JSON: the line of the failure quotes the datagram. A line break and a control
    // character in it make no second line and no raw byte in Log.txt.
    ASSERT_TRUE(sender.send(port, "QNH\n2024-01-01 00:00:00 FORGED\x07"));
    ASSERT_TRUE(waitFor([&] { return mark.contains("Exception [json.exception.parse_error"); }));
    EXPECT_TRUE(mark.contains(", in QNH\\n2024-01-01 00:00:00 FORGED\\x07"));
    for (const auto& line : mark.lines()) {
        EXPECT_FALSE(line.starts_with("2024-01-01 00:00:00 FORGED")) << line;
        EXPECT_EQ(line.find('\x07'), std::string::npos) << line;
    }

    // A flood of bad datagrams, each its own: one line a second at most.
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(sender.send(port, "bad " + std::to_string(i)));
    // One forged datagram plus 30 bad ones make 31; the QNH count starts at 0 after the reset.
    // Unreadable datagrams are counted too. The log still shows one line, that of the forged
    // datagram, and 30 are held back.
    ASSERT_TRUE(waitFor([] { return qnhReader.datagramCount.load() >= 31; }));
    EXPECT_EQ(mark.count("Exception [json.exception"), 1u);

    // A long datagram is cut, its length noted; the count of the lines held back goes
    // with it.
    droppedLogIntervalMs = 0;
    ASSERT_TRUE(sender.send(port, "long " + std::string(3000, 'x')));
    ASSERT_TRUE(waitFor([&] { return mark.count("Exception [json.exception") == 2u; }));
    droppedLogIntervalMs = defaultDroppedLogIntervalMs;
    const auto lines = mark.lines();
    const auto cut = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find(", in long x") != std::string::npos;
    });
    ASSERT_NE(cut, lines.end());
    // "long " has 5 bytes, and with 3000 more that gives 3005. The note states the full length,
    // although the quote is cut.
    EXPECT_NE(cut->find("... (3005 bytes) (and 30 more of this kind not logged)"), std::string::npos) << *cut;
    EXPECT_LT(cut->size(), 2 * maxOutsideTextBytes);
}

TEST_F(ReaderThreads, BindFailureEndsTheReaderWithReaderErrorAndLightsStopped) {
    // A port that is taken, on the same address.
    const SOCKET taken = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    // Zeroed, so the port is 0 and the system picks one; getsockname then tells which.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    int length = sizeof local;
    ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&local), &length), 0);
    const uint16_t port = ntohs(local.sin_port);

    LogMark mark;
    // Run without startTraffic, which would wait for a port that is never published. The join
    // needs no stop flag, because the failed bind ends the reader by itself. The socket holding
    // the port is closed only afterwards, or the bind could succeed.
    std::thread reader([port] { gf_runTrafficReader(port, true); });
    reader.join();
    closesocket(taken);
    const std::string text =
        "The Traffic Reader has stopped with error: bind to stream socket failed, error: "
        "10048 Address already in use";
    EXPECT_TRUE(mark.hasLine(text));
    EXPECT_TRUE(stopRequested.load());
    EXPECT_EQ(exitReason.load(), ExitReason::readerError);
    EXPECT_EQ(restartDelay.load(), 15);
    EXPECT_EQ(trafficReaderLight.load(), readerLightStopped);
    // The QNH light shows stopped as well, although no QNH Reader was started.
    EXPECT_EQ(qnhReaderLight.load(), readerLightStopped);
    EXPECT_TRUE(mark.hasLine("          Traffic Reader disconnected"));
    EXPECT_FALSE(mark.hasLine("Traffic Reader has stopped")); // the receive loop never ran
}

// The first stop request wins. A reader error alone would set readerError and a delay of 15, but
// here simConnectError and 9 stay.
TEST_F(ReaderThreads, SecondReaderErrorKeepsTheFirstReason) {
    ASSERT_TRUE(gf_requestStop(ExitReason::simConnectError, 9));
    gf_readerStopped("QNH Reader", "receive error: 10054 Connection reset by peer");
    EXPECT_EQ(exitReason.load(), ExitReason::simConnectError);
    EXPECT_EQ(restartDelay.load(), 9);
}

TEST_F(ReaderThreads, ResetClearsTheRunStateButKeepsTheTrafficCounts) {
    // All values set here differ from those after a reset, so a field the reset forgot would show.
    trafficReader.lastRtTime = 1700000000.0;
    trafficReader.startCollectingCallsigns();
    trafficReader.stopFlag = true;
    trafficReader.datagramCount = 7;
    trafficFlowing = false;
    qnhReader.lastQnh = 990;
    qnhReader.stopFlag = true;
    qnhReader.datagramCount = 5;
    qnhReader.previousCount = 4;
    qnhFlowing = false;

    gf_resetReaders();

    EXPECT_EQ(trafficReader.lastRtTime.load(), 0.0);
    EXPECT_TRUE(trafficReader.takeCollectedCallsigns().empty());
    EXPECT_FALSE(trafficReader.stopFlag.load());
    // The 7 stays, while the QNH Reader's 5 and 4 go back to 0 below.
    EXPECT_EQ(trafficReader.datagramCount.load(), 7);
    EXPECT_TRUE(trafficFlowing.load());
    EXPECT_EQ(qnhReader.lastQnh.load(), 1013);
    EXPECT_FALSE(qnhReader.stopFlag.load());
    EXPECT_EQ(qnhReader.datagramCount.load(), 0);
    EXPECT_EQ(qnhReader.previousCount.load(), 0);
    EXPECT_TRUE(qnhFlowing.load());
    // Set back by hand, since the reset keeps the traffic count and later tests would otherwise
    // inherit the 7.
    trafficReader.datagramCount = 0;
    trafficReader.previousCount = 0;
}

} // namespace
} // namespace ovd
