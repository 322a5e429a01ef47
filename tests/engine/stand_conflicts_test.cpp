#include "engine/stand_conflicts.h"

#include "engine/park_airport_handling.h"
#include "engine/removal.h"
#include "engine/report_stream.h"
#include "engine_test_support.h"
#include "refdata/dbase.h"
#include "refdata/dbase_queries.h"
#include "stands/park_airport.h"
#include "stands/stand_search.h"
#include "stands/stands_test_support.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace ovd::test {
namespace {

const LatLon standA{52.3000, 4.7600};

// `m` metres north of stand A.
LatLon north(double m) {
    return northOf(standA, m);
}

class StandConflicts : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // Stored in nautical miles. An A320 beside a B744 needs 18 + 32 = 50 m and two B744 need
        // 64 m, so stands 30 m apart collide and stands 200 m apart do not.
        halfWingspans[gf_modelIndex("A320")] = 18.0 * nmPerMeter;
        halfWingspans[gf_modelIndex("B744")] = 32.0 * nmPerMeter;
        parkAirport.code = AirportCode("EHAM");
        parkAirport.lat = standA.lat;
        parkAirport.lon = standA.lon;
        userAcState.lat = 51.0; // far from every stand
        userAcState.lon = 4.0;
    }
    void TearDown() override {
        // The table is global, so spans left in it would change collisions in later tests.
        halfWingspans.fill(0.0);
        EngineFixture::TearDown();
    }
    // Stands 1 (A) and 2 (`neighbourM` north of A), adjacent to each other, gates for
    // Large and Heavy aircraft.
    static void stands(double neighbourM) {
        addStand("A1", standA, 40.0, 15);
        addStand("A2", north(neighbourM), 40.0, 15);
        // Adjacency is held by stand id, not by index, and is entered on both stands so that it
        // works from either side.
        parkStands[0].adjacentIds = {2};
        parkStands[1].adjacentIds = {1};
    }
    // The stand must exist already, as its position is read without a check. The record and the
    // stand position agree exactly, as for an aircraft that has finished parking.
    static LiveAc& parked(const char* callsign, int32_t standId, const char* model, uint32_t objectId) {
        PositionReport report;
        report.pos = gf_standById(standId)->position;
        report.standing = true;
        AcRecord record;
        record.hexid = 10000 + objectId;
        record.callsign = callsign;
        record.key.modelIndex = gf_modelIndex(model);
        record.category = AircraftCategory::Large;
        liveAircraft.emplace_back(report, record, 0.0);
        LiveAc& a = liveAircraft.back();
        a.simState = SimState::active;
        a.objectId = objectId;
        a.phase = AcPhase::parked;
        a.standId = standId;
        a.standPos = report.pos;
        return a;
    }
    // A new aircraft standing at stand A, as its first two reports show it.
    static LiveAc& arriving(const char* callsign, const char* model = "A320") {
        PositionReport report;
        report.pos = standA;
        report.standing = true;
        AcRecord record;
        record.hexid = 19999;
        record.callsign = callsign;
        record.key.modelIndex = gf_modelIndex(model);
        // Read from the table filled in SetUp; the span decides whether the newcomer reaches into
        // the neighbour stand.
        record.halfSpan = gf_halfWingspan(record.key.modelIndex);
        record.category = AircraftCategory::Large;
        liveAircraft.emplace_back(report, record, 0.0);
        // The constructor holds the first report, this adds the same one again: two standing
        // reports at one place.
        liveAircraft.back().reports.push_back(report);
        return liveAircraft.back();
    }
};

