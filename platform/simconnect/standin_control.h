#pragma once

// Steering of the embedded stand-in simulator behind platform/simconnect/simconnect.h:
// for tests, and for a person who wants to see the program react (pause, quit, a new
// flight, a refused creation, ...). Every function may be called from any thread; none
// calls back into program code.
//
// The stand-in starts on first use with the world file given by setWorldFile, else the
// one named by the environment variable OVD_SIM_WORLD, else the built-in world, and its
// clock runs on its own thread at the frame rate. Tests call reset() with a manual clock
// and step() the frames themselves, so nothing depends on the wall clock.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovd::standin {

// A position as a person gives it: degrees and feet.
struct Pose {
    double latDeg = 0;
    double lonDeg = 0;
    double altitudeFt = 0;
    double headingDeg = 0;
    double pitchDeg = 0;
    double bankDeg = 0;
};

// A client event the simulator was sent for an object (TransmitClientEvent).
struct EventRecord {
    std::string name; // the mapped event name, e.g. "NAV_LIGHTS_SET"
    std::uint32_t value = 0;
    double simSeconds = 0; // simulated seconds since the start of the world
};

// What the simulator holds for one object, the user aircraft included. Angles are in
// radians as the simulator keeps them (the same values a data definition in "radians"
// would read or write), latitude and longitude in degrees.
struct ObjectInfo {
    std::uint32_t id = 0;
    bool isUser = false;
    bool createdByClient = false; // made with SimConnect_AICreateNonATCAircraft
    std::string title;
    std::string atcModel;
    std::string atcId;
    double lat = 0;
    double lon = 0;
    double altitudeFt = 0;
    double pitchRad = 0;
    double bankRad = 0;
    double headingRad = 0;
    double verticalSpeedFps = 0;
    double trueAirspeedKt = 0;
    double groundSpeedKt = 0;
    double heightAboveGroundFt = 0;
    bool onGround = false;
    std::uint32_t positionSets = 0; // positions written with SetDataOnSimObject
    bool released = false;          // SimConnect_AIReleaseControl was called
    bool frozenLatLon = false;
    bool frozenAltitude = false;
    bool frozenAttitude = false;
    std::vector<EventRecord> events;
    std::string flightPlanPath; // the last plan loaded, empty when none
    std::string departure;      // its DepartureID
    std::string destination;    // its DestinationID
};

struct Setup {
    std::filesystem::path worldFile; // empty: setWorldFile's path, OVD_SIM_WORLD, built-in
    bool manualClock = false;        // true: frames only advance with step()
};

// --- world and clock

// The world file used when the stand-in starts or is reset without one (empty: the
// environment variable, then the built-in world). Takes effect at the next reset, or at
// the start when the stand-in has not started yet.
void setWorldFile(const std::filesystem::path& path);
// Starts the simulator anew: every connection is dropped (its handle fails from now
// on), the world file is read again, the objects, counters and injected failures are
// cleared. A world file that cannot be read leaves the simulator not running (every
// open fails); the error is returned in *error and by worldError().
bool reset(const Setup& setup = {}, std::string* error = nullptr);
// The last world-file error, empty when the world was read.
std::string worldError();

void setManualClock(bool manual);
// Runs that many frames now (also in automatic mode).
void step(std::uint32_t frames = 1);
void setFrameRate(std::uint32_t framesPerSecond);
// Automatic clock: simulated seconds per wall-clock second (2 runs twice as fast).
void setTimeScale(double scale);
std::uint64_t frameCount();
// Simulated seconds since the start of the world (they stop while paused).
double simSeconds();
// Simulated UTC, seconds since 1970.
std::int64_t zuluUnixSeconds();

// --- the simulator as a whole

// The simulated clock stops, frames go on. "Pause" 1 and "Paused" ("Pause" 0 and
// "Unpaused" on resume); with pause_is_sim in the world file "Sim" 0 and 1 instead.
void pause();
void resume();
bool paused();
// A flight runs or not (the menu, a flight loading): "Sim" 1 with "SimStart", "Sim" 0
// with "SimStop".
void setFlightRunning(bool running);
bool flightRunning();
// Every connection gets the quit message; the simulator no longer runs until reset().
void quit();
// The simulator runs (opens succeed) or not; reset() makes it run.
void setAvailable(bool available);
void failNextOpens(std::uint32_t count);
std::uint32_t failedOpens(); // opens refused since the last reset
std::size_t connectionCount();
// Application name and version (major, minor, build major, build minor) of the open
// message, for connections opened from now on. No version: the one that fits the name.
void setSimulator(std::string name, std::optional<std::array<std::uint32_t, 4>> version = std::nullopt);
// A new flight: "FlightLoaded" with the file name.
void loadFlight(std::string fileName);

// --- the user aircraft

// Moves the user aircraft there and ends its timed points; with positionChanged the
// "PositionChanged" event is sent as when a person moves the aircraft in the simulator.
void moveUser(const Pose& pose, bool positionChanged = false);
void setUserOnGround(bool onGround);
ObjectInfo user();

// --- AI objects

void refuseNextCreations(std::uint32_t count = 1);
void refuseTitle(std::string title);
// SimConnect_AIRemoveObject fails (E_FAIL) that many times; the objects stay.
void failNextRemovals(std::uint32_t count = 1);
// The next flight plan given to that object (it may not exist yet) fails to load, as an
// unreadable plan file does: the exception LOAD_FLIGHTPLAN_FAILED.
void failFlightPlanOf(std::uint32_t objectId);
// Another program's aircraft appears ("ObjectAdded"); returns its id.
std::uint32_t addAircraft(std::string title, std::string atcId, const Pose& pose);
// The simulator removes an object ("ObjectRemoved"); false when there is none.
bool removeObject(std::uint32_t id);
// Every AI object (not the user aircraft), in the order of their ids.
std::vector<ObjectInfo> objects();
std::optional<ObjectInfo> object(std::uint32_t id);
std::optional<ObjectInfo> objectByAtcId(std::string_view atcId);

// --- waits for tests: each returns as soon as the condition holds, or false (nullopt)
// when the timeout ran out first.

bool waitFrames(std::uint64_t frames, std::chrono::milliseconds timeout);
std::optional<std::uint32_t> waitForObject(std::string_view atcId, std::chrono::milliseconds timeout);
bool waitForConnections(std::size_t count, std::chrono::milliseconds timeout);
// The predicate is evaluated without any lock of the stand-in held, again after every
// change of the simulator.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

} // namespace ovd::standin
