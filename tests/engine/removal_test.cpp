#include "engine/removal.h"

#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <deque>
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

TEST_F(Removal, TheTrafficReaderReadsTheEngineClock) {
    engineClock = 4321;
    EXPECT_EQ(gf_engineTick(), 4321);
    engineClock = 0;
}

} // namespace
} // namespace ovd::test
