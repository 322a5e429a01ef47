// The dispatch of the simulator's messages: the open check, the exceptions, the
// recognition of the program's own AI objects, the user aircraft and the new-flight
// detection.

#include "refdata/dbase.h"
#include "sim_link_fixture.h"

#include <pugixml.hpp>

#include <cstring>
#include <optional>

namespace ovd::test {
namespace {

constexpr double nmPerDegreeLat = 60.0;

class DispatchTest : public SimLinkTest {
  protected:
    // The AI objects the stand-in holds, by ATC ID.
    static uint32_t objectNamed(std::string_view atcId) {
        const auto object = standin::objectByAtcId(atcId);
        EXPECT_TRUE(object.has_value()) << atcId;
        return object ? object->id : 0;
    }

    static std::vector<SimMessage> messagesOf(SimMessageType type) {
        std::vector<SimMessage> out;
        for (const auto& m : takeSimMessages())
            if (m.type == type)
                out.push_back(m);
        return out;
    }

    static size_t pendingCount() {
        std::lock_guard lock(pendingListsMutex);
        return pendingCreates.size();
    }
    static size_t justAddedCount() {
        std::lock_guard lock(pendingListsMutex);
        return justAddedObjects.size();
    }

    // Sends a record straight to the dispatch, as the simulator would.
    template <typename T> static void dispatchRecord(T record, SIMCONNECT_RECV_ID id) {
        record.dwSize = sizeof(T);
        record.dwVersion = 4;
        record.dwID = id;
        gf_simDispatch(&record, sizeof(T), nullptr);
    }
    static void dispatchException(DWORD code, DWORD sendId = 0, DWORD index = 0) {
        SIMCONNECT_RECV_EXCEPTION e{};
        e.dwException = code;
        e.dwSendID = sendId;
        e.dwIndex = index;
        dispatchRecord(e, SIMCONNECT_RECV_ID_EXCEPTION);
    }

    // Open and set up a connection; the text of the exception its open message raised,
    // or nothing.
    static std::optional<std::string> openWith(const std::string& name, std::array<uint32_t, 4> version) {
        standin::setSimulator(name, version);
        HANDLE handle = nullptr;
        EXPECT_TRUE(SUCCEEDED(SimConnect_Open(&handle, productName, nullptr, 0, nullptr, 0)));
        simConnectHandle = handle;
        gf_setupSimConnect();
        try {
            SimConnect_CallDispatch(handle, gf_simDispatch, nullptr);
        } catch (const UserErrorException& e) {
            return std::string(e.what());
        }
        return std::nullopt;
    }

