#include "engine/engine_state.h"

#include "engine/engine_tick.h"
#include "engine/park_airport_handling.h"
#include "engine/park_airports.h"
#include "engine_test_support.h"
#include "foundation/status_line.h"
#include "links/realtraffic/qnh.h"
#include "liveries/matching_summary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace ovd::test {
namespace {

class EngineState : public EngineFixture {};

// The restart reset leaves every engine list as a new run finds it, and takes the locks
// of the lists other threads fill while it empties them.
TEST_F(EngineState, TheResetEmptiesEveryListWhileOtherThreadsPost) {
    PositionReport report;
    liveAircraft.emplace_back(report, AcRecord{}, 0.0);
    staticAircraft.emplace_back();
    addingStack = {10001};
    removeBacklog = {7};
    liveCreateBacklog.emplace_back();
    staticCreateBacklog.emplace_back();
    createdThisTick.emplace_back();
    staticPlacements.emplace_back();
    ghostCallsigns = {"KLM1_"};
    chosenLiveryCache[10001] = "KLM A320";
    unmatchedAircraft.insert("A320 PH-EXA");
    parkStands.emplace_back();
    parkAirport.code = AirportCode("EHAM");
    fastGroundPolling = true;
    weekNow = WeekSlot{3, 12};
    learnedUpdates = 4;
    engineQnh = 990;

    std::atomic<bool> stop{false};
    std::thread poster([&] {
        while (!stop.load()) {
            post(SimMessage{});
            std::lock_guard lock(trafficMutex);
            reportQueue.emplace_back();
        }
    });
    gf_resetEngine();
    stop = true;
    poster.join();
    gf_resetEngine();

    EXPECT_TRUE(liveAircraft.empty() && staticAircraft.empty() && addingStack.empty() &&
                removeBacklog.empty());
    EXPECT_TRUE(liveCreateBacklog.empty() && staticCreateBacklog.empty() && createdThisTick.empty());
    EXPECT_TRUE(staticPlacements.empty() && ghostCallsigns.empty() && chosenLiveryCache.empty());
    EXPECT_TRUE(unmatchedAircraft.empty() && parkStands.empty() && parkAirport.code.empty());
    EXPECT_FALSE(fastGroundPolling);
    EXPECT_EQ(weekNow, WeekSlot{});
    EXPECT_EQ(learnedUpdates.load(), 0);
    EXPECT_EQ(engineQnh.load(), 1013);
    {
        std::lock_guard lock(simMessageMutex);
        EXPECT_TRUE(simMessageQueue.empty());
    }
    std::lock_guard lock(trafficMutex);
    EXPECT_TRUE(reportQueue.empty());
}

// A park airport chosen but not read yet is forgotten with the rest: the next run's first
// park-airport step reads no files of an airport that is not there.
TEST_F(EngineState, TheResetForgetsAParkAirportNotReadYet) {
    parkAirport.code = AirportCode("EHAM");
    parkAirportChanged = true;
    gf_resetEngine();
    EXPECT_FALSE(parkAirportChanged);
    gf_resetStatusLine();
    gf_handleParkAirport(true);
    EXPECT_EQ(gf_statusTexts().info, "");
}

// The lists get their room once per process, at the first connection (no other test
// here asks for it): then every list has it, also one that had none before; a second
// call, as the connection of a restart makes, reserves nothing again.
TEST_F(EngineState, ContainersAreReservedOnce) {
    const auto noRoom = [] {
        std::vector<LiveAc>().swap(liveAircraft);
        std::vector<AcRecord>().swap(staticAircraft);
        std::vector<SimMessage>().swap(createdThisTick);
        std::vector<StaticPlacement>().swap(staticPlacements);
        std::vector<uint32_t>().swap(addingStack);
        std::vector<std::string>().swap(ghostCallsigns);
        std::vector<LiveParkedEntry>().swap(liveParked);
        std::vector<Stand>().swap(parkStands);
        std::lock_guard lock(simMessageMutex);
        std::vector<SimMessage>().swap(simMessageQueue);
    };
    const auto room = [] {
        std::lock_guard lock(simMessageMutex);
        return std::vector<size_t>{
            liveAircraft.capacity(),     staticAircraft.capacity(), createdThisTick.capacity(),
            staticPlacements.capacity(), addingStack.capacity(),    ghostCallsigns.capacity(),
            liveParked.capacity(),       parkStands.capacity(),     simMessageQueue.capacity()};
    };
    noRoom();
    gf_reserveEngineContainers();
    const std::vector<size_t> wanted{512, 256, 128, 512, 64, 64, 256, 512, 256};
    const std::vector<size_t> first = room();
    for (size_t i = 0; i < wanted.size(); ++i)
        EXPECT_GE(first[i], wanted[i]) << "list " << i;
    noRoom();
    gf_reserveEngineContainers();
    EXPECT_EQ(room(), std::vector<size_t>(wanted.size(), 0)) << "reserved once only";
}

} // namespace
} // namespace ovd::test
