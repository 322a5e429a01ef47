#include "foundation/window_requests.h"

#include "foundation/status_line.h"
#include "platform/win32/windows.h"

namespace ovd {

std::atomic<WindowRequestHook> windowRequestHook{nullptr};

void gf_requestWindow(WindowRequest request) {
    if (const WindowRequestHook hook = windowRequestHook.load(); hook != nullptr) {
        hook(request);
        return;
    }
    const HWND window = mainWindow.load();
    if (window == nullptr)
        return;
    switch (request) {
    case WindowRequest::repaintStatusBlock:
        InvalidateRect(window, &statusBlockRect, TRUE);
        break;
    case WindowRequest::repaintControls:
        InvalidateRect(window, &controlsAreaRect, TRUE);
        break;
    case WindowRequest::repaintParkingPanel:
        InvalidateRect(window, &parkingPanelRect, TRUE);
        break;
    case WindowRequest::repaintWindow:
        InvalidateRect(window, nullptr, TRUE);
        break;
    }
}

void gf_enableControl(const ControlBinding& binding, bool enable) {
    if (const HWND control = binding.hwnd.load(); control != nullptr)
        EnableWindow(control, enable ? TRUE : FALSE);
}

} // namespace ovd
