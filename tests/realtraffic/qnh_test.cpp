// The QNH handler: every form of the value RealTraffic sends, and what is published.

#include "links/realtraffic/outside_text.h"
#include "links/realtraffic/qnh.h"

#include "links/realtraffic/rt_status.h"
#include "links/realtraffic/rt_tcp_link.h"
#include "links/realtraffic/udp_reader.h"
#include "platform/winsock/winsock.h"
#include "support/log_reader.h"
#include "support/rt_peer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace ovd {
namespace {

using test::LogMark;

// The rows have three outcomes: a value published without a log line, a repeated value skipped
// silently, and a datagram refused with a log line.
struct QnhCase {
    std::string datagram;
    int32_t lastQnhBefore;            // the reader's last published value before the datagram
    std::optional<int32_t> published; // none: nothing published
    std::string logLine;              // expected log line (exact), empty: no line
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of QnhCase.
// Failure messages then show the datagram and the value before it.
void PrintTo(const QnhCase& c, std::ostream* out) {
    *out << c.datagram << " after " << c.lastQnhBefore;
}

class QnhHandler : public ::testing::TestWithParam<QnhCase> {
  protected:
    void SetUp() override { gf_resetDroppedLogLimits(); } // each case logs its own drop
    // The handler writes to variables shared by the whole process, so they are put back for the
    // tests that follow.
    void TearDown() override {
        engineQnh = 1013;
        qnhShown = 0;
        qnhReaderLight = readerLightStopped;
    }
};

TEST_P(QnhHandler, PublishesOrLeavesUnchanged) {
    const QnhCase& c = GetParam();
    QnhReader reader;
    reader.lastQnh = c.lastQnhBefore;
    // Lies outside 900..1100, so it cannot be mistaken for a value the handler published.
    constexpr int32_t untouched = -4711;
    engineQnh = untouched;
    qnhShown = untouched;
    // Set right before the call, so that only lines logged by the handler are looked at.
    LogMark mark;

    lf_handleQnh(reader, c.datagram);

    if (c.published) {
        EXPECT_EQ(engineQnh.load(), *c.published);
        EXPECT_EQ(reader.lastQnh.load(), *c.published);
        EXPECT_EQ(qnhShown.load(), *c.published);
    } else {
        // A refused or repeated value must leave all three places alone; a changed lastQnh would
        // alter how the next datagram is compared.
        EXPECT_EQ(engineQnh.load(), untouched);
        EXPECT_EQ(reader.lastQnh.load(), c.lastQnhBefore);
        EXPECT_EQ(qnhShown.load(), untouched);
    }
    // The text after << is evaluated only when the expectation fails, that is, when there is at
    // least one line, so front() is never called on an empty list.
    if (c.logLine.empty())
        EXPECT_TRUE(mark.lines().empty()) << mark.lines().front();
    else
        EXPECT_TRUE(mark.hasLine(c.logLine)) << (mark.lines().empty() ? "no line" : mark.lines().front());
}

// The exception's text, then ", in " and the datagram. The middle part is the JSON library's own
// wording and is compared exactly, so a library update that rewords it fails this case.
const std::string nlohmannParseError =
    "Exception [json.exception.parse_error.101] parse error at line 1, column 1: "
    "syntax error while parsing value - invalid literal; last read: 'Q', in "
    "QNH=1013";

// Up to 1100 a number is taken as hPa, and from 1101 as inches times 100, then rounded and
// clamped. 2992 is 29.92 in, times 33.8639 gives 1013.2, so 1013; 3100 gives 1049.8, so 1050; 1101
// gives only 373 and is raised to 900. Strings take the same path once their integer is read, so
// "2992" also gives 1013, but a leading blank is refused. -4294966296 would also wrap to 1000, a
// plausible pressure, so the range has to be checked before the value is narrowed.
INSTANTIATE_TEST_SUITE_P(
    Values, QnhHandler,
    ::testing::Values(
        // Numbers in hPa.
        QnhCase{R"({"QNH": 1020})", 0, 1020, ""}, QnhCase{R"({"QNH": 1020})", 1020, std::nullopt, ""},
        QnhCase{R"({"QNH": 1013})", 1013, 1013, ""}, // 1013 is published every time
        QnhCase{R"({"QNH": 1012.6})", 0, 1013, ""}, QnhCase{R"({"QNH": 1012.4})", 0, 1012, ""},
        QnhCase{R"({"QNH": 1100})", 0, 1100, ""},
        // Clamped to 900..1100.
        QnhCase{R"({"QNH": 850})", 0, 900, ""}, QnhCase{R"({"QNH": -5})", 0, 900, ""},
        // Above 1100: hundredths of an inch of mercury.
        QnhCase{R"({"QNH": 2992})", 0, 1013, ""}, QnhCase{R"({"QNH": 1101})", 0, 900, ""},
        QnhCase{R"({"QNH": 1200})", 0, 900, ""}, QnhCase{R"({"QNH": 3100})", 0, 1050, ""},
        QnhCase{R"({"QNH": 2147483647})", 0, 1100, ""},
        // Strings: the leading integer.
        QnhCase{R"({"QNH": "2992"})", 0, 1013, ""}, QnhCase{R"({"QNH": "1013.25"})", 0, 1013, ""},
        QnhCase{R"({"QNH": "1005hPa"})", 0, 1005, ""}, QnhCase{R"({"QNH": "-20"})", 0, 900, ""},
        QnhCase{R"({"QNH": "abc"})", 0, std::nullopt, R"(==> QNH string parse error: abc in {"QNH": "abc"})"},
        QnhCase{R"({"QNH": " 1013"})", 0, std::nullopt,
                R"(==> QNH string parse error:  1013 in {"QNH": " 1013"})"},
        QnhCase{R"({"QNH": ""})", 0, std::nullopt, R"(==> QNH string parse error:  in {"QNH": ""})"},
        // No value.
        QnhCase{R"({"QNH": null})", 0, std::nullopt, R"(no QNH {"QNH": null})"},
        QnhCase{R"({"QNH": {}})", 0, std::nullopt, R"(no QNH {"QNH": {}})"},
        QnhCase{R"({"QNH": []})", 0, std::nullopt, R"(no QNH {"QNH": []})"},
        QnhCase{R"({"QNH": true})", 0, std::nullopt, R"(no QNH {"QNH": true})"},
        QnhCase{R"({"QNH": [1013]})", 0, std::nullopt, R"(no QNH {"QNH": [1013]})"},
        QnhCase{R"({"QNH": {"v": 1013}})", 0, std::nullopt, R"(no QNH {"QNH": {"v": 1013}})"},
        QnhCase{R"({"qnh": 1013})", 0, std::nullopt, R"(no QNH {"qnh": 1013})"},
        QnhCase{R"({})", 0, std::nullopt, R"(no QNH {})"},
        // Values that do not fit 32 bits are refused, not wrapped (4294968296 would
        // wrap to 1000).
        QnhCase{R"({"QNH": 4294968296})", 0, std::nullopt,
                R"(Exception narrowing_error, in {"QNH": 4294968296})"},
        QnhCase{R"({"QNH": -4294966296})", 0, std::nullopt,
                R"(Exception narrowing_error, in {"QNH": -4294966296})"},
        QnhCase{R"({"QNH": 18446744073709551615})", 0, std::nullopt,
                R"(Exception narrowing_error, in {"QNH": 18446744073709551615})"},
        QnhCase{R"({"QNH": 1e300})", 0, std::nullopt, R"(Exception narrowing_error, in {"QNH": 1e300})"},
        QnhCase{R"({"QNH": "4294968296"})", 0, std::nullopt,
                R"(Exception narrowing_error, in {"QNH": "4294968296"})"},
        // Not JSON, or not an object.
        QnhCase{"QNH=1013", 0, std::nullopt, nlohmannParseError},
        QnhCase{"[1013]", 0, std::nullopt,
                "Exception [json.exception.type_error.304] cannot use at() with array, in [1013]"},
        QnhCase{"1013", 0, std::nullopt,
                "Exception [json.exception.type_error.304] cannot use at() with number, in 1013"}));

TEST(QnhLight, AnIdleLightComesOnWhenAQnhIsPublished) {
    QnhReader reader;
    for (const uint32_t before : {readerLightIdle, readerLightStopped, readerLightFlowing}) {
        qnhReaderLight = before;
        // Without this the second and third rounds would repeat 1015, which is not published
        // again, and the light would go untested.
        reader.lastQnh = 0;
        lf_handleQnh(reader, R"({"QNH": 1015})");
        // Only an idle light may change. A stopped one stays stopped even though a value was
        // published.
        EXPECT_EQ(qnhReaderLight.load(), before == readerLightIdle ? readerLightFlowing : before);
    }
    // No fixture cleans up here, so the shared values are put back by hand.
    qnhReaderLight = readerLightStopped;
    engineQnh = 1013;
    qnhShown = 0;
}

// The whole way: a datagram from RealTraffic's stand-in through the QNH Reader thread.
TEST(QnhReaderThread, DatagramFromThePeerIsPublished) {
    WSADATA data{};
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    // Done before the thread starts, because the wait below takes a boundPort of 0 to mean that
    // the reader has not bound its socket yet.
    gf_resetReaders();
    rtDetected = true;
    std::thread thread([] { gf_runQnhReader(0); });
    // One limit of 10 s for both waits together: time spent waiting for the port is taken from the
    // wait for the value.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (qnhReader.boundPort.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_NE(qnhReader.boundPort.load(), 0);
    {
        test::UdpSender sender;
        // Sent as a string in hundredths of an inch, so the datagram passes through both the
        // string reading and the conversion. The result, 1050, differs from the usual 1013 and so
        // cannot be a leftover.
        ASSERT_TRUE(sender.send(qnhReader.boundPort.load(), test::qnhDatagram(R"("3100")")));
    }
    while (engineQnh.load() != 1050 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(engineQnh.load(), 1050);
    EXPECT_EQ(qnhReader.lastQnh.load(), 1050);
    EXPECT_EQ(qnhShown.load(), 1050);
    EXPECT_EQ(qnhReader.datagramCount.load(), 1);
    // The flag has to be set before the join, which waits until the reader's loop has ended. The
    // shared state is reset only after that, when the thread can no longer write to it, and
    // Winsock is cleaned up last.
    qnhReader.stopFlag = true;
    thread.join();
    gf_resetReaders();
    rtDetected = false;
    qnhShown = 0;
    engineQnh = 1013;
    EXPECT_EQ(WSACleanup(), 0);
}

} // namespace
} // namespace ovd
