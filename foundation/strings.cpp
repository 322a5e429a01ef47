#include "foundation/strings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <fmt/format.h>
#include <gsl/narrow>
#include <utility>
#include <vector>

namespace ovd {

UserErrorException::UserErrorException(int32_t code, std::string_view message)
    : text_(code == 99 ? std::string(message) : fmt::format("{}: {}", code, message)) {}

std::string gf_pathToUtf8(const std::filesystem::path& path) {
    return path_to_utf8(path);
}

std::string gf_pathText(const std::filesystem::path& path) {
    return path_display_text(path);
}

std::filesystem::path gf_pathFromUtf8(std::string_view text) {
    return path_from_utf8(text);
}

std::string gf_trim(std::string_view text) {
    const size_t first = text.find_first_not_of(whitespaceChars);
    // Text of whitespace alone ends here; past this check the search from the back must find a
    // character.
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(whitespaceChars);
    return std::string(text.substr(first, last - first + 1));
}

std::vector<std::string> gf_splitComma(std::string_view text) {
    std::vector<std::string> pieces;
    if (text.empty())
        return pieces;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        // After a trailing comma, start equals the size, which substr accepts, so "a, b," gives
        // "a", "b" and "".
        pieces.push_back(
            gf_trim(text.substr(start, comma == std::string_view::npos ? comma : comma - start)));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return pieces;
}

std::vector<std::string> gf_splitBy(std::string_view text, char delimiter) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t pos = text.find(delimiter, start);
        std::string piece =
            gf_trim(text.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
        if (!piece.empty())
            pieces.push_back(std::move(piece));
        if (pos == std::string_view::npos)
            break;
        start = pos + 1;
    }
    return pieces;
}

std::vector<std::string> gf_splitCommaTrimmed(std::string_view text) {
    return gf_splitBy(text, ',');
}

std::list<std::string> gf_splitCommaToList(std::string_view text) {
    std::list<std::string> items;
    for (auto& piece : gf_splitComma(text))
        items.push_back(std::move(piece));
    // unique only drops neighbours that are equal, so the sort has to come first: "b,a,b" becomes
    // a, b, b and then a, b.
    items.sort();
    items.unique();
    return items;
}

void gf_normalizeCommaList(std::string& text) {
    // Text without whitespace is already in normal form. Empty pieces keep their place: "a, ,b"
    // becomes "a,,b".
    if (text.find_first_of(whitespaceChars) == std::string::npos)
        return;
    std::string joined;
    bool first = true;
    for (const auto& piece : gf_splitComma(text)) {
        if (!first)
            joined += ',';
        joined += piece;
        first = false;
    }
    text = std::move(joined);
}

char gf_toUpperChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Only the second argument is folded, on its own copy; a lower-case letter in the first one can
// never match.
bool gf_equalsUpper(std::string_view upper, std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), gf_toUpperChar);
    return upper == text;
}

// The star counts in the second argument only: "ABC" matches "ABC*", but not "ABC" or "ABCD*".
bool gf_equalsWithStar(std::string_view text, std::string_view other) {
    return other.size() == text.size() + 1 && other.back() == '*' && other.substr(0, text.size()) == text;
}

const char* gf_plural(int64_t count) {
    return count == 1 || count < 0 ? "" : "s";
}
const char* gf_plural(int32_t count) {
    return gf_plural(static_cast<int64_t>(count));
}
const char* gf_plural(uint64_t count) {
    return count == 1 ? "" : "s";
}

int32_t gf_percent(int64_t part, int64_t whole) {
    if (whole <= 0)
        return 0;
    // Halves round away from zero: 1 of 8 is 12.5 and gives 13. The range is checked before the
    // cast, because casting a double that does not fit is undefined.
    const double value = std::round(static_cast<double>(part) * 100.0 / static_cast<double>(whole));
    if (!(value >= -2147483648.0 && value <= 2147483647.0))
        throw gsl::narrowing_error();
    return gsl::narrow<int32_t>(static_cast<int64_t>(value));
}

std::string gf_formatDecimal(float value) {
    if (std::isnan(value) || value != std::trunc(value))
        return fmt::format("{:.1f}", value);
    return fmt::format("{:.0f}", value);
}

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`; 0 when there is none.
size_t lf_sequenceLength(std::string_view text) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    return length;
}

} // namespace

std::string gf_p3dVersionMark(std::string_view path) {
    std::vector<std::string_view> names;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/' || path[i] == '\\') {
            if (i > start)
                names.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    static constexpr std::array<std::pair<std::string_view, const char*>, 4> marks{
        {{"v5", "5"}, {"V5", "5"}, {"v6", "6"}, {"V6", "6"}}};
    for (auto name = names.rbegin(); name != names.rend(); ++name)
        for (const auto& [mark, version] : marks)
            for (size_t at = name->find(mark); at != std::string_view::npos; at = name->find(mark, at + 1)) {
                const size_t after = at + mark.size();
                if (after == name->size() || !std::isdigit(static_cast<unsigned char>((*name)[after])))
                    return version;
            }
    return {};
}

std::string gf_validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t length = lf_sequenceLength(text.substr(i));
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

void gf_cutUtf8(std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes)
        return;
    size_t end = maxBytes;
    // text[end] is the first byte to be dropped. While it is a continuation byte the cut lies
    // inside a character, so the end moves back to the lead byte, which goes too: bytes 61 C3 A9
    // cut to 2 leave 61.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U)
        --end;
    text.resize(end);
}

} // namespace ovd
