#pragma once

// Case folding for the stand-in's names (system events, client events, variables, the
// keys of a world file): they are compared without regard to case.

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace ovd::standin::detail {

inline std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

inline std::string upper(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

} // namespace ovd::standin::detail
