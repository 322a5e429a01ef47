#include "platform/simconnect/world_file.h"

#include "platform/win32/unicode.h"

#include "platform/simconnect/civil_time.h"
#include "platform/simconnect/text_case.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ovd::standin {

namespace {

using detail::lower;

constexpr double degToRad = 3.14159265358979323846 / 180.0;

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// Splits at commas; with keepRest the last field takes the rest of the line, commas
// included (titles may hold commas).
std::vector<std::string_view> splitFields(std::string_view s, std::size_t fieldsBeforeRest = 0) {
    std::vector<std::string_view> out;
    while (true) {
        if (fieldsBeforeRest != 0 && out.size() == fieldsBeforeRest) {
            out.push_back(trim(s));
            break;
        }
        const auto comma = s.find(',');
        out.push_back(trim(s.substr(0, comma)));
        if (comma == std::string_view::npos)
            break;
        s.remove_prefix(comma + 1);
    }
    return out;
}

struct LineError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

double number(std::string_view text, std::string_view what) {
    text = trim(text);
    double value = 0;
    const auto* end = text.data() + text.size();
    const auto res = std::from_chars(text.data(), end, value);
    if (text.empty() || res.ec != std::errc() || res.ptr != end || !std::isfinite(value))
        throw LineError(fmt::format("{} is not a number: '{}'", what, text));
    return value;
}

double ranged(std::string_view text, std::string_view what, double lo, double hi) {
    const double v = number(text, what);
    if (v < lo || v > hi)
        throw LineError(fmt::format("{} {} is outside {}..{}", what, text, lo, hi));
    return v;
}

std::int64_t integer(std::string_view text, std::string_view what, std::int64_t lo, std::int64_t hi) {
    text = trim(text);
    std::int64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto res = std::from_chars(text.data(), end, value);
    if (text.empty() || res.ec != std::errc() || res.ptr != end)
        throw LineError(fmt::format("{} is not a whole number: '{}'", what, text));
    if (value < lo || value > hi)
        throw LineError(fmt::format("{} {} is outside {}..{}", what, value, lo, hi));
    return value;
}

bool flag(std::string_view text, std::string_view what) {
    const std::string v = lower(trim(text));
    if (v == "1" || v == "true" || v == "yes" || v == "on")
        return true;
    if (v == "0" || v == "false" || v == "no" || v == "off")
        return false;
    throw LineError(fmt::format("{} must be 0 or 1: '{}'", what, text));
}

std::string text(std::string_view value, std::string_view what) {
    if (value.empty())
        throw LineError(fmt::format("{} is empty", what));
    return std::string(value);
}

void needFields(const std::vector<std::string_view>& f, std::size_t lo, std::size_t hi,
                std::string_view what) {
    if (f.size() < lo || f.size() > hi)
        throw LineError(lo == hi ? fmt::format("{} needs {} values", what, lo)
                                 : fmt::format("{} needs {} to {} values", what, lo, hi));
}

double lat(std::string_view t) {
    return ranged(t, "latitude", -90, 90);
}
double lon(std::string_view t) {
    return ranged(t, "longitude", -180, 180);
}
double alt(std::string_view t) {
    return ranged(t, "altitude", -2000, 100000);
}
double heading(std::string_view t) {
    return ranged(t, "heading", -360, 360);
}

void applyLine(WorldConfig& w, const std::string& key, std::string_view value,
               const std::filesystem::path& baseFolder) {
    if (key == "simulator") {
        w.simulatorName = text(value, key);
    } else if (key == "version") {
        const auto f = [&] {
            std::vector<std::string_view> parts;
            std::string_view rest = value;
            while (true) {
                const auto dot = rest.find('.');
                parts.push_back(rest.substr(0, dot));
                if (dot == std::string_view::npos)
                    break;
                rest.remove_prefix(dot + 1);
            }
            return parts;
        }();
        if (f.size() != 4)
            throw LineError(fmt::format("version needs four numbers a.b.c.d: '{}'", value));
        std::array<std::uint32_t, 4> v{};
        for (std::size_t i = 0; i < 4; ++i)
            v[i] = static_cast<std::uint32_t>(integer(f[i], "version", 0, 0xFFFFFFFFll));
        w.version = v;
    } else if (key == "frame_rate") {
        w.frameRate = static_cast<std::uint32_t>(integer(value, key, 1, 1000));
    } else if (key == "time_scale") {
        w.timeScale = ranged(value, key, 0.01, 1000);
    } else if (key == "paused") {
        w.paused = flag(value, key);
    } else if (key == "zulu") {
        w.zuluStart = parseZulu(value);
        if (!w.zuluStart)
            throw LineError(fmt::format("zulu must look like 2024-06-01T10:30:00Z: '{}'", value));
    } else if (key == "ground_elevation_ft") {
        w.groundElevationFt = alt(value);
    } else if (key == "max_objects") {
        w.maxObjects = static_cast<std::uint32_t>(integer(value, key, 0, 100000));
    } else if (key == "static_cg_ft") {
        w.staticCgFt = ranged(value, key, 0, 200);
    } else if (key == "static_pitch_deg") {
        w.staticPitchRad = ranged(value, key, -90, 90) * degToRad;
    } else if (key == "title_cg") {
        const auto f = splitFields(value, 2);
        needFields(f, 3, 3, key);
        w.titleCg.push_back(TitleCg{ranged(f[0], "static CG", 0, 200),
                                    ranged(f[1], "static pitch", -90, 90) * degToRad, text(f[2], "title")});
    } else if (key == "refuse_title") {
        w.refusedTitles.push_back(text(value, key));
    } else if (key == "user_title") {
        w.userTitle = std::string(value);
    } else if (key == "user_atc_model") {
        w.userAtcModel = std::string(value);
    } else if (key == "user_atc_id") {
        w.userAtcId = std::string(value);
    } else if (key == "user_position") {
        const auto f = splitFields(value);
        needFields(f, 4, 6, key);
        w.userLat = lat(f[0]);
        w.userLon = lon(f[1]);
        w.userAltitudeFt = alt(f[2]);
        w.userHeadingDeg = heading(f[3]);
        if (f.size() > 4)
            w.userPitchDeg = ranged(f[4], "pitch", -90, 90);
        if (f.size() > 5)
            w.userBankDeg = ranged(f[5], "bank", -180, 180);
    } else if (key == "user_on_ground") {
        w.userOnGround = flag(value, key);
    } else if (key == "user_ground_speed_kt") {
        w.userGroundSpeedKt = ranged(value, key, 0, 5000);
    } else if (key == "user_lights") {
        w.userLights = integer(value, key, 0, 0xFFFFFFFFll);
    } else if (key == "user_point") {
        const auto f = splitFields(value);
        needFields(f, 5, 7, key);
        UserPoint p;
        p.t = ranged(f[0], "time", 0, 1e9);
        p.lat = lat(f[1]);
        p.lon = lon(f[2]);
        p.altitudeFt = alt(f[3]);
        p.headingDeg = heading(f[4]);
        if (f.size() > 5 && !f[5].empty())
            p.groundSpeedKt = ranged(f[5], "ground speed", 0, 5000);
        if (f.size() > 6)
            p.onGround = flag(f[6], "on ground");
        if (!w.userTrack.empty() && p.t <= w.userTrack.back().t)
            throw LineError("user_point times must increase");
        w.userTrack.push_back(p);
    } else if (key == "aircraft") {
        const auto f = splitFields(value, 5);
        needFields(f, 6, 6, key);
        w.aircraft.push_back(WorldAircraft{text(f[0], "ATC ID"), lat(f[1]), lon(f[2]), alt(f[3]),
                                           heading(f[4]), text(f[5], "title")});
    } else if (key == "create_delay_frames") {
        w.createDelayFrames = static_cast<std::uint32_t>(integer(value, key, 0, 10000));
    } else if (key == "create_jitter_frames") {
        w.createJitterFrames = static_cast<std::uint32_t>(integer(value, key, 0, 10000));
    } else if (key == "announce_jitter_frames") {
        w.announceJitterFrames = static_cast<std::uint32_t>(integer(value, key, 0, 10000));
    } else if (key == "helicopter_type") {
        w.helicopterType = flag(value, key);
    } else if (key == "rotorcraft_titles") {
        // A list of its own in place of the built-in one ("-": none).
        w.rotorcraftTitles.clear();
        if (trim(value) != "-")
            for (const auto f : splitFields(value))
                w.rotorcraftTitles.push_back(lower(text(f, "rotorcraft title")));
    } else if (key == "pause_is_sim") {
        w.pauseIsSim = flag(value, key);
    } else if (key == "by_type_radius_cap_m") {
        w.byTypeRadiusCapMetres = static_cast<std::uint32_t>(integer(value, key, 0, 0xFFFFFFFFll));
    } else if (key == "seed") {
        w.seed = static_cast<std::uint32_t>(integer(value, key, 0, 0xFFFFFFFFll));
    } else if (key == "trace") {
        const std::filesystem::path p = ovd::path_from_utf8(text(value, key));
        w.tracePath = p.is_absolute() ? p : baseFolder / p;
    } else if (key == "steering") {
        const std::filesystem::path p = ovd::path_from_utf8(text(value, key));
        w.steeringPath = p.is_absolute() ? p : baseFolder / p;
    } else {
        throw LineError(fmt::format("unknown key '{}'", key));
    }
}

} // namespace

