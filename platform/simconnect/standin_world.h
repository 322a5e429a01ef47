#pragma once

// The embedded stand-in simulator: one world per process, shared by every connection.
// All state is guarded by one mutex; dispatch callbacks and test predicates run with it
// released.

#include "platform/simconnect/simconnect.h"
#include "platform/simconnect/simvars.h"
#include "platform/simconnect/standin_control.h"
#include "platform/simconnect/world_file.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ovd::standin::detail {

// One received record, 8-byte aligned.
struct Message {
    std::vector<std::uint64_t> words;
    DWORD size = 0;
    SIMCONNECT_RECV* record() { return reinterpret_cast<SIMCONNECT_RECV*>(words.data()); }
    DWORD id() const;
};

struct SimObject {
    std::uint32_t id = 0;
    bool isUser = false;
    bool createdByClient = false;
    std::uint32_t owner = 0; // connection that created it, 0 when none
    bool rotorcraft = false; // by its title
    // By-type requests list it from this frame on.
    std::uint64_t listedFromFrame = 0;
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
    std::optional<bool> onGroundSet; // the user aircraft's given state
    double staticCgFt = 0;
    double staticPitchRad = 0;
    std::int64_t lights = 0;
    double spoilers = 0;
    std::array<double, 4> throttle{};
    std::uint32_t positionSets = 0;
    bool released = false;
    bool frozenLatLon = false;
    bool frozenAltitude = false;
    bool frozenAttitude = false;
    std::vector<EventRecord> events;
    std::string flightPlanPath;
    std::string departure;
    std::string destination;
};

// A creation whose object the simulator has not made yet.
struct Birth {
    SimObject object;
    std::uint64_t dueFrame = 0;
    DWORD requestId = 0;
    DWORD sendId = 0;
};

// An "ObjectAdded" (and, to the creating connection, the assigned id) still to come.
struct Announcement {
    std::uint64_t dueFrame = 0;
    std::uint32_t objectId = 0;
    std::uint32_t connection = 0; // the creating connection, 0 when none
    DWORD requestId = 0;
};

struct PeriodicRequest {
    DWORD requestId = 0;
    DWORD defineId = 0;
    DWORD objectId = 0;
    SIMCONNECT_PERIOD period = SIMCONNECT_PERIOD_NEVER;
};

struct Connection {
    std::uint32_t id = 0;
    std::string clientName;
    std::map<std::string, DWORD> subscriptions; // lower-case system event -> client event id
    std::map<DWORD, std::vector<Datum>> definitions;
    std::map<DWORD, std::string> eventNames;    // client event id -> upper-case event name
    std::map<DWORD, std::vector<DWORD>> groups; // notification group -> client events
    std::map<DWORD, DWORD> groupPriority;
    std::vector<PeriodicRequest> periodic;
    std::deque<Message> queue;
    DWORD lastPacket = 0;
    bool quit = false;
    std::uint64_t droppedFrames = 0;
};

class World {
  public:
    static World& instance();
    static void setConfiguredWorldFile(const std::filesystem::path& path);

    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // --- the client interface
    HRESULT open(HANDLE* handle, const char* name);
    HRESULT close(HANDLE handle);
    HRESULT callDispatch(HANDLE handle, DispatchProc proc, void* context);
    HRESULT getNextDispatch(HANDLE handle, SIMCONNECT_RECV** data, DWORD* size);
    HRESULT subscribe(HANDLE handle, DWORD eventId, const char* name);
    HRESULT addToDefinition(HANDLE handle, DWORD defineId, const char* datum, const char* unit,
                            SIMCONNECT_DATATYPE type);
    HRESULT mapEvent(HANDLE handle, DWORD eventId, const char* name);
    HRESULT addToGroup(HANDLE handle, DWORD groupId, DWORD eventId);
    HRESULT setGroupPriority(HANDLE handle, DWORD groupId, DWORD priority);
    HRESULT requestData(HANDLE handle, DWORD requestId, DWORD defineId, DWORD objectId,
                        SIMCONNECT_PERIOD period);
    HRESULT requestDataByType(HANDLE handle, DWORD requestId, DWORD defineId, DWORD radiusMetres,
                              SIMCONNECT_SIMOBJECT_TYPE type);
    HRESULT setData(HANDLE handle, DWORD defineId, DWORD objectId, DWORD count, DWORD unitSize,
                    const void* data);
    HRESULT transmitEvent(HANDLE handle, DWORD objectId, DWORD eventId, DWORD value);
    HRESULT createAircraft(HANDLE handle, const char* title, const char* tail,
                           const SIMCONNECT_DATA_INITPOSITION& pos, DWORD requestId);
    HRESULT lastSentPacket(HANDLE handle, DWORD* id);
    HRESULT releaseControl(HANDLE handle, DWORD objectId);
    HRESULT removeAircraft(HANDLE handle, DWORD objectId);
    HRESULT setFlightPlan(HANDLE handle, DWORD objectId, const char* path);