    void moveUserBy(double northNm) {
        const auto user = standin::user();
        standin::moveUser({user.lat + northNm / nmPerDegreeLat, user.lon, user.altitudeFt, 243.0});
    }
};

// ---------------------------------------------------------------- the open message

struct OpenCase {
    const char* name;
    std::array<uint32_t, 4> version;
    const char* installPath;
    int32_t p3dVersion;
    const char* error; // empty: the check passes
};
void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.name << " " << c.version[0] << ", path '" << c.installPath << "', version " << c.p3dVersion;
}

class OpenCheckTest : public DispatchTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenCheckTest, SimulatorNameAndVersionAreChecked) {
    const OpenCase& c = GetParam();
    SIM_INSTALL_PATH.value = c.installPath;
    gf_prepareSimConnectQueues(c.p3dVersion);
    gf_setInfoText("Waiting for Prepar3Dv5 ...", false);
    LogMark mark;
    const auto error = openWith(c.name, c.version);
    const std::string text =
        fmt::format("{} ({}.{}.{}.{})", c.name, c.version[0], c.version[1], c.version[2], c.version[3]);
    if (*c.error == '\0') {
        EXPECT_FALSE(error.has_value()) << *error;
        EXPECT_TRUE(mark.hasLine(text + " connected"));
        EXPECT_EQ(simulatorText.get(), text);
        EXPECT_TRUE(simLight.load());
        EXPECT_EQ(gf_statusTexts().info, ""); // the waiting text is gone
    } else {
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenCheckTest,
    ::testing::Values(
        OpenCase{"Prepar3D v5", {5, 4, 9, 28482}, "", 5, ""},
        OpenCase{"Prepar3D V5", {5, 3, 17, 28160}, "", 5, ""},
        OpenCase{"Prepar3D v6", {6, 0, 34, 31022}, "", 6, ""},
        // The install path names the simulator that is connected.
        OpenCase{"Prepar3D v6", {6, 0, 34, 31022}, "D:\\Lockheed Martin\\Prepar3D v6", 5, ""},
        OpenCase{"Prepar3D v6",
                 {6, 0, 34, 31022},
                 "D:\\Lockheed Martin\\Prepar3D v5",
                 5,
                 "78: wrong P3D version 'Prepar3D v6 (6.0.34.31022)' connects ... ?)"},
        OpenCase{"Prepar3D v5",
                 {5, 4, 9, 28482},
                 "",
                 6,
                 "78: wrong P3D version 'Prepar3D v5 (5.4.9.28482)' connects ... ?)"},
        // The same rule as the start-up's: the simulator's own folder decides, a letter
        // may follow the mark, an older folder's name above it does not count.
        OpenCase{"Prepar3D v6", {6, 0, 34, 31022}, "D:\\P3Dv6Pro", 5, ""},
        OpenCase{"Prepar3D v5",
                 {5, 4, 9, 28482},
                 "D:\\v5old\\Prepar3D v6",
                 6,
                 "78: wrong P3D version 'Prepar3D v5 (5.4.9.28482)' connects ... ?)"},
        OpenCase{
            "Prepar3D", {4, 5, 14, 0}, "", 5, "78: wrong P3D version 'Prepar3D (4.5.14.0)' connects ... ?)"},
        OpenCase{"KittyHawk", {11, 0, 0, 0}, "", 5, "78: KittyHawk, (MSFS) not being P3D connects ... ?"},
        OpenCase{"Sun-Rise!", {1, 0, 0, 0}, "", 5, "78: SunRise, (MSFS) not being P3D connects ... ?"}));

TEST_F(DispatchTest, EmptySimulatorNameIsOnlyLogged) {
    LogMark mark;
    EXPECT_FALSE(openWith("", {5, 4, 9, 0}).has_value());
    EXPECT_TRUE(mark.hasLine("! Simulator name empty?"));
    EXPECT_FALSE(simLight.load());
    EXPECT_EQ(simulatorText.get(), "");
}

// ---------------------------------------------------------------- exceptions

struct ExceptionCase {
    DWORD code;
    const char* logLine; // the exact line logged
    const char* info;    // the info text shown, or empty
};
void PrintTo(const ExceptionCase& c, std::ostream* os) {
    *os << "exception " << c.code;
}

class ExceptionTableTest : public DispatchTest, public ::testing::WithParamInterface<ExceptionCase> {};

TEST_P(ExceptionTableTest, EachCodeHasItsReaction) {
    const auto& c = GetParam();
    connect();
    userSample();
    LogMark mark;
    dispatchException(c.code, 77, 2);
    EXPECT_TRUE(mark.hasLine(c.logLine)) << c.code;
    EXPECT_EQ(mark.lines().size(), 1u);
    EXPECT_EQ(gf_statusTexts().info, c.info);
    EXPECT_TRUE(takeSimMessages().empty());
    EXPECT_FALSE(stopRequested.load());
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ExceptionTableTest,
    ::testing::Values(ExceptionCase{3, "==> SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID", ""},
                      ExceptionCase{11, "SimConnect: too many objects (max 1000)",
                                    "SimConnect: too many objects (max 1000)"},
                      ExceptionCase{19, "SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE", ""},
                      ExceptionCase{23, "==> SimConnect exception: load flight plan failed", ""},
                      ExceptionCase{24, "SIMCONNECT_EXCEPTION_OPERATION_INVALID_FOR_OBJECT_TYPE", ""},
                      ExceptionCase{7, "==> SIMCONNECT_EXCEPTION #7", ""},
                      ExceptionCase{1, "==> SIMCONNECT_EXCEPTION #1", ""}));

TEST_F(DispatchTest, VersionMismatchIsAUserError) {
    try {
        dispatchException(SIMCONNECT_EXCEPTION_VERSION_MISMATCH, 0, 4);
        FAIL() << "no exception";
    } catch (const UserErrorException& e) {
        EXPECT_STREQ(e.what(), "95: SimConnect Version Mismatch, dwIndex: 4");
    }
}

TEST_F(DispatchTest, UnrecognizedIdIsQuietBeforeTheUserPositionAndWhileStopping) {
    LogMark mark;
    dispatchException(SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID);
    connect();
    userSample();
    closingRequested = true;
    dispatchException(SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID);
    closingRequested = false;
    stopRequested = true;
    dispatchException(SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID);
    EXPECT_FALSE(mark.contains("UNRECOGNIZED_ID"));
}

TEST_F(DispatchTest, ExceptionsTooShortAreNotRead) {
    LogMark mark;
    SIMCONNECT_RECV_EXCEPTION e{};
    e.dwSize = sizeof(SIMCONNECT_RECV);
    e.dwID = SIMCONNECT_RECV_ID_EXCEPTION;
    e.dwException = SIMCONNECT_EXCEPTION_VERSION_MISMATCH;
    EXPECT_NO_THROW(gf_simDispatch(&e, sizeof(SIMCONNECT_RECV) + 4, nullptr));
    EXPECT_TRUE(mark.contains("! SimConnect message dwID 1 too short: 16 bytes"));
}

// ---------------------------------------------------------------- AI objects

TEST_F(DispatchTest, CreatedObjectIsAdoptedFrozenAndReportedToTheEngine) {
    connect();
    userSample();
    queueCreate(createRequest("KLM123", "Livery A", 50000));
    frame();
    EXPECT_EQ(pendingCount(), 1u);
    EXPECT_FALSE(standin::objectByAtcId("KLM123")) << "the simulator makes it a few frames later";
    settle();
    EXPECT_EQ(pendingCount(), 1u);
    EXPECT_EQ(justAddedCount(), 1u);
    const uint32_t id = objectNamed("KLM123");
    EXPECT_TRUE(messagesOf(SimMessageType::LiveCreated).empty()); // not before the by-type reply

    standin::clearClientCalls();
    objectsInRange();
    const auto created = messagesOf(SimMessageType::LiveCreated);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].objectId, id);
    EXPECT_EQ(created[0].arg, 50000u);
    EXPECT_EQ(created[0].counter, 0u);
    EXPECT_DOUBLE_EQ(created[0].valueB, standin::object(id)->heightAboveGroundFt);
    EXPECT_EQ(callTexts(), (std::vector<std::string>{
                               fmt::format("RequestDataOnSimObjectType 101,404,20000,2"),
                               fmt::format("AIReleaseControl {},103", id),
                           }));
    EXPECT_EQ(pendingCount(), 0u);
    EXPECT_EQ(justAddedCount(), 0u);

    frame(); // the freeze events go out with the next frame
    const auto object = standin::object(id);
    EXPECT_TRUE(object->released);
    EXPECT_TRUE(object->frozenLatLon);
    EXPECT_TRUE(object->frozenAltitude);
    EXPECT_TRUE(object->frozenAttitude);
}