std::array<std::uint32_t, 4> defaultVersionFor(std::string_view simulatorName) {
    if (simulatorName.find("v6") != std::string_view::npos ||
        simulatorName.find("V6") != std::string_view::npos)
        return {6, 0, 34, 31011};
    return {5, 4, 9, 28482};
}

std::optional<std::int64_t> parseZulu(std::string_view t) {
    t = trim(t);
    if (!t.empty() && (t.back() == 'Z' || t.back() == 'z'))
        t.remove_suffix(1);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    auto take = [&](std::size_t pos, std::size_t len, int& out) {
        if (pos + len > t.size())
            return false;
        const auto* b = t.data() + pos;
        const auto res = std::from_chars(b, b + len, out);
        return res.ec == std::errc() && res.ptr == b + len;
    };
    const bool shapeOk = (t.size() == 16 || t.size() == 19) && t[4] == '-' && t[7] == '-' &&
                         (t[10] == 'T' || t[10] == ' ') && t[13] == ':' && (t.size() == 16 || t[16] == ':');
    if (!shapeOk || !take(0, 4, y) || !take(5, 2, mo) || !take(8, 2, d) || !take(11, 2, h) ||
        !take(14, 2, mi))
        return std::nullopt;
    if (t.size() == 19 && !take(17, 2, s))
        return std::nullopt;
    if (y < 1970 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59 ||
        s > 59)
        return std::nullopt;
    return daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

WorldConfig parseWorld(std::string_view textIn, const std::filesystem::path& baseFolder,
                       std::string_view sourceName) {
    WorldConfig w;
    std::size_t lineNo = 0;
    while (!textIn.empty()) {
        const auto nl = textIn.find('\n');
        std::string_view line = textIn.substr(0, nl);
        textIn.remove_prefix(nl == std::string_view::npos ? textIn.size() : nl + 1);
        ++lineNo;
        if (lineNo == 1 && line.substr(0, 3) == "\xEF\xBB\xBF")
            line.remove_prefix(3);
        line = trim(line);
        if (line.empty() || line.front() == '#')
            continue;
        try {
            const auto eq = line.find('=');
            if (eq == std::string_view::npos)
                throw LineError("expected 'key = value'");
            applyLine(w, lower(trim(line.substr(0, eq))), trim(line.substr(eq + 1)), baseFolder);
        } catch (const LineError& e) {
            throw std::runtime_error(fmt::format("{} line {}: {}", sourceName, lineNo, e.what()));
        }
    }
    return w;
}

WorldConfig loadWorldFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(fmt::format("cannot read the world file {}", ovd::path_to_utf8(path)));
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad())
        throw std::runtime_error(fmt::format("cannot read the world file {}", ovd::path_to_utf8(path)));
    return parseWorld(buf.str(), path.parent_path(), ovd::path_to_utf8(path));
}

} // namespace ovd::standin
