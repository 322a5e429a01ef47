#include "engine/commands.h"

#include "engine_test_support.h"
#include "links/simconnect/sim_ids.h"
#include "links/simconnect/sim_queues.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ovd::test {
namespace {

class Commands : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        takeEvents();
    }
    void TearDown() override {
        takeEvents();
        EngineFixture::TearDown();
    }
    static AcRecord aircraft(AircraftCategory category = AircraftCategory::Large) {
        AcRecord a;
        a.category = category;
        a.objectId = 1001;
        a.throttleIndex = 5; // as a new record: nothing sent yet
        a.flapsIndex = 4;
        return a;
    }
};

TEST_F(Commands, ThrottleAndFlapsSkipARepeatAndANewRecordSendsStepZero) {
    AcRecord a = aircraft();
    lf_setThrottle(a, 0);
    gf_setFlaps(a, 0);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"THROTTLE_SET=0", "FLAPS_SET=0"}));
    gf_setFlaps(a, 2);
    gf_setFlaps(a, 2);
    lf_setThrottle(a, 4);
    lf_setThrottle(a, 4);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"FLAPS_SET=10240", "THROTTLE_SET=16383"}));
    // Step 5 sends nothing but forgets, so the same step goes out again.
    lf_setThrottle(a, 5);
    lf_setThrottle(a, 4);
    gf_setFlaps(a, 4);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"THROTTLE_SET=16383", "FLAPS_SET=0"}));
}

TEST_F(Commands, StepsOutOfRangeAreRefused) {
    AcRecord a = aircraft();
    lf_setThrottle(a, 6);
    lf_setThrottle(a, 1000);
    gf_setFlaps(a, 5);
    gf_setFlaps(a, -1);
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_EQ(a.throttleIndex, 5U);
    EXPECT_EQ(a.flapsIndex, 4);
}

TEST_F(Commands, ARotorcraftGetsThrottleButNoFlapsSpoilersOrGear) {
    AcRecord heli = aircraft(AircraftCategory::Rotorcraft);
    lf_setThrottle(heli, 2);
    gf_setFlaps(heli, 1);
    lf_setSpoilers(heli, true);
    lf_setGear(heli, false);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"THROTTLE_SET=8191"}));
    AcRecord jet = aircraft();
    lf_setSpoilers(jet, true);
    lf_setSpoilers(jet, true);
    lf_setGear(jet, false);
    EXPECT_EQ(takeEvents(),
              (std::vector<std::string>{"SPOILERS_SET=16383", "SPOILERS_SET=16383", "GEAR_SET=0"}));
}

TEST_F(Commands, NothingIsQueuedForARecordWithoutObject) {
    AcRecord a = aircraft();
    a.objectId = 0;
    lf_setSpoilers(a, true);
    lf_parkedReset(a);
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(Commands, ParkedResetStopsTheAircraftWithTheParkedLights) {
    RANDOM.value = false;
    NAV_LIGHTS_WHILE_PARKED.value = true;
    AcRecord a = aircraft();
    lf_parkedReset(a);
    const std::vector<std::string> lit = {
        "THROTTLE_SET=0",      "FLAPS_SET=0",          "ENGINE_AUTO_SHUTDOWN=0", "NAV_LIGHTS_SET=1",
        "BEACON_LIGHTS_SET=0", "LANDING_LIGHTS_SET=0", "TAXI_LIGHTS_SET=0",      "STROBES_SET=0",
        "LOGO_LIGHTS_SET=1",   "CABIN_LIGHTS_SET=1"};
    EXPECT_EQ(takeEvents(), lit);
    AcRecord cargo = aircraft();
    cargo.darkCabin = true;
    NAV_LIGHTS_WHILE_PARKED.value = false;
    lf_parkedReset(cargo);
    const auto events = takeEvents();
    ASSERT_EQ(events.size(), lit.size());
    EXPECT_EQ(events[3], "NAV_LIGHTS_SET=0");
    EXPECT_EQ(events.back(), "CABIN_LIGHTS_SET=0");
}

} // namespace
} // namespace ovd::test