TEST_F(DispatchTest, StaticAircraftIsReportedAsStatic) {
    connect();
    userSample();
    queueCreate(createRequest("EHAM12*", "Livery A", 42));
    settle();
    objectsInRange();
    const auto created = messagesOf(SimMessageType::StaticCreated);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].arg, 42u);
    EXPECT_EQ(created[0].objectId, objectNamed("EHAM12*"));
}

TEST_F(DispatchTest, TwoCreationsWithOneCallsignAreAdoptedInOrderOnceEach) {
    connect();
    userSample();
    queueCreate(createRequest("DLH4", "Livery A", 60001));
    queueCreate(createRequest("DLH4", "Livery B", 60002));
    settle();
    ASSERT_EQ(pendingCount(), 2u);
    objectsInRange();
    const auto created = messagesOf(SimMessageType::LiveCreated);
    ASSERT_EQ(created.size(), 2u);
    EXPECT_LT(created[0].objectId, created[1].objectId);
    EXPECT_EQ(created[0].arg, 60001u);
    EXPECT_EQ(created[1].arg, 60002u);
    EXPECT_EQ(standin::object(created[0].objectId)->title, "Livery A");
    EXPECT_EQ(pendingCount(), 0u);
}

TEST_F(DispatchTest, EachObjectIsAdoptedByItsOwnCreationWhenTheSecondIsSeenFirst) {
    connect();
    userSample();
    // One callsign, two liveries; the second object stands near the user, the first
    // out of the small range asked for: the simulator reports the second first.
    queueCreate(createRequest("DLH5", "Livery A", 61001, standin::defaultUserLat + 0.05));
    queueCreate(createRequest("DLH5", "Livery B", 61002));
    settle();
    objectsInRange(1000);
    auto created = messagesOf(SimMessageType::LiveCreated);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(standin::object(created[0].objectId)->title, "Livery B");
    EXPECT_EQ(created[0].arg, 61002u);
    objectsInRange(20000);
    created = messagesOf(SimMessageType::LiveCreated);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(standin::object(created[0].objectId)->title, "Livery A");
    EXPECT_EQ(created[0].arg, 61001u);
}

