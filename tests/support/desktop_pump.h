#pragma once

#include <chrono>
#include <functional>

namespace ovd::test {

// Runs the message loop and the display's events (the calling thread is the UI thread)
// until the condition holds; false when the time ran out first.
bool pumpUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace ovd::test
