#include "support/timer_periods.h"

namespace ovd::test {

// The system does not say how often the resolution was raised.
std::optional<int64_t> timerPeriodsRaised() {
    return std::nullopt;
}

} // namespace ovd::test
