/*
 * Gives the engine's shared containers their storage and ties the lower layers to the engine
 * through function pointers and container addresses instead of direct calls. Until
 * gf_installEngineHooks has run, those hooks do not lead to the engine.
 */
#include "engine/engine_state.h"

#include <chrono>

#include "engine/removal.h"
#include "engine/sim_messages.h"
#include "links/realtraffic/rt_tcp_link.h"
#include "links/realtraffic/traffic_report.h"
#include "links/simconnect/sim_hooks.h"
#include "stands/stand_search.h"

namespace ovd {

namespace {

// The list is built in place or moved out, so the reserved capacity survives into the global it
// initialises.
template <typename T> std::vector<T> lf_reserved(size_t count) {
    std::vector<T> list;
    list.reserve(count);
    return list;
}

int32_t lf_engineTick() {
    return engineClock.load();
}

} // namespace

std::vector<LiveAc> liveAircraft = lf_reserved<LiveAc>(512);
std::vector<AcRecord> staticAircraft = lf_reserved<AcRecord>(256);
std::vector<uint32_t> addingStack;
std::deque<AiCreateRequest> liveCreateBacklog;
std::deque<AiCreateRequest> staticCreateBacklog;
std::deque<uint32_t> removeBacklog;
std::vector<SimMessage> createdThisTick = lf_reserved<SimMessage>(128);
bool fastGroundPolling = false;
std::vector<std::string> ghostCallsigns;
std::list<uint32_t> twinCheckQueue;
std::unordered_set<std::string> liveCallsignSet;
std::vector<StaticPlacement> staticPlacements;
std::atomic<int32_t> engineClock{0};

void gf_installEngineHooks() {
    engineTickSource = &lf_engineTick;
    rtLinkLostHook = &gf_removeAllLiveTraffic;
    nearestStandNameHook = &gf_nearestStandNameShared;
    reservedStandFromUserHook = &gf_requestReservedStandFromUser;
    // Addresses go over, not copies, so a search sees what the containers hold at that moment.
    standSearchInputs = StandSearchInputs{&staticAircraft, &staticPlacements, &liveCallsignSet};
}

uint64_t gf_systemClock100ns() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // Integer division drops the remainder: 1,999 ns gives 19 steps, and one second gives
    // 10,000,000.
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100);
}

} // namespace ovd
