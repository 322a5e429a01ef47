#include "engine/removal.h"

#include "engine/arrival.h"
#include "engine/park_airport_handling.h"
#include "engine/report_stream.h"
#include "engine/sim_messages.h"
#include "engine/static_placement.h"
#include "links/simconnect/sim_queues.h"

#include "engine_test_support.h"
#include "refdata/dbase.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ovd::test {
namespace {

LiveAc liveAc(const char* callsign, SimState state, uint32_t objectId = 0, bool removalPending = false) {
    LiveAc ac;
    ac.callsign = callsign;
    ac.hexid = 10000 + static_cast<uint32_t>(callsign[3] - '0');
    ac.simState = state;
    ac.objectId = objectId;
    ac.removalPending = removalPending;
    return ac;
}

AiCreateRequest createRequest(const char* callsign) {
    AiCreateRequest request;
    request.callsign = callsign;
    request.hexid = 10000 + static_cast<uint32_t>(callsign[3] - '0');
    return request;
}

class Removal : public EngineFixture {};

// A lost RealTraffic link: active objects are queued for removal, a creation still
// queued is withdrawn (and the aircraft leaves the list), one already sent is removed
// once its object exists; buffered aircraft stay as they are.
TEST_F(Removal, LostLinkRemovesTheLiveTraffic) {
    liveAircraft.push_back(liveAc("KLM1", SimState::active, 101));
    liveAircraft.push_back(liveAc("KLM2", SimState::adding2sim)); // request still queued
    liveAircraft.push_back(liveAc("KLM3", SimState::adding2sim)); // request already sent
    liveAircraft.push_back(liveAc("KLM4", SimState::buffer));
    liveAircraft.push_back(liveAc("KLM5", SimState::adding2sim, 0, true)); // already pending
    liveCreateBacklog.push_back(createRequest("KLM2"));
    liveCreateBacklog.push_back(createRequest("KLM5"));
    liveCreateBacklog.push_back(createRequest("KLM6"));

    // Through the hook the engine installs in the RealTraffic link.
    ASSERT_EQ(rtLinkLostHook.load(), &gf_removeAllLiveTraffic);
    rtLinkLostHook.load()();

    std::vector<std::string> left;
    for (const LiveAc& ac : liveAircraft)
        left.push_back(ac.callsign);
    EXPECT_EQ(left, (std::vector<std::string>{"KLM1", "KLM3", "KLM4", "KLM5"}));
    EXPECT_EQ(liveAircraft[0].simState, SimState::removingfromsim);
    EXPECT_EQ(removeBacklog, std::deque<uint32_t>{101});
    EXPECT_TRUE(liveAircraft[1].removalPending);
    EXPECT_EQ(liveAircraft[2].simState, SimState::buffer);
    EXPECT_FALSE(liveAircraft[2].dropFromList);
    std::vector<std::string> queued;
    for (const AiCreateRequest& request : liveCreateBacklog)
        queued.push_back(request.callsign);
    EXPECT_EQ(queued, (std::vector<std::string>{"KLM5", "KLM6"}));
}

// An object is removed once: a second removal of the record, a removal of a record
// already respawning, or of another record that names the same object queues nothing.
TEST_F(Removal, AnObjectIsQueuedForRemovalOnce) {
    LiveAc a = liveAc("KLM1", SimState::active, 101);
    removeAircraftFromSim(a);
    a.simState = SimState::active; // as if a later step had made it active again
    removeAircraftFromSim(a);
    // A respawning record's old object is queued already: it is only marked leaving.
    LiveAc respawning = liveAc("KLM2", SimState::liveryrespawn, 102);
    removeAircraftFromSim(respawning);
    LiveAc twin = liveAc("KLM3", SimState::active, 101);
    removeAircraftFromSim(twin);
    EXPECT_EQ(removeBacklog, std::deque<uint32_t>{101});
    EXPECT_EQ(respawning.simState, SimState::removingfromsim);
    // Once the simulator reported it gone, the id may come back for a new object.
    gf_objectRemovalDone(101);
    LiveAc reused = liveAc("KLM4", SimState::active, 101);
    removeAircraftFromSim(reused);
    EXPECT_EQ(removeBacklog, (std::deque<uint32_t>{101, 101}));
}

// An aircraft that respawns with another livery waits for its old object to go and
// would come back in the buffer: a removal that meets it then ends it for good, whatever
// asks for it, and the old object is removed once.
TEST_F(Removal, ARespawningAircraftIsRemovedByEveryReasonAndDoesNotComeBack) {
    struct Case {
        const char* what;
        void (*remove)(LiveAc&);
    };
    const std::vector<Case> cases = {
        {"removeAircraftFromSim", [](LiveAc& a) { removeAircraftFromSim(a); }},
        {"the RealTraffic link lost", [](LiveAc&) { rtLinkLostHook.load()(); }},
        {"the park airport left", [](LiveAc&) { gf_resetParkAirport(); }},
        {"the blocked callsign", [](LiveAc& a) { gf_removeBlockedCallsign(a.callsign); }},
        {"too close to the user aircraft", [](LiveAc&) { gf_removeNearUserAc(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        liveAircraft.clear();
        removeBacklog.clear();
        gf_resetRemovals();
        userAcState.lat = 52.0;
        userAcState.lon = 4.0;
        PositionReport report;
        report.pos = {52.0, 4.0};
        report.standing = true;
        AcRecord record;
        record.hexid = 10011;
        record.callsign = "KLM11";
        record.halfSpan = 0.01;
        liveAircraft.emplace_back(report, record, 0.0);
        LiveAc& a = liveAircraft.back();
        a.simState = SimState::active;
        a.phase = AcPhase::parked;
        a.onGroundInSim = true;
        a.objectId = 111;
        a.simPos.lat = 52.0;
        a.simPos.lon = 4.0;
        liveryRespawn(a);
        ASSERT_EQ(a.simState, SimState::liveryrespawn);
        ASSERT_EQ(removeBacklog, std::deque<uint32_t>{111});

        c.remove(a);
        EXPECT_EQ(removeBacklog, std::deque<uint32_t>{111}) << "no second removal of the old object";
        post(SimMessage{111, 0, 0, SimMessageType::ObjectRemoved, 0.0, 0.0});
        gf_processSimMessages();
        EXPECT_TRUE(liveAircraft.empty()) << "the record is gone, not back in the buffer";
    }
}

// Clearing a stand by name: the static aircraft there goes, else the live one parked
// there; a name no stand has (a misspelt one, or any once the stands are gone) clears
// nothing, least of all the aircraft that name no stand.
TEST_F(Removal, ClearingAStandByANameNoStandHasClearsNothing) {
    struct Case {
        const char* what;
        bool standsLoaded;
        const char* name;
        std::deque<uint32_t> removed;
    };
    const std::vector<Case> cases = {
        {"the stand's static aircraft", true, "A1", {301}},
        {"a misspelt name", true, "A7", {}},
        {"an empty name", true, "", {}},
        {"no stands loaded", false, "A1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gf_clearStands();
        if (c.standsLoaded) {
            parkStands.emplace_back("A1", std::vector<StandOption>{}, LatLon{52.0, 4.0}, 0.0, 30.0, 0, false,
                                    false, false);
            parkStands.back().id = 1;
        }
        staticAircraft.clear();
        liveAircraft.clear();
        removeBacklog.clear();
        gf_resetRemovals();
        for (const int32_t standId : {0, 1}) {
            AcRecord s;
            s.hexid = static_cast<uint32_t>(standId + 1);
            s.simState = SimState::active;
            s.objectId = static_cast<uint32_t>(300 + standId);
            s.standId = standId;
            staticAircraft.push_back(s);
        }
        LiveAc parked = liveAc("KLM1", SimState::active, 400);
        parked.phase = AcPhase::parked;
        parked.standId = 0; // kept from an airport left
        liveAircraft.push_back(parked);
        gf_clearStand(c.name);
        EXPECT_EQ(removeBacklog, c.removed);
    }
}

// Leaving the park airport while an aircraft on the ground waits on the stack for its
// creation request: it is never asked for, rather than created only to be removed.
TEST_F(Removal, LeavingTheParkAirportWithdrawsAStackedAircraft) {
    LiveAc a = liveAc("KLM1", SimState::adding2sim);
    a.phase = AcPhase::taxi;
    liveAircraft.push_back(a);
    addingStack = {a.hexid};
    gf_resetParkAirport();
    EXPECT_TRUE(liveAircraft.empty());
    EXPECT_TRUE(addingStack.empty());
    EXPECT_TRUE(liveCreateBacklog.empty());
}

// The time parked counts from a clock that may step back: an aircraft parked a moment
// "after" now has stood 0 s, not the week's worth an unsigned difference gives, and is
// neither the longest parked nor parked too long.
TEST_F(Removal, AParkedTimeFromAClockThatSteppedBackIsZero) {
    const uint64_t now = gf_systemClock100ns();
    LiveAc ahead = liveAc("KLM1", SimState::active, 501);
    ahead.phase = AcPhase::parked;
    ahead.parkedSince = now + 600'000'000ULL; // a minute ahead of the clock
    LiveAc before = liveAc("KLM2", SimState::active, 502);
    before.phase = AcPhase::parked;
    before.parkedSince = now - 600'000'000ULL * 10; // ten minutes ago
    liveAircraft = {ahead, before};
    std::vector<LiveParkedTime> times;
    lf_listLiveParkedTimes(times);
    ASSERT_EQ(times.size(), 2U);
    EXPECT_EQ(times[0].hexid, before.hexid);
    EXPECT_EQ(times[1].seconds, 0);
    gf_removeLongestParked(1);
    EXPECT_EQ(removeBacklog, std::deque<uint32_t>{502});
    lf_checkParkedTooLong();
    EXPECT_EQ(liveAircraft[0].simState, SimState::active) << "not parked too long";
    ASSERT_EQ(liveParked.size(), 1U);
    EXPECT_EQ(liveParked[0].minutes, 0);
}

// The removals by rule, each with what it removes and what it leaves: the static twins
// of a live aircraft, the static aircraft in a taxiing aircraft's way, every static
// aircraft, a stand cleared by hand, and live aircraft parked too long (a Heavy 180
// minutes, others 90, unless only the initial load counts or a report came at the stand).
TEST_F(Removal, EveryRuleBasedRemovalTakesWhatItNames) {
    constexpr uint64_t minute = 600'000'000ULL;
    const LatLon here{52.0, 4.0};
    const auto live = [&](const char* callsign, const char* registration) -> LiveAc& {
        LiveAc a = liveAc("KLM0", SimState::active, static_cast<uint32_t>(100 + liveAircraft.size()));
        a.hexid = 20000 + static_cast<uint32_t>(liveAircraft.size());
        a.callsign = callsign;
        a.registration = registration;
        a.onGroundInSim = true;
        a.halfSpan = 18.0 * nmPerMeter;
        a.simPos.lat = here.lat;
        a.simPos.lon = here.lon;
        liveAircraft.push_back(a);
        return liveAircraft.back();
    };
    const auto statik = [&](const char* callsign, const char* registration, const char* schedule1,
                            const char* schedule2, double metresNorth = 500.0) -> AcRecord& {
        AcRecord s;
        s.hexid = static_cast<uint32_t>(staticAircraft.size() + 1);
        s.callsign = callsign;
        s.registration = registration;
        s.scheduleCallsign1 = schedule1;
        s.scheduleCallsign2 = schedule2;
        s.simState = SimState::active;
        s.objectId = static_cast<uint32_t>(300 + staticAircraft.size());
        s.halfSpan = 18.0 * nmPerMeter;
        s.standPos = LatLon{here.lat + metresNorth * nmPerMeter / 60.0, here.lon};
        s.standId = static_cast<int32_t>(staticAircraft.size() + 1);
        staticAircraft.push_back(s);
        return staticAircraft.back();
    };
    const auto parkedFor = [&](const char* callsign, AircraftCategory category, double minutes) -> LiveAc& {
        LiveAc& a = live(callsign, "");
        a.phase = AcPhase::parked;
        a.category = category;
        a.parkedSince = gf_systemClock100ns() - static_cast<uint64_t>(minutes * static_cast<double>(minute));
        return a;
    };
    struct Case {
        const char* what;
        std::function<void()> scene;
        std::function<void()> removal;
        std::set<std::string> removed;
    };
    const std::vector<Case> cases = {
        {"a static twin by registration, the first only",
         [&] {
             live("KLM1", "PH-EXA");
             statik("A*", "PH-EXA", "", "");
             statik("B*", "PH-EXA", "", "");
         },
         [] { removeStaticTwins(liveAircraft[0]); },
         {"A*"}},
        {"a static twin by the schedule callsign",
         [&] {
             live("KLM1", "");
             statik("A*", "PH-AAA", "DLH9", "");
             statik("B*", "PH-BBB", "KLM0", "KLM1");
         },
         [] { removeStaticTwins(liveAircraft[0]); },
         {"B*"}},
        {"a static twin by the live aircraft's second schedule callsign",
         [&] {
             live("KLM1", "").scheduleCallsign2 = "KLM2";
             statik("A*", "PH-AAA", "KLM2", "");
         },
         [] { removeStaticTwins(liveAircraft[0]); },
         {"A*"}},
        {"a ghost's twin by its callsign without the '_'",
         [&] {
             live("KLM1_", "");
             statik("A*", "PH-AAA", "KLM1", "");
         },
         [] { removeStaticTwins(liveAircraft[0]); },
         {"A*"}},
        {"no twin",
         [&] {
             live("KLM1", "PH-EXA");
             statik("A*", "PH-AAA", "DLH1", "DLH2");
         },
         [] { removeStaticTwins(liveAircraft[0]); },
         {}},
        {"the twin of the first live aircraft on the ground",
         [&] {
             live("KLM1", "").onGroundInSim = false;
             live("KLM2", "");
             statik("KLM1*", "PH-AAA", "", "");
             statik("KLM2*", "PH-BBB", "", "");
         },
         [] { gf_removeStaticTwinsOfLive(); },
         {"KLM2*"}},
        {"a static in the way of a taxiing aircraft",
         [&] {
             live("KLM1", "").phase = AcPhase::taxi;
             statik("FAR*", "", "", "", 60.0);
             statik("NEAR*", "", "", "", 35.0);
         },
         [] { gf_removeStaticInTaxiPath(); },
         {"NEAR*"}},
        {"not by an aircraft rolling out",
         [&] {
             LiveAc& a = live("KLM1", "");
             a.phase = AcPhase::taxi;
             a.rollOut = true;
             statik("NEAR*", "", "", "", 35.0);
         },
         [] { gf_removeStaticInTaxiPath(); },
         {}},
        {"not by an aircraft that did not move since its last check",
         [&] {
             LiveAc& a = live("KLM1", "");
             a.phase = AcPhase::parking;
             a.lastCheckPos = here;
             statik("NEAR*", "", "", "", 35.0);
         },
         [] { gf_removeStaticInTaxiPath(); },
         {}},
        {"every static: active ones removed, a queued one withdrawn",
         [&] {
             statik("A*", "", "", "");
             AcRecord& queued = statik("B*", "", "", "");
             queued.simState = SimState::adding2sim;
             AiCreateRequest request;
             request.callsign = "B*";
             request.hexid = queued.hexid;
             staticCreateBacklog.push_back(request);
         },
         [] {
             gf_removeAllStatic();
             EXPECT_EQ(staticAircraft.size(), 1U);
             EXPECT_TRUE(staticCreateBacklog.empty());
         },
         {"A*"}},
        {"a stand cleared: its static first",
         [&] {
             parkedFor("KLM1", AircraftCategory::Large, 5.0).standId = 1;
             statik("A*", "", "", "");
         },
         [] { gf_clearStand("S1"); },
         {"A*"}},
        {"a stand cleared: else the live aircraft parked there",
         [&] {
             parkedFor("KLM1", AircraftCategory::Large, 5.0).standId = 2;
             statik("A*", "", "", "");
         },
         [] { gf_clearStand("S2"); },
         {"KLM1"}},
        {"parked too long: a Heavy after 180 minutes, others after 90",
         [&] {
             parkedFor("HVY180", AircraftCategory::Heavy, 180.5);
             parkedFor("HVY181", AircraftCategory::Heavy, 181.5);
             parkedFor("LRG90", AircraftCategory::Large, 90.5);
             parkedFor("LRG91", AircraftCategory::Large, 91.5);
             parkedFor("LGT91", AircraftCategory::Light, 91.5);
         },
         [] { lf_checkParkedTooLong(); },
         {"HVY181", "LRG91", "LGT91"}},
        {"parked too long: a report at the stand keeps it",
         [&] { parkedFor("LRG91", AircraftCategory::Large, 91.5).reportedAtStand = true; },
         [] {
             lf_checkParkedTooLong();
             ASSERT_EQ(liveParked.size(), 1U);
             EXPECT_EQ(liveParked[0].minutes, 0);
         },
         {}},
        {"parked too long: not while only the initial load counts",
         [&] {
             INITIAL_LOAD_ONLY.value = true;
             parkedFor("HVY181", AircraftCategory::Heavy, 181.5);
         },
         [] {
             lf_checkParkedTooLong();
             INITIAL_LOAD_ONLY.value = false;
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        liveAircraft.clear();
        liveAircraft.reserve(8);
        staticAircraft.clear();
        staticCreateBacklog.clear();
        removeBacklog.clear();
        gf_resetRemovals();
        gf_clearStands();
        for (int i = 1; i <= 2; ++i) {
            parkStands.emplace_back("S" + std::to_string(i), std::vector<StandOption>{}, here, 0.0, 30.0, 0,
                                    false, false, false);
            parkStands.back().id = i;
        }
        c.scene();
        c.removal();
        std::set<std::string> removed;
        for (const LiveAc& a : liveAircraft)
            if (a.simState == SimState::removingfromsim)
                removed.insert(a.callsign);
        for (const AcRecord& s : staticAircraft)
            if (s.simState == SimState::removingfromsim)
                removed.insert(s.callsign);
        EXPECT_EQ(removed, c.removed);
    }
}

// Two aircraft may share a callsign: only the request of the one removed is withdrawn.
TEST_F(Removal, OnlyTheRemovedAircraftsRequestIsWithdrawn) {
    LiveAc a = liveAc("KLM1", SimState::adding2sim);
    LiveAc b = liveAc("KLM1", SimState::adding2sim);
    b.hexid = 10042;
    AiCreateRequest ra = createRequest("KLM1");
    AiCreateRequest rb = createRequest("KLM1");
    rb.hexid = 10042;
    liveCreateBacklog = {ra, rb};
    removeAircraftFromSim(a);
    EXPECT_TRUE(a.removed);
    ASSERT_EQ(liveCreateBacklog.size(), 1U);
    EXPECT_EQ(liveCreateBacklog.front().hexid, 10042U);
    EXPECT_FALSE(b.removed);
}

// Stacked but not asked for yet: it is never created, so nothing is to be removed.
TEST_F(Removal, AStackedAircraftIsWithdrawnBeforeItsRequest) {
    LiveAc a = liveAc("KLM1", SimState::adding2sim);
    addingStack = {10007, a.hexid};
    removeAircraftFromSim(a);
    EXPECT_TRUE(a.removed);
    EXPECT_FALSE(a.removalPending);
    EXPECT_EQ(addingStack, std::vector<uint32_t>{10007});
    EXPECT_TRUE(liveCreateBacklog.empty());
    EXPECT_TRUE(removeBacklog.empty());
}

// True when an aircraft was removed: the farthest active one beyond distance + 0.1 nm.
// The closing: a creation the simulator link has not sent yet is taken back and its
// record finished (only the record it was made for: another with the callsign stays);
// a creation sent whose object the simulator has just reported is removed at once,
// live or static, and so is a reported object whose record is gone.
TEST_F(Removal, TheClosingTakesBackUnsentCreationsAndRemovesObjectsStillSettling) {
    liveAircraft.push_back(liveAc("KLM1", SimState::adding2sim, 0, true)); // request unsent
    liveAircraft.push_back(liveAc("KLM2", SimState::adding2sim, 0, true)); // request sent
    LiveAc sameCallsign = liveAc("KLM1", SimState::adding2sim, 0, true);
    sameCallsign.hexid = 20001; // its request sent
    liveAircraft.push_back(sameCallsign);
    liveAircraft.push_back(liveAc("KLM4", SimState::adding2sim, 0, true)); // object reported
    AcRecord parked;
    parked.hexid = 7;
    parked.callsign = "KLM7*";
    parked.simState = SimState::adding2sim;
    parked.removalPending = true;
    staticAircraft.push_back(parked);
    {
        std::lock_guard lock(simConnectMutex);
        createQueue = {createRequest("KLM1")};
    }
    EXPECT_TRUE(gf_objectsAwaitedForRemoval());

    gf_withdrawUnsentCreations();
    {
        std::lock_guard lock(simConnectMutex);
        EXPECT_TRUE(createQueue.empty());
    }
    EXPECT_TRUE(liveAircraft[0].removed);
    EXPECT_FALSE(liveAircraft[1].removed);
    EXPECT_FALSE(liveAircraft[2].removed) << "another aircraft's record";

    // Reported as onAiCreated leaves them: the live one holds its id, the static one not yet.
    liveAircraft[3].objectId = 104;
    createdThisTick = {SimMessage{104, 10004, 10, SimMessageType::LiveCreated, 0.0, 0.0},
                       SimMessage{107, 7, 0, SimMessageType::StaticCreated, 0.0, 0.0},
                       SimMessage{109, 10009, 0, SimMessageType::LiveCreated, 0.0, 0.0}};
    gf_removeSettlingObjects();
    EXPECT_TRUE(createdThisTick.empty());
    EXPECT_EQ(removeBacklog, (std::deque<uint32_t>{104, 107, 109}));
    EXPECT_EQ(liveAircraft[3].simState, SimState::removingfromsim);
    EXPECT_FALSE(liveAircraft[3].removalPending);
    EXPECT_EQ(staticAircraft[0].simState, SimState::removingfromsim);
    EXPECT_EQ(staticAircraft[0].objectId, 107u) << "so that its removal report finds the record";
    // KLM2 and the other KLM1 still wait for their objects.
    EXPECT_TRUE(gf_objectsAwaitedForRemoval());
    liveAircraft[1].removalPending = liveAircraft[2].removalPending = false;
    EXPECT_FALSE(gf_objectsAwaitedForRemoval());
}

TEST_F(Removal, FarthestLiveAircraftBeyondTheDistance) {
    userAcState.lat = 52.0;
    userAcState.lon = 4.0;
    const auto north = [](double nm) { return 52.0 + nm / 60.0; };
    struct Case {
        const char* what;
        std::vector<double> distances; // nm north of the user, all active
        double limit;
        int removed; // index, -1 for none
    };
    const std::vector<Case> cases = {
        {"no aircraft", {}, 10.0, -1},
        {"all within 10.1 nm", {3.0, 10.05}, 10.0, -1},
        {"the farthest beyond", {3.0, 15.0, 12.0}, 10.0, 1},
        {"no limit", {3.0, 1.0}, -1.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        liveAircraft.clear();
        removeBacklog.clear();
        gf_resetRemovals();
        for (size_t i = 0; i < c.distances.size(); ++i) {
            LiveAc a = liveAc("KLM1", SimState::active, static_cast<uint32_t>(200 + i));
            a.simPos.lat = north(c.distances[i]);
            a.simPos.lon = 4.0;
            liveAircraft.push_back(a);
        }
        EXPECT_EQ(gf_removeFarthestLiveAc(c.limit), c.removed >= 0);
        for (size_t i = 0; i < liveAircraft.size(); ++i)
            EXPECT_EQ(liveAircraft[i].simState == SimState::removingfromsim, static_cast<int>(i) == c.removed)
                << i;
    }
}

// With MAX_LIVE_SEL reached, a new aircraft nearer than the farthest one takes its place;
// one farther than all is not created.
TEST_F(Removal, TheLiveLimitMakesTheFarthestGiveWay) {
    userAcState.lat = 52.0;
    userAcState.lon = 4.0;
    MAX_LIVE_SEL.value = 1;
    for (const double newNm : {2.0, 80.0}) {
        SCOPED_TRACE(newNm);
        liveAircraft.clear();
        addingStack.clear();
        removeBacklog.clear();
        gf_resetRemovals();
        LiveAc far = liveAc("KLM1", SimState::active, 300);
        far.simPos.lat = 52.0 + 50.0 / 60.0;
        far.simPos.lon = 4.0;
        liveAircraft.push_back(far);
        PositionReport first;
        first.pos = {52.0 + newNm / 60.0, 4.0};
        first.airborne = true;
        first.altitude = 20000.0;
        AcRecord record;
        record.hexid = 10009;
        record.callsign = "KLM9";
        record.registration = "PH-EXA";
        record.liveryTitle = "KLM A320";
        liveAircraft.emplace_back(first, record, 100.0);
        PositionReport second = first;
        second.pos.lon += 0.01;
        second.dueTick = 500;
        liveAircraft.back().reports.push_back(second);
        updateLiveAc(liveAircraft.back());
        const bool nearer = newNm < 50.0;
        EXPECT_EQ(liveAircraft[0].simState == SimState::removingfromsim, nearer);
        EXPECT_EQ(liveAircraft[1].simState == SimState::adding2sim, nearer);
        EXPECT_EQ(liveAircraft[1].dropFromList, !nearer);
    }
}

TEST_F(Removal, TheTrafficReaderReadsTheEngineClock) {
    engineClock = 4321;
    EXPECT_EQ(gf_engineTick(), 4321);
    engineClock = 0;
}

} // namespace
} // namespace ovd::test
