#pragma once

// Conversion between the program's UTF-8 texts and the UTF-16 texts of the Windows
// interfaces. wchar_t is 32 bits here, so the wide side is std::u16string.

#include <string>
#include <string_view>

namespace ovd {

// Both reject every invalid sequence (overlong forms, encoded surrogates, values above
// U+10FFFF, truncated sequences, unpaired surrogates) with std::runtime_error "utf8_to_wide: invalid UTF-8" /
// "wide_to_utf8: invalid UTF-16".
std::u16string utf8_to_wide(std::string_view text);
std::string wide_to_utf8(std::u16string_view text);

// Whether utf8_to_wide would take `text`: every sequence well formed and complete
// inside it.
bool is_utf8(std::string_view text);

} // namespace ovd