TEST_F(DispatchTest, AnotherProgramsObjectWithOurCallsignIsNotTakenForOurs) {
    connect();
    userSample();
    // Another program's object with the same tail number and another title, announced
    // while ours is pending and listed before it.
    queueCreate(createRequest("KLM9", "Livery A", 62001));
    standin::addAircraft("Other Livery", "KLM9", {standin::defaultUserLat, standin::defaultUserLon + 0.001});
    settle();
    LogMark mark;
    objectsInRange();
    const auto created = messagesOf(SimMessageType::LiveCreated);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].arg, 62001u);
    EXPECT_EQ(standin::object(created[0].objectId)->title, "Livery A");
    EXPECT_TRUE(mark.contains("just spawned, but not by Nimbara_P3D"));
}

TEST_F(DispatchTest, RotorcraftOfTheHelicopterTypeIsAdopted) {
    connect();
    userSample();
    queueCreate(createRequest("PHHEL", "Bell 206 JetRanger Police", 63001));
    settle();
    EXPECT_EQ(justAddedCount(), 1u) << "announced with the helicopter type";
    standin::clearClientCalls();
    gf_requestObjectsInRange(20000);
    pump();
    const auto created = messagesOf(SimMessageType::LiveCreated);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].arg, 63001u);
    EXPECT_EQ(callsOf("RequestDataOnSimObjectType").size(), 2u);
}

TEST_F(DispatchTest, ObjectsInRangeRadiusIsCappedAtTheSimulatorsLimit) {
    connect();
    userSample();
    standin::clearClientCalls();
    LogMark mark;
    gf_requestObjectsInRange(500000);
    pump();
    EXPECT_EQ(callTexts(), (std::vector<std::string>{"RequestDataOnSimObjectType 101,404,200000,2",
                                                     "RequestDataOnSimObjectType 101,404,200000,3"}));
    EXPECT_FALSE(mark.contains("SIMCONNECT_EXCEPTION")) << "no out-of-bounds exception";
    EXPECT_FALSE(simConnectBlocked.load());
}

TEST_F(DispatchTest, RefusedCreationGivesCreateFailedForItsAircraft) {
    connect();
    userSample();
    standin::refuseTitle("Missing Livery");
    queueCreate(createRequest("BAW1", "Good Livery", 70001));
    queueCreate(createRequest("BAW2", "Missing Livery", 70002));
    frame();
    const auto failed = messagesOf(SimMessageType::CreateFailed);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].arg, 70002u);
    EXPECT_EQ(failed[0].objectId, 0u);
    std::lock_guard lock(pendingListsMutex);
    ASSERT_EQ(pendingCreates.size(), 1u);
    EXPECT_EQ(pendingCreates[0].hexid, 70001u);
}

TEST_F(DispatchTest, ForeignObjectIsOnlyLogged) {
    connect();
    userSample();
    const uint32_t id = standin::addAircraft(
        "Other Program", "N123", {standin::defaultUserLat + 0.01, standin::defaultUserLon, 989.0, 0.0});
    pump();
    LogMark mark;
    objectsInRange();
    EXPECT_TRUE(mark.hasLine(fmt::format("just spawned, but not by Nimbara_P3D, oid: {}, callsign 'N123', "
                                         "altaboveGnd:1000 ft, onground:0, gnd_alt:-11 ft",
                                         id)));
    EXPECT_TRUE(takeSimMessages().empty());
    EXPECT_EQ(callsOf("AIReleaseControl").size(), 0u);
    // From now on it is just another aircraft with its ground contact.
    objectsInRange();
    const auto ground = messagesOf(SimMessageType::ObjectGroundData);
    ASSERT_EQ(ground.size(), 1u);
    EXPECT_EQ(ground[0].objectId, id);
    EXPECT_EQ(ground[0].arg, 0u);
    EXPECT_DOUBLE_EQ(ground[0].valueA, -11.0);
    EXPECT_DOUBLE_EQ(ground[0].valueB, 1000.0);
}

TEST_F(DispatchTest, GroundDataOnlyForLowAircraftWithAnAtcIdNotEndingInStar) {
    connect();
    userSample();
    const double lat = standin::defaultUserLat + 0.01;
    const double lon = standin::defaultUserLon;
    const uint32_t low = standin::addAircraft("T", "PH-LOW", {lat, lon, -3.0, 0.0});
    const uint32_t edge = standin::addAircraft("T", "PH-EDG", {lat, lon, 2489.0, 0.0});
    standin::addAircraft("T", "PH-HIG", {lat, lon, 2490.0, 0.0});
    standin::addAircraft("T", "EHAM7*", {lat, lon, -3.0, 0.0});
    standin::addAircraft("T", "", {lat, lon, -3.0, 0.0});
    pump();
    objectsInRange(); // all new: recognised as not ours
    takeSimMessages();
    objectsInRange();
    const auto ground = messagesOf(SimMessageType::ObjectGroundData);
    ASSERT_EQ(ground.size(), 2u);
    EXPECT_EQ(ground[0].objectId, low);
    EXPECT_EQ(ground[0].arg, 1u);
    EXPECT_EQ(ground[1].objectId, edge);
    EXPECT_DOUBLE_EQ(ground[1].valueB, 2500.0);
}

