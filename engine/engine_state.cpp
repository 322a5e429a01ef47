#include "engine/engine_state.h"

#include "engine/removal.h"
#include "links/realtraffic/rt_tcp_link.h"
#include "links/realtraffic/traffic_report.h"

namespace ovd {

namespace {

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
std::deque<uint32_t> removeBacklog;
std::vector<std::string> ghostCallsigns;
std::list<uint32_t> twinCheckQueue;
std::unordered_set<std::string> liveCallsignSet;
std::atomic<int32_t> engineClock{0};

void gf_installEngineHooks() {
    engineTickSource = &lf_engineTick;
    rtLinkLostHook = &gf_removeAllLiveTraffic;
}

} // namespace ovd
