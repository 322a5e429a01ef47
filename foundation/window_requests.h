#pragma once

// What code below the application shell may ask of the main window: repaint a part of
// it, enable or disable a control. The only way liveries, stands and the links reach the
// window. Any thread: each request only invalidates (the window paints on its own
// thread), or goes to the window's hook.

#include "foundation/parameters.h"

#include <atomic>

namespace ovd {

enum class WindowRequest {
    repaintStatusBlock,  // the lights, counts and texts at the top, with erasing
    repaintControls,     // the controls area, with erasing
    repaintParkingPanel, // the park airport's panel, with erasing
    repaintWindow,       // the whole window, with erasing
};

// The window's own handling of a request, installed by the window code when it starts;
// while none is installed a request invalidates the matching part of mainWindow (nothing
// while there is no window). Tests install one that records the requests.
using WindowRequestHook = void (*)(WindowRequest);
extern std::atomic<WindowRequestHook> windowRequestHook;

void gf_requestWindow(WindowRequest request);

// The status block and the static-parking panel of the main window (client coordinates).
inline constexpr RECT statusBlockRect{0, 28, 880, 112};
inline constexpr RECT parkingPanelRect{0, 392, 880, 448};

inline void gf_repaintStatusBlock() {
    gf_requestWindow(WindowRequest::repaintStatusBlock);
}
inline void gf_repaintControls() {
    gf_requestWindow(WindowRequest::repaintControls);
}
inline void gf_repaintParkingPanel() {
    gf_requestWindow(WindowRequest::repaintParkingPanel);
}
inline void gf_repaintMainWindow() {
    gf_requestWindow(WindowRequest::repaintWindow);
}

// EnableWindow on the control when it exists.
void gf_enableControl(const ControlBinding& binding, bool enable);

} // namespace ovd
