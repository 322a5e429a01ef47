#include "engine/sim_messages.h"

#include "engine/park_airports.h"
#include "engine/spawn.h"
#include "engine_test_support.h"
#include "foundation/files.h"
#include "foundation/strings.h"
#include "links/simconnect/flight_plan.h"
#include "links/simconnect/sim_queues.h"
#include "platform/simconnect/call_journal.h"
#include "support/scoped_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ovd::test {
namespace {

// Radians per degree: the cases are written in degrees, while the message and the record carry the
// pitch in radians.
constexpr double deg = 0.017453292519943295;

class SimMessages : public EngineFixture {
  protected:
    void TearDown() override {
        standin::setCallJournal(false);
        {
            std::lock_guard lock(simConnectMutex);
            eventQueue.clear();
        }
        failedLiveryTitles.clear();
        failedModelAirlines.clear();
        EngineFixture::TearDown();
    }
    // The reference returned points into liveAircraft, so it holds only until the next add or a
    // drain that erases a record. The callsign comes from the last three digits: hexid 10001 gives
    // KLM1.
    static LiveAc& add(uint32_t hexid, uint32_t objectId, SimState state = SimState::active) {
        PositionReport report;
        report.pos = {52.3, 4.76};
        AcRecord record;
        record.hexid = hexid;
        record.callsign = "KLM" + std::to_string(hexid % 1000);
        liveAircraft.emplace_back(report, record, 0.0);
        LiveAc& a = liveAircraft.back();
        a.objectId = objectId;
        a.simState = state;
        return a;
    }
    // The whole batch is posted before the one processing call, so the messages are handled in a
    // single drain; the test with many messages depends on this.
    static void drain(const std::vector<SimMessage>& messages) {
        for (const SimMessage& m : messages)
            post(m);
        gf_processSimMessages();
    }
    // What arg, a and b mean depends on the type. Ground data carries the on-ground flag, an
    // altitude and the height above ground; a failed creation has object id 0 and names its record
    // by hexid in arg.
    static SimMessage message(SimMessageType type, uint32_t objectId, uint32_t arg = 0, double a = 0.0,
                              double b = 0.0) {
        return SimMessage{objectId, arg, 0, type, a, b};
    }
};

TEST_F(SimMessages, StaticCgAndPitchAreTakenWithinTheirLimits) {
    struct Case {
        double cg, pitchDeg, expectCg, expectPitchDeg;
    };
    // The cases place 1 and 35 inside the cg range and 0.5 and 50 outside it, where the record
    // gets 0. A pitch of 2.5 degrees is kept, while 3.0 and -1.0 are replaced by 0.7 degrees. The
    // two values are judged separately.
    const std::vector<Case> cases = {
        {8.0, 0.5, 8.0, 0.5},   {50.0, 0.5, 0.0, 0.5}, {0.5, 0.5, 0.0, 0.5},
        {35.0, 3.0, 35.0, 0.7}, {1.0, -1.0, 1.0, 0.7}, {12.0, 2.5, 12.0, 2.5},
    };
    for (const auto& c : cases) {
        liveAircraft.clear();
        LiveAc& a = add(10001, 1001);
        drain({message(SimMessageType::StaticCg, 1001, 0, c.cg, c.pitchDeg * deg)});
        EXPECT_DOUBLE_EQ(liveAircraft[0].staticCg, c.expectCg) << c.cg;
        EXPECT_NEAR(liveAircraft[0].staticPitch, c.expectPitchDeg * deg, 1e-12) << c.pitchDeg;
        (void)a;
    }
}

TEST_F(SimMessages, ARemovedObjectReturnsARespawningAircraftToTheBufferAndErasesAnyOther) {
    TempFolder folder("sim_messages");
    flightPlanFolder = folder.path();
    add(10001, 1001, SimState::liveryrespawn);
    LiveAc& gone = add(10002, 1002, SimState::removingfromsim);
    gone.hasFlightPlan = true;
    // The plan file is named by object id, so it has to go together with object 1002.
    std::ofstream(gf_flightPlanPath(1002)) << "plan";
    add(10003, 1003);
    drain({message(SimMessageType::ObjectRemoved, 1001), message(SimMessageType::ObjectRemoved, 1002)});
    ASSERT_EQ(liveAircraft.size(), 2U);
    EXPECT_EQ(liveAircraft[0].hexid, 10001U);
    EXPECT_EQ(liveAircraft[0].simState, SimState::buffer);
    // Object id 0 says that the record has no simulator object; with 1001 left in place it would
    // still answer to the removed one.
    EXPECT_EQ(liveAircraft[0].objectId, 0U);
    EXPECT_EQ(liveAircraft[0].throttleIndex, 5U);
    EXPECT_EQ(liveAircraft[0].flapsIndex, 4);
    EXPECT_EQ(liveAircraft[1].hexid, 10003U);
    EXPECT_FALSE(std::filesystem::exists(gf_flightPlanPath(1002)));
    flightPlanFolder.clear();
}

TEST_F(SimMessages, ARefusedCreationErasesItsRecordAndAnUnknownOneChangesNothing) {
    LiveAc& a = add(10001, 0, SimState::adding2sim);
    a.liveryTitle = "KLM A320";
    add(10002, 1002);
    // No record has hexid 10999, so neither the list nor the failure set may change. The next
    // drain names 10001, which loses its record and has its livery title noted as failed.
    drain({message(SimMessageType::CreateFailed, 0, 10999)});
    EXPECT_EQ(liveAircraft.size(), 2U);
    EXPECT_TRUE(failedLiveryTitles.empty());
    drain({message(SimMessageType::CreateFailed, 0, 10001)});
    ASSERT_EQ(liveAircraft.size(), 1U);
    EXPECT_EQ(liveAircraft[0].hexid, 10002U);
    EXPECT_TRUE(failedLiveryTitles.contains("KLM A320"));
    // A creation given up is no refusal: the record goes, the livery stays offered.
    LiveAc& slow = add(10003, 0, SimState::adding2sim);
    slow.liveryTitle = "KLM 747";
    drain({message(SimMessageType::CreateGivenUp, 0, 10003)});
    EXPECT_EQ(liveAircraft.size(), 1U);
    EXPECT_FALSE(failedLiveryTitles.contains("KLM 747"));
}

// A landing aircraft touching down: spoilers, and the lever write for all but Light
// aircraft; on every touch-down the aircraft is on the ground from then on.
TEST_F(SimMessages, TouchDownSetsTheLandingStateAndWritesTheLeversExceptForLightAircraft) {
    standin::setCallJournal(true);
    for (const AircraftCategory category : {AircraftCategory::Large, AircraftCategory::Light}) {
        SCOPED_TRACE(static_cast<int>(category));
        liveAircraft.clear();
        // The queue is emptied for each category, so the single entry expected below comes from
        // this touch-down.
        twinCheckQueue.clear();
        standin::clearClientCalls();
        LiveAc& a = add(10001, 1001);
        a.category = category;
        a.approachSet = true;
        a.onGroundSlots = 0;
        a.staticCg = 6.0;
        a.staticPitch = 0.01;
        // Set beforehand so that the check below sees the touch-down switch it off.
        fastGroundPolling = true;
        drain({message(SimMessageType::ObjectGroundData, 1001, 1, 100.0, 3.0)});
        const LiveAc& b = liveAircraft[0];
        EXPECT_TRUE(b.landed && b.rollOut && b.settling && b.onGroundInSim);
        EXPECT_FALSE(b.approachSet);
        EXPECT_FALSE(fastGroundPolling);
        EXPECT_DOUBLE_EQ(b.stepPitch, 0.01); // no settling slots: straight to the static pitch
        // The altitude is the reported 100 plus the static cg of 6.
        EXPECT_DOUBLE_EQ(b.simPos.altitude, 106.0);
        EXPECT_EQ(twinCheckQueue.size(), 1U);
        size_t writes = 0;
        // Only writes whose first argument is 401 count as lever writes; other data the touch-down
        // may send is left out.
        for (const auto& call : standin::clientCalls())
            writes += call.operation == "SetDataOnSimObject" && call.arguments.at(0) == "401" ? 1 : 0;
        EXPECT_EQ(writes, category == AircraftCategory::Light ? 0U : 1U);
    }
}

// A plan the simulator does not take is not left behind: nothing would delete it when
// the object goes (no connection here, so the simulator takes none).
TEST_F(SimMessages, AFlightPlanTheSimulatorRefusesIsDeletedAgain) {
    TempFolder folder("flight_plan");
    flightPlanFolder = folder.path();
    LiveAc& a = add(10001, 1001);
    a.origin = RouteCode("AMS");
    a.destination = RouteCode("LHR");
    setFlightPlan(a);
    EXPECT_FALSE(a.hasFlightPlan);
    EXPECT_FALSE(std::filesystem::exists(gf_flightPlanPath(1001)));
    // Without both route codes no plan is written at all.
    LiveAc& b = add(10002, 1002);
    b.origin = RouteCode("AMS");
    setFlightPlan(b);
    // The folder holds nothing from either aircraft: the first plan was deleted again, the second
    // never written.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    flightPlanFolder.clear();
}

// The respawned aircraft gets a new object with a plan of its own: the old object's plan
// goes with the old object.
TEST_F(SimMessages, ARespawnDeletesTheOldObjectsFlightPlan) {
    TempFolder folder("respawn_plan");
    flightPlanFolder = folder.path();
    LiveAc& a = add(10001, 1001, SimState::liveryrespawn);
    a.hasFlightPlan = true;
    std::ofstream(gf_flightPlanPath(1001)) << "plan";
    drain({message(SimMessageType::ObjectRemoved, 1001)});
    ASSERT_EQ(liveAircraft.size(), 1U);
    EXPECT_EQ(liveAircraft[0].simState, SimState::buffer);
    EXPECT_FALSE(liveAircraft[0].hasFlightPlan);
    EXPECT_FALSE(std::filesystem::exists(gf_flightPlanPath(1001)));
    flightPlanFolder.clear();
}

// A message whose handling ends the run (the twentieth refused livery) does not drop the
// messages behind it: an object removed in the same drain still takes its record along,
// so the close does not wait for it; the error goes on after the drain.
TEST_F(SimMessages, AnErrorInTheDrainHandlesTheRestBeforeItGoesOn) {
    for (size_t i = 1; i < maxFailedLiveries; ++i)
        failedLiveryTitles.insert("refused " + std::to_string(i));
    LiveAc& refused = add(10001, 0, SimState::adding2sim);
    refused.liveryTitle = "KLM A320";
    add(10002, 1002, SimState::removingfromsim);
    add(10003, 1003);
    post(message(SimMessageType::CreateFailed, 0, 10001));
    post(message(SimMessageType::ObjectRemoved, 1002));
    post(message(SimMessageType::ObjectGroundData, 1003, 0, 40.0, 300.0));
    EXPECT_THROW(gf_processSimMessages(), UserErrorException);
    ASSERT_EQ(liveAircraft.size(), 1U);
    EXPECT_EQ(liveAircraft[0].hexid, 10003U);
    EXPECT_DOUBLE_EQ(liveAircraft[0].heightAgl, 300.0);
    std::lock_guard lock(simMessageMutex);
    EXPECT_TRUE(simMessageQueue.empty()) << "nothing is handled twice";
}

// Many messages in one drain are looked up through an index, which keeps up with the
// records that leave the list during the drain.
TEST_F(SimMessages, AManyMessageDrainFindsEveryAircraftAfterAnErase) {
    for (uint32_t i = 0; i < 40; ++i)
        add(10001 + i, 1001 + i);
    std::vector<SimMessage> messages;
    // Object 1005 sits at index 4 and 1040 at index 39. The erase moves 1040 to index 4, and an
    // index not updated for that would miss it or hit the wrong record.
    messages.push_back(message(SimMessageType::ObjectRemoved, 1005)); // the last record moves here
    // The batch also holds ground data for 1005, whose record is gone by then; it must be dropped
    // without touching another aircraft.
    for (uint32_t i = 0; i < 40; ++i)
        messages.push_back(message(SimMessageType::ObjectGroundData, 1001 + i, 0, 50.0 + i, 500.0 + i));
    drain(messages);
    ASSERT_EQ(liveAircraft.size(), 39U);
    // The height identifies the receiver: object 1040 must show 539, whatever place its record has
    // now.
    for (const LiveAc& a : liveAircraft)
        EXPECT_DOUBLE_EQ(a.heightAgl, 500.0 + (a.objectId - 1001)) << a.objectId;
}

// The dispatch only asks; the engine thread takes the stand the user stands on at its
// next tick, and the user's park-airport file keeps it.
TEST_F(SimMessages, TheReservedStandIsTakenOnTheEngineThread) {
    TempFolder folder("reserved_stand");
    // Declared after the temp folder, so it is destroyed first and the process has left the folder
    // before that goes away.
    ScopedWorkingFolder working(folder.path());
    std::filesystem::create_directories(myParkAirportsPath.parent_path());
    const LatLon user{52.30964, 4.76250};
    parkStands.emplace_back("V1", std::vector<StandOption>{}, user, 0.0, 20.0, 9, false, false, false);
    parkStands.back().id = 1;
    parkAirport.code = AirportCode("EHAM");
    parkAirportList.clear();
    parkAirportList.push_back(ParkAirportEntry{"", user, 0.0, AirportCode("EHAM")});
    UserAcState reply;
    reply.lat = user.lat;
    reply.lon = user.lon;
    userAcReply.set(reply);
    userSampleSeen = true;
    userOnGround = true;

    EXPECT_FALSE(gf_takeReservedStandRequest());
    // The join makes sure the request is complete before the checks, so the empty stand name below
    // is no matter of timing.
    std::thread dispatch([] { gf_requestReservedStandFromUser(); });
    dispatch.join();
    EXPECT_EQ(parkAirportList.front().stand, ""); // nothing done on the asking thread
    EXPECT_TRUE(gf_takeReservedStandRequest());
    EXPECT_EQ(parkAirportList.front().stand, "V1");
    std::ifstream file(myParkAirportsPath);
    std::string line;
    std::getline(file, line);
    EXPECT_EQ(line, "EHAM,V1");
    // Taking the request uses it up; a second call finds nothing to do.
    EXPECT_FALSE(gf_takeReservedStandRequest());

    parkAirportList.clear();
    userSampleSeen = false;
    userAcReply.set(UserAcState{});
}

} // namespace
} // namespace ovd::test
