#include "engine/engine_tick.h"

#include "engine/park_airport_handling.h"
#include "engine/park_airports.h"
#include "engine/removal.h"
#include "engine/report_intake.h"
#include "engine/report_stream.h"
#include "engine/sim_messages.h"
#include "engine/spawn.h"
#include "engine/static_placement.h"
#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/window_requests.h"
#include "links/realtraffic/qnh.h"
#include "links/realtraffic/rt_tcp_link.h"
#include "links/realtraffic/traffic_report.h"
#include "links/realtraffic/udp_reader.h"
#include "links/simconnect/sim_ids.h"
#include "links/simconnect/sim_queues.h"
#include "liveries/matching_summary.h"
#include "records/user_ac_state.h"
#include "stands/park_airport.h"
#include "stands/stand.h"
#include "stands/stand_search.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>

namespace ovd {

namespace {

std::atomic<bool> containersReserved{false};

void lf_compactLiveAircraft() {
    size_t kept = 0;
    for (size_t i = 0; i < liveAircraft.size(); ++i) {
        if (liveAircraft[i].dropFromList || liveAircraft[i].removed)
            continue;
        if (kept != i)
            moveAssignLiveAc(liveAircraft[kept], liveAircraft[i]);
        ++kept;
    }
    liveAircraft.resize(kept);
}

} // namespace

void lf_handleAddingStack() {
    gf_takeReservedStandRequest();
    gf_publishStandNames();
    gf_processSimMessages();
    gf_setPendingFlightPlans();
    bool compact = false;
    for (size_t i = 0; i < liveAircraft.size(); ++i)
        compact = updateLiveAc(liveAircraft[i]) || compact;
    if (compact)
        lf_compactLiveAircraft();
    {
        std::unique_lock lock(simConnectMutex, std::try_to_lock);
        if (lock.owns_lock())
            gf_swapPositionBuffers();
        else
            enginePositions->clear(); // the frame flush sends; this tick's positions go
    }
    gf_pumpBacklogs();
    gf_takeReports();
    if (!addingStack.empty()) {
        const uint32_t hexid = addingStack.back();
        addingStack.pop_back();
        lf_makeCreateRequest(hexid);
    }
    gf_requestObjectsInRange();
    ++engineClock;
}

void gf_pumpBacklogs() {
    const int32_t clock = engineClock.load();
    if (clock % removalTicks == 0 && !removeBacklog.empty()) {
        std::lock_guard lock(simConnectMutex);
        removeQueue.push_back(removeBacklog.front());
        removeBacklog.pop_front();
    }
    if (clock % creationTicks == 0) {
        if (!liveCreateBacklog.empty()) {
            queueCreate(liveCreateBacklog.front());
            liveCreateBacklog.pop_front();
        } else {
            if (!staticCreateBacklog.empty()) {
                queueCreate(staticCreateBacklog.front());
                staticCreateBacklog.pop_front();
            }
            if (!staticPlacements.empty())
                lf_detcs();
        }
    }
}

void gf_requestObjectsInRange() {
    const int32_t clock = engineClock.load();
    // Aircraft and helicopters, within the range (the link caps the radius where the
    // simulator does).
    if (clock % (fastGroundPolling ? 20 : 100) == 0)
        gf_requestObjectsInRange(static_cast<uint32_t>(std::max(rangeMeters.load(), 0)));
    if (clock % 100 == 0) {
        gf_sendQs121();
        userAcState = gf_requestUserAcState();
    }
}

void gf_reserveEngineContainers() {
    if (containersReserved.exchange(true))
        return;
    liveParked.reserve(256);
    liveAircraft.reserve(512);
    staticAircraft.reserve(256);
    parkStands.reserve(512);
    {
        std::lock_guard lock(simMessageMutex);
        simMessageQueue.reserve(256);
    }
    createdThisTick.reserve(128);
    addingStack.reserve(64);
    staticPlacements.reserve(512);
    ghostCallsigns.reserve(64);
}

void gf_resetEngine() {
    gf_stopParkAirportWorker();
    parkAirport = AirportData{};
    trafficReader.setParkAirport(parkAirport);
    trafficReader.setParkElevation(std::nullopt);
    {
        std::lock_guard lock(simMessageMutex);
        simMessageQueue.clear();
    }
    createdThisTick.clear();
    ghostCallsigns.clear();
    liveParked.clear();
    chosenLiveryCache.clear();
    addingStack.clear();
    parkAirportList.clear();
    removeBacklog.clear();
    liveCreateBacklog.clear();
    staticCreateBacklog.clear();
    staticPlacements.clear();
    staticAircraft.clear();
    {
        std::lock_guard lock(trafficMutex);
        reportQueue.clear();
    }
    fastGroundPolling = false;
    parkAirportChanged = false;
    reservedStandName.clear();
    liveAircraft.clear();
    gf_clearStands();
    engineQnh = 1013;
    learnedUpdates = 0;
    weekNow = WeekSlot{};
    unmatchedAircraft.clear();
    gf_resetRemovals();
    gf_repaintStatusBlock();
}

void gf_takeLiveCallsigns() {
    liveCallsignSet.clear();
    // The reader stops collecting before it hands over, so no callsign falls between.
    const std::set<std::string> taken = trafficReader.takeCollectedCallsigns();
    liveCallsignSet.insert(taken.begin(), taken.end());
}

} // namespace ovd