    // --- the control surface
    bool reset(const Setup& setup, std::string* error);
    std::string worldError();
    void setManualClock(bool manual);
    void step(std::uint32_t frames);
    void setFrameRate(std::uint32_t fps);
    void setTimeScale(double scale);
    std::uint64_t frameCount();
    double simSeconds();
    std::int64_t zuluUnixSeconds();
    void setPaused(bool paused);
    bool paused();
    void setFlightRunning(bool running);
    bool flightRunning();
    void quit();
    void setAvailable(bool available);
    void failNextOpens(std::uint32_t count);
    std::uint32_t failedOpens();
    std::size_t connectionCount();
    void setSimulator(std::string name, std::optional<std::array<std::uint32_t, 4>> version);
    void loadFlight(const std::string& fileName);
    void moveUser(const Pose& pose, bool positionChanged);
    void setUserOnGround(bool onGround);
    ObjectInfo user();
    void refuseNextCreations(std::uint32_t count);
    void refuseTitle(std::string title);
    void failNextRemovals(std::uint32_t count);
    void failFlightPlanOf(std::uint32_t objectId);
    std::uint32_t addAircraft(std::string title, std::string atcId, const Pose& pose);
    bool removeObject(std::uint32_t id);
    std::vector<ObjectInfo> objects();
    std::optional<ObjectInfo> object(std::uint32_t id);
    std::optional<ObjectInfo> objectByAtcId(std::string_view atcId);
    bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

  private:
    using Lock = std::unique_lock<std::mutex>;

    void run();
    // Looks for the world's steering file until the stop (steering_file.h).
    void watchSteering();
    // Reads the world file (empty: the configured one) and starts the world anew from it;
    // the error, empty when the world was read. Takes the lock.
    std::string loadWorld(const std::filesystem::path& worldFile, bool manual);
    std::string applyConfigLocked(WorldConfig cfg, bool manual);
    void tickLocked();
    void changedLocked();

    Connection* find(HANDLE handle);
    // The connection of the handle when it can take a call (not quit); counts the packet.
    Connection* sender(HANDLE handle);
    // One call of a client that sends a packet: under the lock, E_FAIL for a handle that
    // cannot take it, else the body runs (errors go back as exception records) and S_OK.
    template <class Body> HRESULT request(HANDLE handle, Body&& body);
    // The AI object a call names, or null after the exception record for an unknown id or
    // the user aircraft (parameter index 2).
    SimObject* aiObjectFor(Connection& c, DWORD objectId);
    SimObject* objectFor(DWORD objectId); // 0: the user aircraft
    SimObject& userLocked();

    void sendException(Connection& c, SIMCONNECT_EXCEPTION code, DWORD sendId, DWORD index);
    void sendSystemEvent(Connection& c, const char* name, DWORD data);
    void broadcastSystemEvent(const char* name, DWORD data);
    void broadcastAddRemove(const char* name, const SimObject& obj);
    SIMCONNECT_SIMOBJECT_TYPE typeOf(const SimObject& obj) const;
    bool isRotorcraftTitle(const std::string& title) const;
    std::uint32_t jitter(std::uint32_t most);
    // The created object is in the world from now on; its listing and announcement
    // follow within the jitter.
    void bornLocked(SimObject obj, DWORD requestId, DWORD sendId);
    void announceLocked(const Announcement& a);
    void birthsAndAnnouncementsLocked();
    void sendSimState(Connection& c);
    void sendObjectData(Connection& c, SIMCONNECT_RECV_ID id, DWORD requestId, DWORD defineId,
                        const SimObject& obj, DWORD entry, DWORD outOf);
    void push(Connection& c, Message m, bool droppable = false);

    double numberOf(const Datum& d, const SimObject& obj) const;
    std::string textOf(const Datum& d, const SimObject& obj) const;
    bool onGround(const SimObject& obj) const;
    double staticCgFor(const std::string& title, double& pitchRad) const;
    void removeObjectLocked(std::uint32_t id, const char* traceEvent, const std::string& detail);
    void applyUserTrackLocked();
    ObjectInfo infoOf(const SimObject& obj) const;
    double simSecondsLocked() const;
    std::int64_t simNanosLocked() const;

    void traceLocked(const char* event, const SimObject* obj, const std::string& detail = {});

    std::mutex mutex_;
    std::condition_variable changedCv_;  // waiters of the control surface
    std::condition_variable tickCv_;     // the clock thread
    std::condition_variable steeringCv_; // the steering-file thread
    std::uint64_t changeCount_ = 0;
    bool stop_ = false;
    bool tickerWake_ = false;

    WorldConfig cfg_;
    std::string worldError_;
    bool running_ = false; // the simulator runs: opens succeed, frames tick
    bool manual_ = false;
    bool paused_ = false;
    bool flightRunning_ = true;
    std::uint32_t frameRate_ = 30;
    double timeScale_ = 1.0;
    std::uint64_t frames_ = 0;
    // Simulated time: epochNanos_ + runningFramesSinceEpoch_ * 1e9 / frameRate_.
    std::int64_t epochNanos_ = 0;
    std::uint64_t runningFramesSinceEpoch_ = 0;
    std::int64_t zuluStart_ = 0;
    bool userTrackActive_ = false;

    std::string simulatorName_;
    std::array<std::uint32_t, 4> simulatorVersion_{};
    std::uint32_t failOpens_ = 0;
    std::uint32_t failedOpens_ = 0;
    std::uint32_t refuseCreations_ = 0;
    std::uint32_t failRemovals_ = 0;
    std::set<std::uint32_t> failPlanObjects_;
    std::vector<std::string> refusedTitles_;

    std::map<std::uint32_t, SimObject> objects_; // the user aircraft is id 1
    std::vector<Birth> births_;
    std::vector<Announcement> announcements_;
    std::minstd_rand random_;
    std::uint32_t nextObjectId_ = 1000;
    std::map<std::uint32_t, Connection> connections_;
    std::uint32_t nextConnectionId_ = 1; // never reused, so a handle of an earlier reset fails

    std::ofstream trace_;

    std::thread clock_;
    std::thread steering_;
    std::filesystem::path worldPath_; // the world file read last, empty: the built-in world
};

inline constexpr std::uint32_t userObjectId = 1;

} // namespace ovd::standin::detail
