#include "support/desktop_pump.h"

#include "platform/win32/desktop_window.h"
#include "platform/win32/windows.h"

namespace ovd::test {

bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        platform::runDesktopEvents(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace ovd::test
