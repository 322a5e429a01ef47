#pragma once

// Waiting in tests for something another thread (or the system) brings about.

#include <chrono>
#include <functional>
#include <thread>

namespace ovd::test {

// Asks `condition` every few milliseconds until it holds or `timeout` has passed;
// true when it held.
inline bool waitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace ovd::test
