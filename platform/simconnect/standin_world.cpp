#include "platform/simconnect/standin_world.h"

#include "platform/simconnect/civil_time.h"
#include "platform/simconnect/steering_file.h"
#include "platform/simconnect/text_case.h"
#include "platform/win32/codepage.h"
#include "platform/win32/unicode.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

namespace ovd::standin::detail {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double degToRad = pi / 180.0;
constexpr double radToDeg = 180.0 / pi;
constexpr double earthRadiusMetres = 6371008.8;
constexpr double metresPerNm = 1852.0;
constexpr DWORD recordVersion = 4;

// A client that stops dispatching must not make the stand-in grow without bound: past
// this many queued records, frames and per-frame data are dropped.
constexpr std::size_t maxQueued = 4096;
// Events kept per object for the control surface.
constexpr std::size_t maxEventsKept = 10000;

// The simulator starts with each AI object numbered from here; the user aircraft is 1.
constexpr std::uint32_t firstAiObjectId = 1000;

constexpr std::size_t dataOffset = sizeof(SIMCONNECT_RECV_SIMOBJECT_DATA) - sizeof(DWORD);
static_assert(dataOffset == 40, "object data starts 8-byte aligned after the header");

std::mutex configuredMutex;
std::filesystem::path configuredPath;

HANDLE toHandle(std::uint32_t id) {
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(id));
}

std::uint32_t fromHandle(HANDLE h) {
    const auto v = reinterpret_cast<std::uintptr_t>(h);
    return v > std::numeric_limits<std::uint32_t>::max() ? 0 : static_cast<std::uint32_t>(v);
}

bool sameText(std::string_view a, std::string_view b) {
    return lower(a) == lower(b);
}

template <class T> Message makeMessage(T rec, SIMCONNECT_RECV_ID id) {
    rec.dwSize = sizeof(T);
    rec.dwVersion = recordVersion;
    rec.dwID = id;
    Message m;
    m.words.assign((sizeof(T) + 7) / 8, 0);
    std::memcpy(m.words.data(), &rec, sizeof(T));
    m.size = sizeof(T);
    return m;
}

void copyText(char* dst, std::size_t capacity, std::string_view src) {
    const auto n = std::min(src.size(), capacity - 1);
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

double distanceMetres(double lat1, double lon1, double lat2, double lon2) {
    const double p1 = lat1 * degToRad;
    const double p2 = lat2 * degToRad;
    const double dp = (lat2 - lat1) * degToRad;
    const double dl = (lon2 - lon1) * degToRad;
    const double a = std::sin(dp / 2) * std::sin(dp / 2) +
                     std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
    return 2 * earthRadiusMetres * std::asin(std::min(1.0, std::sqrt(a)));
}

double normalizeRad(double a) {
    a = std::fmod(a, 2 * pi);
    return a < 0 ? a + 2 * pi : a;
}

std::string csvField(std::string_view s) {
    if (s.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(s);
    std::string out = "\"";
    for (char c : s) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::filesystem::path chooseWorldFile(const std::filesystem::path& given) {
    if (!given.empty())
        return given;
    {
        std::lock_guard lk(configuredMutex);
        if (!configuredPath.empty())
            return configuredPath;
    }
#ifdef _WIN32
    if (const wchar_t* env = _wgetenv(L"OVD_SIM_WORLD"); env != nullptr && *env != L'\0')
        return std::filesystem::path(env);
#else
    if (const char* env = std::getenv("OVD_SIM_WORLD"); env != nullptr && *env != '\0')
        return env;
#endif
    return {};
}

WorldConfig loadConfig(const std::filesystem::path& path, std::string& error) {
    if (path.empty())
        return WorldConfig{};
    try {
        return loadWorldFile(path);
    } catch (const std::exception& e) {
        error = e.what();
        return WorldConfig{};
    }
}

void reportWorldError(const std::string& error) {
    if (!error.empty())
        std::fprintf(stderr, "Stand-in simulator: %s\n", error.c_str());
}

struct PlanRead {
    bool ok = false;
    std::string path;
    std::string departure;
    std::string destination;
};

// The plan is read the way the simulator would: an XML flight plan with a
// SimBase.Document/FlightPlan.FlightPlan element; the ".pln" may be left out of the path.
PlanRead readFlightPlan(const char* pathIn) {
    PlanRead r;
    if (pathIn == nullptr || *pathIn == '\0')
        return r;
    // The simulator takes the path in the ANSI code page.
    std::filesystem::path p = ovd::path_from_utf8(ovd::ansi_to_utf8(pathIn));
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec) && p.extension() != ".pln")
        p += ".pln";
    r.path = ovd::path_to_utf8(p);
    pugi::xml_document doc;
    if (!doc.load_file(p.c_str()))
        return r;
    const auto plan = doc.child("SimBase.Document").child("FlightPlan.FlightPlan");
    if (!plan)
        return r;
    r.ok = true;
    r.departure = plan.child_value("DepartureID");
    r.destination = plan.child_value("DestinationID");
    return r;
}

std::uint32_t lightBit(std::string_view event) {
    if (event == "NAV_LIGHTS_SET")
        return 0x1;
    if (event == "BEACON_LIGHTS_SET")
        return 0x2;
    if (event == "LANDING_LIGHTS_SET")
        return 0x4;
    if (event == "TAXI_LIGHTS_SET")
        return 0x8;
    if (event == "STROBES_SET")
        return 0x10;
    if (event == "LOGO_LIGHTS_SET")
        return 0x100;
    if (event == "CABIN_LIGHTS_SET")
        return 0x200;
    return 0;
}

const char* const systemEvents[] = {
    "sim",   "objectadded", "objectremoved", "frame",    "positionchanged", "flightloaded",
    "pause", "paused",      "unpaused",      "simstart", "simstop"};

// The field behind a variable a client may set, null for any other: what SetData
// writes is what a data request reads back.
template <class Object> auto settableField(Object& o, const Datum& d) -> decltype(&o.lat) {
    switch (d.var) {
    case Var::Latitude:
        return &o.lat;
    case Var::Longitude:
        return &o.lon;
    case Var::Pitch:
        return &o.pitchRad;
    case Var::Bank:
        return &o.bankRad;
    case Var::Heading:
        return &o.headingRad;
    case Var::Altitude:
        return &o.altitudeFt;
    case Var::VerticalSpeed:
        return &o.verticalSpeedFps;
    case Var::AirspeedTrue:
        return &o.trueAirspeedKt;
    case Var::Spoilers:
        return &o.spoilers;
    case Var::Throttle:
        return &o.throttle[static_cast<std::size_t>(d.index - 1)];
    default:
        return nullptr;
    }
}

} // namespace

DWORD Message::id() const {
    DWORD v = 0;
    std::memcpy(&v, reinterpret_cast<const char*>(words.data()) + 2 * sizeof(DWORD), sizeof(DWORD));
    return v;
}

// ------------------------------------------------------------------- life cycle

