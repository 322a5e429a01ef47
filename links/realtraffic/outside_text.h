#pragma once

// Text that came from outside (datagrams from any host on the network, RealTraffic's
// replies) on its way into Log.txt: it must neither forge log lines nor flood the log.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ovd {

// Outside text is logged cut to this many bytes, its length noted.
inline constexpr size_t maxOutsideTextBytes = 512;

// The text as it may stand in a log line: control characters escaped (\n, \r, \t,
// else \xNN), cut to maxOutsideTextBytes with "... (N bytes)" after it when longer.
std::string gf_outsideText(std::string_view text);

// Logs a line about dropped outside input, unless a line of the same reason was logged
// less than a second ago; the lines held back are counted and the count goes with the
// next line of that reason. `reason` is a fixed text of the program, never outside text.
void gf_logDropped(std::string_view reason, std::string_view line);
// Forgets when each reason was last logged (a new run; tests).
void gf_resetDroppedLogLimits();
// The least time between two lines of one reason, in milliseconds; tests shorten it.
inline constexpr int32_t defaultDroppedLogIntervalMs = 1000;
extern std::atomic<int32_t> droppedLogIntervalMs;

} // namespace ovd
