// RealTraffic's feed against the real Traffic Reader thread on 127.0.0.1: bad datagrams
// mixed into a steady feed, a feed that stops and resumes, and stops at each of these
// moments. What the engine would get is what the report queue holds.

#include "system/system_support.h"

#include "foundation/parameters.h"
#include "foundation/range_fit.h"
#include "foundation/run_state.h"
#include "links/realtraffic/rt_status.h"
#include "links/realtraffic/traffic_report.h"
#include "links/realtraffic/udp_reader.h"
#include "platform/winsock/winsock.h"
#include "realtraffic/realtraffic_test_support.h"
#include "refdata/code_tables.h"
#include "support/rt_peer.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace ovd::test::sys {
namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

// The Traffic Reader on its own thread, bound to an ephemeral loopback port, with the
// queue drained the way the engine drains it, into `taken`.
class TrafficFeed : public RunFlagsWinsockTest {
  protected:
    void SetUp() override {
        RunFlagsWinsockTest::SetUp();
        if (HasFatalFailure())
            return;
        gf_modelIndex("");
        gf_airlineIndex("");
        savedRange_ = rangeNm.load();
        savedAirborne_ = AIRBORNE_ONLY.value.load();
        rangeNm = 40.0;
        AIRBORNE_ONLY.value = false;
        gf_resetReaders();
        trafficReader.setReferencePos({52.31, 4.77});
        {
            std::lock_guard lock(trafficMutex);
            reportQueue.clear();
            trafficProcessing = true;
        }
        startReader();
    }
    void TearDown() override {
        stopReader();
        {
            std::lock_guard lock(trafficMutex);
            reportQueue.clear();
            trafficProcessing = false;
        }
        gf_resetReaders();
        rangeNm = savedRange_;
        AIRBORNE_ONLY.value = savedAirborne_;
        rtLight = false;
        RunFlagsWinsockTest::TearDown();
    }

    void startReader() {
        trafficReader.stopFlag = false;
        trafficReader.boundPort = 0;
        reader_ = std::thread([] { gf_runTrafficReader(0, true); });
        ASSERT_TRUE(waitFor([] { return trafficReader.boundPort.load() != 0; }, 5s));
        port_ = trafficReader.boundPort.load();
    }
    // How long the reader took to end after its stop flag was set.
    clock_type::duration stopReader() {
        if (!reader_.joinable())
            return {};
        const auto start = clock_type::now();
        trafficReader.stopFlag = true;
        reader_.join();
        return clock_type::now() - start;
    }

    // Moves what the parser queued to `taken`.
    void drain() {
        std::lock_guard lock(trafficMutex);
        while (!reportQueue.empty()) {
            taken.push_back(reportQueue.front());
            reportQueue.pop_front();
        }
    }

    std::uint16_t port_ = 0;
    std::vector<TrafficReport> taken;

  private:
    std::thread reader_;
    double savedRange_ = 0;
    bool savedAirborne_ = false;
};

// Every aircraft number from 4,000,000 on is one good datagram; the sender knows what
// each one said.
AircraftReport lf_good(int i) {
    AircraftReport r;
    r.hexid = 4000000 + static_cast<std::uint32_t>(i);
    r.lat = 52.0 + (i % 600) * 0.001;
    r.lon = 4.5 + (i % 500) * 0.001;
    r.altitudeFt = 3000 + (i % 300) * 100;
    r.trackDeg = (i * 7) % 360;
    r.groundSpeedKt = 150 + i % 300;
    r.callsign = "KLM" + std::to_string(1000 + i % 9000);
    r.registration = "PH-" + std::to_string(10000 + i % 90000);
    r.timeStamp = unixNow();
    return r;
}

enum class Kind { good, garbage, truncated, oversized, nonFinite };

// A bad datagram built from a good one; none of them may give a report.
std::string lf_bad(Kind kind, int i, std::mt19937& random) {
    const std::string good = trafficDatagram(lf_good(i));
    switch (kind) {
    case Kind::garbage:
        return randomBytes(1 + random() % 600, random);
    case Kind::truncated: {
        // Cut inside the first 28 fields: too few fields to read.
        size_t cut = 0;
        const int fields = 1 + static_cast<int>(random() % 27);
        for (int f = 0; f < fields; ++f)
            cut = good.find(',', cut) + 1;
        return good.substr(0, cut - 1 - random() % 2);
    }
    case Kind::oversized:
        // A datagram of 16 KiB or more fills the reader's buffer and is dropped whole.
        return good + "," + std::string(16384 + random() % 4000, 'X');
    case Kind::nonFinite: {
        static const char* const texts[] = {"nan", "NaN", "inf", "-inf", "1e999", "-nan"};
        static const int fieldsToSpoil[] = {2, 3, 4, 5, 7, 8, 14, 20, 23};
        const char* const text = texts[random() % std::size(texts)];
        return withField(good, fieldsToSpoil[random() % std::size(fieldsToSpoil)], text);
    }
    case Kind::good:
        break;
    }
    return good;
}

