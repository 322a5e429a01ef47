#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace ovd {

// A code of exactly N characters A-Z or 0-9 (N = 4 for airport codes, 3 for the
// three-letter codes), stored without terminator. A default-constructed code is
// the empty state: N zero bytes, which is what stored records hold for "none";
// it prints as the empty text.
template <size_t N> class FixedCode {
  public:
    constexpr FixedCode() = default;
    explicit FixedCode(std::string_view text) {
        if (text.size() != N)
            throw std::invalid_argument(fmt::format("'{}' FixedCode: invalid string (length/charset)", text));
        for (size_t i = 0; i < N; ++i) {
            char c = text[i];
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
                throw std::invalid_argument(
                    fmt::format("'{}' FixedCode: invalid string (length/charset)", text));
            bytes_[i] = c;
        }
    }

    bool empty() const { return bytes_[0] == '\0'; }
    std::string str() const { return empty() ? std::string() : std::string(bytes_.data(), N); }
    const std::array<char, N>& bytes() const { return bytes_; }
    char operator[](size_t i) const { return bytes_[i]; }

    friend bool operator==(const FixedCode&, const FixedCode&) = default;
    friend auto operator<=>(const FixedCode&, const FixedCode&) = default;

  private:
    std::array<char, N> bytes_{};
};

using AirportCode = FixedCode<4>;
using RouteCode = FixedCode<3>;

struct VersionData {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;

    VersionData() = default;
    VersionData(int32_t ma, int32_t mi, int32_t pa) : major(ma), minor(mi), patch(pa) {}
    // From "12.5.1" or a JSON object {"major":..,"minor":..,"patch":..}; all zero
    // (with "VersionData exception: ..." logged) for anything else.
    explicit VersionData(std::string_view text);

    friend bool operator==(const VersionData&, const VersionData&) = default;
    friend auto operator<=>(const VersionData&, const VersionData&) = default;
};

extern const VersionData programVersion;
std::string versionToString(const VersionData& version);

struct LatLon {
    double lat = 0.0;
    double lon = 0.0;
    friend bool operator==(const LatLon&, const LatLon&) = default;
};

// Units: the one place of the angle factors.
inline constexpr double pi = 3.14159265358979323846;
inline constexpr double radiansPerDegree = pi / 180.0; // 0.017453292519943295
inline constexpr double degreesPerRadian = 180.0 / pi; // 57.29577951308232
inline constexpr double twoEarthRadiusNm = 6875.493541569878; // 21600 / pi
inline constexpr double radiansPerFoot = 4.787404208238998e-8;
inline constexpr double metersPerNm = 1852.0;

double gf_distanceNm(const LatLon& a, const LatLon& b);
double gf_bearing(const LatLon& from, const LatLon& to);
LatLon gf_destination(const LatLon& start, double bearing, double distanceFeet);

// "Mon Jan 05 09:07:03 2026" (UTC); "Invalid time" when the time cannot be broken down.
std::string gf_timeText(std::time_t time);
// The current UTC time of day, always "hh:mm:ss".
std::string gf_utcClock();
// The current UTC date, "Jan 05, 2026".
std::string gf_dateText();
// The same two, of a given time (the forms above use the current time).
std::string gf_utcClockOf(std::time_t time);
std::string gf_dateTextOf(std::time_t time);

// The calling thread's own generator, seeded at its first use.
std::mt19937& randomEngine();
uint64_t gf_randomIndex(uint64_t n);
void gf_shuffle(std::vector<uint16_t>& ids);
double gf_randomVary(double value, double percent);

} // namespace ovd

template <size_t N> struct fmt::formatter<ovd::FixedCode<N>> : fmt::formatter<std::string> {
    auto format(const ovd::FixedCode<N>& code, format_context& ctx) const {
        return fmt::formatter<std::string>::format(code.str(), ctx);
    }
};
