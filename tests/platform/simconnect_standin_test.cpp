// The embedded stand-in simulator behind platform/simconnect/simconnect.h, driven
// through the client interface the way the simulator link drives it, and steered
// through its control surface. The clock is manual unless a test is about threads.

#include "platform/simconnect/simconnect.h"
#include "platform/simconnect/standin_control.h"
#include "platform/simconnect/steering_file.h"
#include "platform/simconnect/trace_line.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
namespace standin = ovd::standin;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t dataOffset = 40;

// One received record, copied out of the queue.
struct Received {
    DWORD id = 0;
    std::vector<std::byte> bytes;

    template <class T> T as() const {
        T t{};
        std::memcpy(&t, bytes.data(), std::min(sizeof(T), bytes.size()));
        return t;
    }
    std::size_t dataSize() const { return bytes.size() - dataOffset; }
    template <class T> T at(std::size_t offset) const {
        T t{};
        std::memcpy(&t, bytes.data() + dataOffset + offset, sizeof(T));
        return t;
    }
    std::string textAt(std::size_t offset) const {
        return std::string(reinterpret_cast<const char*>(bytes.data() + dataOffset + offset));
    }
    DWORD requestId() const { return as<SIMCONNECT_RECV_SIMOBJECT_DATA>().dwRequestID; }
    DWORD objectId() const { return as<SIMCONNECT_RECV_SIMOBJECT_DATA>().dwObjectID; }
};

Received copyOf(const SIMCONNECT_RECV* r, DWORD size) {
    Received m;
    m.id = r->dwID;
    m.bytes.resize(size);
    std::memcpy(m.bytes.data(), r, size);
    return m;
}

std::vector<Received> drain(HANDLE h) {
    std::vector<Received> out;
    SIMCONNECT_RECV* r = nullptr;
    DWORD size = 0;
    while (SUCCEEDED(SimConnect_GetNextDispatch(h, &r, &size))) {
        EXPECT_EQ(r->dwSize, size);
        out.push_back(copyOf(r, size));
    }
    return out;
}

std::vector<Received> only(const std::vector<Received>& all, DWORD id) {
    std::vector<Received> out;
    for (const auto& m : all)
        if (m.id == id)
            out.push_back(m);
    return out;
}

std::vector<Received> dataFor(const std::vector<Received>& all, DWORD requestId) {
    std::vector<Received> out;
    for (const auto& m : all)
        if ((m.id == SIMCONNECT_RECV_ID_SIMOBJECT_DATA || m.id == SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE) &&
            m.requestId() == requestId)
            out.push_back(m);
    return out;
}

// The simulator link's ids.
enum : DWORD {
    EVENT_SIM = 201,
    EVENT_OBJECT_ADDED = 202,
    EVENT_OBJECT_REMOVED = 203,
    EVENT_FRAME = 204,
    EVENT_POSITION_CHANGED = 205,
    EVENT_FLIGHT_LOADED = 206,
    NAV_LIGHTS_SET = 208,
    ENGINE_AUTO_START = 221,
    FREEZE_LATITUDE_LONGITUDE_SET = 215,
    FREEZE_ALTITUDE_SET = 216,
    FREEZE_ATTITUDE_SET = 217,
    GROUP_AI = 301,
    DEF_AI_SPOILERS_THROTTLE = 401,
    DEF_AI_POSITION = 402,
    DEF_USER_STATE = 403,
    DEF_OBJECT_GROUND = 404,
    DEF_STATIC_CG = 405,
    DEF_LIGHT_ON_STATES = 406,
    DEF_USER_TITLE = 407,
    DEF_USER_ATC_MODEL = 408,
    DEF_USER_ON_GROUND = 409,
    REQ_OBJECTS_IN_RANGE = 101,
    REQ_STATIC_CG = 102,
    REQ_RELEASE_CONTROL = 103,
    REQ_CREATE_AI = 104,
    REQ_REMOVE_AI = 105,
    REQ_USER_TITLE = 106,
    REQ_USER_ON_GROUND = 108,
    REQ_USER_STATE = 109,
    REQ_SET_FLIGHT_PLAN = 110,
};

struct DatumSpec {
    DWORD def;
    const char* name;
    const char* unit;
    SIMCONNECT_DATATYPE type;
};

