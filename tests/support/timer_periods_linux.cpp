#include "support/timer_periods.h"

#include "platform/win32/timer_resolution.h"

namespace ovd::test {

std::optional<int64_t> timerPeriodsRaised() {
    return win32::timerPeriodsRaised();
}

} // namespace ovd::test
