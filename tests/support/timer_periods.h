#pragma once

#include <cstdint>
#include <optional>

namespace ovd::test {

// The timer-resolution raises (timeBeginPeriod) not yet undone, where the system shows
// them: the Linux stand-in counts them; Windows keeps no count, so nothing there.
std::optional<int64_t> timerPeriodsRaised();

} // namespace ovd::test