// The nine definitions in their order of addition.
const DatumSpec programDefinitions[] = {
    {DEF_USER_TITLE, "TITLE", nullptr, SIMCONNECT_DATATYPE_STRINGV},
    {DEF_USER_ATC_MODEL, "ATC MODEL", nullptr, SIMCONNECT_DATATYPE_STRING32},
    {DEF_USER_ON_GROUND, "SIM ON GROUND", "Bool", SIMCONNECT_DATATYPE_INT64},
    {DEF_AI_POSITION, "Plane Latitude", "degree", SIMCONNECT_DATATYPE_FLOAT64},
    {DEF_AI_POSITION, "Plane Longitude", "degree", SIMCONNECT_DATATYPE_FLOAT64},
    {DEF_AI_POSITION, "Plane Pitch degrees", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {DEF_AI_POSITION, "Plane Bank degrees", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {DEF_AI_POSITION, "Plane Heading degrees true", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {DEF_AI_POSITION, "Plane Altitude", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {DEF_AI_POSITION, "Vertical Speed", "feet per second", SIMCONNECT_DATATYPE_FLOAT64},
    {DEF_AI_POSITION, "Airspeed True", "knots", SIMCONNECT_DATATYPE_FLOAT64},
    {DEF_USER_STATE, "Plane Latitude", "degree", SIMCONNECT_DATATYPE_FLOAT64},
    {DEF_USER_STATE, "Plane Longitude", "degree", SIMCONNECT_DATATYPE_FLOAT64},
    {DEF_USER_STATE, "Plane Pitch degrees", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {DEF_USER_STATE, "Plane Bank degrees", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {DEF_USER_STATE, "Plane Heading degrees true", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {DEF_USER_STATE, "Plane Altitude", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {DEF_USER_STATE, "Plane Alt Above Ground", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {DEF_USER_STATE, "Ground Velocity", "knots", SIMCONNECT_DATATYPE_FLOAT64},
    {DEF_USER_STATE, "ZULU TIME", "Seconds", SIMCONNECT_DATATYPE_INT64},
    {DEF_USER_STATE, "ZULU DAY OF YEAR", "Number", SIMCONNECT_DATATYPE_INT64},
    {DEF_USER_STATE, "ZULU YEAR", "Number", SIMCONNECT_DATATYPE_INT64},
    {DEF_USER_STATE, "LIGHT STATES", "Mask", SIMCONNECT_DATATYPE_INT64},
    {DEF_STATIC_CG, "Static CG to Ground", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {DEF_STATIC_CG, "Static Pitch", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {DEF_LIGHT_ON_STATES, "Light On States", "Mask", SIMCONNECT_DATATYPE_INT64},
    {DEF_OBJECT_GROUND, "Plane Alt Above Ground", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {DEF_OBJECT_GROUND, "Ground Altitude", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {DEF_OBJECT_GROUND, "SIM ON GROUND", "Bool", SIMCONNECT_DATATYPE_INT64},
    {DEF_OBJECT_GROUND, "ATC ID", nullptr, SIMCONNECT_DATATYPE_STRING32},
    {DEF_AI_SPOILERS_THROTTLE, "SPOILERS HANDLE POSITION", "percent", SIMCONNECT_DATATYPE_FLOAT64},
    {DEF_AI_SPOILERS_THROTTLE, "GENERAL ENG THROTTLE LEVER POSITION:1", "percent",
     SIMCONNECT_DATATYPE_FLOAT64},
    {DEF_AI_SPOILERS_THROTTLE, "GENERAL ENG THROTTLE LEVER POSITION:2", "percent",
     SIMCONNECT_DATATYPE_FLOAT64},
};

struct SimPosition {
    double lat, lon, pitch, bank, heading, altitude, verticalSpeed, trueAirspeed;
};
static_assert(sizeof(SimPosition) == 64);

const std::pair<DWORD, const char*> clientEvents[] = {
    {NAV_LIGHTS_SET, "NAV_LIGHTS_SET"},
    {ENGINE_AUTO_START, "ENGINE_AUTO_START"},
    {FREEZE_LATITUDE_LONGITUDE_SET, "FREEZE_LATITUDE_LONGITUDE_SET"},
    {FREEZE_ALTITUDE_SET, "FREEZE_ALTITUDE_SET"},
    {FREEZE_ATTITUDE_SET, "FREEZE_ATTITUDE_SET"},
};

void setUp(HANDLE h) {
    const std::pair<DWORD, const char*> events[] = {{EVENT_SIM, "Sim"},
                                                    {EVENT_OBJECT_ADDED, "ObjectAdded"},
                                                    {EVENT_OBJECT_REMOVED, "ObjectRemoved"},
                                                    {EVENT_POSITION_CHANGED, "PositionChanged"},
                                                    {EVENT_FLIGHT_LOADED, "FlightLoaded"},
                                                    {EVENT_FRAME, "Frame"}};
    for (const auto& [id, name] : events)
        ASSERT_EQ(SimConnect_SubscribeToSystemEvent(h, id, name), S_OK);
    for (const auto& d : programDefinitions)
        ASSERT_EQ(SimConnect_AddToDataDefinition(h, d.def, d.name, d.unit, d.type, 0, SIMCONNECT_UNUSED),
                  S_OK);
    for (const auto& [id, name] : clientEvents) {
        ASSERT_EQ(SimConnect_MapClientEventToSimEvent(h, id, name), S_OK);
        if (id != ENGINE_AUTO_START) {
            ASSERT_EQ(SimConnect_AddClientEventToNotificationGroup(h, GROUP_AI, id, TRUE), S_OK);
        }
    }
    ASSERT_EQ(SimConnect_SetNotificationGroupPriority(h, GROUP_AI, SIMCONNECT_GROUP_PRIORITY_HIGHEST), S_OK);
}

SIMCONNECT_DATA_INITPOSITION initAt(double lat, double lon, double altFt, bool onGround) {
    SIMCONNECT_DATA_INITPOSITION p{};
    p.Latitude = lat;
    p.Longitude = lon;
    p.Altitude = altFt;
    p.Heading = 90;
    p.OnGround = onGround ? 1 : 0;
    p.Airspeed = onGround ? 0 : 250;
    return p;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class StandinTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::current_path() / (std::string(info->test_suite_name()) + "." + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    void TearDown() override {
        if (h_ != nullptr)
            SimConnect_Close(h_);
        standin::reset({{}, true}); // the built-in world, standing still
    }

    // Starts the simulator on a world file with these lines (the built-in world when
    // empty), with a manual clock.
    void start(const std::string& world = {}) {
        fs::path file;
        if (!world.empty()) {
            file = dir_ / "test.world";
            std::ofstream(file, std::ios::binary) << world;
        }
        std::string error;
        ASSERT_TRUE(standin::reset({file, true}, &error)) << error;
    }

    // Opens a connection, takes its open record and sets it up like the simulator link.
    void connect() {
        ASSERT_EQ(SimConnect_Open(&h_, "Nimbara_P3D", nullptr, 0, nullptr, 0), S_OK);
        ASSERT_NE(h_, nullptr);
        setUp(h_);
        const auto first = drain(h_);
        ASSERT_FALSE(first.empty());
        ASSERT_EQ(first.front().id, SIMCONNECT_RECV_ID_OPEN);
        ASSERT_TRUE(only(first, SIMCONNECT_RECV_ID_EXCEPTION).empty()) << "the set-up was refused";
    }

    DWORD lastPacket() const {
        DWORD id = 0;
        EXPECT_EQ(SimConnect_GetLastSentPacketID(h_, &id), S_OK);
        return id;
    }

    // Creates an AI aircraft and returns its object id from the ObjectAdded event, which
    // comes a few frames after the call (and the object is listed by type then, too).
    DWORD create(const char* title, const char* tail, const SIMCONNECT_DATA_INITPOSITION& pos) {
        EXPECT_EQ(SimConnect_AICreateNonATCAircraft(h_, title, tail, pos, REQ_CREATE_AI), S_OK);
        std::vector<Received> added;
        for (int frame = 0; frame < settleFrames && added.empty(); ++frame) {
            standin::step(1);
            added = only(drain(h_), SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE);
        }
        EXPECT_EQ(added.size(), 1u);
        standin::step(settleFrames);
        drain(h_);
        return added.empty() ? 0 : added.front().as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>().dwData;
    }

    // The most frames the default world takes to make, list and announce an object.
    static constexpr int settleFrames = 8;

    fs::path dir_;
    HANDLE h_ = nullptr;
};

// ------------------------------------------------------------------- opening

TEST_F(StandinTest, OpenFailsOnDemandThenSucceeds) {
    start();
    standin::failNextOpens(2);
    HANDLE h = nullptr;
    EXPECT_TRUE(FAILED(SimConnect_Open(&h, "Nimbara_P3D", nullptr, 0, nullptr, 0)));
    EXPECT_EQ(h, nullptr);
    EXPECT_TRUE(FAILED(SimConnect_Open(&h, "Nimbara_P3D", nullptr, 0, nullptr, 0)));
    ASSERT_EQ(SimConnect_Open(&h_, "Nimbara_P3D", nullptr, 0, nullptr, 0), S_OK);
    EXPECT_EQ(standin::failedOpens(), 2u);
    EXPECT_EQ(standin::connectionCount(), 1u);
}

TEST_F(StandinTest, OpenFailsWhileTheSimulatorDoesNotRun) {
    start();
    standin::setAvailable(false);
    HANDLE h = nullptr;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(FAILED(SimConnect_Open(&h, "Nimbara_P3D", nullptr, 0, nullptr, 0)));
    standin::setAvailable(true);
    EXPECT_EQ(SimConnect_Open(&h_, "Nimbara_P3D", nullptr, 0, nullptr, 0), S_OK);
    EXPECT_EQ(standin::failedOpens(), 3u);
}

TEST_F(StandinTest, OpenRecordNamesSimulatorAndVersion) {
    struct Case {
        const char* world;
        std::optional<std::string> setName; // through the control surface
        const char* name;
        std::array<DWORD, 4> version;
    };
    const Case cases[] = {
        {"", std::nullopt, "Prepar3D v5", {5, 4, 9, 28482}},
        {"", std::string("Prepar3D v6"), "Prepar3D v6", {6, 0, 34, 31011}},
        {"simulator = KittyHawk\nversion = 1.2.3.4\n", std::nullopt, "KittyHawk", {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.world);
        if (c.setName)
            standin::setSimulator(*c.setName);
        HANDLE h = nullptr;
        ASSERT_EQ(SimConnect_Open(&h, "Nimbara_P3D", nullptr, 0, nullptr, 0), S_OK);
        const auto msgs = drain(h);
        ASSERT_EQ(msgs.size(), 1u);
        const auto o = msgs[0].as<SIMCONNECT_RECV_OPEN>();
        EXPECT_EQ(o.dwID, SIMCONNECT_RECV_ID_OPEN);
        EXPECT_EQ(o.dwSize, sizeof(SIMCONNECT_RECV_OPEN));
        EXPECT_STREQ(o.szApplicationName, c.name);
        EXPECT_EQ((std::array<DWORD, 4>{o.dwApplicationVersionMajor, o.dwApplicationVersionMinor,
                                        o.dwApplicationBuildMajor, o.dwApplicationBuildMinor}),
                  c.version);
        SimConnect_Close(h);
    }
}

TEST_F(StandinTest, HandlesOfAClosedConnectionOrAnEarlierStartFail) {
    start();
    connect();
    start();
    DWORD id = 0;
    EXPECT_TRUE(FAILED(SimConnect_GetLastSentPacketID(h_, &id)));
    EXPECT_TRUE(FAILED(
        SimConnect_RequestDataOnSimObject(h_, REQ_USER_TITLE, DEF_USER_TITLE, 0, SIMCONNECT_PERIOD_ONCE)));
    EXPECT_TRUE(FAILED(SimConnect_Close(h_)));
    h_ = nullptr;
    EXPECT_TRUE(FAILED(SimConnect_Close(reinterpret_cast<HANDLE>(0x12345))));
}

// ------------------------------------------------------------------- system events

// The system events a connection got, as "name data" in order.
std::vector<std::string> systemEventsOf(const std::vector<Received>& msgs,
                                        const std::map<DWORD, std::string>& names) {
    std::vector<std::string> out;
    for (const auto& m : only(msgs, SIMCONNECT_RECV_ID_EVENT)) {
        const auto e = m.as<SIMCONNECT_RECV_EVENT>();
        const auto name = names.find(e.uEventID);
        out.push_back((name == names.end() ? std::to_string(e.uEventID) : name->second) + " " +
                      std::to_string(e.dwData));
    }
    return out;
}

TEST_F(StandinTest, SimEventIsAboutAFlightRunningAndPauseHasEventsOfItsOwn) {
    struct Case {
        std::string world;
        std::vector<std::string> onPauseAndResume;
    };
    const Case cases[] = {
        {"", {"Pause 1", "Paused 0", "Pause 0", "Unpaused 0"}},
        {"pause_is_sim = 1\n", {"Sim 0", "Sim 1"}},
    };
    const std::map<DWORD, std::string> names{{1, "Sim"},      {2, "Pause"},    {3, "Paused"},
                                             {4, "Unpaused"}, {5, "SimStart"}, {6, "SimStop"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.world);
        start(c.world);
        ASSERT_EQ(SimConnect_Open(&h_, "Nimbara_P3D", nullptr, 0, nullptr, 0), S_OK);
        for (const auto& [id, name] : names)
            ASSERT_EQ(SimConnect_SubscribeToSystemEvent(h_, id, name.c_str()), S_OK);
        EXPECT_EQ(systemEventsOf(drain(h_), names), std::vector<std::string>{"Sim 1"})
            << "at once on subscribing";

        standin::pause();
        standin::resume();
        EXPECT_EQ(systemEventsOf(drain(h_), names), c.onPauseAndResume);

        standin::setFlightRunning(false); // the menu
        standin::setFlightRunning(true);
        EXPECT_EQ(systemEventsOf(drain(h_), names),
                  (std::vector<std::string>{"Sim 0", "SimStop 0", "Sim 1", "SimStart 0"}));
        SimConnect_Close(h_);
        h_ = nullptr;
    }
}

TEST_F(StandinTest, PausedWorldStartsWithSimOneUnlessPauseIsSim) {
    for (const auto& [world, expected] :
         {std::pair<std::string, DWORD>{"paused = 1\n", 1u},
          std::pair<std::string, DWORD>{"paused = 1\npause_is_sim = 1\n", 0u}}) {
        SCOPED_TRACE(world);
        start(world);
        ASSERT_EQ(SimConnect_Open(&h_, "Nimbara_P3D", nullptr, 0, nullptr, 0), S_OK);
        ASSERT_EQ(SimConnect_SubscribeToSystemEvent(h_, EVENT_SIM, "Sim"), S_OK);
        const auto sim = only(drain(h_), SIMCONNECT_RECV_ID_EVENT);
        ASSERT_EQ(sim.size(), 1u);
        EXPECT_EQ(sim[0].as<SIMCONNECT_RECV_EVENT>().dwData, expected);
        EXPECT_TRUE(standin::paused());
        SimConnect_Close(h_);
        h_ = nullptr;
    }
}

TEST_F(StandinTest, FrameEventOnEveryFrame) {
    start("frame_rate = 25\n");
    connect();
    standin::step(10);
    const auto frames = only(drain(h_), SIMCONNECT_RECV_ID_EVENT_FRAME);
    ASSERT_EQ(frames.size(), 10u);
    const auto f = frames[0].as<SIMCONNECT_RECV_EVENT_FRAME>();
    EXPECT_EQ(f.uEventID, EVENT_FRAME);
    EXPECT_FLOAT_EQ(f.fFrameRate, 25.0f);
    EXPECT_EQ(standin::frameCount(), 10u);
    EXPECT_DOUBLE_EQ(standin::simSeconds(), 0.4);
}

TEST_F(StandinTest, FlightLoadedCarriesTheFileNameAndPositionChangedIsAnEvent) {
    start();
    connect();
    standin::loadFlight("C:\\Flights\\new.fxml");
    standin::moveUser({51.47, -0.46, 83, 270}, true);
    const auto msgs = drain(h_);
    const auto file = only(msgs, SIMCONNECT_RECV_ID_EVENT_FILENAME);
    ASSERT_EQ(file.size(), 1u);
    EXPECT_EQ(file[0].as<SIMCONNECT_RECV_EVENT_FILENAME>().uEventID, EVENT_FLIGHT_LOADED);
    EXPECT_STREQ(file[0].as<SIMCONNECT_RECV_EVENT_FILENAME>().szFileName, "C:\\Flights\\new.fxml");
    // No flight runs while one loads.
    const auto ev = only(msgs, SIMCONNECT_RECV_ID_EVENT);
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].as<SIMCONNECT_RECV_EVENT>().uEventID, EVENT_SIM);
    EXPECT_EQ(ev[0].as<SIMCONNECT_RECV_EVENT>().dwData, 0u);
    EXPECT_EQ(ev[1].as<SIMCONNECT_RECV_EVENT>().uEventID, EVENT_SIM);
    EXPECT_EQ(ev[1].as<SIMCONNECT_RECV_EVENT>().dwData, 1u);
    EXPECT_EQ(ev[2].as<SIMCONNECT_RECV_EVENT>().uEventID, EVENT_POSITION_CHANGED);
    EXPECT_NEAR(standin::user().lat, 51.47, 1e-12);
}

TEST_F(StandinTest, QuitEndsTheConnectionAndOpensFailUntilReset) {
    start();
    connect();
    standin::quit();
    std::vector<DWORD> ids;
    auto collect = [](SIMCONNECT_RECV* r, DWORD, void* ctx) {
        static_cast<std::vector<DWORD>*>(ctx)->push_back(r->dwID);
    };
    EXPECT_EQ(SimConnect_CallDispatch(h_, collect, &ids), S_OK);
    EXPECT_EQ(ids, std::vector<DWORD>{SIMCONNECT_RECV_ID_QUIT});
    EXPECT_TRUE(FAILED(SimConnect_CallDispatch(h_, collect, &ids))); // the simulator is gone
    EXPECT_TRUE(FAILED(
        SimConnect_RequestDataOnSimObject(h_, REQ_USER_TITLE, DEF_USER_TITLE, 0, SIMCONNECT_PERIOD_ONCE)));
    HANDLE h = nullptr;
    EXPECT_TRUE(FAILED(SimConnect_Open(&h, "Nimbara_P3D", nullptr, 0, nullptr, 0)));
    EXPECT_EQ(SimConnect_Close(h_), S_OK);
    h_ = nullptr;
    start();
    EXPECT_EQ(SimConnect_Open(&h_, "Nimbara_P3D", nullptr, 0, nullptr, 0), S_OK);
}

TEST_F(StandinTest, UnknownSystemEventOrDatumIsAnExceptionWithTheSendId) {
    start();
    connect();
    ASSERT_EQ(SimConnect_SubscribeToSystemEvent(h_, 299, "NoSuchEvent"), S_OK);
    const DWORD subscribeId = lastPacket();
    ASSERT_EQ(SimConnect_AddToDataDefinition(h_, 499, "PLANE WOBBLE", "feet"), S_OK);
    const DWORD datumId = lastPacket();
    ASSERT_EQ(SimConnect_AddToDataDefinition(h_, 499, "Plane Altitude", "furlongs"), S_OK);
    const DWORD unitId = lastPacket();
    const auto ex = only(drain(h_), SIMCONNECT_RECV_ID_EXCEPTION);
    ASSERT_EQ(ex.size(), 3u);
    const DWORD sendIds[] = {subscribeId, datumId, unitId};
    const DWORD indexes[] = {3, 3, 4};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto e = ex[i].as<SIMCONNECT_RECV_EXCEPTION>();
        EXPECT_EQ(e.dwException, SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED);
        EXPECT_EQ(e.dwSendID, sendIds[i]);
        EXPECT_EQ(e.dwIndex, indexes[i]);
    }
}

// ------------------------------------------------------------------- object data

TEST_F(StandinTest, DefinitionsArePackedInOrderWithTheirSizes) {
    start("user_title = Stand-in 737-800\n"); // 16 characters: STRINGV of 17 bytes padded to 24
    connect();
    const std::map<DWORD, std::size_t> sizes = {
        {DEF_USER_TITLE, 24},     {DEF_USER_ATC_MODEL, 32}, {DEF_USER_ON_GROUND, 8},
        {DEF_AI_POSITION, 64},    {DEF_USER_STATE, 96},     {DEF_STATIC_CG, 16},
        {DEF_LIGHT_ON_STATES, 8}, {DEF_OBJECT_GROUND, 56},  {DEF_AI_SPOILERS_THROTTLE, 24},
    };
    for (const auto& [def, size] : sizes)
        ASSERT_EQ(SimConnect_RequestDataOnSimObject(h_, 900 + def, def, SIMCONNECT_OBJECT_ID_USER,
                                                    SIMCONNECT_PERIOD_ONCE),
                  S_OK);
    const auto msgs = drain(h_);
    for (const auto& [def, size] : sizes) {
        SCOPED_TRACE(def);
        const auto d = dataFor(msgs, 900 + def);
        ASSERT_EQ(d.size(), 1u) << "one object-data message per request";
        const auto h = d[0].as<SIMCONNECT_RECV_SIMOBJECT_DATA>();
        EXPECT_EQ(h.dwID, SIMCONNECT_RECV_ID_SIMOBJECT_DATA);
        EXPECT_EQ(h.dwDefineID, def);
        EXPECT_EQ(h.dwObjectID, 1u) << "the user aircraft's own id";
        EXPECT_EQ(d[0].dataSize(), size);
    }
    EXPECT_EQ(dataFor(msgs, 900 + DEF_USER_TITLE)[0].textAt(0), "Stand-in 737-800");
    EXPECT_EQ(dataFor(msgs, 900 + DEF_USER_ATC_MODEL)[0].textAt(0), "B738");
    EXPECT_EQ(dataFor(msgs, 900 + DEF_USER_ON_GROUND)[0].at<std::int64_t>(0), 1);
    EXPECT_EQ(dataFor(msgs, 900 + DEF_USER_STATE)[0].as<SIMCONNECT_RECV_SIMOBJECT_DATA>().dwDefineCount, 12u);
    const auto ground = dataFor(msgs, 900 + DEF_OBJECT_GROUND)[0];
    EXPECT_DOUBLE_EQ(ground.at<double>(0), 0.0);   // height above ground
    EXPECT_DOUBLE_EQ(ground.at<double>(8), -11.0); // EHAM's elevation
    EXPECT_EQ(ground.at<std::int64_t>(16), 1);
    EXPECT_EQ(ground.textAt(24), "PH-SIM");
}

TEST_F(StandinTest, UserStateCarriesPositionAttitudeAndZuluTime) {
    start("zulu = 2024-03-01T12:34:56Z\n"
          "user_position = 47.4647, 8.5492, 1416, 160, 2.5, -1\n"
          "ground_elevation_ft = 1416\n"
          "user_lights = 5\n");
    connect();
    standin::step(30); // one simulated second
    drain(h_);
    ASSERT_EQ(
        SimConnect_RequestDataOnSimObject(h_, REQ_USER_STATE, DEF_USER_STATE, 0, SIMCONNECT_PERIOD_ONCE),
        S_OK);
    const auto d = dataFor(drain(h_), REQ_USER_STATE);
    ASSERT_EQ(d.size(), 1u);
    const double degToRad = 3.14159265358979323846 / 180.0;
    EXPECT_NEAR(d[0].at<double>(0), 47.4647, 1e-12);
    EXPECT_NEAR(d[0].at<double>(8), 8.5492, 1e-12);
    EXPECT_NEAR(d[0].at<double>(16), 2.5 * degToRad, 1e-12);
    EXPECT_NEAR(d[0].at<double>(24), -1 * degToRad, 1e-12);
    EXPECT_NEAR(d[0].at<double>(32), 160 * degToRad, 1e-12);
    EXPECT_DOUBLE_EQ(d[0].at<double>(40), 1416);
    EXPECT_DOUBLE_EQ(d[0].at<double>(48), 0); // height above ground
    EXPECT_DOUBLE_EQ(d[0].at<double>(56), 0); // ground speed
    EXPECT_EQ(d[0].at<std::int64_t>(64), 12 * 3600 + 34 * 60 + 57);
    EXPECT_EQ(d[0].at<std::int64_t>(72), 61); // 1 March of a leap year
    EXPECT_EQ(d[0].at<std::int64_t>(80), 2024);
    EXPECT_EQ(d[0].at<std::int64_t>(88), 5);
}

TEST_F(StandinTest, RequestOnGroundOncePerSimulatedSecondAndNoneWhilePaused) {
    start(); // 30 frames a second
    connect();
    ASSERT_EQ(SimConnect_RequestDataOnSimObject(h_, REQ_USER_ON_GROUND, DEF_USER_ON_GROUND, 0,
                                                SIMCONNECT_PERIOD_SECOND),
              S_OK);
    EXPECT_TRUE(dataFor(drain(h_), REQ_USER_ON_GROUND).empty()) << "the first one comes with the next second";
    standin::step(29);
    EXPECT_TRUE(dataFor(drain(h_), REQ_USER_ON_GROUND).empty());
    standin::step(1);
    EXPECT_EQ(dataFor(drain(h_), REQ_USER_ON_GROUND).size(), 1u);
    standin::step(60);
    EXPECT_EQ(dataFor(drain(h_), REQ_USER_ON_GROUND).size(), 2u);

    standin::pause();
    standin::step(90);
    auto msgs = drain(h_);
    EXPECT_TRUE(dataFor(msgs, REQ_USER_ON_GROUND).empty());
    EXPECT_EQ(only(msgs, SIMCONNECT_RECV_ID_EVENT_FRAME).size(), 90u) << "frames go on while paused";
    standin::resume();
    standin::step(30);
    EXPECT_EQ(dataFor(drain(h_), REQ_USER_ON_GROUND).size(), 1u);

    standin::setUserOnGround(false);
    standin::step(30);
    auto d = dataFor(drain(h_), REQ_USER_ON_GROUND);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].at<std::int64_t>(0), 0);

    ASSERT_EQ(SimConnect_RequestDataOnSimObject(h_, REQ_USER_ON_GROUND, DEF_USER_ON_GROUND, 0,
                                                SIMCONNECT_PERIOD_NEVER),
              S_OK);
    standin::step(60);
    EXPECT_TRUE(dataFor(drain(h_), REQ_USER_ON_GROUND).empty());
}

TEST_F(StandinTest, ChangedFrameRateKeepsTheSimulatedSecond) {
    start("frame_rate = 20\n");
    connect();
    ASSERT_EQ(SimConnect_RequestDataOnSimObject(h_, REQ_USER_ON_GROUND, DEF_USER_ON_GROUND, 0,
                                                SIMCONNECT_PERIOD_SECOND),
              S_OK);
    standin::step(10); // half a second
    standin::setFrameRate(60);
    standin::step(29);
    EXPECT_TRUE(dataFor(drain(h_), REQ_USER_ON_GROUND).empty());
    standin::step(1);
    EXPECT_EQ(dataFor(drain(h_), REQ_USER_ON_GROUND).size(), 1u);
    EXPECT_DOUBLE_EQ(standin::simSeconds(), 1.0);
}

TEST_F(StandinTest, UserMovesAlongTimedPoints) {
    start("user_point = 0, 52.0, 4.0, 1000, 90, , 0\n"
          "user_point = 10, 52.0, 4.2, 2000, 90, , 0\n"
          "user_point = 20, 52.1, 4.2, 2000, 0, , 0\n");
    connect();
    EXPECT_NEAR(standin::user().lon, 4.0, 1e-12);
    standin::step(150); // 5 s
    auto u = standin::user();
    EXPECT_NEAR(u.lon, 4.1, 1e-9);
    EXPECT_NEAR(u.altitudeFt, 1500, 1e-6);
    EXPECT_FALSE(u.onGround);
    EXPECT_GT(u.groundSpeedKt, 200); // 0.2 degrees of longitude at 52 N in 10 s
    standin::step(480);              // 21 s, past the last point: it stays there
    u = standin::user();
    EXPECT_NEAR(u.lat, 52.1, 1e-12);
    EXPECT_DOUBLE_EQ(u.groundSpeedKt, 0);
}

// ------------------------------------------------------------------- AI objects

TEST_F(StandinTest, CreatedAircraftIsAddedAndListedByTypeWithItsAtcId) {
    start("aircraft = FAR1, 48.0, 2.0, 3000, 0, Far Away Traffic\n"
          "aircraft = NEAR1, 52.31, 4.77, 5000, 0, Other Program Traffic\n"
          "static_cg_ft = 9.5\n");
    connect();
    ASSERT_EQ(SimConnect_AICreateNonATCAircraft(h_, "Airbus A320 KLM", "KLM1234",
                                                initAt(52.305, 4.77, 0, true), REQ_CREATE_AI),
              S_OK);
    EXPECT_TRUE(only(drain(h_), SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE).empty()) << "not within the call";
    standin::step(settleFrames);
    auto msgs = drain(h_);
    const auto added = only(msgs, SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE);
    ASSERT_EQ(added.size(), 1u);
    const auto a = added[0].as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>();
    EXPECT_EQ(a.uEventID, EVENT_OBJECT_ADDED);
    EXPECT_EQ(a.eObjType, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT);
    const DWORD id = a.dwData;
    EXPECT_GT(id, 2u);
    const auto assigned = only(msgs, SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID);
    ASSERT_EQ(assigned.size(), 1u);
    EXPECT_EQ(assigned[0].as<SIMCONNECT_RECV_ASSIGNED_OBJECT_ID>().dwObjectID, id);
    EXPECT_EQ(assigned[0].as<SIMCONNECT_RECV_ASSIGNED_OBJECT_ID>().dwRequestID, REQ_CREATE_AI);

    ASSERT_EQ(SimConnect_RequestDataOnSimObjectType(h_, REQ_OBJECTS_IN_RANGE, DEF_OBJECT_GROUND, 50000,
                                                    SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT),
              S_OK);
    const auto inRange = dataFor(drain(h_), REQ_OBJECTS_IN_RANGE);
    ASSERT_EQ(inRange.size(), 3u) << "the user, the near traffic and the new object; not the one in France";
    std::map<DWORD, Received> byId;
    for (const auto& m : inRange) {
        const auto h = m.as<SIMCONNECT_RECV_SIMOBJECT_DATA_BYTYPE>();
        EXPECT_EQ(h.dwID, SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE);
        EXPECT_EQ(h.dwoutof, 3u);
        byId.emplace(h.dwObjectID, m);
    }
    EXPECT_EQ(inRange[0].objectId(), 1u) << "the user aircraft first";
    ASSERT_EQ(byId.count(id), 1u);
    const auto& mine = byId.at(id);
    EXPECT_NEAR(mine.at<double>(0), 9.5, 1e-9) << "placed on the ground it rests on its gear";
    EXPECT_EQ(mine.at<std::int64_t>(16), 1);
    EXPECT_EQ(mine.textAt(24), "KLM1234");

    const auto info = standin::object(id);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->atcId, "KLM1234");
    EXPECT_EQ(info->title, "Airbus A320 KLM");
    EXPECT_TRUE(info->createdByClient);
    EXPECT_EQ(standin::objects().size(), 3u);
}

// The frame on which a connection first got the announcement of an object, and the
// one on which a by-type request first listed it (asked for on every frame).
struct Arrival {
    int announced = -1;
    int listed = -1;
};

Arrival arrivalOf(HANDLE h, int frames) {
    Arrival a;
    for (int frame = 0; frame <= frames; ++frame) {
        if (frame > 0)
            standin::step(1);
        EXPECT_EQ(SimConnect_RequestDataOnSimObjectType(h, REQ_OBJECTS_IN_RANGE, DEF_OBJECT_GROUND, 50000,
                                                        SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT),
                  S_OK);
        const auto msgs = drain(h);
        if (a.announced < 0 && !only(msgs, SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE).empty())
            a.announced = frame;
        if (a.listed < 0 && dataFor(msgs, REQ_OBJECTS_IN_RANGE).size() > 1) // more than the user
            a.listed = frame;
    }
    return a;
}

TEST_F(StandinTest, CreationComesFramesAfterTheCallWithinItsJitterOrAtOnceWhenSwitchedOff) {
    struct Case {
        std::string world;
        int earliest;
        int latest;
    };
    const Case cases[] = {
        {"", 3, 8},
        {"create_delay_frames = 5\ncreate_jitter_frames = 0\nannounce_jitter_frames = 0\n", 5, 5},
        {"create_delay_frames = 0\ncreate_jitter_frames = 0\nannounce_jitter_frames = 0\n", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.world);
        start(c.world);
        connect();
        ASSERT_EQ(SimConnect_AICreateNonATCAircraft(h_, "Airbus A320 KLM", "KLM1",
                                                    initAt(52.305, 4.77, 0, true), REQ_CREATE_AI),
                  S_OK);
        const Arrival a = arrivalOf(h_, 12);
        EXPECT_GE(a.announced, c.earliest);
        EXPECT_LE(a.announced, c.latest);
        EXPECT_GE(a.listed, c.earliest);
        EXPECT_LE(a.listed, c.latest);
        SimConnect_Close(h_);
        h_ = nullptr;
    }
}

TEST_F(StandinTest, ListingAndAnnouncementComeInEitherOrder) {
    start("create_jitter_frames = 0\nannounce_jitter_frames = 3\n");
    connect();
    bool listedFirst = false;
    bool announcedFirst = false;
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(SimConnect_AICreateNonATCAircraft(h_, "Airbus A320 KLM", "KLM1",
                                                    initAt(52.305, 4.77, 0, true), REQ_CREATE_AI),
                  S_OK);
        const Arrival a = arrivalOf(h_, 8);
        ASSERT_GE(a.announced, 3);
        ASSERT_GE(a.listed, 3);
        listedFirst = listedFirst || a.listed < a.announced;
        announcedFirst = announcedFirst || a.announced < a.listed;
        for (const auto& o : standin::objects())
            standin::removeObject(o.id);
        drain(h_);
    }
    EXPECT_TRUE(listedFirst);
    EXPECT_TRUE(announcedFirst);
}

TEST_F(StandinTest, RotorcraftAreOfTheHelicopterTypeUnlessSwitchedOff) {
    struct Case {
        std::string world;
        std::string title;
        SIMCONNECT_SIMOBJECT_TYPE type;
    };
    const Case cases[] = {
        {"", "Bell 206 JetRanger Police", SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER},
        {"", "Airbus A320 KLM", SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT},
        {"rotorcraft_titles = Chopper, Whirly\n", "Whirlybird 2", SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER},
        {"rotorcraft_titles = Chopper\n", "Bell 206 JetRanger Police", SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT},
        {"helicopter_type = 0\n", "Bell 206 JetRanger Police", SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.world + c.title);
        start(c.world);
        connect();
        ASSERT_EQ(SimConnect_AICreateNonATCAircraft(h_, c.title.c_str(), "PHX", initAt(52.305, 4.77, 0, true),
                                                    REQ_CREATE_AI),
                  S_OK);
        standin::step(settleFrames);
        const auto added = only(drain(h_), SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE);
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(added[0].as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>().eObjType, c.type);
        // Listed by a request of its own type only.
        for (const auto type : {SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT, SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER}) {
            ASSERT_EQ(SimConnect_RequestDataOnSimObjectType(h_, REQ_OBJECTS_IN_RANGE, DEF_OBJECT_GROUND,
                                                            50000, type),
                      S_OK);
            bool listed = false;
            for (const auto& m : dataFor(drain(h_), REQ_OBJECTS_IN_RANGE))
                listed = listed || m.objectId() != 1;
            EXPECT_EQ(listed, type == c.type) << type;
        }
        standin::removeObject(standin::objects().at(0).id);
        const auto removed = only(drain(h_), SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE);
        ASSERT_EQ(removed.size(), 1u);
        EXPECT_EQ(removed[0].as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>().eObjType, c.type);
        SimConnect_Close(h_);
        h_ = nullptr;
    }
}

TEST_F(StandinTest, ByTypeRadiusBeyondTheCapIsOutOfBounds) {
    struct Case {
        std::string world;
        DWORD radius;
        bool refused;
    };
    const Case cases[] = {
        {"", 200000, false},
        {"", 200001, true},
        {"by_type_radius_cap_m = 0\n", 5000000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.world + std::to_string(c.radius));
        start(c.world);
        connect();
        ASSERT_EQ(SimConnect_RequestDataOnSimObjectType(h_, REQ_OBJECTS_IN_RANGE, DEF_OBJECT_GROUND, c.radius,
                                                        SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT),
                  S_OK);
        const DWORD sendId = lastPacket();
        const auto msgs = drain(h_);
        const auto ex = only(msgs, SIMCONNECT_RECV_ID_EXCEPTION);
        EXPECT_EQ(dataFor(msgs, REQ_OBJECTS_IN_RANGE).empty(), c.refused);
        ASSERT_EQ(ex.size(), c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_EQ(ex[0].as<SIMCONNECT_RECV_EXCEPTION>().dwException, SIMCONNECT_EXCEPTION_OUT_OF_BOUNDS);
            EXPECT_EQ(ex[0].as<SIMCONNECT_RECV_EXCEPTION>().dwSendID, sendId);
        }
        SimConnect_Close(h_);
        h_ = nullptr;
    }
}

TEST_F(StandinTest, RefusedCreationGivesCreateObjectFailedWithThePacketId) {
    start("refuse_title = Missing Livery\n");
    connect();
    struct Case {
        const char* title;
        bool refuseNext;
    };
    const Case cases[] = {
        {"Missing Livery", false}, {"missing livery", false}, {"Good Livery", true}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        if (c.refuseNext)
            standin::refuseNextCreations(1);
        ASSERT_EQ(SimConnect_AICreateNonATCAircraft(h_, c.title, "TST1", initAt(52.3, 4.76, 0, true),
                                                    REQ_CREATE_AI),
                  S_OK);
        const DWORD sendId = lastPacket();
        const auto msgs = drain(h_);
        EXPECT_TRUE(only(msgs, SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE).empty());
        const auto ex = only(msgs, SIMCONNECT_RECV_ID_EXCEPTION);
        ASSERT_EQ(ex.size(), 1u);
        EXPECT_EQ(ex[0].as<SIMCONNECT_RECV_EXCEPTION>().dwException,
                  SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED);
        EXPECT_EQ(ex[0].as<SIMCONNECT_RECV_EXCEPTION>().dwSendID, sendId);
    }
    EXPECT_TRUE(standin::objects().empty());
    EXPECT_NE(create("Good Livery", "TST2", initAt(52.3, 4.76, 0, true)), 0u) << "one refusal only";
}

TEST_F(StandinTest, PositionsSetWithTheAiDefinitionMoveTheObject) {
    start();
    connect();
    const DWORD id = create("Boeing 777 KLM", "KLM601", initAt(52.30, 4.76, 2000, false));
    SimPosition p{52.35, 4.80, -0.05, 0.1, 1.5, 3000, 12.5, 240};
    ASSERT_EQ(SimConnect_SetDataOnSimObject(h_, DEF_AI_POSITION, id, 0, 0, sizeof(p), &p), S_OK);
    auto o = standin::object(id);
    ASSERT_TRUE(o);
    EXPECT_DOUBLE_EQ(o->lat, 52.35);
    EXPECT_DOUBLE_EQ(o->lon, 4.80);
    EXPECT_DOUBLE_EQ(o->pitchRad, -0.05);
    EXPECT_DOUBLE_EQ(o->headingRad, 1.5);
    EXPECT_DOUBLE_EQ(o->altitudeFt, 3000);
    EXPECT_DOUBLE_EQ(o->verticalSpeedFps, 12.5);
    EXPECT_DOUBLE_EQ(o->trueAirspeedKt, 240);
    EXPECT_FALSE(o->onGround);
    EXPECT_EQ(o->positionSets, 1u);

    // Down to the flat ground (EHAM, -11 ft) plus the static CG: on the ground.
    p.altitude = -11 + 8.0;
    ASSERT_EQ(SimConnect_SetDataOnSimObject(h_, DEF_AI_POSITION, id, 0, 0, sizeof(p), &p), S_OK);
    ASSERT_EQ(SimConnect_RequestDataOnSimObject(h_, 77, DEF_OBJECT_GROUND, id, SIMCONNECT_PERIOD_ONCE), S_OK);
    const auto g = dataFor(drain(h_), 77);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_NEAR(g[0].at<double>(0), 8.0, 1e-9);
    EXPECT_EQ(g[0].at<std::int64_t>(16), 1);

    struct Bad {
        DWORD def;
        DWORD object;
        DWORD size;
        SIMCONNECT_EXCEPTION expected;
    };
    const Bad bad[] = {{DEF_AI_POSITION, id, 56, SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE},
                       {DEF_AI_POSITION, 4242, 64, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID},
                       {499, id, 64, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID}};
    for (const auto& b : bad) {
        ASSERT_EQ(SimConnect_SetDataOnSimObject(h_, b.def, b.object, 0, 0, b.size, &p), S_OK);
        const DWORD sendId = lastPacket();
        const auto ex = only(drain(h_), SIMCONNECT_RECV_ID_EXCEPTION);
        ASSERT_EQ(ex.size(), 1u);
        EXPECT_EQ(ex[0].as<SIMCONNECT_RECV_EXCEPTION>().dwException, b.expected);
        EXPECT_EQ(ex[0].as<SIMCONNECT_RECV_EXCEPTION>().dwSendID, sendId);
    }
    EXPECT_EQ(standin::object(id)->positionSets, 2u) << "refused sets change nothing";
}

TEST_F(StandinTest, EventsAndReleaseControlAreRecorded) {
    start();
    connect();
    const DWORD id = create("Boeing 737 KLM", "KLM1", initAt(52.30, 4.76, 0, true));
    ASSERT_EQ(SimConnect_AIReleaseControl(h_, id, REQ_RELEASE_CONTROL), S_OK);
    for (DWORD ev :
         {DWORD(FREEZE_LATITUDE_LONGITUDE_SET), DWORD(FREEZE_ALTITUDE_SET), DWORD(FREEZE_ATTITUDE_SET)})
        ASSERT_EQ(SimConnect_TransmitClientEvent(h_, id, ev, 1, GROUP_AI, 0), S_OK);
    ASSERT_EQ(SimConnect_TransmitClientEvent(h_, id, ENGINE_AUTO_START, 0, GROUP_AI, 0), S_OK);
    ASSERT_EQ(SimConnect_TransmitClientEvent(h_, id, NAV_LIGHTS_SET, 1, GROUP_AI, 0), S_OK);
    EXPECT_TRUE(only(drain(h_), SIMCONNECT_RECV_ID_EXCEPTION).empty())
        << "ENGINE_AUTO_START works outside the notification group";

    const auto o = standin::object(id);
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->released);
    EXPECT_TRUE(o->frozenLatLon && o->frozenAltitude && o->frozenAttitude);
    ASSERT_EQ(o->events.size(), 5u);
    EXPECT_EQ(o->events[0].name, "FREEZE_LATITUDE_LONGITUDE_SET");
    EXPECT_EQ(o->events[3].name, "ENGINE_AUTO_START");
    EXPECT_EQ(o->events[4].value, 1u);

    ASSERT_EQ(SimConnect_RequestDataOnSimObject(h_, 78, DEF_LIGHT_ON_STATES, id, SIMCONNECT_PERIOD_ONCE),
              S_OK);
    const auto lights = dataFor(drain(h_), 78);
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_EQ(lights[0].at<std::int64_t>(0) & 1, 1) << "nav lights on";

    ASSERT_EQ(SimConnect_TransmitClientEvent(h_, id, 250, 1, GROUP_AI, 0), S_OK); // never mapped
    const auto ex = only(drain(h_), SIMCONNECT_RECV_ID_EXCEPTION);
    ASSERT_EQ(ex.size(), 1u);
    EXPECT_EQ(ex[0].as<SIMCONNECT_RECV_EXCEPTION>().dwException, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID);
}

TEST_F(StandinTest, StaticCgAnswersPerTitle) {
    start("title_cg = 14.5, 1.5, Boeing 747-400 KLM\n");
    connect();
    const DWORD big = create("Boeing 747-400 KLM", "KLM9", initAt(52.30, 4.76, 0, true));
    const DWORD other = create("Fokker 70 KLM", "KLM8", initAt(52.30, 4.76, 0, true));
    ASSERT_EQ(
        SimConnect_RequestDataOnSimObject(h_, REQ_STATIC_CG, DEF_STATIC_CG, big, SIMCONNECT_PERIOD_ONCE),
        S_OK);
    ASSERT_EQ(
        SimConnect_RequestDataOnSimObject(h_, REQ_STATIC_CG, DEF_STATIC_CG, other, SIMCONNECT_PERIOD_ONCE),
        S_OK);
    const auto d = dataFor(drain(h_), REQ_STATIC_CG);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].objectId(), big);
    EXPECT_DOUBLE_EQ(d[0].at<double>(0), 14.5);
    EXPECT_NEAR(d[0].at<double>(8), 1.5 * 3.14159265358979323846 / 180, 1e-12);
    EXPECT_DOUBLE_EQ(d[1].at<double>(0), 8.0);
}

TEST_F(StandinTest, RemovalReportsObjectRemovedAndFailsOnDemand) {
    start();
    connect();
    const DWORD id = create("Boeing 737 KLM", "KLM1", initAt(52.30, 4.76, 0, true));
    standin::failNextRemovals(1);
    const DWORD before = lastPacket();
    EXPECT_TRUE(FAILED(SimConnect_AIRemoveObject(h_, id, REQ_REMOVE_AI)));
    EXPECT_EQ(lastPacket(), before) << "a failed call sends nothing";
    EXPECT_TRUE(standin::object(id).has_value());
    EXPECT_TRUE(drain(h_).empty());

    ASSERT_EQ(SimConnect_AIRemoveObject(h_, id, REQ_REMOVE_AI), S_OK);
    const auto removed = only(drain(h_), SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>().uEventID, EVENT_OBJECT_REMOVED);
    EXPECT_EQ(removed[0].as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>().dwData, id);
    EXPECT_FALSE(standin::object(id).has_value());

    ASSERT_EQ(SimConnect_AIRemoveObject(h_, id, REQ_REMOVE_AI), S_OK); // gone already
    const auto ex = only(drain(h_), SIMCONNECT_RECV_ID_EXCEPTION);
    ASSERT_EQ(ex.size(), 1u);
    EXPECT_EQ(ex[0].as<SIMCONNECT_RECV_EXCEPTION>().dwException, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID);
}

TEST_F(StandinTest, ClosingRemovesTheClientsObjectsOnly) {
    start("aircraft = OTHER1, 52.31, 4.77, 5000, 0, Other Program Traffic\n");
    connect();
    create("Boeing 737 KLM", "KLM1", initAt(52.30, 4.76, 0, true));
    ASSERT_EQ(SimConnect_Close(h_), S_OK);
    h_ = nullptr;
    const auto left = standin::objects();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].atcId, "OTHER1");
}

TEST_F(StandinTest, ObjectsAddedOrRemovedBySimulatorAreReported) {
    start();
    connect();
    const auto id = standin::addAircraft("Cessna 172", "PH-ABC", {52.31, 4.77, 1500, 0});
    EXPECT_TRUE(standin::removeObject(id));
    EXPECT_FALSE(standin::removeObject(id));
    const auto ev = only(drain(h_), SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].as<SIMCONNECT_RECV_EVENT>().uEventID, EVENT_OBJECT_ADDED);
    EXPECT_EQ(ev[1].as<SIMCONNECT_RECV_EVENT>().uEventID, EVENT_OBJECT_REMOVED);
    EXPECT_EQ(ev[1].as<SIMCONNECT_RECV_EVENT>().dwData, id);
}

TEST_F(StandinTest, FlightPlanIsLoadedOrFailsWithLoadFlightplanFailed) {
    start();
    connect();
    const DWORD id = create("Boeing 737 KLM", "KLM1", initAt(52.30, 4.76, 0, true));
    const fs::path good = dir_ / (std::to_string(id) + ".pln");
    std::ofstream(good, std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<SimBase.Document Type=\"AceXML\" version=\"4,3\">\n"
           "<FlightPlan.FlightPlan>\n<FPType>IFR</FPType>\n"
           "<DepartureID>AMS</DepartureID>\n<DestinationID>LHR</DestinationID>\n"
           "</FlightPlan.FlightPlan>\n</SimBase.Document>\n";
    const fs::path broken = dir_ / "broken.pln";
    std::ofstream(broken, std::ios::binary) << "<SimBase.Document><FlightPlan.Flight";
    const fs::path notAPlan = dir_ / "other.pln";
    std::ofstream(notAPlan, std::ios::binary) << "<?xml version=\"1.0\"?><Something/>";

    struct Case {
        std::string path;
        bool ok;
    };
    const Case cases[] = {
        {good.string(), true},
        {(dir_ / std::to_string(id)).string(), true}, // without ".pln"
        {(dir_ / "missing.pln").string(), false},
        {broken.string(), false},
        {notAPlan.string(), false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_EQ(SimConnect_AISetAircraftFlightPlan(h_, id, c.path.c_str(), REQ_SET_FLIGHT_PLAN), S_OK);
        const DWORD sendId = lastPacket();
        const auto ex = only(drain(h_), SIMCONNECT_RECV_ID_EXCEPTION);
        if (c.ok) {
            EXPECT_TRUE(ex.empty());
        } else {
            ASSERT_EQ(ex.size(), 1u);
            EXPECT_EQ(ex[0].as<SIMCONNECT_RECV_EXCEPTION>().dwException,
                      SIMCONNECT_EXCEPTION_LOAD_FLIGHTPLAN_FAILED);
            EXPECT_EQ(ex[0].as<SIMCONNECT_RECV_EXCEPTION>().dwSendID, sendId);
        }
    }
    const auto o = standin::object(id);
    EXPECT_EQ(o->departure, "AMS");
    EXPECT_EQ(o->destination, "LHR");
    EXPECT_EQ(fs::path(o->flightPlanPath), good);
}

TEST_F(StandinTest, TooManyObjects) {
    start("max_objects = 1\n");
    connect();
    create("Boeing 737 KLM", "KLM1", initAt(52.30, 4.76, 0, true));
    ASSERT_EQ(SimConnect_AICreateNonATCAircraft(h_, "Boeing 737 KLM", "KLM2", initAt(52.3, 4.76, 0, true),
                                                REQ_CREATE_AI),
              S_OK);
    const auto ex = only(drain(h_), SIMCONNECT_RECV_ID_EXCEPTION);
    ASSERT_EQ(ex.size(), 1u);
    EXPECT_EQ(ex[0].as<SIMCONNECT_RECV_EXCEPTION>().dwException, SIMCONNECT_EXCEPTION_TOO_MANY_OBJECTS);
}

// ------------------------------------------------------------------- trace

TEST_F(StandinTest, TraceCsvRecordsWhatTheSimulatorWasTold) {
    start("trace = out/trace.csv\nzulu = 2024-06-01T10:30:00Z\n");
    connect();
    const DWORD id = create("Airbus A320, KLM", "KLM1234", initAt(52.30, 4.76, 0, true));
    SimConnect_TransmitClientEvent(h_, id, NAV_LIGHTS_SET, 1, GROUP_AI, 0);
    SimConnect_AIReleaseControl(h_, id, REQ_RELEASE_CONTROL);
    standin::step(60); // two simulated seconds: two position lines
    SimConnect_AIRemoveObject(h_, id, REQ_REMOVE_AI);

    const std::string csv = readFile(dir_ / "out" / "trace.csv");
    std::vector<std::string> lines;
    std::istringstream in(csv);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0],
              "sim_seconds,zulu,event,object_id,atc_id,title,lat,lon,alt_ft,heading_deg,on_ground,detail");
    auto count = [&](const std::string& event) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find("Z," + event + ",") != std::string::npos;
        });
    };
    EXPECT_EQ(count("create"), 1);
    EXPECT_EQ(count("event"), 1);
    EXPECT_EQ(count("release"), 1);
    EXPECT_EQ(count("position"), 2);
    EXPECT_EQ(count("remove"), 1);
    const auto create = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find(",create,") != std::string::npos;
    });
    ASSERT_NE(create, lines.end());
    EXPECT_NE(
        create->find("2024-06-01T10:30:00Z,create," + std::to_string(id) + ",KLM1234,\"Airbus A320, KLM\","),
        std::string::npos)
        << *create;
    EXPECT_NE(csv.find("NAV_LIGHTS_SET=1"), std::string::npos);
    EXPECT_NE(csv.find("2.000,2024-06-01T10:30:02Z,position,"), std::string::npos);
}

