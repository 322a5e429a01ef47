#pragma once

#include <atomic>

namespace ovd {

// Set by the landing flare when an aircraft starts its final stage, cleared at
// touch-down: the objects in range are requested every 20 ticks instead of 100.
extern std::atomic<bool> fastGroundPolling;

} // namespace ovd
