// The spawn of a buffered live aircraft: the first phase its reports give it and the
// first position it is created at; and the activation of a created object, whose engine
// and light events depend on where it is and what it does.

#include "engine/spawn.h"

#include "engine_test_support.h"
#include "links/simconnect/sim_ids.h"
#include "links/simconnect/sim_queues.h"
#include "refdata/dbase.h"
#include "stands/stands_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace ovd::test {
namespace {

const LatLon gate{52.3000, 4.7600};
constexpr double deg = radiansPerDegree;

class Spawn : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        halfWingspans[gf_modelIndex("A320")] = 18.0 * nmPerMeter;
        parkAirport.code = AirportCode("EHAM");
        parkAirport.lat = gate.lat;
        parkAirport.lon = gate.lon;
        userAcState.lat = 51.0; // far from every stand
        userAcState.lon = 4.0;
        takeEvents();
    }
    void TearDown() override {
        takeEvents();
        halfWingspans.fill(0.0);
        EngineFixture::TearDown();
    }
};

struct ReportSpec {
    LatLon pos;
    bool airborne = false;
    bool standing = false;
    double altitude = 0.0;
    double verticalRate = 0.0;
    double track = 0.0;
};

// From its first two reports a buffered aircraft gets its phase and the position,
// attitude and heading it is created with.
TEST_F(Spawn, TheFirstReportsGiveThePhaseAndTheFirstPosition) {
    const LatLon east = {gate.lat, gate.lon + 0.002};
    const LatLon farAway = {gate.lat + 0.02, gate.lon};
    const LatLon farAwayNorth = {farAway.lat + 0.001, farAway.lon};
    struct Case {
        const char* what;
        std::vector<ReportSpec> reports;
        AcPhase phase;
        bool stacked;
        LatLon at;          // the position created at
        double pitchDeg;    // nose up negative
        double headingDeg;  // of the created object
        size_t reportsLeft; // in the stream after the spawn
    };
    const std::vector<Case> cases = {
        {"climbing: flying, nose up by the climb rate",
         {{gate, true, false, 3000.0, 1200.0}, {east, true, false, 3200.0, 1200.0}},
         AcPhase::flying,
         true,
         gate,
         -3.0 - 4.4,
         90.0,
         2},
        {"sinking fast: half the sink rate, at most 3000 ft/min",
         {{gate, true, false, 3000.0, -4000.0}, {east, true, false, 2800.0, -4000.0}},
         AcPhase::flying,
         true,
         gate,
         -3.0 + 5.5,
         90.0,
         2},
        {"standing at a free stand: parked at the stand's position and heading",
         {{gate, false, true}, {gate, false, true}},
         AcPhase::parked,
         true,
         gate,
         0.6,
         30.0,
         1},
        {"moving on the ground away from the stands: taxi towards the second report",
         {{farAway, false, false}, {farAwayNorth, false, false}},
         AcPhase::taxi,
         true,
         farAway,
         0.6,
         0.0,
         2},
        {"standing on the ground at no stand: tried again later",
         {{farAway, false, true}, {farAway, false, true}},
         AcPhase::birth,
         false,
         {},
         0.0,
         0.0,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        liveAircraft.clear();
        addingStack.clear();
        gf_clearStands();
        Stand& s = addStand("A1", gate, 40.0, 0);
        s.heading = 30.0 * deg;
        AcRecord record;
        record.hexid = 10001;
        record.callsign = "KLM1";
        record.key.modelIndex = gf_modelIndex("A320");
        record.halfSpan = 18.0 * nmPerMeter;
        record.category = AircraftCategory::Large;
        record.liveryTitle = "KLM A320";
        PositionReport first;
        liveAircraft.emplace_back(first, record, 0.0);
        LiveAc& a = liveAircraft.back();
        a.reports.clear();
        for (const ReportSpec& r : c.reports) {
            PositionReport p;
            p.pos = r.pos;
            p.airborne = r.airborne;
            p.standing = r.standing;
            p.altitude = r.altitude;
            p.verticalRate = r.verticalRate;
            p.track = r.track;
            a.reports.push_back(p);
        }
        spawnLiveAc(a);
        EXPECT_EQ(a.phase, c.phase);
        EXPECT_FALSE(a.dropFromList);
        EXPECT_EQ(a.reports.size(), c.reportsLeft);
        EXPECT_EQ(addingStack, c.stacked ? std::vector<uint32_t>{10001} : std::vector<uint32_t>{});
        if (!c.stacked) {
            EXPECT_EQ(a.simState, SimState::buffer);
            continue;
        }
        EXPECT_EQ(a.simState, SimState::adding2sim);
        EXPECT_NEAR(a.simPos.lat, c.at.lat, 1e-9);
        EXPECT_NEAR(a.simPos.lon, c.at.lon, 1e-9);
        EXPECT_NEAR(a.simPos.pitch, c.pitchDeg * deg, 1e-9);
        EXPECT_NEAR(a.simPos.heading, c.headingDeg * deg, 1e-3);
        EXPECT_EQ(a.standId, c.phase == AcPhase::parked ? 1 : 0);
    }
}

// 200 ticks after its object appeared, a live aircraft is made active with the engine
// and light events of where it is: in the air (landing and logo lights below 10000 ft,
// the cabin dark below 2000 ft above ground), parked (engines off, navigation lights as
// set), or moving on the ground.
TEST_F(Spawn, TheActivationSetsTheLightsOfWhereTheAircraftIs) {
    struct Case {
        const char* what;
        bool airborne;
        AcPhase phase;
        double altitude;
        double heightAgl;
        bool navWhileParked;
        AircraftCategory category;
        std::vector<std::string> events;
    };
    const std::vector<std::string> lowAir = {
        "ENGINE_AUTO_START=0", "SPOILERS_SET=0",       "NAV_LIGHTS_SET=1",
        "BEACON_LIGHTS_SET=1", "LANDING_LIGHTS_SET=1", "TAXI_LIGHTS_SET=0",
        "STROBES_SET=1",       "LOGO_LIGHTS_SET=1",    "CABIN_LIGHTS_SET=0"};
    const std::vector<std::string> highAir = {
        "ENGINE_AUTO_START=0", "SPOILERS_SET=0",       "NAV_LIGHTS_SET=1",
        "BEACON_LIGHTS_SET=1", "LANDING_LIGHTS_SET=0", "TAXI_LIGHTS_SET=0",
        "STROBES_SET=1",       "LOGO_LIGHTS_SET=0",    "CABIN_LIGHTS_SET=1"};
    const auto onGround = [](const char* engine, int nav, int beacon, int taxi, const char* throttle,
                             const char* flaps) {
        std::vector<std::string> e = {"SPOILERS_SET=0",
                                      engine,
                                      "NAV_LIGHTS_SET=" + std::to_string(nav),
                                      "BEACON_LIGHTS_SET=" + std::to_string(beacon),
                                      "LANDING_LIGHTS_SET=0",
                                      "TAXI_LIGHTS_SET=" + std::to_string(taxi),
                                      "STROBES_SET=0",
                                      "LOGO_LIGHTS_SET=1",
                                      "CABIN_LIGHTS_SET=1",
                                      throttle};
        if (flaps != nullptr)
            e.emplace_back(flaps);
        return e;
    };
    const std::vector<Case> cases = {
        {"in the air at 8000 ft, 1500 ft above ground", true, AcPhase::flying, 8000.0, 1500.0, false,
         AircraftCategory::Large, lowAir},
        {"in the air at 12000 ft", true, AcPhase::flying, 12000.0, 11000.0, false, AircraftCategory::Large,
         highAir},
        {"parked, navigation lights while parked", false, AcPhase::parked, 0.0, 0.0, true,
         AircraftCategory::Large,
         onGround("ENGINE_AUTO_SHUTDOWN=0", 1, 0, 0, "THROTTLE_SET=0", "FLAPS_SET=0")},
        {"parked, dark", false, AcPhase::parked, 0.0, 0.0, false, AircraftCategory::Large,
         onGround("ENGINE_AUTO_SHUTDOWN=0", 0, 0, 0, "THROTTLE_SET=0", "FLAPS_SET=0")},
        {"taxiing", false, AcPhase::taxi, 0.0, 0.0, false, AircraftCategory::Large,
         onGround("ENGINE_AUTO_START=0", 1, 1, 1, "THROTTLE_SET=0", "FLAPS_SET=3072")},
        {"a helicopter on the ground",
         false,
         AcPhase::taxi,
         0.0,
         0.0,
         false,
         AircraftCategory::Rotorcraft,
         {"ENGINE_AUTO_START=0", "NAV_LIGHTS_SET=1", "BEACON_LIGHTS_SET=1", "LANDING_LIGHTS_SET=0",
          "TAXI_LIGHTS_SET=1", "STROBES_SET=0", "LOGO_LIGHTS_SET=1", "CABIN_LIGHTS_SET=1",
          "THROTTLE_SET=16383"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        liveAircraft.clear();
        createdThisTick.clear();
        NAV_LIGHTS_WHILE_PARKED.value = c.navWhileParked;
        PositionReport report;
        report.airborne = c.airborne;
        report.altitude = c.altitude;
        AcRecord record;
        record.hexid = 10001;
        record.callsign = "KLM1";
        record.category = c.category;
        liveAircraft.emplace_back(report, record, 0.0);
        LiveAc& a = liveAircraft.back();
        a.simState = SimState::adding2sim;
        a.objectId = 501;
        a.phase = c.phase;
        a.simPos.altitude = c.altitude;
        a.heightAgl = c.heightAgl;
        createdThisTick.push_back(
            SimMessage{501, 10001, settlingTicks - 2, SimMessageType::LiveCreated, 0.0, 0.0});
        gf_activateCreated();
        EXPECT_EQ(a.simState, SimState::adding2sim) << "not before the 200th tick";
        EXPECT_TRUE(takeEvents().empty());
        gf_activateCreated();
        EXPECT_EQ(a.simState, SimState::active);
        EXPECT_EQ(takeEvents(), c.events);
        EXPECT_TRUE(createdThisTick.empty());
    }
}

} // namespace
} // namespace ovd::test
