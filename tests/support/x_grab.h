#pragma once

// What the X server shows of a window, read from outside the program as a user's screen
// tool would: `xwd -id` of the window, its dump decoded into an RGB image.

#include "platform/win32/gdi.h"

#include <optional>
#include <string>

namespace ovd::test {

// The window's pixels as the server has them now; nothing (with the reason in `error`)
// when xwd failed or its dump is of a kind not read here.
std::optional<platform::Image> grabXWindow(unsigned long xid, std::string* error = nullptr);

} // namespace ovd::test
