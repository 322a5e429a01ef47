/*
 * Checks how the reports of a live aircraft are taken in, kept in order, thinned out and used up,
 * from the buffered state before it has an object until it is removed. A test puts an aircraft in
 * liveAircraft, sets engineClock and the user's state, and then either offers a new report through
 * decodeExisting, runs one tick through updateLiveAc, or calls a single step such as
 * lf_dedupPosition directly. The results are read from the aircraft's own fields and from the
 * shared queues addingStack, removeBacklog and enginePositions. As this state is global, table
 * tests empty it at the start of each row, and only then set up the row and take a reference to
 * the aircraft.
 */
#include "engine/report_stream.h"

#include "engine/engine_state.h"
#include "engine/engine_test_support.h"
#include "engine/report_intake.h"
#include "foundation/parameters.h"
#include "links/realtraffic/rt_tcp_link.h"
#include "links/realtraffic/traffic_report.h"
#include "links/realtraffic/udp_reader.h"
#include "links/simconnect/sim_queues.h"
#include "links/simconnect/sim_state.h"
#include "liveries/matching_summary.h"
#include "records/aircraft_records.h"
#include "records/descriptions.h"
#include "records/user_ac_state.h"
#include "refdata/code_tables.h"
#include "refdata/dbase.h"
#include "stands/park_airport.h"
#include "stands/stand.h"
#include "support/log_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace ovd;

using test::EngineFixture;

// Builds a report from the few values the tests vary. The altitude follows the airborne flag, 3000
// or 0, and standing is not set, so a test that needs a standing report sets it itself or lets the
// code under test work it out.
PositionReport lf_at(double lat, double lon, int32_t dueTick, bool airborne = false,
                     double groundSpeed = 10.0) {
    PositionReport report;
    report.pos = {lat, lon};
    report.dueTick = dueTick;
    report.airborne = airborne;
    report.groundSpeed = groundSpeed;
    report.altitude = airborne ? 3000.0 : 0.0;
    return report;
}

// Builds live aircraft in three stages, each on top of the one before: buffered, shown in the
// simulator, parked at a stand. The references returned point into liveAircraft, so they end when
// the list is cleared or has to grow.
class ReportStream : public EngineFixture {
  protected:
    // A buffered live aircraft with the reports given.
    LiveAc& lf_aircraft(const std::vector<PositionReport>& reports, uint32_t hexid = 400001) {
        // The hexid, callsign, registration and model set here reappear in the expected queues,
        // log lines and lookups further down, so changing one means changing those too.
        AcRecord record;
        record.hexid = hexid;
        record.callsign = "KLM1234";
        record.registration = "PH-EXA";
        record.key.modelIndex = gf_modelIndex("A320");
        record.halfSpan = 0.0097; // 18 m
        // A livery chosen before, so a spawn needs no livery tables.
        record.liveryTitle = "KLM A320";
        // The constructor takes the first report and the loop adds the rest from index 1, so three
        // reports give a stream of three. The list given must not be empty, because front() needs
        // an element.
        liveAircraft.emplace_back(reports.front(), record, 1000.0);
        LiveAc& aircraft = liveAircraft.back();
        for (size_t i = 1; i < reports.size(); ++i)
            aircraft.reports.push_back(reports[i]);
        return aircraft;
    }
    // A live aircraft with one report, already shown in the simulator as `objectId`.
    LiveAc& lf_inSim(const PositionReport& report, uint32_t objectId, AcPhase phase) {
        // The object id is set by hand, without going through addingStack. onGroundInSim is left
        // alone, so tests on the ground set it themselves.
        LiveAc& aircraft = lf_aircraft({report});
        aircraft.simState = SimState::active;
        aircraft.objectId = objectId;
        aircraft.phase = phase;
        return aircraft;
    }
    // An active aircraft parked at a stand at the position given.
    LiveAc& lf_parked(const LatLon& stand) {
        // The stream starts with one report at the stand itself, due at 100. Stand id 7 matters
        // only where a test adds a stand with that id to parkStands.
        LiveAc& aircraft = lf_inSim(lf_at(stand.lat, stand.lon, 100), 80, AcPhase::parked);
        aircraft.prevPhase = AcPhase::taxi;
        aircraft.standPos = stand;
        aircraft.standId = 7;
        aircraft.onGroundInSim = true;
        return aircraft;
    }
};

// The position the given number of metres north of a point.
LatLon lf_north(const LatLon& from, double meters) {
    // Divides by the metres in one degree of latitude: 100 m becomes about 0.0009 degrees. The
    // longitude stays the same, so the distance runs purely north and needs no correction for
    // latitude.
    return {from.lat + meters / 111132.95, from.lon};
}

