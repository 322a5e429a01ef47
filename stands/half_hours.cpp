#include "stands/half_hours.h"

#include "foundation/log.h"

#include <charconv>
#include <fmt/format.h>

namespace ovd {

namespace {

// The trim of an hh item also takes vertical tab and form feed.
constexpr std::string_view itemWhitespace = " \t\n\v\f\r";

std::string_view lf_trimItem(std::string_view text) {
    const size_t first = text.find_first_not_of(itemWhitespace);
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(itemWhitespace);
    return text.substr(first, last - first + 1);
}

// A half-hour item: a decimal integer at the start (anything after it is ignored) in
// 0..47. Logs the warning and gives nothing otherwise.
std::optional<int32_t> lf_parseItem(std::string_view piece, std::string_view wholeText) {
    const std::string_view item = lf_trimItem(piece);
    int64_t value = -1;
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), value);
    (void)end;
    if (error != std::errc() || value < 0 || value >= halfHoursPerDay) {
        gf_logWarning(fmt::format("{} invalid hour '{}' in {}", "operator ()", item, wholeText));
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

std::vector<std::string_view> lf_splitAll(std::string_view text, char delimiter) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(delimiter, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

} // namespace

HalfHourSet gf_hours2bitset(std::string_view text) {
    HalfHourSet hours;
    if (text.find(':') != std::string_view::npos) {
        const std::vector<std::string_view> pieces = lf_splitAll(text, ':');
        const std::optional<int32_t> a = lf_parseItem(pieces[0], text);
        if (!a)
            return {};
        const std::optional<int32_t> b = lf_parseItem(pieces[1], text);
        if (!b)
            return {};
        if (pieces.size() > 2) {
            gf_logWarning(fmt::format("{} more than one colon char in: {}", "gf_hours2bitset", text));
            return {};
        }
        if (*b < *a) {
            gf_logWarning(fmt::format("{} descending range not allowed ({}:{} in {})", "gf_hours2bitset", *a,
                                      *b, text));
            return {};
        }
        for (int32_t h = *a; h <= *b; ++h)
            hours.set(static_cast<size_t>(h));
        return hours;
    }
    if (text.empty())
        return hours;
    for (const std::string_view piece : lf_splitAll(text, ',')) {
        if (const std::optional<int32_t> h = lf_parseItem(piece, text))
            hours.set(static_cast<size_t>(*h));
    }
    return hours;
}

std::optional<std::string> gf_bitset2hoursRange(const HalfHourSet& hours) {
    if (hours.none())
        return std::nullopt;
    int32_t first = -1;
    int32_t last = -1;
    for (int32_t h = 0; h < halfHoursPerDay; ++h) {
        if (!hours.test(static_cast<size_t>(h)))
            continue;
        if (first < 0)
            first = h;
        else if (h != last + 1)
            return std::nullopt; // a gap
        last = h;
    }
    if (first == last)
        return fmt::format("{}", first);
    return fmt::format("{}:{}", first, last);
}

std::optional<std::string> gf_bitset2hoursList(const HalfHourSet& hours) {
    if (hours.none())
        return std::nullopt;
    std::string text;
    for (int32_t h = 0; h < halfHoursPerDay; ++h) {
        if (!hours.test(static_cast<size_t>(h)))
            continue;
        if (!text.empty())
            text += ',';
        text += fmt::format("{}", h);
    }
    return text;
}

std::vector<int32_t> previousHalfHours(const WeekSlot& now, int32_t count) {
    std::vector<int32_t> list;
    list.reserve(halfHoursPerDay);
    appendPreviousHalfHours(list, count, now);
    return list;
}

void appendPreviousHalfHours(std::vector<int32_t>& list, int32_t count, const WeekSlot& now) {
    int32_t slot = now.halfHour;
    for (int32_t i = 0; i < count; ++i) {
        list.push_back(slot);
        slot = slot == 0 ? halfHoursPerDay - 1 : slot - 1;
    }
}

} // namespace ovd
