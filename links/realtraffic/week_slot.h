#pragma once

// The current week slot (day and half hour, UTC) for the stand schedules, and the
// clock text of the static-parking log lines. While the professional edition of
// RealTraffic is connected they follow RealTraffic's time (the time stamp of the last
// traffic datagram), else the PC's clock.

#include "records/week_slot.h"

#include <atomic>
#include <ctime>
#include <string>

namespace ovd {

// The PC's UTC clock in whole seconds since 1970. Tests put a clock of their own here.
using UtcSecondsClock = std::time_t (*)();
std::time_t gf_pcUtcSeconds();
extern std::atomic<UtcSecondsClock> weekClock;

// The time the week slot follows: RealTraffic's time, cut to whole seconds, when the
// professional edition is connected and that time is a usable one above 0; the PC's
// time otherwise.
std::time_t gf_weekTimeSource();

// The week slot of a time: day 1 (Monday) .. 7 (Sunday); half hour 2 x hour, plus 1
// from hh:29:30 on. Both fields -1 when the time does not convert.
WeekSlot gf_weekSlotOf(std::time_t time);

WeekSlot gf_weekSlotNow();
// hh:mm:ss of the time source.
std::string gf_clockText();

} // namespace ovd