// The limit applies to latitude and longitude separately: 0.9e-8 on both axes still counts as
// standing, although the diagonal is about 1.27e-8, while 1.1e-8 on one axis alone does not.
TEST_F(ReportStream, StandingIsTheSamePositionWithinOneHundredMillionthOfADegree) {
    struct Case {
        double dLat;
        double dLon;
        bool standing;
    };
    for (const Case c :
         {Case{0, 0, true}, Case{0.9e-8, 0, true}, Case{0, -0.9e-8, true}, Case{0.9e-8, 0.9e-8, true},
          Case{1.1e-8, 0, false}, Case{0, 1.1e-8, false}, Case{1e-6, 0, false}}) {
        SCOPED_TRACE(testing::Message() << c.dLat << "," << c.dLon);
        // A fresh aircraft for each row, so that the position compared with is again the single
        // report at 52.3, 4.76.
        liveAircraft.clear();
        LiveAc& aircraft = lf_aircraft({lf_at(52.3, 4.76, 100, true)});
        aircraft.category = AircraftCategory::Rotorcraft; // accepts every position
        PositionReport p = lf_at(52.3 + c.dLat, 4.76 + c.dLon, 200, true);
        EXPECT_TRUE(lf_dedupPosition(aircraft, p));
        EXPECT_EQ(p.standing, c.standing);
    }
}