World& World::instance() {
#ifdef OVD_SIMCONNECT_DLL
    // Built as a DLL, the world outlives the process's end: by the time a DLL's statics
    // are destroyed the process has already ended the clock thread, and joining it then
    // would wait for ever.
    static World* world = new World;
    return *world;
#else
    static World world;
    return world;
#endif
}

void World::setConfiguredWorldFile(const std::filesystem::path& path) {
    std::lock_guard lk(configuredMutex);
    configuredPath = path;
}

World::World() {
    loadWorld({}, false);
    clock_ = std::thread([this] { run(); });
    steering_ = std::thread([this] { watchSteering(); });
}

World::~World() {
    {
        Lock lk(mutex_);
        stop_ = true;
    }
    tickCv_.notify_all();
    steeringCv_.notify_all();
    if (clock_.joinable())
        clock_.join();
    if (steering_.joinable())
        steering_.join();
}

bool World::reset(const Setup& setup, std::string* errorOut) {
    const std::string error = loadWorld(setup.worldFile, setup.manualClock);
    if (errorOut != nullptr)
        *errorOut = error;
    return error.empty();
}

std::string World::loadWorld(const std::filesystem::path& worldFile, bool manual) {
    std::string error;
    const std::filesystem::path chosen = chooseWorldFile(worldFile);
    WorldConfig cfg = loadConfig(chosen, error);
    {
        Lock lk(mutex_);
        worldPath_ = chosen;
        const std::string traceError = applyConfigLocked(std::move(cfg), manual);
        if (error.empty())
            error = traceError;
        if (!error.empty())
            running_ = false;
        worldError_ = error;
    }
    reportWorldError(error);
    return error;
}

std::string World::applyConfigLocked(WorldConfig cfg, bool manual) {
    connections_.clear();
    objects_.clear();
    if (trace_.is_open())
        trace_.close();
    trace_.clear();

    cfg_ = std::move(cfg);
    manual_ = manual;
    paused_ = cfg_.paused;
    frameRate_ = cfg_.frameRate;
    timeScale_ = cfg_.timeScale;
    frames_ = 0;
    epochNanos_ = 0;
    runningFramesSinceEpoch_ = 0;
    zuluStart_ = cfg_.zuluStart.value_or(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    simulatorName_ = cfg_.simulatorName;
    simulatorVersion_ = cfg_.version.value_or(defaultVersionFor(simulatorName_));
    failOpens_ = 0;
    failedOpens_ = 0;
    refuseCreations_ = 0;
    failRemovals_ = 0;
    failPlanObjects_.clear();
    refusedTitles_ = cfg_.refusedTitles;
    nextObjectId_ = firstAiObjectId;
    births_.clear();
    announcements_.clear();
    random_.seed(cfg_.seed);
    flightRunning_ = true;

    SimObject u;
    u.id = userObjectId;
    u.isUser = true;
    u.title = cfg_.userTitle;
    u.atcModel = cfg_.userAtcModel;
    u.atcId = cfg_.userAtcId;
    u.lat = cfg_.userLat;
    u.lon = cfg_.userLon;
    u.altitudeFt = cfg_.userAltitudeFt.value_or(cfg_.groundElevationFt);
    u.headingRad = normalizeRad(cfg_.userHeadingDeg * degToRad);
    u.pitchRad = cfg_.userPitchDeg * degToRad;
    u.bankRad = cfg_.userBankDeg * degToRad;
    u.onGroundSet = cfg_.userOnGround;
    u.groundSpeedKt = cfg_.userGroundSpeedKt;
    u.trueAirspeedKt = cfg_.userGroundSpeedKt;
    u.lights = cfg_.userLights;
    u.staticCgFt = staticCgFor(u.title, u.staticPitchRad);
    objects_.emplace(u.id, std::move(u));
    userTrackActive_ = !cfg_.userTrack.empty();
    applyUserTrackLocked();

    for (const auto& a : cfg_.aircraft) {
        SimObject o;
        o.id = nextObjectId_++;
        o.title = a.title;
        o.atcId = a.atcId;
        o.lat = a.lat;
        o.lon = a.lon;
        o.altitudeFt = a.altitudeFt;
        o.headingRad = normalizeRad(a.headingDeg * degToRad);
        o.staticCgFt = staticCgFor(o.title, o.staticPitchRad);
        o.rotorcraft = isRotorcraftTitle(o.title);
        objects_.emplace(o.id, std::move(o));
    }

    std::string error;
    if (!cfg_.tracePath.empty()) {
        std::error_code ec;
        if (cfg_.tracePath.has_parent_path())
            std::filesystem::create_directories(cfg_.tracePath.parent_path(), ec);
        trace_.open(cfg_.tracePath, std::ios::binary | std::ios::trunc);
        if (trace_)
            trace_ << "sim_seconds,zulu,event,object_id,atc_id,title,lat,lon,alt_ft,heading_deg,on_ground,"
                      "detail\n"
                   << std::flush;
        else
            error = fmt::format("cannot write the trace file {}", ovd::path_to_utf8(cfg_.tracePath));
    }
    running_ = true;
    tickerWake_ = true;
    tickCv_.notify_all();
    traceLocked("world_start", nullptr, simulatorName_);
    changedLocked();
    return error;
}

std::string World::worldError() {
    Lock lk(mutex_);
    return worldError_;
}

void World::changedLocked() {
    ++changeCount_;
    changedCv_.notify_all();
}

// ------------------------------------------------------------------- clock

void World::run() {
    using clock = std::chrono::steady_clock;
    Lock lk(mutex_);
    auto next = clock::now();
    while (!stop_) {
        if (manual_ || !running_) {
            tickCv_.wait(lk, [&] { return stop_ || tickerWake_; });
            tickerWake_ = false;
            next = clock::now();
            continue;
        }
        const auto period = std::chrono::nanoseconds(
            static_cast<std::int64_t>(1e9 / (static_cast<double>(frameRate_) * timeScale_)));
        next += period;
        const auto now = clock::now();
        if (now - next > std::chrono::seconds(1))
            next = now; // far behind (a debugger stop): no burst of catch-up frames
        if (tickCv_.wait_until(lk, next, [&] { return stop_ || tickerWake_; })) {
            tickerWake_ = false;
            next = clock::now();
            continue;
        }
        tickLocked();
    }
}

namespace {

// Reads, removes and runs the steering file when it is there.
void lf_takeSteering(const std::filesystem::path& path, const Setup& current) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return;
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    try {
        runSteering(parseSteering(text), current);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Stand-in simulator: steering file %s, %s\n", ovd::path_to_utf8(path).c_str(),
                     e.what());
    }
    // Gone once its lines have run: the writer waits for that.
    std::filesystem::remove(path, ec);
}

} // namespace

void World::watchSteering() {
    Lock lk(mutex_);
    while (!stop_) {
        if (steeringCv_.wait_for(lk, std::chrono::milliseconds(100), [&] { return stop_; }))
            return;
        const std::filesystem::path path = cfg_.steeringPath;
        if (path.empty())
            continue;
        const Setup current{worldPath_, manual_};
        // The steering calls in again, and the file may be slow: without the lock.
        lk.unlock();
        lf_takeSteering(path, current);
        lk.lock();
    }
}