TEST_F(DispatchTest, ObjectRemovedGoesToTheEngineAndIsNotWaitedFor) {
    connect();
    userSample();
    const uint32_t id =
        standin::addAircraft("T", "PH-REM", {standin::defaultUserLat, standin::defaultUserLon});
    pump();
    EXPECT_EQ(justAddedCount(), 1u);
    standin::removeObject(id);
    pump();
    const auto removed = messagesOf(SimMessageType::ObjectRemoved);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].objectId, id);
    EXPECT_EQ(justAddedCount(), 0u);
}

TEST_F(DispatchTest, StaticCgReplyGoesToTheEngine) {
    connect();
    userSample();
    const uint32_t id =
        standin::addAircraft("T", "PH-CG", {standin::defaultUserLat, standin::defaultUserLon});
    {
        std::lock_guard lock(simConnectMutex);
        SimConnect_RequestDataOnSimObject(simConnectHandle.load(), REQ_STATIC_CG, DEF_STATIC_CG, id,
                                          SIMCONNECT_PERIOD_ONCE);
    }
    pump();
    const auto cg = messagesOf(SimMessageType::StaticCg);
    ASSERT_EQ(cg.size(), 1u);
    EXPECT_EQ(cg[0].objectId, id);
    EXPECT_DOUBLE_EQ(cg[0].valueA, 8.0);
    EXPECT_NEAR(cg[0].valueB, 0.5 * pi / 180.0, 1e-12);
}

TEST_F(DispatchTest, CreationNeverReportedIsGivenUpNotRefusedAndItsObjectRemoved) {
    connect();
    userSample();
    // Far out of the range asked for: the simulator never lists it.
    queueCreate(createRequest("FAR1", "Livery A", 80001, standin::defaultUserLat + 2.0));
    settle();
    objectsInRange(20000);
    frame();
    EXPECT_EQ(pendingCount(), 1u); // a creation gets its time
    const uint32_t id = objectNamed("FAR1");
    EXPECT_TRUE(takeSimMessages().empty());

    LogMark mark;
    pendingCreateLifetimeMs = 0;
    frame();
    EXPECT_EQ(pendingCount(), 0u);
    const auto messages = takeSimMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, SimMessageType::CreateGivenUp) << "a give-up is no refusal of the livery";
    EXPECT_EQ(messages[0].arg, 80001u);
    EXPECT_TRUE(
        mark.contains("Creation of 'FAR1' (hexid 80001) was never reported by the simulator, given up"));

    // Its object is not left behind in the simulator, nor in the list of new objects.
    settle(3);
    EXPECT_FALSE(standin::object(id)) << "removed once it was seen";
    EXPECT_EQ(callsOf("AIRemoveObject").size(), 1u);
    EXPECT_EQ(justAddedCount(), 0u);
    EXPECT_TRUE(mark.contains(fmt::format("Object {} of the given-up creation of 'FAR1'", id)));
    const auto removed = messagesOf(SimMessageType::ObjectRemoved);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].objectId, id);
}

TEST_F(DispatchTest, ObjectOfAGivenUpCreationThatComesLaterIsRemovedOnce) {
    // A simulator slower than the give-up.
    const TempFolder folder{"slow"};
    writeFile(folder / "slow.world", "create_delay_frames = 40\ncreate_jitter_frames = 0\n");
    std::string error;
    ASSERT_TRUE(standin::reset({folder / "slow.world", true}, &error)) << error;
    connect();
    userSample();
    queueCreate(createRequest("SLOW1", "Livery A", 81001));
    frame();
    pendingCreateLifetimeMs = 0;
    frame();
    const auto givenUp = messagesOf(SimMessageType::CreateGivenUp);
    ASSERT_EQ(givenUp.size(), 1u);
    EXPECT_EQ(givenUp[0].arg, 81001u);
    pendingCreateLifetimeMs = defaultPendingCreateLifetimeMs;

    settle(45); // the simulator makes it at last
    objectsInRange();
    settle(2);
    EXPECT_FALSE(standin::objectByAtcId("SLOW1"));
    EXPECT_EQ(callsOf("AIRemoveObject").size(), 1u) << "one removal, though it was seen twice";
    EXPECT_TRUE(messagesOf(SimMessageType::LiveCreated).empty());
}

