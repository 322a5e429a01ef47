/*
 * Parses and prints versions, computes distances and courses on a spherical earth, formats UTC
 * times and makes random choices. Positions are in degrees, while bearings are in radians. The
 * clock and date texts are cut by position out of what gf_timeText builds, so its column layout
 * must not change without them. The random helpers draw from one generator per thread, which
 * therefore needs no lock; index choice and shuffling also obey the RANDOM parameter, and with it
 * off they give the first index and the unchanged order.
 */
#include "foundation/value_types.h"

#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/strings.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

namespace ovd {

const VersionData programVersion{"12.5.1"};

namespace {

int32_t lf_versionPart(std::string_view text) {
    int32_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end pointer must be checked
    // too. A run of digits too large for 32 bits, such as 99999999999, sets the error code and
    // throws.
    if (ec != std::errc() || ptr != text.data() + text.size())
        throw std::runtime_error("parse error in version string");
    return value;
}

// The whole text is three dot-separated runs of ASCII digits, nothing else (the
// pattern (\d+)\.(\d+)\.(\d+)). Matched by hand: std::regex recurses once per
// character and overflows the stack on a long text from a file or the web.
bool lf_matchVersion(std::string_view text, std::array<std::string_view, 3>& groups) {
    size_t start = 0;
    for (size_t g = 0; g < 3; ++g) {
        // Each round takes one run of digits and, for the first two, the dot after it. "12.5.1"
        // gives 12, 5 and 1; "12.5" fails for want of a second dot, "1..2" on the empty run.
        size_t end = start;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        if (end == start)
            return false;
        groups[g] = text.substr(start, end - start);
        if (g < 2) {
            if (end >= text.size() || text[end] != '.')
                return false;
            start = end + 1;
        } else if (end != text.size()) {
            return false;
        }
    }
    return true;
}

int32_t lf_jsonPart(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    // A missing key or a value that is no integer counts as 0 and is no error, so {"major":12}
    // reads as 12.0.0.
    if (it == object.end() || !it->is_number_integer())
        return 0;
    const auto value = it->get<int64_t>();
    if (value < INT32_MIN || value > INT32_MAX)
        return 0;
    return static_cast<int32_t>(value);
}

} // namespace

VersionData::VersionData(std::string_view text) {
    // Empty text means version 0.0.0 and is not logged, unlike text that cannot be parsed.
    if (text.empty())
        return;
    try {
        std::array<std::string_view, 3> groups;
        if (lf_matchVersion(text, groups)) {
            const int32_t ma = lf_versionPart(groups[0]);
            const int32_t mi = lf_versionPart(groups[1]);
            const int32_t pa = lf_versionPart(groups[2]);
            major = ma;
            minor = mi;
            patch = pa;
            return;
        }
        // Trimming helps only the JSON form. The dotted form was matched against the untrimmed
        // text, so " 12.5.1" is refused.
        const std::string trimmed = gf_trim(text);
        if (!trimmed.empty() && trimmed.front() == '{') {
            const auto json = nlohmann::json::parse(trimmed);
            if (json.is_object()) {
                major = lf_jsonPart(json, "major");
                minor = lf_jsonPart(json, "minor");
                patch = lf_jsonPart(json, "patch");
                return;
            }
        }
        throw std::runtime_error("invalid version format");
    } catch (const std::exception& e) {
        // A parse failure does not leave the constructor; the caller sees it only as 0.0.0.
        major = minor = patch = 0;
        gf_log(fmt::format("{} exception: {}", "VersionData", e.what()));
    }
}

std::string versionToString(const VersionData& v) {
    return fmt::format("{}.{}.{}", v.major, v.minor, v.patch);
}


// Haversine formula. From 0,0 to 1,0 the angle from atan2 is half a degree, 0.0087266 radians, and
// times the earth's diameter that gives 60 nautical miles. Longitudes need no wrapping: 179 to
// -179 differs by -358 degrees, and the squared sine of half of that equals the one for 2 degrees.
double gf_distanceNm(const LatLon& a, const LatLon& b) {
    const double phi1 = a.lat * radiansPerDegree;
    const double phi2 = b.lat * radiansPerDegree;
    const double dPhi = phi2 - phi1;
    const double dLambda = (b.lon - a.lon) * radiansPerDegree;
    const double s1 = std::sin(dPhi / 2.0);
    const double s2 = std::sin(dLambda / 2.0);
    double h = s1 * s1 + std::cos(phi1) * std::cos(phi2) * s2 * s2;
    h = std::clamp(h, 0.0, 1.0); // rounding can push it a hair past 1 for antipodes
    return twoEarthRadiusNm * std::atan2(std::sqrt(h), std::sqrt(1.0 - h));
}

// The course at the starting point of the great circle, in radians clockwise from north, from 0 up
// to but not including a full turn.
double gf_bearing(const LatLon& from, const LatLon& to) {
    const double phi1 = from.lat * radiansPerDegree;
    const double phi2 = to.lat * radiansPerDegree;
    const double dLambda = (to.lon - from.lon) * radiansPerDegree;
    double theta =
        std::atan2(std::sin(dLambda) * std::cos(phi2),
                   std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dLambda));
    // atan2 gives -pi to pi, so western courses come out negative: due west on the equator is
    // -pi/2 and becomes 3pi/2.
    if (theta < 0.0)
        theta += 2.0 * pi;
    // A tiny negative angle plus a full turn can round to exactly a full turn, which has to read
    // as 0.
    if (theta >= 2.0 * pi)
        theta -= 2.0 * pi;
    return theta;
}

