#include "engine/engine_state.h"

#include "liveries/matching_summary.h"

#include <gtest/gtest.h>

namespace {

using namespace ovd;

TEST(AircraftRecords, EngineContainersStartEmpty) {
    EXPECT_TRUE(liveAircraft.empty());
    EXPECT_GE(liveAircraft.capacity(), 512u);
    EXPECT_GE(staticAircraft.capacity(), 256u);
    EXPECT_TRUE(addingStack.empty());
    EXPECT_TRUE(removeBacklog.empty());
    EXPECT_TRUE(unmatchedAircraft.empty());
    EXPECT_TRUE(twinCheckQueue.empty());
}

} // namespace
