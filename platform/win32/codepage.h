#pragma once

// The system's ANSI code page. On the machines the program runs on that is
// Windows-1252; its five bytes without a character of their own (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) stand for the C1 controls of the same number, as Windows converts them.
// Every byte has a character, so the way into Unicode cannot fail; the way back fails
// for every character the code page does not hold, because a replacement character
// would silently name another file.

#include "platform/win32/win_types.h"
#include <optional>
#include <string>
#include <string_view>

namespace ovd {

inline constexpr unsigned int ansiCodePage = 1252;

ovd::wide_string ansi_to_wide(std::string_view text);
std::string ansi_to_utf8(std::string_view text);

// Throw std::runtime_error "wide_to_ansi: U+XXXX is not in code page 1252" (invalid
// UTF-8 or UTF-16 input throws the errors of utf8_to_wide / wide_to_utf8).
std::string wide_to_ansi(ovd::wide_string_view text);
std::string utf8_to_ansi(std::string_view text);

// The same without exceptions: nothing when a character is not in the code page.
std::optional<std::string> try_wide_to_ansi(ovd::wide_string_view text);

} // namespace ovd
