#pragma once

// The half-hours of one day as a 48-bit set, and its text form in airport files (the
// "hh" attribute): a range "a:b" or a comma list, each half-hour 0..47.

#include "records/week_slot.h"

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovd {

inline constexpr int32_t halfHoursPerDay = 48;
inline constexpr int32_t daysPerWeek = 7;

// Bit n is half-hour n of the day (n = 0 is 00:00..00:29).
using HalfHourSet = std::bitset<halfHoursPerDay>;

// The position of a week time in the week, 0 (Monday 00:00) .. 335. Every "before" and
// "after" between week times compares this index; the week does not wrap.
constexpr int32_t weekSlotIndex(const WeekSlot& slot) {
    return slot.day * halfHoursPerDay + slot.halfHour - halfHoursPerDay;
}

// How many half-hours `slot` lies before `now`, back over the turn of the week when it
// must (Sunday 23:00 lies three half-hours before Monday 00:30): 0..335. What was
// placed or parked earlier has the greater age.
constexpr int32_t weekSlotAge(const WeekSlot& now, const WeekSlot& slot) {
    constexpr int32_t week = halfHoursPerDay * daysPerWeek;
    return ((weekSlotIndex(now) - weekSlotIndex(slot)) % week + week) % week;
}

// Never fails: a range "a:b" gives a..b, a comma list gives its good items. A bad item,
// a descending range or more than one colon is logged as a warning; a range with a bad
// end or more than one colon gives the empty set.
HalfHourSet gf_hours2bitset(std::string_view text);

// "a" for a single half-hour, "a:b" for one unbroken run a..b; nothing for the empty
// set or a set with gaps (those cannot be written as a range).
std::optional<std::string> gf_bitset2hoursRange(const HalfHourSet& hours);
// Every member ascending, joined by ","; nothing for the empty set.
std::optional<std::string> gf_bitset2hoursList(const HalfHourSet& hours);

// The `count` half-hours that end at the week time's half-hour, newest first; after 0
// comes 47 (the day is not recorded). The list has room for a whole day.
std::vector<int32_t> previousHalfHours(const WeekSlot& now, int32_t count);
// The same sequence appended to an existing list.
void appendPreviousHalfHours(std::vector<int32_t>& list, int32_t count, const WeekSlot& now);

} // namespace ovd
