// The static-parking update driven through the main loop's tick, sample by sample, as
// the simulator's once-a-second samples drive it: the "Now" button on a 15-sample
// boundary, the announcement, phase 1 at the next boundary and phase 2 at the one after,
// and the 20-minute countdown that announces the next one by itself.

#include "app/controls_fixture.h"
#include "app/main_loop.h"
#include "engine/engine_state.h"
#include "links/realtraffic/udp_reader.h"
#include "links/simconnect/sim_state.h"
#include "stands/park_airport.h"

#include <gtest/gtest.h>

#include <string>

namespace ovd {
namespace {

class ParkingUpdateTest : public test::ControlsTest {
  protected:
    void SetUp() override {
        ControlsTest::SetUp();
        if (HasFatalFailure())
            return;
        lf_enableControls();
        gf_resetMainLoopState();
        parkingMinutesLeft = parkingUpdateMinutes;
        parkingMinutesShown = 0;
        AUTO_RANGE.value = false;
        INITIAL_LOAD_ONLY.value = false;
        standsLoaded = true;
        trafficReader.collectCallsigns = false;
        simRunning = true;
        simConnectBlocked = false;
        newSimSecond = false;
    }
    void TearDown() override {
        simRunning = false;
        newSimSecond = false;
        trafficReader.collectCallsigns = false;
        gf_resetMainLoopState();
        parkingMinutesLeft = parkingUpdateMinutes;
        AUTO_RANGE.value = AUTO_RANGE.defaultValue;
        ControlsTest::TearDown();
    }

    // One tick of the loop with a sample of the simulator, and what the window got.
    static void sample() {
        // Between the engine's every-100-ticks requests (no simulator to ask here).
        engineClock = 1;
        newSimSecond = true;
        ASSERT_TRUE(lf_tick());
        pump();
    }
    static void samplesUpTo(int32_t n) {
        while (simSecondCount.load() < n)
            sample();
    }
    // One tick without a sample (the window's requests are taken on every tick).
    static void tickOnly() {
        engineClock = 1;
        newSimSecond = false;
        ASSERT_TRUE(lf_tick());
        pump();
    }
};

TEST_F(ParkingUpdateTest, NowOnABoundaryAnnouncesInFifteenSecondsAndThePhasesFollowAtTheNextBoundaries) {
    samplesUpTo(15);
    EXPECT_FALSE(parkingUpdateRequested.load());
    EnableWindow(nowButton.hwnd.load(), TRUE);
    click(nowButton);
    tickOnly();
    EXPECT_TRUE(parkingUpdateRequested.load()) << "announced";
    EXPECT_EQ(info(), "Nimbara_P3D will update static parking in 15 seconds ...");
    EXPECT_TRUE(parkingBusy.load()) << "the parking controls are off for the update";
    EXPECT_FALSE(enabled(nowButton));
    EXPECT_EQ(parkingMinutesShown.load(), 20);

    samplesUpTo(29);
    EXPECT_FALSE(parkingUpdatePhase.load()) << "phase 1 waits for the next boundary";
    EXPECT_FALSE(trafficReader.collectCallsigns.load());
    sample(); // N = 30
    EXPECT_TRUE(parkingUpdatePhase.load()) << "phase 1 at N = 30";
    EXPECT_TRUE(trafficReader.collectCallsigns.load()) << "the callsigns of the traffic are collected";
    EXPECT_TRUE(parkingUpdateRequested.load());

    samplesUpTo(44);
    EXPECT_TRUE(parkingUpdatePhase.load());
    gf_setInfoText("a note of the update", false);
    sample(); // N = 45
    EXPECT_FALSE(parkingUpdatePhase.load()) << "phase 2 at N = 45";
    EXPECT_FALSE(parkingUpdateRequested.load()) << "the update is done";
    EXPECT_EQ(info(), "") << "phase 2 clears the status line";
}

TEST_F(ParkingUpdateTest, NowBetweenBoundariesAnnouncesTheSecondsToTheNextOne) {
    samplesUpTo(22);
    EnableWindow(nowButton.hwnd.load(), TRUE);
    click(nowButton);
    tickOnly();
    EXPECT_EQ(info(), "Nimbara_P3D will update static parking in 8 seconds ...");
    samplesUpTo(30);
    EXPECT_TRUE(parkingUpdatePhase.load()) << "phase 1 at the next boundary, N = 30";
}

TEST_F(ParkingUpdateTest, TheTwentyMinuteCountdownAnnouncesTheNextUpdateByItself) {
    samplesUpTo(59);
    EXPECT_EQ(parkingMinutesLeft.load(), 20);
    sample(); // N = 60: a minute
    EXPECT_EQ(parkingMinutesLeft.load(), 19);
    EXPECT_EQ(parkingMinutesShown.load(), 19);
    samplesUpTo(1199);
    EXPECT_EQ(parkingMinutesLeft.load(), 1);
    EXPECT_FALSE(parkingUpdateRequested.load());
    sample(); // N = 1200: twenty minutes
    EXPECT_TRUE(parkingUpdateRequested.load()) << "announced at the end of the countdown";
    EXPECT_EQ(parkingMinutesLeft.load(), 20) << "the countdown starts again";
    EXPECT_EQ(info(), "Nimbara_P3D will update static parking in 15 seconds ...");

    // With INITIAL_LOAD_ONLY on, the countdown runs out without an announcement.
    gf_resetMainLoopState();
    gf_enableParkingControls();
    INITIAL_LOAD_ONLY.value = true;
    parkingMinutesLeft = 1;
    samplesUpTo(60);
    EXPECT_FALSE(parkingUpdateRequested.load());
    EXPECT_EQ(parkingMinutesLeft.load(), 20);
    INITIAL_LOAD_ONLY.value = false;
}

} // namespace
} // namespace ovd