// While the run closes no by-type request comes, yet the objects of creations under way
// must reach the engine, to be removed: one announced before the closing began and one
// announced after are each asked for directly and recognised, also out of the range.
TEST_F(DispatchTest, WhileTheRunClosesAnnouncedObjectsAreRecognisedWithoutTheByTypeRequest) {
    connect();
    userSample();
    queueCreate(createRequest("EARLY1", "Livery A", 82001, standin::defaultUserLat + 2.0));
    settle();
    ASSERT_EQ(justAddedCount(), 1u) << "announced, not recognised";
    queueCreate(createRequest("LATE1", "Livery A", 82002, standin::defaultUserLat + 2.0));
    frame(); // sent; its object comes a few frames later
    EXPECT_TRUE(gf_creationsInFlight());
    EXPECT_TRUE(takeSimMessages().empty());

    gf_identifyAnnouncedObjects();
    settle();
    const auto created = messagesOf(SimMessageType::LiveCreated);
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[0].arg, 82001u);
    EXPECT_EQ(created[0].objectId, objectNamed("EARLY1"));
    EXPECT_EQ(created[1].arg, 82002u);
    EXPECT_EQ(created[1].objectId, objectNamed("LATE1"));
    EXPECT_FALSE(gf_creationsInFlight());
    EXPECT_EQ(justAddedCount(), 0u);
    EXPECT_TRUE(callsOf("RequestDataOnSimObjectType").empty()) << "no by-type request was needed";

    // The next connection attempt waits for the by-type request again.
    gf_prepareSimConnectQueues(5);
    EXPECT_FALSE(identifyEveryAnnouncement.load());
}

// ---------------------------------------------------------------- flight state

TEST_F(DispatchTest, SimEventFollowsTheFlightRunningNotThePause) {
    connect();
    EXPECT_TRUE(simRunning.load());
    EXPECT_TRUE(flightRunningMark.load());
    standin::pause(); // a pause has events of its own, which the program does not ask for
    pump();
    EXPECT_TRUE(simRunning.load());
    standin::resume();
    standin::setFlightRunning(false); // the menu: no flight runs
    pump();
    EXPECT_FALSE(simRunning.load());
    EXPECT_FALSE(flightRunningMark.load());
    standin::setFlightRunning(true);
    pump();
    EXPECT_TRUE(simRunning.load());
    EXPECT_TRUE(flightRunningMark.load());
}

TEST_F(DispatchTest, PositionChangedAndNewFlightFileStopForANewFlight) {
    connect();
    LogMark mark;
    standin::moveUser({standin::defaultUserLat, standin::defaultUserLon, -11.0, 90.0}, true);
    pump();
    EXPECT_TRUE(mark.hasLine("==> User ac position changed"));
    EXPECT_EQ(exitReason.load(), ExitReason::newFlight);
    EXPECT_EQ(restartDelay.load(), 30);

    stopRequested = false;
    exitReason = ExitReason::notYetSet;
    restartDelay = 0;
    standin::loadFlight("C:\\Users\\me\\Documents\\Prepar3D v5 Files\\EHAM.fxml");
    pump();
    EXPECT_TRUE(mark.hasLine("==> SimConnect: New file event"));
    EXPECT_EQ(exitReason.load(), ExitReason::newFlight);
    EXPECT_EQ(restartDelay.load(), 30);
}

TEST_F(DispatchTest, UserJumpOfTwelveMilesIsANewFlightButNeverOnTheFirstReply) {
    connect();
    standin::moveUser({standin::defaultUserLat + 3.0, standin::defaultUserLon, 10000.0, 0.0});
    LogMark mark;
    userSample(); // the first reply: there is nothing to jump from
    moveUserBy(9.5);
    userSample();
    EXPECT_FALSE(stopRequested.load());
    moveUserBy(12.0);
    userSample();
    EXPECT_EQ(mark.count("Teleport"), 1u);
    EXPECT_EQ(exitReason.load(), ExitReason::newFlight);
    EXPECT_EQ(restartDelay.load(), 30);
}

TEST_F(DispatchTest, RestartResetForgetsTheLastUserPosition) {
    connect();
    userSample();
    // A restart while flying: the old run's connection is closed, the run state reset,
    // and the new run's first position is far from the old run's last one.
    const HANDLE old = simConnectHandle.load();
    gf_resetSimLinkRunState();
    SimConnect_Close(old);
    connect();
    moveUserBy(50.0);
    userSample();
    EXPECT_FALSE(stopRequested.load());
    EXPECT_EQ(userObjectId.load(), 1u);
}

