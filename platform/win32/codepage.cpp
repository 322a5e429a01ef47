#include "platform/win32/codepage.h"

#include "platform/win32/unicode.h"

#include <array>
#include <fmt/format.h>
#include <stdexcept>

namespace ovd {

namespace {

// 0x80..0x9F of Windows-1252; every other byte is the code point of the same number.
constexpr std::array<WCHAR, 32> highControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

WCHAR lf_byteToWide(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F)
        return highControls[byte - 0x80];
    return byte;
}

// The byte of a UTF-16 code unit, or -1 when the code page has none.
int lf_wideToByte(WCHAR unit) {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return unit;
    for (size_t i = 0; i < highControls.size(); ++i) {
        if (highControls[i] == unit)
            return static_cast<int>(0x80 + i);
    }
    return -1;
}

// Converts until the first unit without a byte; gives its index, or npos when all converted.
size_t lf_wideToAnsi(ovd::wide_string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const int byte = lf_wideToByte(text[i]);
        if (byte < 0)
            return i;
        out.push_back(static_cast<char>(byte));
    }
    return ovd::wide_string_view::npos;
}

} // namespace

ovd::wide_string ansi_to_wide(std::string_view text) {
    ovd::wide_string out;
    out.reserve(text.size());
    for (const char c : text)
        out.push_back(lf_byteToWide(static_cast<unsigned char>(c)));
    return out;
}

std::string ansi_to_utf8(std::string_view text) {
    return wide_to_utf8(ansi_to_wide(text));
}

std::string wide_to_ansi(ovd::wide_string_view text) {
    std::string out;
    const size_t bad = lf_wideToAnsi(text, out);
    if (bad != ovd::wide_string_view::npos) {
        // Name the character, not half of a surrogate pair.
        char32_t cp = text[bad];
        if (cp >= 0xD800 && cp <= 0xDBFF && bad + 1 < text.size() && text[bad + 1] >= 0xDC00 &&
            text[bad + 1] <= 0xDFFF)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[bad + 1] - 0xDC00);
        throw std::runtime_error(fmt::format("wide_to_ansi: U+{:04X} is not in code page {}",
                                             static_cast<uint32_t>(cp), ansiCodePage));
    }
    return out;
}

std::string utf8_to_ansi(std::string_view text) {
    return wide_to_ansi(utf8_to_wide(text));
}

std::optional<std::string> try_wide_to_ansi(ovd::wide_string_view text) {
    std::string out;
    if (lf_wideToAnsi(text, out) != ovd::wide_string_view::npos)
        return std::nullopt;
    return out;
}

} // namespace ovd
