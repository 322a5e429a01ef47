#pragma once

// The program's resources as the Windows resource loader gives them: the string table
// (the window title is string 101), the icon (resource 100) and the system's cursors.
// The strings are built into the program; icons and cursors are handles that the
// window layer shows as it can.

#include "platform/win32/windows.h"

constexpr const char16_t* MAKEINTRESOURCEW(uintptr_t id) {
    return reinterpret_cast<const char16_t*>(id);
}
inline const char16_t* const IDC_ARROW = MAKEINTRESOURCEW(32512);

// Copies the string with that id (at most maxCount - 1 units and a terminating zero)
// and gives its length; 0 for an unknown id, a null buffer or maxCount below 1.
int LoadStringW(HINSTANCE instance, UINT id, char16_t* buffer, int maxCount);
// Null for an unknown id.
HICON LoadIconW(HINSTANCE instance, const char16_t* name);
HCURSOR LoadCursorW(HINSTANCE instance, const char16_t* name);

namespace ovd::win32 {

// Replaces (or with an empty text removes) a string of the table, for tests of a
// missing resource; the built-in table is back after resetStringResources.
void setStringResource(UINT id, const std::u16string& text);
void resetStringResources();

} // namespace ovd::win32
