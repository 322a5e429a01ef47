#include "platform/win32/timer_resolution.h"

#include <array>
#include <atomic>
#include <mutex>

namespace {

constexpr UINT maxPeriod = 1000;

std::mutex periodsMutex;
// Open raises per period (1..maxPeriod); index 0 is unused.
std::array<int64_t, maxPeriod + 1> openPeriods{};
std::atomic<int64_t> openTotal{0};

} // namespace

UINT timeBeginPeriod(UINT uPeriod) {
    if (uPeriod == 0 || uPeriod > maxPeriod)
        return TIMERR_NOCANDO;
    std::lock_guard lock(periodsMutex);
    ++openPeriods[uPeriod];
    ++openTotal;
    return TIMERR_NOERROR;
}

UINT timeEndPeriod(UINT uPeriod) {
    if (uPeriod == 0 || uPeriod > maxPeriod)
        return TIMERR_NOCANDO;
    std::lock_guard lock(periodsMutex);
    if (openPeriods[uPeriod] == 0)
        return TIMERR_NOCANDO;
    --openPeriods[uPeriod];
    --openTotal;
    return TIMERR_NOERROR;
}

namespace ovd::win32 {

int64_t timerPeriodsRaised() {
    return openTotal.load();
}

} // namespace ovd::win32
