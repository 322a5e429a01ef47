#include "links/realtraffic/rt_status.h"

#include "foundation/status_line.h"
#include "platform/win32/windows.h"

namespace ovd {

namespace {
// The status block of the main window (client coordinates).
constexpr RECT statusBlockRect{0, 28, 880, 112};
} // namespace

std::atomic<uint32_t> trafficReaderLight{readerLightStopped};
std::atomic<uint32_t> qnhReaderLight{readerLightStopped};
std::atomic<bool> rtLight{false};
std::atomic<bool> trafficFlowing{true};
std::atomic<bool> qnhFlowing{true};
std::atomic<int32_t> qnhShown{0};
SyncString rtEditionText;

void gf_repaintStatusBlock() {
    const HWND window = mainWindow.load();
    if (window != nullptr)
        InvalidateRect(window, &statusBlockRect, TRUE);
}

} // namespace ovd