std::int64_t World::simNanosLocked() const {
    return epochNanos_ + static_cast<std::int64_t>(runningFramesSinceEpoch_ * 1'000'000'000ull / frameRate_);
}

double World::simSecondsLocked() const {
    return static_cast<double>(simNanosLocked()) / 1e9;
}

void World::tickLocked() {
    ++frames_;
    birthsAndAnnouncementsLocked();
    bool secondPassed = false;
    if (!paused_) {
        const auto before = simNanosLocked() / 1'000'000'000;
        ++runningFramesSinceEpoch_;
        secondPassed = simNanosLocked() / 1'000'000'000 > before;
        applyUserTrackLocked();
    }
    for (auto& [id, c] : connections_) {
        if (c.quit)
            continue;
        if (const auto s = c.subscriptions.find("frame"); s != c.subscriptions.end()) {
            SIMCONNECT_RECV_EVENT_FRAME f{};
            f.uGroupID = SIMCONNECT_UNUSED;
            f.uEventID = s->second;
            f.fFrameRate = static_cast<float>(frameRate_);
            f.fSimSpeed = 1.0f;
            push(c, makeMessage(f, SIMCONNECT_RECV_ID_EVENT_FRAME), true);
        }
        if (paused_)
            continue;
        for (auto it = c.periodic.begin(); it != c.periodic.end();) {
            const bool due = it->period == SIMCONNECT_PERIOD_SIM_FRAME ||
                             (it->period == SIMCONNECT_PERIOD_SECOND && secondPassed);
            const auto obj = objects_.find(it->objectId);
            if (obj == objects_.end()) {
                it = c.periodic.erase(it);
                continue;
            }
            if (due)
                sendObjectData(c, SIMCONNECT_RECV_ID_SIMOBJECT_DATA, it->requestId, it->defineId, obj->second,
                               0, 0);
            ++it;
        }
    }
    if (secondPassed)
        for (const auto& [id, o] : objects_)
            if (!o.isUser)
                traceLocked("position", &o);
    changedLocked();
}

void World::applyUserTrackLocked() {
    if (!userTrackActive_)
        return;
    const auto& pts = cfg_.userTrack;
    auto& u = userLocked();
    const double t = simSecondsLocked();
    std::size_t i = 0;
    while (i + 1 < pts.size() && pts[i + 1].t <= t)
        ++i;
    const UserPoint& a = pts[i];
    auto place = [&](const UserPoint& p) {
        u.lat = p.lat;
        u.lon = p.lon;
        u.altitudeFt = p.altitudeFt;
        u.headingRad = normalizeRad(p.headingDeg * degToRad);
        u.onGroundSet = p.onGround;
    };
    if (t < a.t || i + 1 == pts.size()) {
        place(a);
        u.groundSpeedKt = 0;
        u.trueAirspeedKt = 0;
        return;
    }
    const UserPoint& b = pts[i + 1];
    const double f = (t - a.t) / (b.t - a.t);
    place(a);
    u.lat = a.lat + f * (b.lat - a.lat);
    u.lon = a.lon + f * (b.lon - a.lon);
    u.altitudeFt = a.altitudeFt + f * (b.altitudeFt - a.altitudeFt);
    const double turn = std::fmod(b.headingDeg - a.headingDeg + 540.0, 360.0) - 180.0;
    u.headingRad = normalizeRad((a.headingDeg + f * turn) * degToRad);
    u.groundSpeedKt = a.groundSpeedKt.value_or(distanceMetres(a.lat, a.lon, b.lat, b.lon) / metresPerNm /
                                               ((b.t - a.t) / 3600.0));
    u.trueAirspeedKt = u.groundSpeedKt;
}

void World::setManualClock(bool manual) {
    Lock lk(mutex_);
    manual_ = manual;
    tickerWake_ = true;
    tickCv_.notify_all();
    changedLocked();
}

void World::step(std::uint32_t frames) {
    for (std::uint32_t i = 0; i < frames; ++i) {
        Lock lk(mutex_);
        if (!running_)
            return;
        tickLocked();
    }
}

void World::setFrameRate(std::uint32_t fps) {
    Lock lk(mutex_);
    fps = std::clamp<std::uint32_t>(fps, 1, 1000);
    epochNanos_ = simNanosLocked();
    runningFramesSinceEpoch_ = 0;
    frameRate_ = fps;
    tickerWake_ = true;
    tickCv_.notify_all();
    changedLocked();
}

void World::setTimeScale(double scale) {
    Lock lk(mutex_);
    timeScale_ = std::clamp(scale, 0.01, 1000.0);
    tickerWake_ = true;
    tickCv_.notify_all();
    changedLocked();
}

std::uint64_t World::frameCount() {
    Lock lk(mutex_);
    return frames_;
}

double World::simSeconds() {
    Lock lk(mutex_);
    return simSecondsLocked();
}

std::int64_t World::zuluUnixSeconds() {
    Lock lk(mutex_);
    return zuluStart_ + simNanosLocked() / 1'000'000'000;
}

// ------------------------------------------------------------------- helpers

Connection* World::find(HANDLE handle) {
    const auto it = connections_.find(fromHandle(handle));
    return it == connections_.end() ? nullptr : &it->second;
}

Connection* World::sender(HANDLE handle) {
    Connection* c = find(handle);
    if (c == nullptr || c->quit)
        return nullptr;
    ++c->lastPacket;
    return c;
}

template <class Body> HRESULT World::request(HANDLE handle, Body&& body) {
    Lock lk(mutex_);
    Connection* c = sender(handle);
    if (c == nullptr)
        return E_FAIL;
    body(c);
    changedLocked();
    return S_OK;
}

SimObject* World::aiObjectFor(Connection& c, DWORD objectId) {
    SimObject* obj = objectFor(objectId);
    if (obj == nullptr)
        sendException(c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, c.lastPacket, 2);
    else if (obj->isUser)
        sendException(c, SIMCONNECT_EXCEPTION_OPERATION_INVALID_FOR_OBJECT_TYPE, c.lastPacket, 2);
    else
        return obj;
    return nullptr;
}

SimObject* World::objectFor(DWORD objectId) {
    const auto it = objects_.find(objectId == SIMCONNECT_OBJECT_ID_USER ? userObjectId : objectId);
    return it == objects_.end() ? nullptr : &it->second;
}

SimObject& World::userLocked() {
    return objects_.at(userObjectId);
}

void World::push(Connection& c, Message m, bool droppable) {
    if (c.quit)
        return;
    if (droppable && c.queue.size() >= maxQueued) {
        ++c.droppedFrames;
        return;
    }
    c.queue.push_back(std::move(m));
}

void World::sendException(Connection& c, SIMCONNECT_EXCEPTION code, DWORD sendId, DWORD index) {
    SIMCONNECT_RECV_EXCEPTION e{};
    e.dwException = code;
    e.dwSendID = sendId;
    e.dwIndex = index;
    push(c, makeMessage(e, SIMCONNECT_RECV_ID_EXCEPTION));
}

void World::sendSystemEvent(Connection& c, const char* name, DWORD data) {
    const auto s = c.subscriptions.find(name);
    if (s == c.subscriptions.end())
        return;
    SIMCONNECT_RECV_EVENT e{};
    e.uGroupID = SIMCONNECT_UNUSED;
    e.uEventID = s->second;
    e.dwData = data;
    push(c, makeMessage(e, SIMCONNECT_RECV_ID_EVENT));
}

void World::broadcastSystemEvent(const char* name, DWORD data) {
    for (auto& [id, c] : connections_)
        sendSystemEvent(c, name, data);
}

void World::broadcastAddRemove(const char* name, const SimObject& obj) {
    for (auto& [id, c] : connections_) {
        const auto s = c.subscriptions.find(name);
        if (s == c.subscriptions.end())
            continue;
        SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE e{};
        e.uGroupID = SIMCONNECT_UNUSED;
        e.uEventID = s->second;
        e.dwData = obj.id;
        e.eObjType = typeOf(obj);
        push(c, makeMessage(e, SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE));
    }
}

void World::sendObjectData(Connection& c, SIMCONNECT_RECV_ID id, DWORD requestId, DWORD defineId,
                           const SimObject& obj, DWORD entry, DWORD outOf) {
    const auto& def = c.definitions.at(defineId);
    std::vector<std::byte> data;
    for (const auto& d : def) {
        if (isText(d.var))
            packText(data, d, textOf(d, obj));
        else
            packNumber(data, d, numberOf(d, obj));
    }
    SIMCONNECT_RECV_SIMOBJECT_DATA h{};
    const std::size_t total = dataOffset + std::max<std::size_t>(data.size(), sizeof(DWORD));
    h.dwSize = static_cast<DWORD>(total);
    h.dwVersion = recordVersion;
    h.dwID = id;
    h.dwRequestID = requestId;
    h.dwObjectID = obj.id;
    h.dwDefineID = defineId;
    h.dwFlags = 0;
    h.dwentrynumber = entry;
    h.dwoutof = outOf;
    h.dwDefineCount = static_cast<DWORD>(def.size());
    Message m;
    m.words.assign((total + 7) / 8, 0);
    m.size = static_cast<DWORD>(total);
    auto* bytes = reinterpret_cast<unsigned char*>(m.words.data());
    std::memcpy(bytes, &h, sizeof(h));
    if (!data.empty())
        std::memcpy(bytes + dataOffset, data.data(), data.size());
    const bool perFrame = id == SIMCONNECT_RECV_ID_SIMOBJECT_DATA && requestId != 0 &&
                          std::any_of(c.periodic.begin(), c.periodic.end(), [&](const PeriodicRequest& p) {
                              return p.requestId == requestId && p.period == SIMCONNECT_PERIOD_SIM_FRAME;
                          });
    push(c, std::move(m), perFrame);
}

SIMCONNECT_SIMOBJECT_TYPE World::typeOf(const SimObject& obj) const {
    return cfg_.helicopterType && obj.rotorcraft ? SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER
                                                 : SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT;
}

bool World::isRotorcraftTitle(const std::string& title) const {
    const std::string text = lower(title);
    return std::any_of(cfg_.rotorcraftTitles.begin(), cfg_.rotorcraftTitles.end(), [&](const std::string& t) {
        return !t.empty() && text.find(lower(t)) != std::string::npos;
    });
}

std::uint32_t World::jitter(std::uint32_t most) {
    if (most == 0)
        return 0;
    return std::uniform_int_distribution<std::uint32_t>(0, most)(random_);
}

void World::bornLocked(SimObject obj, DWORD requestId, DWORD sendId) {
    const std::uint32_t id = obj.id;
    const std::uint32_t owner = obj.owner;
    obj.listedFromFrame = frames_ + jitter(cfg_.announceJitterFrames);
    const auto& placed = objects_.emplace(id, std::move(obj)).first->second;
    traceLocked("create", &placed, fmt::format("send id {}", sendId));
    const Announcement a{frames_ + jitter(cfg_.announceJitterFrames), id, owner, requestId};
    if (a.dueFrame <= frames_)
        announceLocked(a);
    else
        announcements_.push_back(a);
}

void World::announceLocked(const Announcement& a) {
    const auto it = objects_.find(a.objectId);
    if (it == objects_.end())
        return; // gone before it was announced
    broadcastAddRemove("objectadded", it->second);
    if (a.connection == 0)
        return;
    if (const auto c = connections_.find(a.connection); c != connections_.end()) {
        SIMCONNECT_RECV_ASSIGNED_OBJECT_ID r{};
        r.dwRequestID = a.requestId;
        r.dwObjectID = a.objectId;
        push(c->second, makeMessage(r, SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID));
    }
}

void World::birthsAndAnnouncementsLocked() {
    // Both lists are in the order of the calls; each entry is due on its own frame.
    std::vector<Birth> due;
    for (auto it = births_.begin(); it != births_.end();) {
        if (it->dueFrame <= frames_) {
            due.push_back(std::move(*it));
            it = births_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& b : due)
        bornLocked(std::move(b.object), b.requestId, b.sendId);
    std::vector<Announcement> now;
    std::erase_if(announcements_, [&](const Announcement& a) {
        if (a.dueFrame > frames_)
            return false;
        now.push_back(a);
        return true;
    });
    for (const auto& a : now)
        announceLocked(a);
}

bool World::onGround(const SimObject& obj) const {
    if (obj.onGroundSet)
        return *obj.onGroundSet;
    const double above = obj.altitudeFt - cfg_.groundElevationFt;
    // The user aircraft's altitude is given by a person (world file, moveUser); an AI
    // object's is its centre of gravity as the program places it.
    return obj.isUser ? above <= 15.0 : above <= obj.staticCgFt + 1.0;
}

double World::staticCgFor(const std::string& title, double& pitchRad) const {
    for (const auto& t : cfg_.titleCg)
        if (sameText(t.title, title)) {
            pitchRad = t.pitchRad;
            return t.cgFt;
        }
    pitchRad = cfg_.staticPitchRad;
    return cfg_.staticCgFt;
}

double World::numberOf(const Datum& d, const SimObject& o) const {
    const double zulu = static_cast<double>(zuluStart_) + simSecondsLocked();
    const auto day = daysOf(static_cast<std::int64_t>(std::floor(zulu)));
    if (const double* field = settableField(o, d))
        return *field;
    switch (d.var) {
    case Var::SimOnGround:
        return onGround(o) ? 1.0 : 0.0;
    case Var::AltAboveGround:
        return std::max(0.0, o.altitudeFt - cfg_.groundElevationFt);
    case Var::GroundVelocity:
        return o.groundSpeedKt;
    case Var::GroundAltitude:
        return cfg_.groundElevationFt;
    case Var::ZuluTime:
        return zulu - static_cast<double>(day) * 86400.0;
    case Var::ZuluDayOfYear: {
        const auto date = civilFromDays(day);
        return static_cast<double>(day - daysFromCivil(date.year, 1, 1) + 1);
    }
    case Var::ZuluYear:
        return civilFromDays(day).year;
    case Var::LightStates:
    case Var::LightOnStates:
        return static_cast<double>(o.lights);
    case Var::StaticCg:
        return o.staticCgFt;
    case Var::StaticPitch:
        return o.staticPitchRad;
    default:
        return 0.0;
    }
}

std::string World::textOf(const Datum& d, const SimObject& o) const {
    switch (d.var) {
    case Var::Title:
        return o.title;
    case Var::AtcModel:
        return o.atcModel;
    case Var::AtcId:
        return o.atcId;
    default:
        return {};
    }
}

ObjectInfo World::infoOf(const SimObject& o) const {
    ObjectInfo i;
    i.id = o.id;
    i.isUser = o.isUser;
    i.createdByClient = o.createdByClient;
    i.title = o.title;
    i.atcModel = o.atcModel;
    i.atcId = o.atcId;
    i.lat = o.lat;
    i.lon = o.lon;
    i.altitudeFt = o.altitudeFt;
    i.pitchRad = o.pitchRad;
    i.bankRad = o.bankRad;
    i.headingRad = o.headingRad;
    i.verticalSpeedFps = o.verticalSpeedFps;
    i.trueAirspeedKt = o.trueAirspeedKt;
    i.groundSpeedKt = o.groundSpeedKt;
    i.heightAboveGroundFt = std::max(0.0, o.altitudeFt - cfg_.groundElevationFt);
    i.onGround = onGround(o);
    i.positionSets = o.positionSets;
    i.released = o.released;
    i.frozenLatLon = o.frozenLatLon;
    i.frozenAltitude = o.frozenAltitude;
    i.frozenAttitude = o.frozenAttitude;
    i.events = o.events;
    i.flightPlanPath = o.flightPlanPath;
    i.departure = o.departure;
    i.destination = o.destination;
    return i;
}

void World::traceLocked(const char* event, const SimObject* o, const std::string& detail) {
    if (!trace_.is_open())
        return;
    const std::int64_t zulu = zuluStart_ + simNanosLocked() / 1'000'000'000;
    const auto day = daysOf(zulu);
    const auto date = civilFromDays(day);
    const auto tod = zulu - day * 86400;
    std::string line =
        fmt::format("{:.3f},{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z,{},", simSecondsLocked(), date.year,
                    date.month, date.day, tod / 3600, tod / 60 % 60, tod % 60, event);
    if (o != nullptr)
        line += fmt::format("{},{},{},{:.6f},{:.6f},{:.1f},{:.1f},{},", o->id, csvField(o->atcId),
                            csvField(o->title), o->lat, o->lon, o->altitudeFt, o->headingRad * radToDeg,
                            onGround(*o) ? 1 : 0);
    else
        line += ",,,,,,,,";
    line += csvField(detail);
    trace_ << line << '\n' << std::flush;
}

// ------------------------------------------------------------------- client interface

HRESULT World::open(HANDLE* handle, const char* name) {
    if (handle == nullptr)
        return E_FAIL;
    *handle = nullptr;
    Lock lk(mutex_);
    if (!running_ || failOpens_ > 0) {
        if (failOpens_ > 0)
            --failOpens_;
        ++failedOpens_;
        changedLocked();
        return E_FAIL;
    }
    const std::uint32_t id = nextConnectionId_++;
    Connection& c = connections_[id];
    c.id = id;
    c.clientName = name != nullptr ? name : "";
    SIMCONNECT_RECV_OPEN o{};
    copyText(o.szApplicationName, sizeof(o.szApplicationName), simulatorName_);
    o.dwApplicationVersionMajor = simulatorVersion_[0];
    o.dwApplicationVersionMinor = simulatorVersion_[1];
    o.dwApplicationBuildMajor = simulatorVersion_[2];
    o.dwApplicationBuildMinor = simulatorVersion_[3];
    o.dwSimConnectVersionMajor = simulatorVersion_[0];
    o.dwSimConnectVersionMinor = simulatorVersion_[1];
    o.dwSimConnectBuildMajor = simulatorVersion_[2];
    o.dwSimConnectBuildMinor = simulatorVersion_[3];
    push(c, makeMessage(o, SIMCONNECT_RECV_ID_OPEN));
    traceLocked("open", nullptr, c.clientName);
    *handle = toHandle(id);
    changedLocked();
    return S_OK;
}

HRESULT World::close(HANDLE handle) {
    Lock lk(mutex_);
    const auto it = connections_.find(fromHandle(handle));
    if (it == connections_.end())
        return E_FAIL;
    const std::uint32_t id = it->first;
    traceLocked("close", nullptr, it->second.clientName);
    connections_.erase(it);
    // What a client created goes with it, also what the simulator has not made yet.
    std::erase_if(births_, [&](const Birth& b) { return b.object.owner == id; });
    std::vector<std::uint32_t> owned;
    for (const auto& [oid, o] : objects_)
        if (o.owner == id)
            owned.push_back(oid);
    for (const auto oid : owned)
        removeObjectLocked(oid, "removed_on_close", {});
    changedLocked();
    return S_OK;
}

HRESULT World::callDispatch(HANDLE handle, DispatchProc proc, void* context) {
    std::size_t pending = 0;
    {
        Lock lk(mutex_);
        Connection* c = find(handle);
        if (c == nullptr || proc == nullptr)
            return E_FAIL;
        pending = c->queue.size();
        if (pending == 0 && c->quit)
            return E_FAIL;
    }
    // Only what was queued at the call: records queued meanwhile wait for the next call.
    for (std::size_t i = 0; i < pending; ++i) {
        Message m;
        {
            Lock lk(mutex_);
            Connection* c = find(handle);
            if (c == nullptr || c->queue.empty())
                break;
            m = std::move(c->queue.front());
            c->queue.pop_front();
            changedLocked();
        }
        proc(m.record(), m.size, context);
    }
    return S_OK;
}

HRESULT World::getNextDispatch(HANDLE handle, SIMCONNECT_RECV** data, DWORD* size) {
    // The record stays valid until this thread takes the next one of the same handle.
    thread_local std::map<std::uint32_t, Message> current;
    if (data == nullptr || size == nullptr)
        return E_FAIL;
    Message m;
    {
        Lock lk(mutex_);
        Connection* c = find(handle);
        if (c == nullptr || c->queue.empty())
            return E_FAIL;
        m = std::move(c->queue.front());
        c->queue.pop_front();
        changedLocked();
    }
    auto& slot = current[fromHandle(handle)];
    slot = std::move(m);
    *data = slot.record();
    *size = slot.size;
    return S_OK;
}

HRESULT World::subscribe(HANDLE handle, DWORD eventId, const char* name) {
    return request(handle, [&](Connection* c) {
        const std::string key = lower(name != nullptr ? name : "");
        if (std::find(std::begin(systemEvents), std::end(systemEvents), key) == std::end(systemEvents)) {
            sendException(*c, SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED, c->lastPacket, 3);
        } else {
            c->subscriptions[key] = eventId;
            if (key == "sim")
                sendSimState(*c);
        }
    });
}

HRESULT World::addToDefinition(HANDLE handle, DWORD defineId, const char* datum, const char* unit,
                               SIMCONNECT_DATATYPE type) {
    return request(handle, [&](Connection* c) {
        DatumError err{};
        auto d = makeDatum(datum, unit, type, err);
        auto& def = c->definitions[defineId];
        if (d)
            def.push_back(*d);
        else
            sendException(*c, err.code, c->lastPacket, err.index);
    });
}

HRESULT World::mapEvent(HANDLE handle, DWORD eventId, const char* name) {
    return request(handle,
                   [&](Connection* c) { c->eventNames[eventId] = upper(name != nullptr ? name : ""); });
}

HRESULT World::addToGroup(HANDLE handle, DWORD groupId, DWORD eventId) {
    return request(handle, [&](Connection* c) {
        auto& g = c->groups[groupId];
        if (std::find(g.begin(), g.end(), eventId) == g.end())
            g.push_back(eventId);
    });
}

HRESULT World::setGroupPriority(HANDLE handle, DWORD groupId, DWORD priority) {
    return request(handle, [&](Connection* c) {
        if (c->groups.count(groupId) == 0)
            sendException(*c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, c->lastPacket, 2);
        else
            c->groupPriority[groupId] = priority;
    });
}

HRESULT World::requestData(HANDLE handle, DWORD requestId, DWORD defineId, DWORD objectId,
                           SIMCONNECT_PERIOD period) {
    return request(handle, [&](Connection* c) {
        const DWORD sendId = c->lastPacket;
        SimObject* obj = objectFor(objectId);
        if (c->definitions.count(defineId) == 0) {
            sendException(*c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, sendId, 3);
        } else if (obj == nullptr) {
            sendException(*c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, sendId, 4);
        } else if (period != SIMCONNECT_PERIOD_NEVER && period != SIMCONNECT_PERIOD_ONCE &&
                   period != SIMCONNECT_PERIOD_SIM_FRAME && period != SIMCONNECT_PERIOD_SECOND) {
            sendException(*c, SIMCONNECT_EXCEPTION_ERROR, sendId, 5);
        } else {
            // A request id names one request: a new one replaces it.
            std::erase_if(c->periodic, [&](const PeriodicRequest& p) { return p.requestId == requestId; });
            // Only a request answered once is traced: the once-a-second and per-frame
            // ones would flood the trace.
            if (period == SIMCONNECT_PERIOD_ONCE) {
                sendObjectData(*c, SIMCONNECT_RECV_ID_SIMOBJECT_DATA, requestId, defineId, *obj, 0, 0);
                traceLocked("request", obj, fmt::format("request {} definition {}", requestId, defineId));
            } else if (period != SIMCONNECT_PERIOD_NEVER)
                c->periodic.push_back(PeriodicRequest{requestId, defineId, obj->id, period});
        }
    });
}

HRESULT World::requestDataByType(HANDLE handle, DWORD requestId, DWORD defineId, DWORD radiusMetres,
                                 SIMCONNECT_SIMOBJECT_TYPE type) {
    return request(handle, [&](Connection* c) {
        const DWORD sendId = c->lastPacket;
        if (c->definitions.count(defineId) == 0) {
            sendException(*c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, sendId, 3);
        } else if (type != SIMCONNECT_SIMOBJECT_TYPE_USER && type != SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT &&
                   type != SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER) {
            sendException(*c, SIMCONNECT_EXCEPTION_ERROR, sendId, 5);
        } else if (cfg_.byTypeRadiusCapMetres != 0 && radiusMetres > cfg_.byTypeRadiusCapMetres) {
            // The simulator lists no further than its cap and refuses a request beyond it.
            sendException(*c, SIMCONNECT_EXCEPTION_OUT_OF_BOUNDS, sendId, 4);
        } else {
            const SimObject& u = userLocked();
            std::vector<const SimObject*> hits;
            for (const auto& [id, o] : objects_) {
                if (type == SIMCONNECT_SIMOBJECT_TYPE_USER && !o.isUser)
                    continue;
                if (type != SIMCONNECT_SIMOBJECT_TYPE_USER && typeOf(o) != type)
                    continue;
                if (o.listedFromFrame > frames_)
                    continue; // made, but not listed yet
                if (o.isUser ||
                    distanceMetres(u.lat, u.lon, o.lat, o.lon) <= static_cast<double>(radiusMetres))
                    hits.push_back(&o);
            }
            for (std::size_t i = 0; i < hits.size(); ++i)
                sendObjectData(*c, SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE, requestId, defineId, *hits[i],
                               static_cast<DWORD>(i + 1), static_cast<DWORD>(hits.size()));
            traceLocked("request_by_type", nullptr,
                        fmt::format("request {} definition {} type {} radius {} m: {} objects", requestId,
                                    defineId, static_cast<int>(type), radiusMetres, hits.size()));
        }
    });
}

HRESULT World::setData(HANDLE handle, DWORD defineId, DWORD objectId, DWORD count, DWORD unitSize,
                       const void* data) {
    return request(handle, [&](Connection* c) {
        const DWORD sendId = c->lastPacket;
        const auto def = c->definitions.find(defineId);
        SimObject* obj = objectFor(objectId);
        if (def == c->definitions.end()) {
            sendException(*c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, sendId, 2);
        } else if (obj == nullptr) {
            sendException(*c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, sendId, 3);
        } else if (data == nullptr || count > 1) {
            sendException(*c, SIMCONNECT_EXCEPTION_ERROR, sendId, count > 1 ? 5 : 7);
        } else if (const auto size = definitionSize(def->second); !size || *size != unitSize) {
            sendException(*c, SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE, sendId, 6);
        } else {
            const auto* p = static_cast<const std::byte*>(data);
            bool moved = false;
            for (const auto& d : def->second) {
                if (!isText(d.var) && isSettable(d.var)) {
                    const double v = unpackNumber(p, d);
                    if (double* field = settableField(*obj, d))
                        *field = v;
                    moved = moved || isPosition(d.var);
                }
                p += fixedSize(d.type);
            }
            if (!moved)
                traceLocked("set_data", obj, fmt::format("definition {}", defineId));
            if (moved) {
                ++obj->positionSets;
                if (obj->isUser) {
                    userTrackActive_ = false;
                    obj->onGroundSet.reset();
                }
            }
        }
    });
}

HRESULT World::transmitEvent(HANDLE handle, DWORD objectId, DWORD eventId, DWORD value) {
    return request(handle, [&](Connection* c) {
        const DWORD sendId = c->lastPacket;
        SimObject* obj = objectFor(objectId);
        const auto ev = c->eventNames.find(eventId);
        if (obj == nullptr) {
            sendException(*c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, sendId, 2);
        } else if (ev == c->eventNames.end()) {
            sendException(*c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, sendId, 3);
        } else {
            const std::string& name = ev->second;
            if (obj->events.size() >= maxEventsKept)
                obj->events.erase(obj->events.begin(), obj->events.begin() + maxEventsKept / 2);
            obj->events.push_back(EventRecord{name, value, simSecondsLocked()});
            if (name == "FREEZE_LATITUDE_LONGITUDE_SET")
                obj->frozenLatLon = value != 0;
            else if (name == "FREEZE_ALTITUDE_SET")
                obj->frozenAltitude = value != 0;
            else if (name == "FREEZE_ATTITUDE_SET")
                obj->frozenAttitude = value != 0;
            else if (name == "ALL_LIGHTS_TOGGLE")
                obj->lights = obj->lights != 0 ? 0 : 0x3FF;
            else if (const auto bit = lightBit(name); bit != 0)
                obj->lights =
                    value != 0 ? (obj->lights | bit) : (obj->lights & ~static_cast<std::int64_t>(bit));
            traceLocked("event", obj, fmt::format("{}={}", name, value));
        }
    });
}

HRESULT World::createAircraft(HANDLE handle, const char* titleIn, const char* tailIn,
                              const SIMCONNECT_DATA_INITPOSITION& pos, DWORD requestId) {
    return request(handle, [&](Connection* c) {
        const DWORD sendId = c->lastPacket;
        const std::string title = titleIn != nullptr ? titleIn : "";
        const std::string tail = tailIn != nullptr ? tailIn : "";
        const bool refusedTitle = std::any_of(refusedTitles_.begin(), refusedTitles_.end(),
                                              [&](const std::string& t) { return sameText(t, title); });
        std::size_t aiCount = births_.size();
        for (const auto& [id, o] : objects_)
            aiCount += o.isUser ? 0 : 1;
        if (title.empty() || refusedTitle || refuseCreations_ > 0) {
            if (!title.empty() && !refusedTitle)
                --refuseCreations_;
            sendException(*c, SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED, sendId, 2);
            SimObject shown;
            shown.title = title;
            shown.atcId = tail;
            shown.lat = pos.Latitude;
            shown.lon = pos.Longitude;
            shown.altitudeFt = pos.Altitude;
            shown.headingRad = normalizeRad(pos.Heading * degToRad);
            shown.onGroundSet = pos.OnGround != 0;
            traceLocked("create_refused", &shown, fmt::format("send id {}", sendId));
        } else if (aiCount >= cfg_.maxObjects) {
            sendException(*c, SIMCONNECT_EXCEPTION_TOO_MANY_OBJECTS, sendId, 0);
        } else {
            SimObject o;
            o.id = nextObjectId_++;
            o.createdByClient = true;
            o.owner = c->id;
            o.title = title;
            o.atcId = tail;
            o.lat = pos.Latitude;
            o.lon = pos.Longitude;
            o.pitchRad = pos.Pitch * degToRad;
            o.bankRad = pos.Bank * degToRad;
            o.headingRad = normalizeRad(pos.Heading * degToRad);
            o.trueAirspeedKt = pos.Airspeed;
            o.staticCgFt = staticCgFor(title, o.staticPitchRad);
            // Placed on the ground, the object rests on its gear.
            o.altitudeFt = pos.OnGround != 0 ? cfg_.groundElevationFt + o.staticCgFt : pos.Altitude;
            o.rotorcraft = isRotorcraftTitle(title);
            // The simulator makes the object a few frames later, as the real one does.
            const std::uint64_t due = frames_ + cfg_.createDelayFrames + jitter(cfg_.createJitterFrames);
            if (due <= frames_)
                bornLocked(std::move(o), requestId, sendId);
            else
                births_.push_back(Birth{std::move(o), due, requestId, sendId});
        }
    });
}

HRESULT World::lastSentPacket(HANDLE handle, DWORD* id) {
    Lock lk(mutex_);
    Connection* c = find(handle);
    if (c == nullptr || c->quit || id == nullptr)
        return E_FAIL;
    *id = c->lastPacket;
    return S_OK;
}

HRESULT World::releaseControl(HANDLE handle, DWORD objectId) {
    return request(handle, [&](Connection* c) {
        if (SimObject* obj = aiObjectFor(*c, objectId); obj != nullptr) {
            obj->released = true;
            traceLocked("release", obj);
        }
    });
}

HRESULT World::removeAircraft(HANDLE handle, DWORD objectId) {
    Lock lk(mutex_);
    Connection* c = find(handle);
    if (c == nullptr || c->quit)
        return E_FAIL;
    if (failRemovals_ > 0) {
        --failRemovals_;
        const auto it = objects_.find(objectId);
        traceLocked("remove_failed", it == objects_.end() ? nullptr : &it->second,
                    fmt::format("object {}", objectId));
        changedLocked();
        return E_FAIL; // not sent: no packet
    }
    ++c->lastPacket;
    if (const SimObject* obj = aiObjectFor(*c, objectId); obj != nullptr)
        removeObjectLocked(obj->id, "remove", {});
    changedLocked();
    return S_OK;
}

HRESULT World::setFlightPlan(HANDLE handle, DWORD objectId, const char* path) {
    // Read before taking the lock: a file may be slow, the clock must not wait for it.
    const PlanRead plan = readFlightPlan(path);
    return request(handle, [&](Connection* c) {
        SimObject* obj = aiObjectFor(*c, objectId);
        if (obj == nullptr)
            return;
        if (!plan.ok || failPlanObjects_.erase(objectId) > 0) {
            sendException(*c, SIMCONNECT_EXCEPTION_LOAD_FLIGHTPLAN_FAILED, c->lastPacket, 3);
            traceLocked("flight_plan_failed", obj, path != nullptr ? path : "");
        } else {
            obj->flightPlanPath = plan.path;
            obj->departure = plan.departure;
            obj->destination = plan.destination;
            traceLocked("flight_plan", obj, fmt::format("{} -> {}", plan.departure, plan.destination));
        }
    });
}

void World::removeObjectLocked(std::uint32_t id, const char* traceEvent, const std::string& detail) {
    const auto it = objects_.find(id);
    if (it == objects_.end() || it->second.isUser)
        return;
    traceLocked(traceEvent, &it->second, detail);
    const SimObject gone = std::move(it->second);
    objects_.erase(it);
    for (auto& [cid, c] : connections_)
        std::erase_if(c.periodic, [&](const PeriodicRequest& p) { return p.objectId == id; });
    broadcastAddRemove("objectremoved", gone);
}

// ------------------------------------------------------------------- control surface

void World::setPaused(bool paused) {
    Lock lk(mutex_);
    if (paused_ != paused) {
        paused_ = paused;
        if (cfg_.pauseIsSim) {
            broadcastSystemEvent("sim", flightRunning_ && !paused ? 1 : 0);
        } else {
            // A pause has events of its own; "Sim" is about a flight running at all.
            broadcastSystemEvent("pause", paused ? 1 : 0);
            broadcastSystemEvent(paused ? "paused" : "unpaused", 0);
        }
        traceLocked(paused ? "pause" : "resume", nullptr);
    }
    changedLocked();
}

bool World::paused() {
    Lock lk(mutex_);
    return paused_;
}

void World::sendSimState(Connection& c) {
    const bool running = flightRunning_ && !(cfg_.pauseIsSim && paused_);
    sendSystemEvent(c, "sim", running ? 1 : 0);
}

void World::setFlightRunning(bool running) {
    Lock lk(mutex_);
    if (flightRunning_ != running) {
        flightRunning_ = running;
        for (auto& [id, c] : connections_) {
            sendSimState(c);
            sendSystemEvent(c, running ? "simstart" : "simstop", 0);
        }
        traceLocked(running ? "flight_start" : "flight_stop", nullptr);
    }
    changedLocked();
}

bool World::flightRunning() {
    Lock lk(mutex_);
    return flightRunning_;
}

void World::quit() {
    Lock lk(mutex_);
    for (auto& [id, c] : connections_) {
        if (c.quit)
            continue;
        push(c, makeMessage(SIMCONNECT_RECV_QUIT{}, SIMCONNECT_RECV_ID_QUIT));
        c.quit = true;
    }
    running_ = false;
    traceLocked("quit", nullptr);
    changedLocked();
}

void World::setAvailable(bool available) {
    Lock lk(mutex_);
    running_ = available;
    tickerWake_ = true;
    tickCv_.notify_all();
    changedLocked();
}

void World::failNextOpens(std::uint32_t count) {
    Lock lk(mutex_);
    failOpens_ = count;
    changedLocked();
}

std::uint32_t World::failedOpens() {
    Lock lk(mutex_);
    return failedOpens_;
}

std::size_t World::connectionCount() {
    Lock lk(mutex_);
    return static_cast<std::size_t>(std::count_if(connections_.begin(), connections_.end(),
                                                  [](const auto& kv) { return !kv.second.quit; }));
}

void World::setSimulator(std::string name, std::optional<std::array<std::uint32_t, 4>> version) {
    Lock lk(mutex_);
    simulatorVersion_ = version.value_or(defaultVersionFor(name));
    simulatorName_ = std::move(name);
    changedLocked();
}

void World::loadFlight(const std::string& fileName) {
    Lock lk(mutex_);
    for (auto& [id, c] : connections_) {
        // While a flight loads no flight runs: "Sim" 0 before, 1 after.
        if (flightRunning_) {
            sendSystemEvent(c, "sim", 0);
            sendSystemEvent(c, "simstop", 0);
        }
        const auto s = c.subscriptions.find("flightloaded");
        if (s != c.subscriptions.end()) {
            SIMCONNECT_RECV_EVENT_FILENAME f{};
            f.uGroupID = SIMCONNECT_UNUSED;
            f.uEventID = s->second;
            copyText(f.szFileName, sizeof(f.szFileName), fileName);
            push(c, makeMessage(f, SIMCONNECT_RECV_ID_EVENT_FILENAME));
        }
        if (flightRunning_) {
            sendSimState(c);
            sendSystemEvent(c, "simstart", 0);
        }
    }
    traceLocked("flight_loaded", nullptr, fileName);
    changedLocked();
}

void World::moveUser(const Pose& pose, bool positionChanged) {
    Lock lk(mutex_);
    auto& u = userLocked();
    userTrackActive_ = false;
    u.lat = pose.latDeg;
    u.lon = pose.lonDeg;
    u.altitudeFt = pose.altitudeFt;
    u.headingRad = normalizeRad(pose.headingDeg * degToRad);
    u.pitchRad = pose.pitchDeg * degToRad;
    u.bankRad = pose.bankDeg * degToRad;
    u.onGroundSet.reset();
    if (positionChanged)
        broadcastSystemEvent("positionchanged", 0);
    traceLocked("user_moved", &u, positionChanged ? "position changed" : "");
    changedLocked();
}

void World::setUserOnGround(bool onGroundNow) {
    Lock lk(mutex_);
    userLocked().onGroundSet = onGroundNow;
    changedLocked();
}

ObjectInfo World::user() {
    Lock lk(mutex_);
    return infoOf(userLocked());
}

void World::refuseNextCreations(std::uint32_t count) {
    Lock lk(mutex_);
    refuseCreations_ = count;
    changedLocked();
}

void World::refuseTitle(std::string title) {
    Lock lk(mutex_);
    refusedTitles_.push_back(std::move(title));
    changedLocked();
}

void World::failNextRemovals(std::uint32_t count) {
    Lock lk(mutex_);
    failRemovals_ = count;
    changedLocked();
}

void World::failFlightPlanOf(std::uint32_t objectId) {
    Lock lk(mutex_);
    failPlanObjects_.insert(objectId);
    changedLocked();
}

std::uint32_t World::addAircraft(std::string title, std::string atcId, const Pose& pose) {
    Lock lk(mutex_);
    SimObject o;
    o.id = nextObjectId_++;
    o.title = std::move(title);
    o.atcId = std::move(atcId);
    o.lat = pose.latDeg;
    o.lon = pose.lonDeg;
    o.altitudeFt = pose.altitudeFt;
    o.headingRad = normalizeRad(pose.headingDeg * degToRad);
    o.pitchRad = pose.pitchDeg * degToRad;
    o.bankRad = pose.bankDeg * degToRad;
    o.staticCgFt = staticCgFor(o.title, o.staticPitchRad);
    o.rotorcraft = isRotorcraftTitle(o.title);
    const std::uint32_t id = o.id;
    const auto& placed = objects_.emplace(id, std::move(o)).first->second;
    traceLocked("added_by_sim", &placed);
    broadcastAddRemove("objectadded", placed);
    changedLocked();
    return id;
}

bool World::removeObject(std::uint32_t id) {
    Lock lk(mutex_);
    const auto it = objects_.find(id);
    if (it == objects_.end() || it->second.isUser)
        return false;
    removeObjectLocked(id, "removed_by_sim", {});
    changedLocked();
    return true;
}

std::vector<ObjectInfo> World::objects() {
    Lock lk(mutex_);
    std::vector<ObjectInfo> out;
    for (const auto& [id, o] : objects_)
        if (!o.isUser)
            out.push_back(infoOf(o));
    return out;
}

std::optional<ObjectInfo> World::object(std::uint32_t id) {
    Lock lk(mutex_);
    const auto it = objects_.find(id);
    if (it == objects_.end())
        return std::nullopt;
    return infoOf(it->second);
}

std::optional<ObjectInfo> World::objectByAtcId(std::string_view atcId) {
    Lock lk(mutex_);
    for (const auto& [id, o] : objects_)
        if (!o.isUser && o.atcId == atcId)
            return infoOf(o);
    return std::nullopt;
}

bool World::waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        std::uint64_t seen = 0;
        {
            Lock lk(mutex_);
            seen = changeCount_;
        }
        if (condition())
            return true;
        Lock lk(mutex_);
        // Something outside the stand-in may make the condition true, too: look again
        // at least every 20 ms.
        const auto until =
            std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
        changedCv_.wait_until(lk, until, [&] { return changeCount_ != seen; });
        if (std::chrono::steady_clock::now() >= deadline) {
            lk.unlock();
            return condition();
        }
    }
}

} // namespace ovd::standin::detail
