// Stand-ins for what the shell calls of pieces not in the tree yet (see pending_stubs.h).
// Each does the least that keeps a run going; each goes when its owner lands.

#include "app/pending_stubs.h"

#include "engine/engine_state.h"
#include "foundation/parameters.h"
#include "foundation/status_line.h"
#include "links/realtraffic/traffic_report.h"
#include "links/simconnect/sim_queues.h"

#include <mutex>

namespace ovd {

// Engine tick (engine/engine_tick.h): the messages of the simulator drained, the engine
// clock advanced; the report queue emptied so that it does not grow.
void lf_handleAddingStack() {
    gf_processSimMessages();
    {
        std::lock_guard lock(trafficMutex);
        reportQueue.clear();
    }
    engineClock.fetch_add(1);
}
void gf_reserveEngineContainers() {}
void gf_resetEngine() {
    liveAircraft.clear();
    staticAircraft.clear();
    addingStack.clear();
    liveCreateBacklog.clear();
    removeBacklog.clear();
    twinCheckQueue.clear();
    std::lock_guard lock(trafficMutex);
    reportQueue.clear();
}
// engine/sim_messages.h
void gf_processSimMessages() {
    std::lock_guard lock(simMessageMutex);
    simMessageQueue.clear();
}
// engine/park_airport_handling.h
void gf_handleParkAirport(bool) {}
void gf_resetParkAirport() {}
bool gf_checkReservedStands(bool, std::string&) {
    return false;
}
SyncString reservedStandName;
// engine/removal.h
void gf_removeStaticTwinsOfLive() {}
void gf_clearStand(const std::string&) {}
void removeStaticTwins(LiveAc&) {}
void gf_removeAllStatic() {}
void gf_removeStaticInTaxiPath() {}
// engine/static_placement.h, static_adjust.h, static_selection.h, spawn.h
void gf_removeNearUserAc() {}
void gf_removeTrafficOnUserPath() {}
void gf_adjustParking() {}
size_t gf_staticPlacementsLeft() {
    return 0;
}
void gf_clearNoLiveryCandidates() {}
// stands/stand_search.h
void gf_findScheduledCallsigns(const WeekSlot&, LiveAc&) {}

} // namespace ovd
