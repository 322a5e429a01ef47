#pragma once

// The desktop window layer: shows the control model's top-level windows
// (platform/win32/windows.h) on the X display as FLTK windows. Each window shows its
// painted buffer (platform/win32/gdi.h) with its child controls as real FLTK widgets
// above it: a click on a button or check box, a pick in a combo box, typed text and
// Enter in an edit box become the model's input (WM_COMMAND and WM_CHAR reach the
// window procedures through the message loop). Changes of the model from any thread
// wake the UI thread once; it then brings the widgets and the shown buffer up to date
// in one pass, so many invalidations make one repaint.
//
// F12 in a window writes its screenshot (buffer and controls) as PNG to the path in
// $OVD_SCREENSHOT, or to "screenshot.png" in the working folder.

#include "platform/win32/windows.h"

#include <chrono>
#include <optional>
#include <string>

namespace ovd::platform {

// On the UI thread (the one that runs the message loop): opens the display, hands
// the monitors' work areas to the model and installs the layer as the model's
// WindowHost. False, and nothing installed, when no display can be opened.
bool startDesktopWindows();
// On the UI thread: removes the host and closes the FLTK windows.
void stopDesktopWindows();

// The FLTK window that shows the model's window, as the X server places it: its
// client area's top-left corner on the screen. Nothing when it is not shown.
struct ShownWindow {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    unsigned long xid = 0; // the X window, for tools that send it input
};
// On the UI thread.
std::optional<ShownWindow> shownWindow(HWND window);

// On the UI thread, for loops that do not wait in GetMessageW: lets the layer handle
// the display's events and bring the windows up to date, for at most `maxWait`.
void runDesktopEvents(std::chrono::milliseconds maxWait);

} // namespace ovd::platform