// Walks the limits for a report on the same spot, about 11 m away (1e-4 degrees) and about 1.1 km
// away (1e-2 degrees). While departing, a repeat is refused from a newest speed of 30 but accepted
// at 29, and a far report with speed 0 is refused at 50 but accepted at 49.
TEST_F(ReportStream, DedupStopsOrRejectsRepeatedPositions) {
    struct Case {
        const char* name;
        double dLat;
        bool airborne;
        double speed;
        // Speed of the report already in the stream, as opposed to the speed of the one being
        // offered. The departing rows turn on this value.
        double newestSpeed;
        bool departing;
        bool flyingInSim;
        bool accepted;
        bool standing;
        double speedAfter;
    };
    const std::vector<Case> cases = {
        {"same, on ground", 0, false, 5, 10, false, false, true, true, 0},
        {"same, airborne", 0, true, 5, 10, false, false, false, true, 5},
        {"same, object flying", 0, false, 5, 10, false, true, false, true, 5},
        {"same, departing fast", 0, false, 5, 30, true, false, false, true, 5},
        {"same, departing slow", 0, false, 5, 29, true, false, true, true, 0},
        {"nearby, on ground", 1e-4, false, 5, 10, false, false, true, true, 0},
        {"nearby, airborne", 1e-4, true, 5, 10, false, false, false, false, 5},
        {"nearby, departing fast", 1e-4, false, 5, 50, true, false, false, false, 5},
        {"far, stopped while departing fast", 1e-2, false, 0, 50, true, false, false, false, 0},
        {"far, stopped while departing slow", 1e-2, false, 0, 49, true, false, true, false, 0},
        {"far, moving", 1e-2, false, 20, 50, true, false, true, false, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        liveAircraft.clear();
        LiveAc& aircraft = lf_aircraft({lf_at(52.3, 4.76, 100, false, c.newestSpeed)});
        aircraft.departing = c.departing;
        // An active aircraft whose onGroundInSim is not set here plays the object in flight, for
        // which a repeated position is refused even though the report itself says ground.
        if (c.flyingInSim)
            aircraft.simState = SimState::active;
        PositionReport p = lf_at(52.3 + c.dLat, 4.76, 200, c.airborne, c.speed);
        EXPECT_EQ(lf_dedupPosition(aircraft, p), c.accepted);
        // For a refused report only the return value is compared.
        if (c.accepted) {
            EXPECT_EQ(p.standing, c.standing);
            EXPECT_DOUBLE_EQ(p.groundSpeed, c.speedAfter);
        }
    }
    // A nearby ground position becomes a stop at the newest report's position.
    liveAircraft.clear();
    LiveAc& aircraft = lf_aircraft({lf_at(52.3, 4.76, 100)});
    // About 11 m north and 7 m east of the newest report, so it is near but not the same position.
    // Without the snap back, a stopped aircraft would shift with every small jump in its reports.
    PositionReport p = lf_at(52.3001, 4.7601, 200);
    ASSERT_TRUE(lf_dedupPosition(aircraft, p));
    EXPECT_EQ(p.pos, (LatLon{52.3, 4.76}));
}

// A report is stale once the clock reaches its due tick: at 99 the report due at 100 stays, at 100
// it goes. Dropping takes one more call, because the call that empties the stream still returns
// false and only the next one finds it empty.
TEST_F(ReportStream, BufferedAircraftWithOneStaleReportLosesItThenIsDropped) {
    LiveAc& aircraft = lf_aircraft({lf_at(52.3, 4.76, 100)});
    engineClock = 99;
    EXPECT_FALSE(updateLiveAc(aircraft));
    EXPECT_EQ(aircraft.reports.size(), 1U);
    engineClock = 100;
    EXPECT_FALSE(updateLiveAc(aircraft));
    EXPECT_TRUE(aircraft.reports.empty());
    EXPECT_TRUE(updateLiveAc(aircraft));
    EXPECT_TRUE(aircraft.dropFromList);
}

// The front report is on the ground and the other three are airborne. The first call removes only
// the front and leaves the aircraft buffered; the second finds three reports that agree and queues
// the hexid for creation without using up any of them.
TEST_F(ReportStream, MixedAirAndGroundStreamLosesItsOldestReportEachTickUntilItAgrees) {
    LiveAc& aircraft = lf_aircraft({lf_at(52.30, 4.76, 100, false), lf_at(52.31, 4.76, 200, true),
                                    lf_at(52.32, 4.76, 300, true), lf_at(52.33, 4.76, 400, true)});
    engineClock = 500;
    updateLiveAc(aircraft);
    EXPECT_EQ(aircraft.reports.size(), 3U);
    EXPECT_EQ(aircraft.simState, SimState::buffer);
    updateLiveAc(aircraft);
    EXPECT_EQ(aircraft.simState, SimState::adding2sim);
    EXPECT_EQ(aircraft.reports.size(), 3U);
    EXPECT_EQ(addingStack, (std::vector<uint32_t>{400001}));
}

// Each row would otherwise be ready to spawn, with two ground reports and the clock past both.
// Returning true, setting dropFromList and leaving addingStack empty together show that the
// aircraft was turned away before it was queued.
TEST_F(ReportStream, BufferedAircraftIsDroppedForTheseReasons) {
    struct Case {
        const char* name;
        // Changes either the aircraft or a global setting, and runs after the aircraft is in the
        // list but before the update.
        std::function<void(LiveAc&)> prepare;
    };
    const std::vector<Case> cases = {
        {"MAX_LIVE_SEL 0", [](LiveAc&) { MAX_LIVE_SEL.value = 0; }},
        {"blocked callsign", [](LiveAc&) { BLOCK_CALLSIGN.value = "KLM1234"; }},
        {"known ghost",
         [](LiveAc& a) {
             a.callsign = "KLM1234_";
             ghostCallsigns.push_back("KLM1234_");
         }},
        {"ghost of a real twin",
         [](LiveAc& a) {
             // The trailing underscore marks the ghost. The twin is a copy with another hexid and
             // the same callsign without the underscore, so the match has to be found by searching
             // liveAircraft.
             a.callsign = "KLM1234_";
             LiveAc twin = a;
             twin.hexid = 400002;
             twin.callsign = "KLM1234";
             liveAircraft.push_back(twin);
         }},
        {"no real callsign or registration",
         [](LiveAc& a) {
             a.callsign = "@@@@@@@@";
             a.registration = "";
         }},
        {"no livery matched before",
         [](LiveAc& a) {
             // The entry is made from the aircraft's own type and registration, so it has to be
             // built from the same record that the update will look up.
             a.key.fromDatabase = 1;
             unmatchedAircraft.insert(typeAndRegistration(a));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lf_clearEngine();
        // Set again for every row, because the first two rows change these settings and would
        // otherwise cause the drop in the rows after them.
        MAX_LIVE_SEL.value = 500;
        BLOCK_CALLSIGN.value = "";
        // The twin row adds a second aircraft while a reference to the first is in use. Without
        // room reserved, the list could move its elements and leave that reference dangling.
        liveAircraft.reserve(4);
        LiveAc& aircraft = lf_aircraft({lf_at(52.30, 4.76, 100), lf_at(52.31, 4.76, 200)});
        c.prepare(aircraft);
        engineClock = 300;
        EXPECT_TRUE(updateLiveAc(aircraft));
        EXPECT_TRUE(aircraft.dropFromList);
        EXPECT_TRUE(addingStack.empty());
    }
}

// The ten-character callsign is replaced by the registration. The model was set to A320 by the
// helper, so ending up with B744 shows that the type was looked up again from the registration
// before the aircraft was queued.
TEST_F(ReportStream, BufferedAircraftCompletesItsIdentityBeforeTheSpawn) {
    LiveAc& aircraft = lf_aircraft({lf_at(52.30, 4.76, 100), lf_at(52.31, 4.76, 200)});
    aircraft.registration = "PH-BFA";
    aircraft.callsign = "TOOLONG123";
    engineClock = 300;
    EXPECT_FALSE(updateLiveAc(aircraft));
    EXPECT_EQ(aircraft.simState, SimState::adding2sim);
    EXPECT_EQ(aircraft.callsign, "PH-BFA");
    EXPECT_EQ(aircraft.key.modelIndex, gf_modelIndex("B744"));
    EXPECT_EQ(aircraft.key.airlineIndex, gf_airlineIndex("KLM"));

    // No database entry and no airline in the callsign: a private aircraft.
    liveAircraft.clear();
    // Clears the hexid queued by the first half. The clock stays at 300, so both reports of the
    // second aircraft are past due as well.
    addingStack.clear();
    LiveAc& other = lf_aircraft({lf_at(52.30, 4.76, 100), lf_at(52.31, 4.76, 200)});
    other.registration = "N123AB";
    other.callsign = "N123AB";
    EXPECT_FALSE(updateLiveAc(other));
    EXPECT_EQ(other.key.airlineIndex, gf_airlineIndex("PVT"));
    EXPECT_EQ(other.simState, SimState::adding2sim);
}

// With 11 entries waiting, the aircraft stays buffered although its reports agree. It still loses
// its oldest report, three becoming two, so the stream does not pile up while it waits.
TEST_F(ReportStream, CreationBacklogOfMoreThanTenHoldsNewAircraft) {
    LiveAc& aircraft =
        lf_aircraft({lf_at(52.30, 4.76, 100), lf_at(52.31, 4.76, 200), lf_at(52.32, 4.76, 300)});
    liveCreateBacklog.resize(11);
    engineClock = 400;
    updateLiveAc(aircraft);
    EXPECT_EQ(aircraft.simState, SimState::buffer);
    EXPECT_EQ(aircraft.reports.size(), 2U);
}

// With the setting on, a ground aircraft 100 m from the user is held and one at 200 m is not; with
// it off, 100 m is let through as well. Being held costs the front report, so two become one.
TEST_F(ReportStream, GroundAircraftNearTheUserOnTheGroundLosesItsReports) {
    userOnGround = true;
    userAcState.lat = 52.30;
    userAcState.lon = 4.76;
    struct Case {
        bool collisionGround;
        double meters;
        bool held;
    };
    for (const Case c : {Case{true, 100, true}, Case{true, 200, false}, Case{false, 100, false}}) {
        SCOPED_TRACE(c.meters);
        lf_clearEngine();
        // The user's state is global too, so it is set after the clearing, not before.
        userOnGround = true;
        userAcState.lat = 52.30;
        userAcState.lon = 4.76;
        COLLISION_USER_GND.value = c.collisionGround;
        const LatLon p = lf_north({52.30, 4.76}, c.meters);
        LiveAc& aircraft = lf_aircraft({lf_at(p.lat, p.lon, 100), lf_at(p.lat + 0.01, p.lon, 200)});
        EXPECT_EQ(lf_holdNearUser(aircraft), c.held);
        EXPECT_EQ(aircraft.reports.size(), c.held ? 1U : 2U);
    }
}

// Both are at 3000, so only the geometry and the setting decide. From 2 nm north of the user,
// heading 0 is held and heading pi is not, and with the setting off heading 0 passes too.
TEST_F(ReportStream, AircraftFlyingTowardsTheUserFromBehindIsHeldBack) {
    userOnGround = false;
    userAcState.lat = 52.30;
    userAcState.lon = 4.76;
    userAcState.altitude = 3000.0;
    struct Case {
        bool collisionAir;
        double heading; // of the aircraft, radians
        bool held;
    };
    // The aircraft is 2 nm north of the user: heading north it leaves the user behind.
    for (const Case c : {Case{true, 0.0, true}, Case{true, pi, false}, Case{false, 0.0, false}}) {
        SCOPED_TRACE(testing::Message() << c.collisionAir << " " << c.heading);
        lf_clearEngine();
        userAcState.lat = 52.30;
        userAcState.lon = 4.76;
        userAcState.altitude = 3000.0;
        COLLISION_USER_AIR.value = c.collisionAir;
        // One minute of latitude is one nautical mile, so 2/60 of a degree is 2 nm.
        PositionReport front = lf_at(52.30 + 2.0 / 60.0, 4.76, 100, true);
        // track is in degrees while the table is in radians: pi becomes 180.
        front.track = c.heading / radiansPerDegree; // the heading comes from the report's track
        LiveAc& aircraft = lf_aircraft({front, lf_at(52.40, 4.76, 200, true)});
        // Gives the opposite heading, pi for 0 and 0 for pi. If the old heading were used instead
        // of the track, the expected results would swap.
        aircraft.simPos.heading = pi - c.heading; // what the record held before plays no part
        EXPECT_EQ(lf_holdNearUser(aircraft), c.held);
        EXPECT_EQ(aircraft.nearUser, c.held);
        EXPECT_EQ(aircraft.reports.size(), c.held ? 1U : 2U);
        // Held back, not removed: only the report goes.
        EXPECT_EQ(aircraft.simState, SimState::buffer);
        EXPECT_FALSE(aircraft.dropFromList);
    }
}

// The distance is compared with the one of the report before: 60 m passes after 0 but not after
// 0.05 nm, which is 92.6 m. At 110 m the aircraft is past the outer limit, so it goes even though
// the last distance was 0.2 nm, about 370 m.
TEST_F(ReportStream, PushedBackAircraftWaitsUntilItsReportsMoveAway) {
    struct Case {
        double meters;
        double moveDist; // nm, of the report before
        bool accepted;
    };
    // Half span 18 m: beyond 49.5 m and the distance before, or beyond 108 m.
    for (const Case c :
         {Case{40, 0, false}, Case{60, 0, true}, Case{60, 0.05, false}, Case{110, 0.2, true}}) {
        SCOPED_TRACE(testing::Message() << c.meters << " " << c.moveDist);
        lf_clearEngine();
        LiveAc& aircraft = lf_inSim(lf_at(52.30, 4.76, 100), 99, AcPhase::pushed_back);
        aircraft.onGroundInSim = true;
        aircraft.simPos.lat = 52.30;
        aircraft.simPos.lon = 4.76;
        // Stand and pushback step start out non-zero so that the accepted rows can show both being
        // reset when taxiing begins.
        aircraft.standId = 7;
        aircraft.standPos = {52.30, 4.76};
        aircraft.pushbackStep = 3;
        aircraft.moveDist = c.moveDist;
        engineClock = 500;
        const LatLon p = lf_north({52.30, 4.76}, c.meters);
        decodeExisting(aircraft, lf_at(p.lat, p.lon, 3000));
        EXPECT_EQ(aircraft.reports.size(), c.accepted ? 2U : 1U);
        EXPECT_EQ(aircraft.phase, c.accepted ? AcPhase::taxi : AcPhase::pushed_back);
        EXPECT_EQ(aircraft.holding, !c.accepted);
        if (c.accepted) {
            EXPECT_EQ(aircraft.standId, 0);
            EXPECT_EQ(aircraft.pushbackStep, 0);
        } else {
            // A refused report starts the hold at the current clock and leaves its own distance in
            // moveDist, in nautical miles, as the value the next report is measured against.
            EXPECT_EQ(aircraft.holdStartTick, 500);
            EXPECT_NEAR(aircraft.moveDist * 1852.0, c.meters, 0.1);
        }
    }
}

// The stream holds 1 + 200 = 201 reports when the next one arrives. That one is not added, the
// size stays 201, and object 90 is queued for removal.
TEST_F(ReportStream, StreamOfMoreThanTwoHundredReportsIsGivenUp) {
    LiveAc& aircraft = lf_inSim(lf_at(52.3, 4.76, 100, true), 90, AcPhase::flying);
    // Filled directly rather than through decodeExisting, so the limit is not met before the call
    // being tested.
    for (int i = 1; i <= 200; ++i)
        aircraft.reports.push_back(lf_at(52.3 + i * 0.01, 4.76, 100 + i, true));
    decodeExisting(aircraft, lf_at(60.0, 4.76, 500, true));
    EXPECT_EQ(aircraft.simState, SimState::removingfromsim);
    EXPECT_EQ(removeBacklog, (std::deque<uint32_t>{90}));
    EXPECT_EQ(aircraft.reports.size(), 201U);
}

// With the threshold at 250 m, a report 240 m away leaves the aircraft holding and one 260 m away
// removes it. Removal also ends the hold.
TEST_F(ReportStream, HoldingAircraftReportedFarAwayIsRemoved) {
    HOLDING_THRESHOLD_METERS.value = 250;
    struct Case {
        double meters;
        bool removed;
    };
    for (const Case c : {Case{240, false}, Case{260, true}}) {
        SCOPED_TRACE(c.meters);
        lf_clearEngine();
        LiveAc& aircraft = lf_inSim(lf_at(52.3, 4.76, 100), 91, AcPhase::taxi);
        aircraft.holding = true;
        aircraft.holdStartTick = 50;
        const LatLon p = lf_north({52.3, 4.76}, c.meters);
        decodeExisting(aircraft, lf_at(p.lat, p.lon, 200));
        EXPECT_EQ(aircraft.simState == SimState::removingfromsim, c.removed);
        EXPECT_EQ(aircraft.holding, !c.removed);
    }
}

// Due ticks must rise along the stream. A report due at 400 behind one due at 500 is not refused
// but moved to 501, one tick after its predecessor.
TEST_F(ReportStream, BirthStreamTakesNewPositionsInDueOrder) {
    LiveAc& aircraft = lf_aircraft({lf_at(52.3, 4.76, 500, true)});
    decodeExisting(aircraft, lf_at(52.31, 4.76, 400, true));
    ASSERT_EQ(aircraft.reports.size(), 2U);
    EXPECT_EQ(aircraft.reports[1].dueTick, 501);
    decodeExisting(aircraft, lf_at(52.31, 4.76, 600, true)); // the same position in the air
    EXPECT_EQ(aircraft.reports.size(), 2U);
}

// Three outcomes by distance from the stand: at 20 m the report is refused and the aircraft stays,
// at 150 m it is accepted and the aircraft may leave, and at 250 m the object is removed.
TEST_F(ReportStream, ParkedAircraftStaysLeavesOrIsRemovedByTheDistanceOfItsReport) {
    struct Case {
        double meters;
        bool accepted;
        bool removed;
    };
    for (const Case c : {Case{20, false, false}, Case{150, true, false}, Case{250, false, true}}) {
        SCOPED_TRACE(c.meters);
        lf_clearEngine();
        const LatLon stand{52.30, 4.76};
        LiveAc& aircraft = lf_parked(stand);
        const LatLon p = lf_north(stand, c.meters);
        PositionReport report = lf_at(p.lat, p.lon, 3000);
        // Set on purpose, so that the accepted row can show the flag being cleared: a report that
        // starts the departure from a stand must not count as a stop.
        report.standing = true;
        decodeExisting(aircraft, report);
        EXPECT_TRUE(aircraft.reportedAtStand);
        EXPECT_EQ(aircraft.reports.size(), c.accepted ? 2U : 1U);
        EXPECT_EQ(aircraft.simState == SimState::removingfromsim, c.removed);
        EXPECT_EQ(aircraft.leaveStand, c.accepted);
        if (c.accepted) {
            EXPECT_FALSE(aircraft.reports.back().standing);
            // Accepting the report only sets leaveStand; the phase does not change yet.
            EXPECT_EQ(aircraft.phase, AcPhase::parked);
        }
        if (c.meters == 20) {
            // A refused report is still noted: the time parked is filled in, and standDist takes
            // its distance in nautical miles.
            EXPECT_NE(aircraft.parkedSince, 0U);
            EXPECT_NEAR(aircraft.standDist * 1852.0, 20.0, 0.1);
        }
    }
}

TEST_F(ReportStream, LeavingTheStandFreesIt) {
    Stand stand;
    stand.name = "D4";
    // Must equal the standId that lf_parked gives the aircraft, since that links the two.
    stand.id = 7;
    stand.liveOccupied = true;
    parkStands.push_back(stand);
    LiveAc& aircraft = lf_parked({52.30, 4.76});
    const LatLon p = lf_north({52.30, 4.76}, 150);
    decodeExisting(aircraft, lf_at(p.lat, p.lon, 3000));
    EXPECT_TRUE(aircraft.leaveStand);
    EXPECT_FALSE(parkStands[0].liveOccupied);
}

// Time at the stand counts as towing when it is under the limit of the category: 359999 ticks does
// for Heavy and 360000 does not, and for Large the limit is 150000. Light is not towed even after
// 10 ticks.
TEST_F(ReportStream, ShortStayAfterLandingCountsAsTowedWhenTheHoldEnds) {
    struct Case {
        AircraftCategory category;
        int32_t stoodTicks;
        bool towed;
    };
    const std::vector<Case> cases = {
        {AircraftCategory::Heavy, 359999, true},  {AircraftCategory::Heavy, 360000, false},
        {AircraftCategory::Large, 149999, true},  {AircraftCategory::Large, 150000, false},
        {AircraftCategory::Buzjets, 89999, true}, {AircraftCategory::Light, 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.category) << " " << c.stoodTicks);
        lf_clearEngine();
        LiveAc& aircraft = lf_parked({52.30, 4.76});
        aircraft.category = c.category;
        aircraft.landed = true;
        aircraft.holdCount = 3;
        engineClock = 1000000;
        // The time stood runs from the due tick of the front report to the clock: for 359999 ticks
        // the report is due at 640001 and the clock is at 1000000.
        aircraft.reports.front().dueTick = 1000000 - c.stoodTicks;
        PositionReport p = lf_at(52.31, 4.76, 1003000);
        p.standing = true;
        lf_leaveStand(aircraft, p);
        EXPECT_EQ(aircraft.towed, c.towed);
        EXPECT_FALSE(aircraft.landed);
        EXPECT_FALSE(p.standing);
        EXPECT_EQ(aircraft.holdCount, 0);
        // The front becomes due one tick after the clock, so its old due tick, which measured the
        // stay, is lost. The towing decision therefore has to come first.
        EXPECT_EQ(aircraft.reports.front().dueTick, 1000001);
        EXPECT_EQ(aircraft.spacingMin, 3000);
        EXPECT_EQ(aircraft.spacingMax, 3000);
        EXPECT_EQ(aircraft.phase, AcPhase::parked);
    }
}

// A single report at 20 m keeps an aircraft parked, but a steady drift does not. At 15 m it is
// already beyond 9 m and is still refused, with two moves counted; the next step, to 20 m, is
// accepted.
TEST_F(ReportStream, ParkedAircraftCreepingAwayFromItsStandLeavesIt) {
    const LatLon stand{52.30, 4.76};
    LiveAc& aircraft = lf_parked(stand);
    // Reports 5, 10, 15 m out: each 3 m or more farther (half span 18 m, half of it 9 m).
    for (double meters : {5.0, 10.0, 15.0}) {
        const LatLon p = lf_north(stand, meters);
        decodeExisting(aircraft, lf_at(p.lat, p.lon, 3000));
    }
    EXPECT_EQ(aircraft.reports.size(), 1U);
    EXPECT_EQ(aircraft.standMoveCount, 2);
    const LatLon p = lf_north(stand, 20.0);
    decodeExisting(aircraft, lf_at(p.lat, p.lon, 3100));
    EXPECT_EQ(aircraft.reports.size(), 2U);
    EXPECT_TRUE(aircraft.leaveStand);
}

// The new report has speed 3 but the same position, so it turns into a stop. With both reports
// standing there is nothing to wait for, and the front moves from due tick 100 to 41, one after
// the clock.
TEST_F(ReportStream, TwoStandingReportsMakeTheFrontDueAtOnce) {
    LiveAc& aircraft = lf_inSim(lf_at(52.3, 4.76, 100, false, 0), 92, AcPhase::taxi);
    aircraft.onGroundInSim = true;
    aircraft.reports.front().standing = true;
    engineClock = 40;
    decodeExisting(aircraft, lf_at(52.3, 4.76, 3000, false, 3));
    ASSERT_EQ(aircraft.reports.size(), 2U);
    EXPECT_TRUE(aircraft.reports[1].standing);
    EXPECT_EQ(aircraft.reports[0].dueTick, 41);
    EXPECT_DOUBLE_EQ(aircraft.reports[0].groundSpeed, 0.0);
}

// A stop is kept as two reports, its start at 200 and its end at stopEnd. When the aircraft moves
// on, the end is removed if the stop was short (100 ticks) or the new position is close (20 m). It
// is kept after 1800 ticks when the new position is 24 m or more away.
TEST_F(ReportStream, StopIsCutBackWhenTheAircraftMovesOnFromIt) {
    struct Case {
        const char* name;
        int32_t stopEnd;  // due tick of the newest standing report
        double newMeters; // distance of the new report from the stop
        bool newStanding;
        std::vector<int32_t> dueTicksAfter;
    };
    const std::vector<Case> cases = {
        {"short stop", 300, 1100, false, {100, 200, 2500}},
        {"long stop, moving on far", 2000, 1100, false, {100, 200, 2000, 2500}},
        {"long stop, moving on within 22 m", 2000, 20, false, {100, 200, 2500}},
        {"long stop, moving on 24 m", 2000, 24, false, {100, 200, 2000, 2500}},
        {"standing on", 2000, 0, true, {100, 200, 2000, 2500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lf_clearEngine();
        LiveAc& aircraft = lf_inSim(lf_at(52.30, 4.76, 100), 93, AcPhase::taxi);
        aircraft.onGroundInSim = true;
        PositionReport stop1 = lf_at(52.31, 4.76, 200, false, 0);
        stop1.standing = true;
        PositionReport stop2 = stop1;
        stop2.dueTick = c.stopEnd;
        aircraft.reports.push_back(stop1);
        aircraft.reports.push_back(stop2);
        const LatLon p = lf_north({52.31, 4.76}, c.newMeters);
        // The standing flag is not set here: with distance 0 and speed 0, decodeExisting has to
        // recognise the stop itself.
        decodeExisting(aircraft, lf_at(p.lat, p.lon, 2500, false, c.newStanding ? 0.0 : 10.0));
        std::vector<int32_t> dueTicks;
        // The due ticks differ within a row, so the list shows exactly which reports survived.
        for (const auto& r : aircraft.reports)
            dueTicks.push_back(r.dueTick);
        EXPECT_EQ(dueTicks, c.dueTicksAfter);
    }
}

// Front, second and new report share one position. The one due at 200 adds nothing and is removed,
// the front becomes due at 11, one after the clock, and the new report follows it with its own due
// tick.
TEST_F(ReportStream, StandingStreamIsCutToItsFront) {
    LiveAc& aircraft = lf_inSim(lf_at(52.30, 4.76, 100, false, 0), 93, AcPhase::taxi);
    aircraft.onGroundInSim = true;
    aircraft.reports.front().standing = true;
    PositionReport again = aircraft.reports.front();
    again.dueTick = 200;
    aircraft.reports.push_back(again);
    engineClock = 10;
    decodeExisting(aircraft, lf_at(52.30, 4.76, 3000, false, 0));
    ASSERT_EQ(aircraft.reports.size(), 2U);
    EXPECT_EQ(aircraft.reports[0].dueTick, 11);
    EXPECT_EQ(aircraft.reports[1].dueTick, 3000);
}

// A ground report at 44 behind one at 45 is enough to turn taxiing into a departure, and the
// report is kept.
TEST_F(ReportStream, FastTaxiStartsTheDeparture) {
    LiveAc& aircraft = lf_inSim(lf_at(52.30, 4.76, 100, false, 45), 94, AcPhase::taxi);
    aircraft.onGroundInSim = true;
    decodeExisting(aircraft, lf_at(52.31, 4.76, 200, false, 44));
    EXPECT_TRUE(aircraft.departing);
    EXPECT_EQ(aircraft.reports.size(), 2U);
}

// Starts from a landing in progress: flying phase, on the ground, roll-out and landed set. An
// airborne report then has to undo the landing and go back to the taxi phase with departing set,
// because the aircraft needs a take-off run before it can fly again.
TEST_F(ReportStream, AirborneAgainDuringRollOutSetsUpANewTakeOff) {
    LiveAc& aircraft = lf_inSim(lf_at(52.30, 4.76, 100, true, 140), 95, AcPhase::flying);
    aircraft.onGroundInSim = true;
    aircraft.rollOut = true;
    aircraft.landed = true;
    aircraft.simPos.heading = 0.0; // north, the way the reports go
    decodeExisting(aircraft, lf_at(52.31, 4.76, 200, true, 150));
    EXPECT_EQ(aircraft.phase, AcPhase::taxi);
    EXPECT_TRUE(aircraft.departing);
    EXPECT_FALSE(aircraft.landed);
    EXPECT_EQ(aircraft.throttleIndex, 3U);
    EXPECT_EQ(aircraft.flapsIndex, 1);
    EXPECT_EQ(aircraft.spacingMin, 3000);
    EXPECT_EQ(aircraft.spacingMax, 5000);
}

TEST_F(ReportStream, LandingReportBehindTheAircraftRestartsTheStreamWhereItIs) {
    LiveAc& aircraft = lf_inSim(lf_at(52.30, 4.76, 100, true, 140), 96, AcPhase::flying);
    aircraft.rollOut = true;
    aircraft.simPos.heading = 0.0;
    aircraft.simPos.lat = 52.305;
    aircraft.simPos.lon = 4.76;
    engineClock = 150;
    // South of the only report while heading north.
    PositionReport p = lf_at(52.29, 4.76, 3000, false, 60);
    // The aircraft heads north from 52.305, so going to 52.29 would mean turning back. The old
    // report is replaced by the aircraft's own position, due one tick after the clock. One report
    // remains, so the new one is not added by this function.
    EXPECT_TRUE(checkNewPosDuringLanding(aircraft, p));
    ASSERT_EQ(aircraft.reports.size(), 1U);
    EXPECT_EQ(aircraft.reports[0].pos, (LatLon{52.305, 4.76}));
    EXPECT_EQ(aircraft.reports[0].dueTick, 151);
    // With approach set up the same report is rejected.
    aircraft.approachSet = true;
    // The first call moved this report to the aircraft's position, so it is put back to make the
    // second call start from the same place.
    aircraft.reports[0].pos = {52.30, 4.76};
    EXPECT_FALSE(checkNewPosDuringLanding(aircraft, p));
}

TEST_F(ReportStream, ActiveAircraftUpdateSendsItsPositionOrIsRemoved) {
    // With an object: its position goes to the simulator link.
    LiveAc& aircraft = lf_aircraft({lf_at(52.30, 4.76, 100, true), lf_at(52.31, 4.76, 200, true)});
    aircraft.simState = SimState::active;
    aircraft.objectId = 97;
    aircraft.simPos.lat = 52.3;
    // Before both due ticks, so no report is used up, and the log line below still finds two in
    // the stream.
    engineClock = 50;
    EXPECT_FALSE(updateLiveAc(aircraft));
    ASSERT_EQ(enginePositions->size(), 1U);
    EXPECT_EQ((*enginePositions)[0].objectId, 97U);

    // Without an object id.
    test::LogMark mark;
    aircraft.objectId = 0;
    updateLiveAc(aircraft);
    EXPECT_TRUE(
        mark.contains("updateLiveAc objectid=0? hexid: 400001,cs:KLM1234, reg:PH-EXA, aimo:A320 sz:2"));
    EXPECT_EQ(aircraft.simState, SimState::removingfromsim);

    // Active with nothing left to fly to.
    aircraft.simState = SimState::active;
    aircraft.objectId = 98;
    aircraft.reports.clear();
    // Altitude and speed have decimals to show that the log prints whole numbers: 1234.4 becomes
    // 1234 and 250.2 becomes 250.
    aircraft.simPos = SimPosition{52.5, 4.8, 0, 0, 0, 1234.4, 0, 250.2};
    test::LogMark mark2;
    updateLiveAc(aircraft);
    EXPECT_TRUE(mark2.contains(", hexid:400001, objectid:98, alt:1234 ft, lalo:52.500000,4.800000, TAS:250"));
    EXPECT_TRUE(mark2.contains("updateLiveAc stream empty ? "));
    EXPECT_EQ(aircraft.simState, SimState::removingfromsim);
    // Only 98 is queued: the earlier removal, with object id 0, added nothing because there was no
    // object to delete.
    EXPECT_EQ(removeBacklog, (std::deque<uint32_t>{98}));
}

} // namespace
