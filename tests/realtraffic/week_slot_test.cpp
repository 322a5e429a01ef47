// The week-slot clock: the slot of a time, and which clock it follows.

#include "links/realtraffic/week_slot.h"

#include "links/realtraffic/rt_tcp_link.h"
#include "links/realtraffic/udp_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

namespace ovd {
namespace {

// Monday 1 January 2024, 00:00:00 UTC.
constexpr std::time_t monday = 1704067200;
constexpr std::time_t day = 86400;

// dayOffset counts from that Monday, so 0 to 6 are Monday to Sunday and 7 is the next Monday:
// at(2, 14, 10, 0) is Wednesday 14:10:00.
constexpr std::time_t at(int dayOffset, int hour, int minute, int second) {
    return monday + dayOffset * day + hour * 3600 + minute * 60 + second;
}

TEST(WeekSlotOf, DayAndHalfHour) {
    struct Case {
        std::time_t time;
        WeekSlot slot;
    };
    // Days run from 1 for Monday to 7 for Sunday, half hours from 0 to 47. The second half of an
    // hour begins at 29:30, not at 30:00, but the full hour is not rounded: 10:59:59 stays in slot
    // 21 and 11:00:00 opens 22. So 23:59:59 stays in 47 and cannot spill into a slot 48.
    const std::vector<Case> cases = {
        {at(0, 0, 0, 0), {1, 0}},     {at(0, 0, 29, 29), {1, 0}},   {at(0, 0, 29, 30), {1, 1}},
        {at(0, 10, 29, 29), {1, 20}}, {at(0, 10, 29, 30), {1, 21}}, {at(0, 10, 59, 59), {1, 21}},
        {at(0, 11, 0, 0), {1, 22}},   {at(0, 23, 45, 0), {1, 47}},  {at(0, 23, 59, 59), {1, 47}},
        {at(1, 12, 0, 0), {2, 24}},   {at(5, 6, 30, 0), {6, 13}},   {at(6, 8, 0, 0), {7, 16}},
        {at(6, 23, 59, 59), {7, 47}}, {at(7, 0, 0, 0), {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(gf_weekSlotOf(c.time), c.slot);
    }
}

// A PC clock the test sets; each reading moves it on by `step` seconds.
std::atomic<std::time_t> fakeNow{0};
std::atomic<std::time_t> fakeStep{0};
std::atomic<int> fakeReadings{0};
std::time_t fakeClock() {
    fakeReadings.fetch_add(1);
    // fetch_add hands back the value before the step, so the first reading is exactly the time the
    // test set.
    return fakeNow.fetch_add(fakeStep.load());
}

class WeekClock : public ::testing::Test {
  protected:
    void SetUp() override {
        weekClock = &fakeClock;
        fakeNow = at(2, 14, 10, 0); // Wednesday
        fakeStep = 0;
        fakeReadings = 0;
        rtProfessional = false;
        trafficReader.lastRtTime = 0.0;
    }
    // These globals outlive the test; a clock left faked would break WeekClockDefault, which
    // expects the real one.
    void TearDown() override {
        weekClock = &gf_pcUtcSeconds;
        rtProfessional = false;
        trafficReader.lastRtTime = 0.0;
    }
};

TEST_F(WeekClock, FollowsRealTrafficOnlyWithTheProfessionalEdition) {
    const double sunday = static_cast<double>(at(6, 9, 45, 10)) + 0.75;
    struct Case {
        const char* name;
        bool professional;
        double rtTime;
        WeekSlot slot;
        std::string clock;
    };
    // Slot 28 and 14:10:00 are the PC clock from SetUp; Sunday 09:45:10 is the RealTraffic time.
    // The fraction is cut before the time is judged: 0.9 becomes 0, which counts as no time, while
    // 1.5 becomes 1 and is used. 1 January 1970 was a Thursday, hence day 4.
    const std::vector<Case> cases = {
        {"standard edition with a time", false, sunday, {3, 28}, "14:10:00"},
        {"professional edition, no datagram yet", true, 0.0, {3, 28}, "14:10:00"},
        {"professional edition", true, sunday, {7, 19}, "09:45:10"},
        {"0.9 cuts to 0", true, 0.9, {3, 28}, "14:10:00"},
        {"negative", true, -3600.0, {3, 28}, "14:10:00"},
        {"NaN", true, std::numeric_limits<double>::quiet_NaN(), {3, 28}, "14:10:00"},
        {"infinite", true, std::numeric_limits<double>::infinity(), {3, 28}, "14:10:00"},
        {"beyond any calendar", true, 1e300, {3, 28}, "14:10:00"},
        {"one second after 1970", true, 1.5, {4, 0}, "00:00:01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rtProfessional = c.professional;
        trafficReader.lastRtTime = c.rtTime;
        EXPECT_EQ(gf_weekSlotNow(), c.slot);
        EXPECT_EQ(gf_clockText(), c.clock);
    }
}

TEST_F(WeekClock, OneReadingOfTheClockPerSlot) {
    // Sunday 23:59:59, and the clock moves on by a second with every reading: day and
    // half hour from two readings would give Sunday, slot 0 (a whole day off).
    fakeNow = at(6, 23, 59, 59);
    fakeStep = 1;
    EXPECT_EQ(gf_weekSlotNow(), (WeekSlot{7, 47}));
    // The count also catches a second reading whose result happens not to differ.
    EXPECT_EQ(fakeReadings.load(), 1);
}

TEST(WeekClockDefault, PcClockIsTheSystemsUtcClock) {
    const std::time_t before = std::time(nullptr);
    const std::time_t now = weekClock.load()();
    EXPECT_GE(now, before);
    // Five seconds leave room for a slow machine.
    EXPECT_LE(now, before + 5);
}

} // namespace
} // namespace ovd
