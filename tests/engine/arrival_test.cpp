// The edges of a report stream (synthetic reports, holding, the arrival at a stand) and
// the configuration of a live aircraft by its flight.

#include "engine/air_motion.h"
#include "engine/arrival.h"
#include "engine/engine_state.h"
#include "engine/engine_test_support.h"
#include "engine/motion_test_support.h"
#include "engine/removal.h"
#include "engine/report_stream.h"
#include "foundation/parameters.h"
#include "links/realtraffic/qnh.h"
#include "links/simconnect/sim_ids.h"
#include "records/user_ac_state.h"
#include "stands/park_airport.h"
#include "stands/stand.h"
#include "support/log_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ovd::test {
namespace {

class ArrivalTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        savedAirborneOnly_ = AIRBORNE_ONLY.value;
        savedHolding_ = MAX_HOLDING_MINUTES.value;
        AIRBORNE_ONLY.value = false;
        rangeNm = 100.0;
        engineQnh = 1013;
        learnedUpdates = 0;
    }
    void TearDown() override {
        AIRBORNE_ONLY.value = savedAirborneOnly_;
        MAX_HOLDING_MINUTES.value = savedHolding_;
        engineQnh = 1013;
        EngineFixture::TearDown();
    }

    // Runs the leg set-up at every due tick until the aircraft leaves; the synthetic
    // reports it flew, in order.
    static std::vector<PositionReport> flyUntilRemoved(LiveAc& aircraft, int32_t maxLegs = 40) {
        std::vector<PositionReport> flown;
        for (int32_t leg = 0; leg < maxLegs && aircraft.simState == SimState::active; ++leg) {
            engineClock = aircraft.reports.front().dueTick;
            nextPosMain(aircraft);
            if (aircraft.simState == SimState::active)
                flown.push_back(aircraft.reports.front());
        }
        return flown;
    }

    bool savedAirborneOnly_ = false;
    int32_t savedHolding_ = 0;
};

Stand makeStand(int32_t id, const LatLon& position, double headingRad, bool cargo = false) {
    Stand stand("A" + std::to_string(id), {}, position, headingRad, 40.0, 0, cargo, false, false);
    stand.id = id;
    return stand;
}

TEST_F(ArrivalTest, ALightAircraftWithoutReportsFliesEightSyntheticReportsWhenAllowed) {
    for (bool allowed : {false, true}) {
        LIGHT_AIRCRAFT.value = allowed;
        liveAircraft.clear();
        removeBacklog.clear();
        gf_resetRemovals();
        liveAircraft.push_back(makeActiveAircraft(AircraftCategory::Light, motionOrigin, 3000.0, pi / 2.0));
        LiveAc& aircraft = liveAircraft.back();
        aircraft.reports.front().groundSpeed = 100.0;
        const std::vector<PositionReport> flown = flyUntilRemoved(aircraft);
        EXPECT_EQ(aircraft.simState, SimState::removingfromsim);
        EXPECT_EQ(removeBacklog.size(), 1U);
        if (!allowed) {
            EXPECT_TRUE(flown.empty());
            continue;
        }
        ASSERT_EQ(flown.size(), 8U);
        double speed = 100.0;
        int32_t due = 0;
        for (const PositionReport& report : flown) {
            speed *= 0.95;
            EXPECT_NEAR(report.groundSpeed, speed, 1e-9);
            // 8 s apart, give or take the re-timing of the leg to its distance.
            EXPECT_NEAR(report.dueTick - due, 800, 30);
            due = report.dueTick;
            EXPECT_DOUBLE_EQ(report.altitude, 3000.0);
        }
    }
}

TEST_F(ArrivalTest, AnApproachWithoutReportsDescendsAtTheStatedStep) {
    liveAircraft.push_back(makeActiveAircraft(AircraftCategory::Large, motionOrigin, 2000.0, pi));
    LiveAc& aircraft = liveAircraft.back();
    // Near the park airport and below the configuration height, so the approach holds.
    parkAirport.code = AirportCode("EHAM");
    parkAirport.lat = motionOrigin.lat;
    parkAirport.lon = motionOrigin.lon;
    aircraft.heightAgl = 1500.0;
    aircraft.approachSet = true;
    aircraft.reports.front().groundSpeed = 150.0;
    const std::vector<PositionReport> flown = flyUntilRemoved(aircraft);
    ASSERT_EQ(flown.size(), 8U);
    double altitude = 2000.0;
    double speed = 150.0;
    for (size_t i = 0; i < flown.size(); ++i) {
        altitude -= 80.04;
        if (i < 5) // the count is 8 down to 4
            speed *= 0.9;
        EXPECT_NEAR(flown[i].altitude, altitude, 1e-6) << i;
        EXPECT_NEAR(flown[i].verticalRate, -600.3, 1e-9) << i;
        EXPECT_NEAR(flown[i].groundSpeed, speed, 1e-9) << i;
    }
}