// Titles and call signs with commas and quotes come back field for field: the reader
// of the trace undoes the writer's quoting.
TEST_F(StandinTest, TraceLinesReadBackFieldByField) {
    start("trace = out/trace.csv\n");
    connect();
    const std::vector<std::pair<std::string, std::string>> written = {
        {"Airbus A320 KLM", "KLM1"},
        {"Airbus A320, KLM", "KLM2"},
        {"Boeing 737 \"Orange\" KLM", "KLM,3"},
        {"\"Fokker 70\", Cityhopper,", "\"KLM4\""},
    };
    for (const auto& [title, tail] : written)
        create(title.c_str(), tail.c_str(), initAt(52.30, 4.76, 0, true));

    std::vector<std::pair<std::string, std::string>> read;
    std::istringstream in(readFile(dir_ / "out" / "trace.csv"));
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> f = standin::splitTraceLine(line);
        ASSERT_EQ(f.size(), 12u) << line;
        if (f[2] == "create")
            read.emplace_back(f[5], f[4]);
    }
    EXPECT_EQ(read, written);
}

TEST(TraceLineSplit, FieldsQuotesAndEmptyFields) {
    const struct {
        std::string line;
        std::vector<std::string> fields;
    } cases[] = {
        {"", {""}},
        {"a,,b,", {"a", "", "b", ""}},
        {"\"x, y\",z", {"x, y", "z"}},
        {"\"say \"\"hi\"\"\",\"\"", {"say \"hi\"", ""}},
        {"\"two\nlines\",1", {"two\nlines", "1"}},
        // An unclosed quote keeps the rest of the line in its field.
        {"1,\"open,2,3", {"1", "open,2,3"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(standin::splitTraceLine(c.line), c.fields) << c.line;
}

// ------------------------------------------------------------------- world file

TEST_F(StandinTest, WorldFileErrorsNameTheLineAndStopTheSimulator) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"frame_rate = 30\nframe_rate = fast\n", "line 2: frame_rate is not a whole number"},
        {"user_position = 95, 4, 0, 0\n", "line 1: latitude 95 is outside"},
        {"no equals sign\n", "line 1: expected 'key = value'"},
        {"colour = red\n", "unknown key 'colour'"},
        {"zulu = yesterday\n", "zulu must look like"},
        {"user_point = 10, 52, 4, 0, 0\nuser_point = 5, 52, 4, 0, 0\n",
         "line 2: user_point times must increase"},
        {"aircraft = X1, 52, 4\n", "aircraft needs 6 values"},
        {"version = 5.4\n", "version needs four numbers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const fs::path file = dir_ / "bad.world";
        std::ofstream(file, std::ios::binary) << c.text;
        std::string error;
        EXPECT_FALSE(standin::reset({file, true}, &error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_NE(error.find("bad.world"), std::string::npos) << error;
        EXPECT_EQ(standin::worldError(), error);
        HANDLE h = nullptr;
        EXPECT_TRUE(FAILED(SimConnect_Open(&h, "Nimbara_P3D", nullptr, 0, nullptr, 0)));
    }
    std::string error;
    EXPECT_FALSE(standin::reset({dir_ / "does-not-exist.world", true}, &error));
    EXPECT_NE(error.find("cannot read the world file"), std::string::npos) << error;
}

TEST_F(StandinTest, WorldFileFromTheEnvironment) {
    const fs::path file = dir_ / "env.world";
    std::ofstream(file, std::ios::binary) << "# a comment\n\n  user_atc_model = A20N  \nuser_on_ground = 0\n";
    ::setenv("OVD_SIM_WORLD", file.c_str(), 1);
    std::string error;
    const bool ok = standin::reset({{}, true}, &error);
    ::unsetenv("OVD_SIM_WORLD");
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(standin::user().atcModel, "A20N");
    EXPECT_FALSE(standin::user().onGround);
    EXPECT_NEAR(standin::user().lat, 52.30964, 1e-9) << "the rest is the built-in world";
}

// ------------------------------------------------------------------- dispatch

TEST_F(StandinTest, CallDispatchDeliversInOrderAndLetsTheCallbackCallIn) {
    start();
    connect();
    const DWORD id = create("Boeing 737 KLM", "KLM1", initAt(52.30, 4.76, 0, true));
    standin::step(3);
    struct Ctx {
        HANDLE h;
        DWORD id;
        std::vector<DWORD> seen;
    } ctx{h_, id, {}};
    // The callback makes calls of its own, as the frame flush does.
    auto onRecv = [](SIMCONNECT_RECV* r, DWORD, void* p) {
        auto* c = static_cast<Ctx*>(p);
        c->seen.push_back(r->dwID);
        if (r->dwID == SIMCONNECT_RECV_ID_EVENT_FRAME)
            SimConnect_TransmitClientEvent(c->h, c->id, NAV_LIGHTS_SET, 1, GROUP_AI, 0);
    };
    ASSERT_EQ(SimConnect_CallDispatch(h_, onRecv, &ctx), S_OK);
    EXPECT_EQ(ctx.seen, (std::vector<DWORD>{SIMCONNECT_RECV_ID_EVENT_FRAME, SIMCONNECT_RECV_ID_EVENT_FRAME,
                                            SIMCONNECT_RECV_ID_EVENT_FRAME}));
    EXPECT_EQ(standin::object(id)->events.size(), 3u);
}

TEST_F(StandinTest, ExceptionFromTheCallbackLeavesTheRestQueued) {
    start();
    connect();
    standin::step(3);
    int calls = 0;
    auto throwing = [](SIMCONNECT_RECV*, DWORD, void* p) {
        ++*static_cast<int*>(p);
        throw std::runtime_error("wrong simulator");
    };
    EXPECT_THROW(SimConnect_CallDispatch(h_, throwing, &calls), std::runtime_error);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(only(drain(h_), SIMCONNECT_RECV_ID_EVENT_FRAME).size(), 2u);
}

// A client on its own thread, like the simulator link's, while the clock runs on the
// stand-in's thread and the test steers from the main thread.
TEST_F(StandinTest, ThreadedClientWithRunningClock) {
    start("frame_rate = 100\ntime_scale = 5\n");
    standin::setManualClock(false);
    struct Shared {
        std::atomic<bool> stop{false};
        std::atomic<int> frames{0};
        std::atomic<int> seconds{0};
        std::atomic<int> added{0};
    } s;
    std::thread client([&s] {
        HANDLE h = nullptr;
        while (FAILED(SimConnect_Open(&h, "Nimbara_P3D", nullptr, 0, nullptr, 0)) && !s.stop)
            std::this_thread::sleep_for(1ms);
        setUp(h);
        SimConnect_RequestDataOnSimObject(h, REQ_USER_ON_GROUND, DEF_USER_ON_GROUND, 0,
                                          SIMCONNECT_PERIOD_SECOND);
        struct Ctx {
            Shared* s;
            HANDLE h;
            bool created;
        } ctx{&s, h, false};
        auto onRecv = [](SIMCONNECT_RECV* r, DWORD, void* p) {
            auto* c = static_cast<Ctx*>(p);
            if (r->dwID == SIMCONNECT_RECV_ID_EVENT_FRAME) {
                ++c->s->frames;
                if (!c->created) {
                    c->created = true;
                    SimConnect_AICreateNonATCAircraft(c->h, "Boeing 737 KLM", "KLM77",
                                                      initAt(52.3, 4.76, 0, true), REQ_CREATE_AI);
                }
            } else if (r->dwID == SIMCONNECT_RECV_ID_SIMOBJECT_DATA) {
                ++c->s->seconds;
            } else if (r->dwID == SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE) {
                ++c->s->added;
            }
        };
        while (!s.stop) {
            if (FAILED(SimConnect_CallDispatch(h, onRecv, &ctx)))
                break;
            std::this_thread::sleep_for(1ms);
        }
        SimConnect_Close(h);
    });
    standin::failNextOpens(3);
    const auto id = standin::waitForObject("KLM77", 20s);
    EXPECT_TRUE(id.has_value());
    EXPECT_TRUE(standin::waitUntil([&] { return s.seconds >= 2; }, 20s));
    EXPECT_TRUE(standin::waitFrames(5, 20s));
    standin::pause();
    standin::setTimeScale(10);
    EXPECT_TRUE(standin::waitFrames(5, 20s));
    standin::resume();
    s.stop = true;
    client.join();
    EXPECT_GE(s.frames.load(), 5);
    EXPECT_EQ(s.added.load(), 1);
    EXPECT_TRUE(standin::waitUntil([] { return standin::connectionCount() == 0; }, 5s));
}

// ------------------------------------------------------------------- the steering file

TEST(SteeringFile, CommandsAndTheLineOfTheFirstWrongOne) {
    const auto commands = standin::parseSteering("# a test\r\n\n  pause \nfail_next_removals 2\nquit");
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].name, "pause");
    EXPECT_EQ(commands[1].name, "fail_next_removals");
    EXPECT_EQ(commands[1].argument, 2u);
    EXPECT_EQ(commands[2].name, "quit");
    struct Case {
        const char* text;
        const char* error;
    };
    for (const Case& c :
         {Case{"pause\nexplode\n", "line 2: unknown command 'explode'"},
          Case{"fail_next_opens\n", "line 1: 'fail_next_opens' needs a whole number, not ''"},
          Case{"remove_object 12x\n", "line 1: 'remove_object' needs a whole number, not '12x'"},
          Case{"remove_object -1\n", "line 1: 'remove_object' needs a whole number, not '-1'"},
          Case{"\n\nquit now\n", "line 3: 'quit' takes nothing after it"}}) {
        SCOPED_TRACE(c.text);
        try {
            standin::parseSteering(c.text);
            ADD_FAILURE() << "taken";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

// The file is taken (read and removed) while the world runs, its lines run in order; a
// reset reads the same world file again; a file with a wrong line runs none of them.
TEST_F(StandinTest, SteeringFileIsTakenAndItsLinesRun) {
    start("user_atc_id = PH-STR\nsteering = steer.txt\n");
    const fs::path steering = dir_ / "steer.txt";
    const auto steer = [&](const std::string& lines) {
        std::ofstream(dir_ / "steer.tmp", std::ios::binary) << lines;
        fs::rename(dir_ / "steer.tmp", steering);
        return standin::waitUntil([&] { return !fs::exists(steering); }, 5s);
    };
    connect();

    ASSERT_TRUE(steer("pause\nexplode\n"));
    EXPECT_FALSE(standin::paused()) << "a file with a wrong line ran";
    ASSERT_TRUE(steer("# pause, then quit\npause\nquit\n"));
    EXPECT_TRUE(standin::paused());
    HANDLE other = nullptr;
    EXPECT_TRUE(FAILED(SimConnect_Open(&other, "Nimbara_P3D", nullptr, 0, nullptr, 0)));

    ASSERT_TRUE(steer("reset\n"));
    EXPECT_TRUE(standin::waitUntil(
        [&] { return SUCCEEDED(SimConnect_Open(&other, "Other", nullptr, 0, nullptr, 0)); }, 5s));
    EXPECT_EQ(standin::user().atcId, "PH-STR") << "the reset read another world";
    EXPECT_FALSE(standin::paused());
    SimConnect_Close(other);
}

} // namespace