TEST_F(DispatchTest, UserStateReplyIsKeptWhole) {
    connect();
    standin::moveUser({51.5, -0.45, -40.0, 90.0, 2.0, -3.0});
    userSample();
    const UserAcState state = userAcReply.get();
    EXPECT_DOUBLE_EQ(state.lat, 51.5);
    EXPECT_DOUBLE_EQ(state.lon, -0.45);
    EXPECT_NEAR(state.heading, pi / 2, 1e-12);
    EXPECT_NEAR(state.pitch, 2.0 * pi / 180.0, 1e-12);
    EXPECT_NEAR(state.bank, -3.0 * pi / 180.0, 1e-12);
    EXPECT_EQ(state.altitude, 0.0); // below sea level is stored as 0
    EXPECT_EQ(userObjectId.load(), 1u);
    EXPECT_GE(state.zuluYear, 2024);
}

TEST_F(DispatchTest, OnGroundSampleCountsOnlyOnceTheUserPositionIsKnown) {
    connect();
    const auto requestOnGround = [] {
        std::lock_guard lock(simConnectMutex);
        SimConnect_RequestDataOnSimObject(simConnectHandle.load(), REQ_USER_ON_GROUND, DEF_USER_ON_GROUND,
                                          SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE);
    };
    requestOnGround();
    pump();
    EXPECT_TRUE(newSimSecond.exchange(false));
    EXPECT_FALSE(userSampleSeen.load());
    userSample();
    requestOnGround();
    pump();
    EXPECT_TRUE(newSimSecond.load());
    EXPECT_TRUE(userSampleSeen.load());
    EXPECT_TRUE(userOnGround.load());
    standin::setUserOnGround(false);
    requestOnGround();
    pump();
    EXPECT_FALSE(userOnGround.load());
}

TEST_F(DispatchTest, ShortUserStateReplyIsNotTaken) {
    LogMark mark;
    struct {
        SIMCONNECT_RECV_SIMOBJECT_DATA header;
        char more[8];
    } record{};
    record.header.dwSize = sizeof(record);
    record.header.dwID = SIMCONNECT_RECV_ID_SIMOBJECT_DATA;
    record.header.dwRequestID = REQ_USER_STATE;
    record.header.dwObjectID = 1;
    gf_simDispatch(&record.header, sizeof(record), nullptr);
    EXPECT_TRUE(mark.contains("! SimConnect reply to request 109 too short: 12 bytes"));
    EXPECT_EQ(userObjectId.load(), 2u);
}

TEST_F(DispatchTest, UnknownMessageIsLogged) {
    LogMark mark;
    SIMCONNECT_RECV record{sizeof(SIMCONNECT_RECV), 4, 99};
    gf_simDispatch(&record, sizeof(record), nullptr);
    record.dwID = SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID;
    gf_simDispatch(&record, sizeof(record), nullptr);
    record.dwID = 16;
    gf_simDispatch(&record, sizeof(record), nullptr);
    EXPECT_EQ(mark.lines(), std::vector<std::string>{"! Unknown Dispatch dwID 99"});
}

TEST(DaysSince1970, DayOfYearStartsAtOne) {
    EXPECT_EQ(gf_daysSince1970(1970, 1), 0);
    EXPECT_EQ(gf_daysSince1970(1970, 365), 364);
    EXPECT_EQ(gf_daysSince1970(1971, 1), 365);
    EXPECT_EQ(gf_daysSince1970(2000, 60), 11016);  // February 29th
    EXPECT_EQ(gf_daysSince1970(2024, 153), 19875); // June 1st
    EXPECT_EQ(gf_daysSince1970(2024, 366), 20088);
    EXPECT_EQ(gf_daysSince1970(1969, 365), -1);
}

// ---------------------------------------------------------------- worlds of their own

class ZuluTimeTest : public DispatchTest {
  protected:
    standin::Setup setup() override {
        writeFile(folder_ / "world.txt", "zulu = 2024-06-01T10:30:00Z\n");
        return standin::Setup{folder_ / "world.txt", true};
    }
    TempFolder folder_{"world"};
};

TEST_F(ZuluTimeTest, SimulatorUtcIsKeptForTheProfessionalEdition) {
    connect();
    userSample();
    EXPECT_EQ(simUtcSeconds.load(), 0);
    rtProfessional = true;
    userSample();
    EXPECT_EQ(simUtcSeconds.load(), 1717237800); // 2024-06-01T10:30:00Z
    const UserAcState state = userAcReply.get();
    EXPECT_EQ(state.zuluDayOfYear, 153);
    EXPECT_EQ(state.zuluTime, 10 * 3600 + 30 * 60);
}

// ---------------------------------------------------------------- the user aircraft

class UserAircraftTest : public DispatchTest {
  protected:
    static void SetUpTestSuite() {
        pugi::xml_document document;
        ASSERT_TRUE(document.load_file(
            (std::filesystem::path(OVD_SOURCE_DIR) / "tests/data/dbase_small.xml").c_str()));
        gf_readDbaseDocument(document);
    }
};

