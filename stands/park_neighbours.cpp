// Stand-ins for neighbouring code of the park-airport loading (see park_neighbours.h).

#include "stands/park_neighbours.h"

#include "foundation/files.h"
#include "foundation/status_line.h"
#include "platform/win32/windows.h"

#include <cmath>

namespace ovd {

CommandButton nowButton("Now", 32847, 313);
CommandButton flushStaticButton("Flush static", 32857, 369);
std::atomic<bool> controlsReady{false};

// The handle is loaded once, so the null test and the call use the same value; before the control
// exists the request is simply dropped.
void gf_enableControl(const ControlBinding& binding, bool enable) {
    if (const HWND control = binding.hwnd.load(); control != nullptr)
        EnableWindow(control, enable ? TRUE : FALSE);
}

SyncString shownParkPublisher;
std::atomic<bool> shownHandmade{false};
std::atomic<int64_t> shownStandCount{0};
SyncString shownQualityText;
std::atomic<int32_t> shownRtTrafficWeek{0};

// Marks the whole client area as invalid; the painting itself follows when the window handles its
// paint message.
void gf_repaintMainWindow() {
    if (const HWND window = mainWindow.load(); window != nullptr)
        InvalidateRect(window, nullptr, TRUE);
}

} // namespace ovd
