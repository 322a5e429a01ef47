#pragma once

// The program's resources as the Windows resource loader gives them: the string table
// (the window title is string 101), the icon (resource 100) and the system's cursors.
// The strings are built into the program; icons and cursors are handles that the
// window layer shows as it can.

#ifdef _WIN32

// The real interface of the system.
#include "platform/win32/win_types.h"

#else

#include "platform/win32/windows.h"

inline const WCHAR* MAKEINTRESOURCEW(uintptr_t id) {
    return reinterpret_cast<const WCHAR*>(id);
}
inline const WCHAR* const IDC_ARROW = MAKEINTRESOURCEW(32512);

// Copies the string with that id (at most maxCount - 1 units and a terminating zero)
// and gives its length; 0 for an unknown id, a null buffer or maxCount below 1.
int LoadStringW(HINSTANCE instance, UINT id, WCHAR* buffer, int maxCount);
// Null for an unknown id.
HICON LoadIconW(HINSTANCE instance, const WCHAR* name);
HCURSOR LoadCursorW(HINSTANCE instance, const WCHAR* name);

namespace ovd::win32 {

// Replaces (or with an empty text removes) a string of the table, for tests of a
// missing resource; the built-in table is back after resetStringResources.
void setStringResource(UINT id, const ovd::wide_string& text);
void resetStringResources();

} // namespace ovd::win32

#endif // _WIN32
