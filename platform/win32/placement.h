#pragma once

// Window placement as the system keeps it for a top-level window: shown normally,
// minimised or maximised, and the normal (restored) rectangle. The normal rectangle is
// given in workspace coordinates, relative to the work area (the screen without the
// taskbar), as the system does; screen coordinates differ from them whenever the
// taskbar sits at the top or the left.
//
// The window model (windows.h) knows only a window's rectangle; the states live here.
// Minimising moves the window to the system's far-away icon place (-32000, -32000) with
// a caption-sized rectangle, maximising gives it the work area; restoring puts the
// normal rectangle back. The desktop window layer calls these when the user minimises
// or maximises; tests call them directly.

#ifdef _WIN32

// The real interface of the system.
#include "platform/win32/win_types.h"

namespace ovd::win32 {

// The work area of the primary monitor, in screen coordinates.
RECT workArea();

} // namespace ovd::win32

#else

#include "platform/win32/windows.h"

inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_RESTORE = 9;

inline constexpr UINT SPI_GETWORKAREA = 0x0030;

// length must be sizeof(WINDOWPLACEMENT) (no default value, as with the system's).
struct WINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};

// FALSE for a window that is no live window or a wrong length field.
BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement);
BOOL IsIconic(HWND window);
BOOL IsZoomed(HWND window);
// SPI_GETWORKAREA only: the work area in screen coordinates.
BOOL SystemParametersInfoW(UINT action, UINT param, void* value, UINT winIni);

namespace ovd::win32 {

// The work area of the primary monitor of the model (windows.h: monitors()), which the
// desktop layer sets from the display; setWorkArea makes it the one monitor's (tests).
void setWorkArea(const RECT& area);
RECT workArea();

// SW_MINIMIZE, SW_SHOWMAXIMIZED or SW_RESTORE for a top-level window; FALSE for
// another command or a window that is no live window.
BOOL setWindowShowState(HWND window, int command);

// Forgets every window's state (with resetWindowModel, for tests).
void resetPlacements();

} // namespace ovd::win32

#endif // _WIN32
