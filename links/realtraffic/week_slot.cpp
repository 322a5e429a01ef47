#include "links/realtraffic/week_slot.h"

#include "foundation/value_types.h"
#include "links/realtraffic/rt_tcp_link.h"
#include "links/realtraffic/udp_reader.h"

#include <cmath>

namespace ovd {

namespace {
// The last second of the year 9999: beyond it a time stamp is not a time.
constexpr double latestUsableTime = 253402300799.0;
} // namespace

std::time_t gf_pcUtcSeconds() {
    return std::time(nullptr);
}

std::atomic<UtcSecondsClock> weekClock{&gf_pcUtcSeconds};

std::time_t gf_weekTimeSource() {
    if (rtProfessional.load()) {
        // One reading of RealTraffic's time. A negative, NaN or absurd value is no
        // time (and would not even convert to a whole number safely): the PC's
        // clock serves instead.
        const double rtTime = std::trunc(trafficReader.lastRtTime.load());
        if (rtTime >= 1.0 && rtTime <= latestUsableTime)
            return static_cast<std::time_t>(rtTime);
    }
    return weekClock.load()();
}

WeekSlot gf_weekSlotOf(std::time_t time) {
    std::tm tm{};
    if (gmtime_r(&time, &tm) == nullptr)
        return WeekSlot{-1, -1};
    WeekSlot slot;
    slot.day = tm.tm_wday == 0 ? 7 : tm.tm_wday;
    const int secondsIntoHour = tm.tm_min * 60 + tm.tm_sec;
    slot.halfHour = (2 * tm.tm_hour + (secondsIntoHour >= 29 * 60 + 30 ? 1 : 0)) % 48;
    return slot;
}

WeekSlot gf_weekSlotNow() {
    // The day and the half hour come from one reading: two readings could straddle
    // midnight and give a slot a whole day off.
    return gf_weekSlotOf(gf_weekTimeSource());
}

std::string gf_clockText() {
    return gf_utcClockOf(gf_weekTimeSource());
}

} // namespace ovd