// The aircraft on the stand would have to go (same callsign), but one on the colliding
// neighbour stand may not: nobody is removed and the new aircraft is not created.
TEST_F(StandConflicts, AClaimThatFailsOnANeighbourRemovesNobody) {
    stands(30.0);
    // Alone, this aircraft would give way, since the newcomer has its callsign. The B744 on stand
    // 2 needs 64 m from another B744 and has only 30 m.
    parked("KLM1", 1, "A320", 101);
    parked("DLH2", 2, "B744", 102);
    liveAircraft.reserve(4);
    LiveAc& a = arriving("KLM1", "B744");
    EXPECT_EQ(lf_findArrivalStand(a), nullptr);
    EXPECT_TRUE(a.dropFromList);
    // The claim is all or nothing: KLM1 may not be marked for removal before the neighbour has
    // been checked too.
    EXPECT_TRUE(removeBacklog.empty());
    EXPECT_EQ(liveAircraft[0].simState, SimState::active);
    EXPECT_EQ(liveAircraft[1].simState, SimState::active);
}

TEST_F(StandConflicts, ArrivalClaimsTheStandFromTheOlderRecord) {
    struct Case {
        const char* what;
        const char* onStand;
        const char* arriving;
        bool taken;
        bool olderRemoved;
    };
    // A trailing underscore marks the ghost of an aircraft. The real one wins whichever of the two
    // came first, and between two different real aircraft the newcomer wins.
    const std::vector<Case> cases = {
        {"same callsign replaces the older record", "KLM1", "KLM1", true, true},
        {"a ghost of the aircraft on the stand is not created", "KLM1", "KLM1_", false, false},
        {"the real aircraft replaces its ghost", "KLM1_", "KLM1", true, true},
        {"another live aircraft gives way", "KLM1", "DLH9", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        liveAircraft.clear();
        // Room is reserved before the records are added, so that adding the newcomer does not move
        // the older one.
        liveAircraft.reserve(4);
        removeBacklog.clear();
        gf_resetRemovals();
        gf_clearStands();
        // At 200 m the neighbour stand plays no part, which leaves the claim between the two
        // aircraft alone.
        stands(200.0);
        parked(c.onStand, 1, "A320", 101);
        LiveAc& a = arriving(c.arriving);
        const Stand* stand = lf_findArrivalStand(a);
        EXPECT_EQ(stand != nullptr, c.taken);
        EXPECT_EQ(a.dropFromList, !c.taken);
        // Removal only changes the state here; the older record is still at index 0.
        EXPECT_EQ(liveAircraft[0].simState == SimState::removingfromsim, c.olderRemoved);
        if (stand != nullptr) {
            EXPECT_EQ(stand->id, 1);
            EXPECT_TRUE(a.reports.back().standing);
        }
    }
}

TEST_F(StandConflicts, AStaticAircraftOnACollidingNeighbourMakesWay) {
    // With a B744 arriving and an A320 on stand 2, 50 m are needed: at 30 m the static aircraft
    // must go, at 200 m it stays. The newcomer gets its stand both times.
    for (const double neighbourM : {30.0, 200.0}) {
        SCOPED_TRACE(neighbourM);
        liveAircraft.clear();
        liveAircraft.reserve(2);
        staticAircraft.clear();
        removeBacklog.clear();
        gf_resetRemovals();
        gf_clearStands();
        stands(neighbourM);
        AcRecord s;
        s.hexid = 5;
        s.callsign = "BAW1*";
        s.key.modelIndex = gf_modelIndex("A320");
        s.simState = SimState::active;
        s.objectId = 200;
        s.standId = 2;
        staticAircraft.push_back(s);
        LiveAc& a = arriving("KLM1", "B744");
        ASSERT_NE(lf_findArrivalStand(a), nullptr);
        EXPECT_EQ(staticAircraft[0].simState == SimState::removingfromsim, neighbourM < 100.0);
    }
}

TEST_F(StandConflicts, TryToParkSearchesOncePerNewestReport) {
    PositionReport report;
    report.pos = standA;
    AcRecord record;
    record.hexid = 10001;
    record.callsign = "KLM1";
    record.category = AircraftCategory::Large;
    record.key.modelIndex = gf_modelIndex("A320");
    liveAircraft.emplace_back(report, record, 0.0);
    LiveAc& a = liveAircraft.back();
    a.simState = SimState::active;
    a.phase = AcPhase::taxi;
    try2Park(a, true); // no stands yet
    stands(200.0);
    // The failed search is remembered for this report, so stands that appear afterwards are not
    // noticed until a newer report comes.
    try2Park(a, true); // the same newest report: not searched again
    EXPECT_EQ(a.phase, AcPhase::taxi);
    PositionReport next = report;
    // Five metres off stand 1 is still close enough to be matched to it; what counts is that the
    // report is new.
    next.pos = north(5.0);
    a.reports.push_back(next);
    try2Park(a, true);
    EXPECT_EQ(a.phase, AcPhase::parking);
    EXPECT_EQ(a.standId, 1);
    // The stream is cut to its front report and the drive onto the stand follows: the
    // stand report and its standing copy.
    ASSERT_EQ(a.reports.size(), 3U);
    EXPECT_TRUE(gf_samePosition(a.reports[1].pos, a.standPos));
    EXPECT_TRUE(a.reports[2].standing);
}

// Stands an arriving aircraft does not get: one held by a live aircraft that had a report
// at it (at the spawn; after landing the aircraft there gives way), the user's reserved
// stand, and the stand the user aircraft stands on.
TEST_F(StandConflicts, TheStandsAnArrivalIsRefused) {
    struct Case {
        const char* what;
        bool atSpawn;
        bool holderReported; // the live aircraft parked there had a report at the stand
        bool reserved;
        bool userThere;
        bool taken;
        bool dropped;
        bool holderRemoved;
    };
    const std::vector<Case> cases = {
        {"held by an aircraft without a report there", true, false, false, false, true, false, true},
        {"held by an aircraft with a report there", true, true, false, false, false, true, false},
        {"after landing the holder gives way all the same", false, true, false, false, true, false, true},
        {"the reserved stand, at the spawn", true, false, true, false, false, false, false},
        {"the reserved stand, after landing", false, false, true, false, false, false, false},
        {"the user's stand, at the spawn", true, false, false, true, false, false, false},
        {"the user's stand, after landing", false, false, false, true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        liveAircraft.clear();
        liveAircraft.reserve(3);
        removeBacklog.clear();
        gf_resetRemovals();
        gf_clearStands();
        stands(200.0);
        reservedStandName = c.reserved ? "A1" : "";
        userOnGround = c.userThere;
        userAcState.lat = c.userThere ? standA.lat : 51.0;
        userAcState.lon = c.userThere ? standA.lon : 4.0;
        if (!c.reserved && !c.userThere)
            parked("DLH2", 1, "A320", 101).reportedAtStand = c.holderReported;
        LiveAc& a = arriving("KLM1");
        bool taken = false;
        if (c.atSpawn) {
            taken = lf_findArrivalStand(a) != nullptr;
        } else {
            a.simState = SimState::active;
            a.phase = AcPhase::taxi;
            a.reports.back().pos = north(5.0);
            try2Park(a, true);
            taken = a.standId == 1;
            EXPECT_EQ(a.phase, taken ? AcPhase::parking : AcPhase::taxi);
        }
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(a.dropFromList, c.dropped);
        if (!c.reserved && !c.userThere) {
            EXPECT_EQ(liveAircraft[0].simState == SimState::removingfromsim, c.holderRemoved);
        }
    }
    reservedStandName.clear();
    userOnGround = false;
}

// A stand too small for an aircraft that stands on it anyway (within 20 m) learns a
// radius the aircraft fits, but only when the aircraft gets the stand: not when it is
// the user's reserved stand, nor when the claim on it fails.
TEST_F(StandConflicts, AStandLearnsItsRadiusOnlyFromAnAircraftThatTakesIt) {
    struct Case {
        const char* what;
        bool atSpawn;
        const char* reserved;
        const char* heldBy; // a live aircraft parked on the stand
        bool taken;
    };
    const std::vector<Case> cases = {
        {"taken at the spawn", true, "", nullptr, true},
        {"taken after landing", false, "", nullptr, true},
        {"the reserved stand, at the spawn", true, "T1", nullptr, false},
        {"the reserved stand, after landing", false, "T1", nullptr, false},
        {"held by the real aircraft of this ghost", true, "", "KLM1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        liveAircraft.clear();
        liveAircraft.reserve(3);
        removeBacklog.clear();
        gf_resetRemovals();
        gf_clearStands();
        reservedStandName = c.reserved;
        addStand("T1", standA, 20.0, 0); // 20 m: too small for a half span of 32 m
        if (c.heldBy != nullptr)
            parked(c.heldBy, 1, "A320", 101);
        LiveAc& a = arriving("KLM1_", "B744");
        if (c.atSpawn) {
            EXPECT_EQ(lf_findArrivalStand(a) != nullptr, c.taken);
        } else {
            a.simState = SimState::active;
            a.phase = AcPhase::taxi;
            a.reports.back().pos = north(5.0);
            try2Park(a, true);
            EXPECT_EQ(a.standId == 1, c.taken);
        }
        const Stand& s = parkStands[0];
        EXPECT_EQ(s.radiusChange, c.taken);
        EXPECT_NEAR(s.radius / nmPerMeter, c.taken ? 31.0 : 20.0, 1e-6);
    }
    reservedStandName.clear();
}

// A stand can hold a static aircraft on its way out and the one that replaces it (active,
// or its creation still queued): an arriving live aircraft, at its spawn or after landing,
// moves every one of them that is not leaving already.
TEST_F(StandConflicts, EveryStaticOnTheStandMakesWayNotOnlyTheFirst) {
    for (const bool atSpawn : {true, false}) {
        SCOPED_TRACE(atSpawn ? "at the spawn" : "after landing");
        liveAircraft.clear();
        liveAircraft.reserve(2);
        staticAircraft.clear();
        staticCreateBacklog.clear();
        removeBacklog.clear();
        gf_resetRemovals();
        gf_clearStands();
        stands(200.0);
        const auto onStand1 = [](uint32_t hexid, const char* callsign, SimState state, uint32_t objectId) {
            AcRecord s;
            s.hexid = hexid;
            s.callsign = callsign;
            s.key.modelIndex = gf_modelIndex("A320");
            s.simState = state;
            s.objectId = objectId;
            s.standId = 1;
            s.standPos = standA;
            staticAircraft.push_back(s);
        };
        onStand1(5, "OLD5*", SimState::removingfromsim, 205);
        onStand1(6, "NEW6*", SimState::active, 206);
        onStand1(7, "NEW7*", SimState::adding2sim, 0);
        AiCreateRequest queued;
        queued.hexid = 7;
        queued.callsign = "NEW7*";
        staticCreateBacklog.push_back(queued);

        if (atSpawn) {
            LiveAc& a = arriving("KLM1");
            ASSERT_NE(lf_findArrivalStand(a), nullptr);
        } else {
            LiveAc& a = arriving("KLM1");
            a.simState = SimState::active;
            a.phase = AcPhase::taxi;
            a.reports.back().pos = north(5.0);
            try2Park(a, true);
            ASSERT_EQ(a.standId, 1);
        }
        EXPECT_EQ(removeBacklog, std::deque<uint32_t>{206}) << "the leaving one is not removed twice";
        ASSERT_EQ(staticAircraft.size(), 2U) << "the queued creation is withdrawn";
        EXPECT_EQ(staticAircraft[0].callsign, "OLD5*");
        EXPECT_EQ(staticAircraft[1].callsign, "NEW6*");
        EXPECT_EQ(staticAircraft[1].simState, SimState::removingfromsim);
        EXPECT_TRUE(staticCreateBacklog.empty());
    }
}

} // namespace
} // namespace ovd::test