TEST_F(ArrivalTest, SyntheticReportsOnTheGroundFollowTheRollOutAndTheDeparture) {
    struct Case {
        const char* name;
        bool rollOut, departing;
        double speed, wantSpeed, wantRate;
    };
    const Case cases[] = {
        {"departing at 120 kt", false, true, 120.0, 150.0, 600.0},
        {"departing at 25 kt", false, true, 25.0, 40.0, 0.0},
        {"departing at 200 kt", false, true, 200.0, 180.0, 2400.0},
        {"rolling out at 145 kt", true, false, 145.0, 100.0, 0.0},
        {"rolling out at 70 kt", true, false, 70.0, 30.0, 0.0},
        {"rolling out at 40 kt", true, false, 40.0, 20.0, 0.0},
    };
    for (const Case& c : cases) {
        LiveAc aircraft = makeActiveAircraft(AircraftCategory::Large, motionOrigin, 0.0, 0.0);
        aircraft.rollOut = c.rollOut;
        aircraft.departing = c.departing;
        aircraft.reports.front().groundSpeed = c.speed;
        addExtrapolatedReport(aircraft, 10);
        ASSERT_EQ(aircraft.reports.size(), 2U);
        const PositionReport& made = aircraft.reports[1];
        EXPECT_DOUBLE_EQ(made.groundSpeed, c.wantSpeed) << c.name;
        EXPECT_DOUBLE_EQ(made.verticalRate, c.wantRate) << c.name;
        EXPECT_EQ(made.dueTick, 300) << c.name; // 3 s on the ground
        // 3 s at the new speed, along the heading (north).
        EXPECT_NEAR(distanceMeters(made.pos, motionOrigin), 3.0 * c.wantSpeed * metersPerNm / 3600.0, 0.01)
            << c.name;
        EXPECT_GT(made.pos.lat, motionOrigin.lat) << c.name;
    }
}

TEST_F(ArrivalTest, ATaxiingAircraftHoldsUntilItsTimeIsUpOrTrafficComes) {
    MAX_HOLDING_MINUTES.value = 1;
    liveAircraft.push_back(makeActiveAircraft(AircraftCategory::Large, motionOrigin, 0.0));
    LiveAc& waiting = liveAircraft.back();
    int32_t holds = 0;
    while (waiting.simState == SimState::active && holds < 100) {
        engineClock = waiting.reports.front().dueTick;
        nextPosMain(waiting);
        ++holds;
    }
    // Holds of 3 s from tick 0: the one at 2 minutes (12000 ticks) is too late.
    EXPECT_EQ(waiting.simState, SimState::removingfromsim);
    EXPECT_EQ(holds, 12000 / 300 + 1);

    // Another taxiing aircraft within 1.2 times the two half spans ends the wait at once.
    liveAircraft.clear();
    removeBacklog.clear();
    gf_resetRemovals();
    engineClock = 0;
    liveAircraft.push_back(makeActiveAircraft(AircraftCategory::Large, motionOrigin, 0.0));
    liveAircraft.push_back(
        makeActiveAircraft(AircraftCategory::Large, offsetMeters(motionOrigin, 40.0, 0.0), 0.0));
    liveAircraft[1].objectId = 102;
    nextPosMain(liveAircraft[0]);
    EXPECT_EQ(liveAircraft[0].simState, SimState::removingfromsim);
    EXPECT_EQ(removeBacklog.size(), 1U);
}