LatLon gf_destination(const LatLon& start, double bearing, double distanceFeet) {
    // The distance becomes an angle at the earth's centre; the bearing is expected in radians, as
    // gf_bearing returns it.
    const double delta = distanceFeet * radiansPerFoot;
    const double phi1 = start.lat * radiansPerDegree;
    const double lambda1 = start.lon * radiansPerDegree;
    const double phi2 =
        std::asin(std::sin(phi1) * std::cos(delta) + std::cos(phi1) * std::sin(delta) * std::cos(bearing));
    double lambda2 = lambda1 + std::atan2(std::sin(bearing) * std::sin(delta) * std::cos(phi1),
                                          std::cos(delta) - std::sin(phi1) * std::sin(phi2));
    // Brings the longitude back to -180 to 180 degrees: 2 degrees east of 179 is 181, which
    // becomes -179.
    lambda2 = std::remainder(lambda2, 2.0 * pi);
    return {phi2 * degreesPerRadian, lambda2 * degreesPerRadian};
}

namespace {
constexpr const char* weekdayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Okt", "Nov", "Dec"};
} // namespace

std::string gf_timeText(std::time_t time) {
    std::tm tm{};
    // gmtime_r writes to the caller's own structure, so threads can format times at once. It fails
    // when the year does not fit.
    if (gmtime_r(&time, &tm) == nullptr)
        return "Invalid time";
    const char* day = (tm.tm_wday >= 0 && tm.tm_wday < 7) ? weekdayNames[tm.tm_wday] : "???";
    const char* month = (tm.tm_mon >= 0 && tm.tm_mon < 12) ? monthNames[tm.tm_mon] : "???";
    return fmt::format("{:3} {:3} {:02} {:02}:{:02}:{:02} {:4}", day, month, tm.tm_mday, tm.tm_hour,
                       tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
}

// Both texts are cut out of gf_timeText: weekday, month and day have fixed widths,
// so the clock starts at 11 and the year at 20 (for a four-digit year that is the
// clock 13 characters before the end, and the year's four characters). Counting from
// the start keeps a year of five digits from shifting the clock. A time that cannot
// be broken down gives fixed texts of the usual shape instead of cuts into
// "Invalid time".
std::string gf_utcClockOf(std::time_t time) {
    const std::string text = gf_timeText(time);
    if (text == "Invalid time" || text.size() < 19)
        return "--:--:--";
    return text.substr(11, 8);
}

std::string gf_dateTextOf(std::time_t time) {
    const std::string text = gf_timeText(time);
    // The year starts at 20, so 21 characters leave at least one digit of it. The cut at 4 takes
    // month and day, "Jan 05".
    if (text == "Invalid time" || text.size() < 21)
        return "??? ??, ????";
    return fmt::format("{}, {}", text.substr(4, 6), text.substr(20));
}

std::string gf_utcClock() {
    // This and gf_dateText each read the clock, so a pair of calls around midnight may not belong
    // together. Take one time and use the "Of" forms when they must match.
    return gf_utcClockOf(std::time(nullptr));
}
std::string gf_dateText() {
    return gf_dateTextOf(std::time(nullptr));
}

std::mt19937& randomEngine() {
    // The initializer runs once in each thread, at that thread's first call.
    thread_local std::mt19937 engine = [] {
        std::random_device device;
        const auto nanos = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                     std::chrono::steady_clock::now().time_since_epoch())
                                                     .count());
        // FNV-1a over the bytes of the thread id's hash (the id itself is 8 bytes here).
        const size_t idHash = std::hash<std::thread::id>{}(std::this_thread::get_id());
        uint32_t fnv = 2166136261u;
        for (size_t i = 0; i < sizeof(idHash); ++i) {
            fnv ^= static_cast<uint8_t>(idHash >> (8 * i));
            fnv *= 16777619u;
        }
        // Device, clock and thread hash are mixed, so threads that start at the same instant can
        // still get different sequences.
        std::seed_seq seq{static_cast<uint32_t>(device()), static_cast<uint32_t>(nanos),
                          static_cast<uint32_t>(nanos >> 32), fnv};
        return std::mt19937(seq);
    }();
    return engine;
}

uint64_t gf_randomIndex(uint64_t n) {
    // With n of 0, n - 1 would wrap to the largest value. The 0 returned then is no valid index,
    // so callers with an empty list must check first.
    if (!RANDOM.value || n < 2)
        return 0;
    std::uniform_int_distribution<uint64_t> dist(0, n - 1);
    return dist(randomEngine());
}

void gf_shuffle(std::vector<uint16_t>& ids) {
    if (!RANDOM.value || ids.size() < 2)
        return;
    std::shuffle(ids.begin(), ids.end(), randomEngine());
}

double gf_randomVary(double value, double percent) {
    if (percent <= 0.0)
        return value;
    // One bit picks the sign and the size of the change is fixed: 200 with 10 percent gives 180 or
    // 220, nothing between. RANDOM is not consulted here.
    const double sign = (randomEngine()() & 1u) ? -1.0 : 1.0;
    return value + sign * value * percent / 100.0;
}

} // namespace ovd