TEST_F(UserAircraftTest, TitleIsCutTo48CharactersAndLogged) {
    LogMark mark;
    const std::string title = "Boeing 737-800 Stand-in with a very long livery name: \xc3\xa9t\xc3\xa9 2024";
    gf_onUserAcTitle(title);
    const std::string shown = userAcTitle.get();
    EXPECT_EQ(shown, title.substr(0, 48));
    EXPECT_TRUE(mark.hasLine("          SimConnect: User aircraft title: " + title));
    // 47 characters and a two-byte one: the cut keeps the character whole.
    gf_onUserAcTitle(std::string(47, 'x') + "\xc3\xa9" + "yz");
    EXPECT_EQ(userAcTitle.get(), std::string(47, 'x') + "\xc3\xa9");
    gf_onUserAcTitle("");
    EXPECT_TRUE(mark.hasLine("! Title of your aircraft is empty?"));
    EXPECT_EQ(userAcTitle.get(), std::string(47, 'x') + "\xc3\xa9");
}

TEST_F(UserAircraftTest, TitleAndModelArriveFromTheSimulator) {
    connect();
    LogMark mark;
    gf_requestUserAcTitleModel();
    pump();
    EXPECT_EQ(userAcTitle.get(), "Boeing 737-800 Stand-in");
    EXPECT_TRUE(mark.hasLine("          SimConnect: User aircraft model: B738, half wing span: 17.9 meter, "
                             "category: Large"));
    EXPECT_NEAR(*userHalfSpan.get(), 17.9 / 1852.0, 1e-12);
    EXPECT_EQ(userCategory.load(), static_cast<int32_t>(AircraftCategory::Large));
    EXPECT_TRUE(userModelKnown.load());
}

struct ModelCase {
    const char* title;
    const char* model;
    const char* logLine; // the model line, after the ten blanks
    bool known;
    const char* info;
};
void PrintTo(const ModelCase& c, std::ostream* os) {
    *os << "model '" << c.model << "', title '" << c.title << "'";
}

class UserModelTest : public UserAircraftTest, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(UserModelTest, ModelGivesHalfSpanAndCategory) {
    const auto& c = GetParam();
    gf_onUserAcTitle(c.title);
    LogMark mark;
    gf_onUserAcModel(c.model);
    EXPECT_TRUE(mark.hasLine(fmt::format("          model raw: {}", c.model)));
    EXPECT_TRUE(mark.hasLine(std::string("          ") + c.logLine)) << mark.lines().back();
    EXPECT_EQ(userModelKnown.load(), c.known);
    EXPECT_EQ(gf_statusTexts().info, c.info);
    EXPECT_TRUE(userHalfSpan.get().has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Models, UserModelTest,
    ::testing::Values(
        // The model with the largest span of the database is known all the same.
        ModelCase{"PMDG 747-400 KLM", "B744",
                  "SimConnect: User aircraft model: B744, half wing span: 32.2 meter, category: Large", true,
                  ""},
        ModelCase{"Cessna", "C172",
                  "SimConnect: User aircraft model: C172, half wing span: 0.0 meter, category: Light", true,
                  ""},
        ModelCase{"Aerosoft A320 Professional", "Airbus A320-214",
                  "SimConnect: User aircraft model: A320, category: Large", true, ""},
        ModelCase{"Some Airliner", "Airbus A320-214",
                  "SimConnect: User aircraft model: Airbus A320-214, category: Light", false,
                  "User aircraft wing span unknown, max is taken instead, please report in my Forum!"},
        ModelCase{"Camera", "camerapod", "SimConnect: User aircraft model: camerapod", true, ""}));

TEST_F(UserAircraftTest, DeducedModelIsLogged) {
    gf_onUserAcTitle("Aerosoft A321 IAE");
    LogMark mark;
    gf_onUserAcModel("Airbus A321");
    // A line of its own, not one of the indented detail lines around it.
    EXPECT_TRUE(mark.hasLine("SimConnect: User aircraft model deduced from title: A321"));
    EXPECT_DOUBLE_EQ(*userHalfSpan.get(), maxHalfWingspan);
}

TEST_F(UserAircraftTest, EmptyModelIsAUserError) {
    try {
        gf_onUserAcModel("");
        FAIL() << "no exception";
    } catch (const UserErrorException& e) {
        EXPECT_STREQ(e.what(),
                     "71: atc_model= in [General] section of your aircraft.cfg is empty or missing");
    }
}

} // namespace
} // namespace ovd::test