// Garbage, truncated, oversized and NaN-laden datagrams mixed into a good feed at 1,000
// datagrams a second: every good one becomes exactly the report it described, no bad
// one becomes any report, and the reader stays up throughout.
TEST_F(TrafficFeed, BadDatagramsMixedIntoTheFeedLoseNoGoodOneAndCorruptNoReport) {
    // 10 s as RealTraffic might misbehave; OVD_WIRE_SECONDS shortens or lengthens it.
    const char* secondsText = std::getenv("OVD_WIRE_SECONDS");
    const int seconds = secondsText ? std::max(1, std::atoi(secondsText)) : 10;
    const int rate = 1000;
    std::mt19937 random(16);
    UdpSender sender;
    std::map<std::uint32_t, AircraftReport> sentGood;
    std::map<Kind, int> sentBad;
    const auto spacing = std::chrono::microseconds(1000000 / rate);
    auto due = clock_type::now();
    for (int i = 0; i < seconds * rate; ++i) {
        const unsigned roll = random() % 100;
        const Kind kind = roll < 40   ? Kind::good
                          : roll < 55 ? Kind::garbage
                          : roll < 70 ? Kind::truncated
                          : roll < 80 ? Kind::oversized
                                      : Kind::nonFinite;
        std::string datagram;
        if (kind == Kind::good) {
            const AircraftReport r = lf_good(i);
            sentGood[r.hexid] = r;
            datagram = trafficDatagram(r);
        } else {
            datagram = lf_bad(kind, i, random);
            ++sentBad[kind];
        }
        std::this_thread::sleep_until(due);
        due += spacing;
        ASSERT_TRUE(sender.send(port_, datagram)) << "send failed: " << sender.lastError();
        if (i % 20 == 0)
            drain();
    }
    ASSERT_TRUE(waitFor(
        [&] {
            drain();
            return taken.size() >= sentGood.size();
        },
        10s))
        << taken.size() << " of " << sentGood.size() << " good datagrams taken";
    // Anything late would show up now.
    std::this_thread::sleep_for(200ms);
    drain();

    EXPECT_EQ(taken.size(), sentGood.size());
    std::map<std::uint32_t, int> seen;
    for (const TrafficReport& report : taken) {
        ++seen[report.hexid];
        const auto it = sentGood.find(report.hexid);
        ASSERT_NE(it, sentGood.end())
            << "a report for aircraft " << report.hexid << " that no good datagram named";
        const AircraftReport& sent = it->second;
        EXPECT_NEAR(report.position.pos.lat, sent.lat, 1e-5) << report.hexid;
        EXPECT_NEAR(report.position.pos.lon, sent.lon, 1e-5) << report.hexid;
        EXPECT_NEAR(report.position.altitude, sent.altitudeFt, 1.0) << report.hexid;
        EXPECT_NEAR(report.position.groundSpeed, sent.groundSpeedKt, 1.0) << report.hexid;
        EXPECT_EQ(report.identity.callsign, sent.callsign) << report.hexid;
        EXPECT_TRUE(std::isfinite(report.position.track) && std::isfinite(report.position.verticalRate) &&
                    std::isfinite(report.position.trueAirspeed) && std::isfinite(report.reportTime))
            << report.hexid;
    }
    for (const auto& [hexid, count] : seen)
        EXPECT_EQ(count, 1) << "aircraft " << hexid << " queued " << count << " times";
    EXPECT_GT(sentBad[Kind::oversized], 0);
    EXPECT_GT(sentBad[Kind::nonFinite], 0);
    EXPECT_FALSE(stopRequested.load()) << "the reader asked for a stop";
    EXPECT_LT(stopReader(), 2s);
}

// The feed stops and resumes: the light goes idle at the first look after the pause
// and flowing at the first look after the resume, and the datagrams after it are all
// taken. (The lights count datagrams between looks, so a pause of a few receive
// time-outs is the same to them as RealTraffic's 30 s.)
TEST_F(TrafficFeed, FeedPauseTurnsTheLightIdleAndItsResumeFlowingAgain) {
    rtLight = true;
    trafficReaderLight = readerLightFlowing;
    trafficFlowing = true;
    UdpSender sender;
    auto sendBurst = [&](int from, int count) {
        for (int i = from; i < from + count; ++i) {
            AircraftReport r = lf_good(i);
            ASSERT_TRUE(sender.send(port_, trafficDatagram(r)));
            std::this_thread::sleep_for(2ms);
        }
    };
    sendBurst(0, 50);
    ASSERT_TRUE(waitFor([] { return trafficReader.datagramCount.load() >= 50; }, 5s));
    gf_updateReaderLights();
    EXPECT_EQ(trafficReaderLight.load(), readerLightFlowing);

    // Silence over more than two receive time-outs.
    std::this_thread::sleep_for(2500ms);
    gf_updateReaderLights();
    EXPECT_EQ(trafficReaderLight.load(), readerLightIdle);
    EXPECT_FALSE(trafficFlowing.load());
    gf_updateReaderLights();
    EXPECT_EQ(trafficReaderLight.load(), readerLightIdle) << "still idle while nothing comes";

    sendBurst(1000, 50);
    ASSERT_TRUE(waitFor([] { return trafficReader.datagramCount.load() >= 100; }, 5s));
    gf_updateReaderLights();
    EXPECT_EQ(trafficReaderLight.load(), readerLightFlowing);
    drain();
    EXPECT_EQ(taken.size(), 100u);
    EXPECT_FALSE(stopRequested.load());
}

// A stop while datagrams flow, and one while the feed is silent, each end the reader
// within 2 s (its receive time-out is 1 s).
TEST_F(TrafficFeed, StopEndsTheReaderWithinTwoSecondsFlowingOrSilent) {
    UdpSender sender;
    std::atomic<bool> sending{true};
    std::thread feed([&] {
        for (int i = 0; sending.load(); ++i) {
            sender.send(port_, trafficDatagram(lf_good(i % 5000)));
            std::this_thread::sleep_for(1ms);
        }
    });
    ASSERT_TRUE(waitFor([] { return trafficReader.datagramCount.load() >= 100; }, 5s));
    EXPECT_LT(stopReader(), 2s) << "stopped while flowing";
    sending = false;
    feed.join();

    startReader();
    std::this_thread::sleep_for(1300ms); // inside a receive time-out of a silent feed
    EXPECT_LT(stopReader(), 2s) << "stopped while silent";
}

} // namespace
} // namespace ovd::test::sys