TEST_F(ArrivalTest, AnAircraftParksWithinTwoMetresOfItsStand) {
    struct Case {
        double metres;
        AcPhase phase;
    };
    for (const Case& c : {Case{3.0, AcPhase::taxi}, Case{1.9, AcPhase::parked}}) {
        parkStands = {makeStand(1, motionOrigin, 0.0)};
        liveAircraft.clear();
        removeBacklog.clear();
        gf_resetRemovals();
        twinCheckQueue.clear();
        liveAircraft.push_back(
            makeActiveAircraft(AircraftCategory::Large, offsetMeters(motionOrigin, c.metres, 0.0), 0.0));
        LiveAc& aircraft = liveAircraft.back();
        aircraft.phase = AcPhase::parking;
        aircraft.standId = 1;
        aircraft.standPos = motionOrigin;
        aircraft.reports.front().standing = true;
        LogMark mark;
        engineClock = 0;
        nextPosMain(aircraft);
        EXPECT_EQ(aircraft.phase, c.phase) << c.metres;
        EXPECT_EQ(aircraft.simState, SimState::active) << c.metres;
        EXPECT_TRUE(removeBacklog.empty()) << c.metres;
        const bool parked = c.phase == AcPhase::parked;
        EXPECT_EQ(mark.contains("A1      : TST123   arrived at stand"), parked) << c.metres;
        // The stand stays taken after the arrival's one-week report.
        EXPECT_EQ(parkStands[0].liveOccupied, parked) << c.metres;
        if (parked) {
            EXPECT_EQ(twinCheckQueue.size(), 1U);
            ASSERT_FALSE(aircraft.reports.empty());
            EXPECT_TRUE(aircraft.reports.front().standing);
            EXPECT_EQ(aircraft.reports.front().dueTick, 60480000);
        }
    }
}

TEST_F(ArrivalTest, AnArrivalAtATakenStandRemovesTheAircraftOnceAndTheStandStaysTaken) {
    parkStands = {makeStand(1, motionOrigin, 0.0)};
    parkStands[0].liveOccupied = true;
    liveAircraft.push_back(makeActiveAircraft(AircraftCategory::Large, motionOrigin, 0.0));
    LiveAc& aircraft = liveAircraft.back();
    aircraft.phase = AcPhase::parking;
    aircraft.standId = 1;
    aircraft.standPos = motionOrigin;
    for (int32_t tick = 0; tick < 30; ++tick) {
        engineClock = tick;
        updateLiveAc(aircraft);
    }
    EXPECT_EQ(aircraft.simState, SimState::removingfromsim);
    EXPECT_EQ(std::count(removeBacklog.begin(), removeBacklog.end(), aircraft.objectId), 1);
    EXPECT_TRUE(parkStands[0].liveOccupied);
}

TEST_F(ArrivalTest, OnlyACargoFlagThatCameAfterTheStandWasAssignedIsTakenBack) {
    struct Case {
        const char* name;
        uint8_t cargoKey;
        bool darkCabin, standCargo, wantCargo, learned;
    };
    const Case cases[] = {
        {"cargo aircraft at a passenger stand", 1, false, false, false, false},
        {"passenger aircraft", 0, false, false, false, false},
        {"cargo aircraft at a cargo stand", 1, true, true, true, false},
        {"passenger aircraft at a cargo stand", 0, true, true, true, false},
        {"cargo flag set since the stand was assigned", 1, false, true, false, true},
    };
    for (const Case& c : cases) {
        parkStands = {makeStand(1, motionOrigin, 0.0, c.standCargo)};
        learnedUpdates = 0;
        AcRecord aircraft;
        aircraft.key.cargo = c.cargoKey;
        aircraft.darkCabin = c.darkCabin;
        aircraft.standId = 1;
        learnCargoStand(aircraft);
        EXPECT_EQ(parkStands[0].cargo, c.wantCargo) << c.name;
        EXPECT_EQ(parkStands[0].cargoChange, c.learned) << c.name;
        EXPECT_EQ(learnedUpdates.load(), c.learned ? 1 : 0) << c.name;
    }
}

TEST_F(ArrivalTest, TheApproachDescendsAtLeast601FeetPerMinute) {
    struct Case {
        int32_t qnh;
        double heightAgl, rateR, rateT, want;
    };
    const Case cases[] = {
        {1023, 1500.0, -800.0, -1000.0, -958.5},
        {1023, 80.0, -800.0, -1000.0, -600.0},
        {1013, 1500.0, -200.0, -300.0, -601.0},
        {1003, 1500.0, -700.0, -700.0, -638.5},
    };
    for (const Case& c : cases) {
        engineQnh = c.qnh;
        LiveAc aircraft = makeActiveAircraft(AircraftCategory::Large, motionOrigin, 1500.0);
        aircraft.heightAgl = c.heightAgl;
        aircraft.reports.front().verticalRate = c.rateR;
        aircraft.reports.push_back(reportAt(motionOrigin, 1400.0, 150.0, 500, c.rateT));
        EXPECT_DOUBLE_EQ(approachVerticalRate(aircraft), c.want) << c.qnh << " " << c.heightAgl;
    }
}

