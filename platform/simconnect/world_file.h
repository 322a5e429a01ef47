#pragma once

// The stand-in simulator's world file (format: platform/simconnect/simconnect.h).

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovd::standin {

// Amsterdam Schiphol, where the built-in world parks the user aircraft.
inline constexpr double defaultUserLat = 52.30964;
inline constexpr double defaultUserLon = 4.76250;
inline constexpr double defaultElevationFt = -11.0;

struct UserPoint {
    double t = 0; // simulated seconds since the start of the world
    double lat = 0;
    double lon = 0;
    double altitudeFt = 0;
    double headingDeg = 0;
    std::optional<double> groundSpeedKt; // none: from the distance to the next point
    std::optional<bool> onGround;        // none: from the altitude
};

struct WorldAircraft {
    std::string atcId;
    double lat = 0;
    double lon = 0;
    double altitudeFt = 0;
    double headingDeg = 0;
    std::string title;
};

struct TitleCg {
    double cgFt = 0;
    double pitchRad = 0;
    std::string title;
};

struct WorldConfig {
    std::string simulatorName = "Prepar3D v5";
    std::optional<std::array<std::uint32_t, 4>> version; // none: the one that fits the name
    std::uint32_t frameRate = 30;
    double timeScale = 1.0;
    bool paused = false;
    std::optional<std::int64_t> zuluStart; // UTC seconds since 1970; none: the PC's clock
    double groundElevationFt = defaultElevationFt;
    std::uint32_t maxObjects = 1000;
    double staticCgFt = 8.0;
    double staticPitchRad = 0.5 * 3.14159265358979323846 / 180.0;
    std::vector<TitleCg> titleCg;
    std::vector<std::string> refusedTitles;

    std::string userTitle = "Boeing 737-800 Stand-in";
    std::string userAtcModel = "B738";
    std::string userAtcId = "PH-SIM";
    double userLat = defaultUserLat;
    double userLon = defaultUserLon;
    std::optional<double> userAltitudeFt; // none: on the ground
    double userHeadingDeg = 243.0;
    double userPitchDeg = 0;
    double userBankDeg = 0;
    std::optional<bool> userOnGround;
    double userGroundSpeedKt = 0;
    std::int64_t userLights = 0;
    std::vector<UserPoint> userTrack; // sorted by time

    std::vector<WorldAircraft> aircraft;
    std::filesystem::path tracePath;    // empty: no trace
    std::filesystem::path steeringPath; // empty: none (steering_file.h)

    // How close to the real simulator it behaves; the defaults are the real one's ways,
    // each may be switched to the kinder one a test can lean on.
    //
    // A creation's object comes this many frames after the call, plus 0 to
    // createJitterFrames more (0 and 0: at once, within the call).
    std::uint32_t createDelayFrames = 3;
    std::uint32_t createJitterFrames = 3;
    // Its "ObjectAdded" and its first by-type listing each come 0 to this many frames
    // after it is made, so either may come first.
    std::uint32_t announceJitterFrames = 2;
    // Titles holding one of these texts (any case) are rotorcraft: reported with the
    // helicopter object type. helicopterType false: every object is an aircraft.
    bool helicopterType = true;
    std::vector<std::string> rotorcraftTitles{"helicopter", "bell 206", "bell 407", "bell 412",  "robinson",
                                              "eurocopter", "sikorsky", "agusta",   "airbus h1", "ec135"};
    // A pause sends "Pause" (1/0), "Paused" and "Unpaused" and leaves "Sim" alone, which
    // is about a flight running at all; pauseIsSim: a pause is "Sim" 0 and 1.
    bool pauseIsSim = false;
    // The largest radius a by-type request may ask for, in metres (0: no limit).
    std::uint32_t byTypeRadiusCapMetres = 200000;
    // Seeds the jitter, so a world runs the same way each time.
    std::uint32_t seed = 1;
};

// Throws std::runtime_error "<source> line <n>: <what>" for a line it cannot take.
WorldConfig parseWorld(std::string_view text, const std::filesystem::path& baseFolder,
                       std::string_view sourceName);
// Throws std::runtime_error when the file cannot be read or a line is wrong.
WorldConfig loadWorldFile(const std::filesystem::path& path);

// The version reported for a simulator name without one: 6.x when the name holds "v6".
std::array<std::uint32_t, 4> defaultVersionFor(std::string_view simulatorName);

// "2024-06-01T10:30:00Z" (the Z and the seconds may be left out) -> UTC seconds.
std::optional<std::int64_t> parseZulu(std::string_view text);

} // namespace ovd::standin
