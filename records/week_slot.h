#pragma once

#include <cstdint>

namespace ovd {

// A week time: day 1 (Monday) .. 7, half hour 0..47; all zero when none was given.
struct WeekSlot {
    int32_t day = 0;
    int32_t halfHour = 0;
    friend bool operator==(const WeekSlot&, const WeekSlot&) = default;
};

} // namespace ovd
