#pragma once

// Conversion between the program's UTF-8 texts and the UTF-16 texts of the Windows
// interfaces (ovd::wide_string), and between UTF-8 texts and file-system paths.

#include "platform/win32/win_types.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace ovd {

// Both reject every invalid sequence (overlong forms, encoded surrogates, values above
// U+10FFFF, truncated sequences, unpaired surrogates) with std::runtime_error "utf8_to_wide: invalid UTF-8" /
// "wide_to_utf8: invalid UTF-16".
ovd::wide_string utf8_to_wide(std::string_view text);
std::string wide_to_utf8(ovd::wide_string_view text);

// Whether utf8_to_wide would take `text`: every sequence well formed and complete
// inside it.
bool is_utf8(std::string_view text);

// A path named by UTF-8 text, and the UTF-8 text of a path. On Windows both go through
// the wide names of the file system, never the ANSI code page (which a narrow
// std::filesystem::path would use); a name with no UTF-8 form throws the error of
// wide_to_utf8.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);
// The path's wide name, as the wide interfaces take it.
ovd::wide_string path_to_wide(const std::filesystem::path& path);
// The path as text for messages, never failing: a name with no UTF-8 form keeps its
// bytes (Linux) or gets U+FFFD for each broken unit (Windows).
std::string path_display_text(const std::filesystem::path& path);

// std::fopen of a path by its real name (on Windows the wide name: a narrow name would
// go through the ANSI code page). The mode may end in 'x': the file must not exist.
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

} // namespace ovd