TEST_F(ArrivalTest, TheExtensionInTheAirEndsNearTheRangeLimitAndInTheAirborneOnlyBand) {
    // The park airport lies 1500 ft up; the user aircraft at the origin, range 20 nm.
    parkAirport.code = AirportCode("EHAM");
    parkAirport.lat = motionOrigin.lat;
    parkAirport.lon = motionOrigin.lon;
    parkAirport.alt = 1500.0F;
    rangeNm = 20.0;
    struct Case {
        const char* name;
        bool userKnown;
        double nm; // from the user aircraft
        double altitude;
        bool airborneOnly;
        bool extended;
    };
    const Case cases[] = {
        {"well within range", true, 19.4, 5000.0, false, true},
        {"within half a mile of the range", true, 19.6, 5000.0, false, false},
        {"user position not known", false, 19.6, 5000.0, false, true},
        {"airborne only, 900 ft above the park airport", true, 5.0, 2400.0, true, false},
        {"airborne only, 900 ft below it", true, 5.0, 600.0, true, false},
        {"airborne only, 1100 ft above it", true, 5.0, 2600.0, true, true},
        {"not airborne only, 900 ft above it", true, 5.0, 2400.0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AIRBORNE_ONLY.value = c.airborneOnly;
        userAcState = UserAcState{};
        if (c.userKnown) {
            userAcState.lat = motionOrigin.lat;
            userAcState.lon = motionOrigin.lon;
        }
        const LatLon where = gf_destination(motionOrigin, pi / 2.0, c.nm * 6076.11549);
        LiveAc aircraft = makeActiveAircraft(AircraftCategory::Large, where, c.altitude, pi / 2.0);
        aircraft.reports.front().groundSpeed = 250.0;
        EXPECT_EQ(extendReports(aircraft), c.extended);
        EXPECT_EQ(aircraft.holdCount, c.extended ? 8 : 0);
        EXPECT_EQ(aircraft.reports.size(), c.extended ? 2U : 1U);
    }
}

TEST_F(ArrivalTest, BelowTheConfigurationHeightComesTheApproachAboveItTheClimbConfiguration) {
    parkAirport.code = AirportCode("EHAM");
    parkAirport.lat = motionOrigin.lat;
    parkAirport.lon = motionOrigin.lon;
    struct Case {
        const char* name;
        AircraftCategory category;
        double heightAgl;
        double nm; // from the park airport
        double verticalRate;
        bool onApproach;   // before
        bool approachSet;  // after
        int32_t flaps;     // after (from 1)
        uint32_t throttle; // after (from 3)
    };
    const Case cases[] = {
        {"Large descending at 2100 ft", AircraftCategory::Large, 2100.0, 8.0, -300.0, false, false, 1, 2},
        {"Large descending at 2000 ft near", AircraftCategory::Large, 2000.0, 8.0, -300.0, false, true, 3, 1},
        {"Large descending at 2000 ft far away", AircraftCategory::Large, 2000.0, 20.0, -300.0, false, false,
         1, 3},
        {"Light descending at 700 ft", AircraftCategory::Light, 700.0, 3.0, -300.0, false, false, 2, 2},
        {"Light descending at 600 ft", AircraftCategory::Light, 600.0, 3.0, -300.0, false, true, 3, 1},
        {"Large departing through 1000 ft", AircraftCategory::Large, 1000.0, 3.0, 2000.0, false, false, 1, 3},
        {"Large going around at 1000 ft", AircraftCategory::Large, 1000.0, 3.0, 2000.0, true, false, 0, 4},
        {"Large on approach leaving the airport", AircraftCategory::Large, 1500.0, 12.0, -100.0, true, false,
         0, 4},
        {"Large climbing through 2500 ft", AircraftCategory::Large, 2500.0, 8.0, 1500.0, false, false, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveAc aircraft = makeActiveAircraft(c.category, gf_destination(motionOrigin, 0.0, c.nm * 6076.11549),
                                             c.heightAgl, pi);
        aircraft.heightAgl = c.heightAgl;
        aircraft.reports.front().verticalRate = c.verticalRate;
        aircraft.approachSet = c.onApproach;
        aircraft.departing = !c.onApproach && c.verticalRate > 0.0;
        aircraft.flapsIndex = 1;
        aircraft.throttleIndex = 3;
        aircraft.standId = 7;
        lowAltitudeConfig(aircraft);
        EXPECT_EQ(aircraft.approachSet, c.approachSet);
        EXPECT_EQ(aircraft.flapsIndex, c.flaps);
        EXPECT_EQ(aircraft.throttleIndex, c.throttle);
        // A new approach forgets the stand it may have had; a go-around is marked done.
        EXPECT_EQ(aircraft.standId, c.approachSet ? 0 : 7);
        EXPECT_EQ(aircraft.climbSet, c.onApproach);
    }
}

TEST_F(ArrivalTest, ATaxiingAircraftThatSpeedsUpStartsItsDeparture) {
    liveAircraft.push_back(makeActiveAircraft(AircraftCategory::Large, motionOrigin, 0.0, pi / 2.0));
    LiveAc& aircraft = liveAircraft.back();
    aircraft.approachSet = true;
    aircraft.landed = true;
    aircraft.climbSet = true;
    aircraft.throttleIndex = 2;
    aircraft.flapsIndex = 0;
    aircraft.reports.front().groundSpeed = 45.0;
    clearQueuedEvents();
    LogMark mark;
    PositionReport faster = reportAt(gf_destination(motionOrigin, pi / 2.0, 400.0), 0.0, 60.0, 500);
    faster.airborne = false;
    decodeExisting(aircraft, faster);
    EXPECT_TRUE(aircraft.departing);
    EXPECT_FALSE(aircraft.approachSet);
    EXPECT_FALSE(aircraft.landed);
    EXPECT_FALSE(aircraft.climbSet);
    EXPECT_EQ(aircraft.throttleIndex, 0U);
    EXPECT_EQ(aircraft.flapsIndex, 1);
    EXPECT_EQ(aircraft.spacingMax, 5000);
    EXPECT_EQ(aircraft.spacingMin, 3000);
    ASSERT_FALSE(queuedEvents(SPOILERS_SET).empty());
    EXPECT_EQ(queuedEvents(SPOILERS_SET).back().value, 0U);
    // Landing lights on, cabin lights off.
    ASSERT_FALSE(queuedEvents(LANDING_LIGHTS_SET).empty());
    EXPECT_EQ(queuedEvents(LANDING_LIGHTS_SET).back().value, 1U);
    ASSERT_FALSE(queuedEvents(CABIN_LIGHTS_SET).empty());
    EXPECT_EQ(queuedEvents(CABIN_LIGHTS_SET).back().value, 0U);
    EXPECT_EQ(aircraft.reports.size(), 2U);
    EXPECT_FALSE(mark.contains("towed aircraft takes-off?"));

    // A towed aircraft does not take off: the departure says so.
    LiveAc towed = makeActiveAircraft(AircraftCategory::Large, motionOrigin, 0.0);
    towed.towed = true;
    startDeparture(towed);
    EXPECT_TRUE(towed.departing);
    EXPECT_TRUE(mark.contains("towed aircraft takes-off?"));
}

TEST_F(ArrivalTest, ALiveryRespawnRestartsFromTheCurrentPosition) {
    LiveAc aircraft = makeActiveAircraft(AircraftCategory::Large, motionOrigin, 2000.0, 1.0);
    aircraft.simPos.lat += 0.01;
    aircraft.reports.push_back(reportAt(offsetMeters(motionOrigin, 3000.0, 0.0), 1900.0, 150.0, 900));
    engineClock = 40;
    liveryRespawn(aircraft);
    EXPECT_EQ(aircraft.simState, SimState::liveryrespawn);
    ASSERT_EQ(aircraft.reports.size(), 3U);
    EXPECT_DOUBLE_EQ(aircraft.reports.front().pos.lat, aircraft.simPos.lat);
    EXPECT_EQ(aircraft.reports.front().dueTick, 41);
    ASSERT_TRUE(aircraft.pushbackHeading.has_value());
    EXPECT_DOUBLE_EQ(*aircraft.pushbackHeading, 1.0);
    EXPECT_EQ(std::vector<uint32_t>(removeBacklog.begin(), removeBacklog.end()), std::vector<uint32_t>{101});
}

} // namespace
} // namespace ovd::test
