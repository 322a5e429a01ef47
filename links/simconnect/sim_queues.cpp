#include "links/simconnect/sim_queues.h"

#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/run_state.h"
#include "foundation/status_line.h"
#include "links/simconnect/sim_dispatch.h"
#include "links/simconnect/sim_ids.h"

#include <algorithm>

namespace ovd {

std::mutex simConnectMutex;
std::atomic<HANDLE> simConnectHandle{nullptr};
std::atomic<bool> simConnectBlocked{false};
std::atomic<int32_t> simMajorVersion{5};

std::array<std::vector<AiPositionUpdate>, 2> positionBuffers;
std::vector<AiPositionUpdate>* enginePositions = &positionBuffers[0];
std::vector<AiPositionUpdate>* framePositions = &positionBuffers[1];
std::vector<AiEventCommand> eventQueue;
std::vector<AiCreateRequest> createQueue;
std::vector<uint32_t> removeQueue;

std::mutex pendingListsMutex;
std::vector<PendingCreate> pendingCreates;
std::vector<uint32_t> justAddedObjects;
std::vector<GivenUpCreate> givenUpCreates;

std::mutex simMessageMutex;
std::vector<SimMessage> simMessageQueue;

namespace {

constexpr size_t reservedEntries = 256;

void lf_queueEvent(uint32_t objectId, uint32_t eventId, uint32_t value) {
    std::lock_guard lock(simConnectMutex);
    eventQueue.push_back(AiEventCommand{objectId, eventId, value});
}

} // namespace

void gf_prepareSimConnectQueues(int32_t p3dMajorVersion) {
    simMajorVersion.store(p3dMajorVersion);
    {
        std::lock_guard lock(simConnectMutex);
        for (auto& buffer : positionBuffers)
            buffer.reserve(reservedEntries);
        createQueue.reserve(reservedEntries);
        removeQueue.reserve(reservedEntries);
    }
    {
        std::lock_guard lock(pendingListsMutex);
        pendingCreates.reserve(reservedEntries);
        justAddedObjects.reserve(reservedEntries);
    }
    identifyEveryAnnouncement.store(false);
    simConnectBlocked.store(false);
}

void gf_swapPositionBuffers() {
    std::swap(enginePositions, framePositions);
    enginePositions->clear();
}

void queueCreate(const AiCreateRequest& request) {
    std::lock_guard lock(simConnectMutex);
    createQueue.push_back(request);
}

void gf_queueEngineShutdown(uint32_t objectId) {
    lf_queueEvent(objectId, ENGINE_AUTO_SHUTDOWN, 0);
}

void gf_queueEngineStart(uint32_t objectId) {
    lf_queueEvent(objectId, ENGINE_AUTO_START, 0);
}

void gf_queueNavLights(uint32_t objectId, uint32_t value) {
    lf_queueEvent(objectId, NAV_LIGHTS_SET, value);
}

void gf_queueCabinLights(uint32_t objectId, uint32_t value) {
    lf_queueEvent(objectId, CABIN_LIGHTS_SET, value);
}

void gf_queueLights(uint32_t objectId, const AiLights& lights) {
    const auto value = [](int32_t v) { return static_cast<uint32_t>(v); };
    std::lock_guard lock(simConnectMutex);
    eventQueue.push_back(AiEventCommand{objectId, NAV_LIGHTS_SET, value(lights.nav)});
    eventQueue.push_back(AiEventCommand{objectId, BEACON_LIGHTS_SET, value(lights.beacon)});
    eventQueue.push_back(AiEventCommand{objectId, LANDING_LIGHTS_SET, value(lights.landing)});
    eventQueue.push_back(AiEventCommand{objectId, TAXI_LIGHTS_SET, value(lights.taxi)});
    eventQueue.push_back(AiEventCommand{objectId, STROBES_SET, value(lights.strobes)});
    eventQueue.push_back(AiEventCommand{objectId, LOGO_LIGHTS_SET, value(lights.logo)});
    eventQueue.push_back(AiEventCommand{objectId, CABIN_LIGHTS_SET, value(lights.cabin)});
}

void post(const SimMessage& message) {
    std::lock_guard lock(simMessageMutex);
    simMessageQueue.push_back(message);
}

UserAcState gf_requestUserAcState() {
    if (!simConnectBlocked.load()) {
        HRESULT result = S_OK;
        {
            std::lock_guard lock(simConnectMutex);
            result =
                SimConnect_RequestDataOnSimObject(simConnectHandle.load(), REQ_USER_STATE, DEF_USER_STATE,
                                                  SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE);
        }
        if (FAILED(result)) {
            gf_logWarning("SimConnect request user ac position fails");
            gf_simConnectError();
        }
    }
    return userAcReply.get();
}

void gf_requestUserAcTitleModel() {
    HRESULT title = S_OK;
    HRESULT model = S_OK;
    {
        std::lock_guard lock(simConnectMutex);
        const HANDLE handle = simConnectHandle.load();
        title = SimConnect_RequestDataOnSimObject(handle, REQ_USER_TITLE, DEF_USER_TITLE,
                                                  SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE);
        model = SimConnect_RequestDataOnSimObject(handle, REQ_USER_ATC_MODEL, DEF_USER_ATC_MODEL,
                                                  SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE);
    }
    if (FAILED(title)) {
        gf_log("SimConnect request user ac title fails");
        gf_simConnectError();
    }
    if (FAILED(model)) {
        gf_log("SimConnect reques user ac model fails");
        gf_simConnectError();
    }
}

void gf_requestObjectsInRange(uint32_t radiusMetres) {
    if (simConnectBlocked.load())
        return;
    const DWORD radius = std::min(radiusMetres, maxObjectsInRangeRadiusMetres);
    HRESULT aircraft = S_OK;
    HRESULT helicopters = S_OK;
    {
        std::lock_guard lock(simConnectMutex);
        const HANDLE handle = simConnectHandle.load();
        aircraft = SimConnect_RequestDataOnSimObjectType(handle, REQ_OBJECTS_IN_RANGE, DEF_OBJECT_GROUND,
                                                         radius, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT);
        helicopters = SimConnect_RequestDataOnSimObjectType(handle, REQ_OBJECTS_IN_RANGE, DEF_OBJECT_GROUND,
                                                            radius, SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER);
    }
    if (FAILED(aircraft) || FAILED(helicopters)) {
        gf_logWarning("SimConnect request objects in range fails");
        gf_simConnectError();
    }
}

bool gf_simConnectError() {
    gf_setInfoText("SimConnect request error", true);
    const bool wasBlocked = simConnectBlocked.exchange(true);
    gf_requestStop(ExitReason::simConnectError, 9, "SimConnect request error");
    return wasBlocked;
}

void gf_closeSimConnect(std::atomic<HANDLE>& handle) {
    HRESULT result = S_OK;
    {
        std::lock_guard lock(simConnectMutex);
        const HANDLE open = handle.exchange(nullptr);
        if (open == nullptr)
            return;
        result = SimConnect_Close(open);
    }
    if (FAILED(result))
        gf_logWarning("Closing SimConnect failed?!");
    else
        gf_log("SimConnect closed ok");
}

void gf_resetSimLinkRunState() {
    simMajorVersion.store(P3D_VERSION.value.load());
    userSampleSeen.store(false);
    {
        std::lock_guard lock(pendingListsMutex);
        pendingCreates.clear();
        justAddedObjects.clear();
        givenUpCreates.clear();
    }
    identifyEveryAnnouncement.store(false);
    simRunning.store(false);
    simQuitReceived.store(false);
    userObjectId.store(2);
    simConnectBlocked.store(false);
    {
        std::lock_guard lock(simConnectMutex);
        simConnectHandle.store(nullptr);
        for (auto& buffer : positionBuffers)
            buffer.clear();
        enginePositions = &positionBuffers[0];
        framePositions = &positionBuffers[1];
        createQueue.clear();
        removeQueue.clear();
        eventQueue.clear();
    }
    {
        std::lock_guard lock(simMessageMutex);
        simMessageQueue.clear();
    }
    userAcTitle.set({});
    userStandName.set({});
    userAcReply.set(UserAcState{});
    // A restart in flight must not take the first position of the new run for a jump
    // from the last one of the old run.
    lastUserPos.set(LatLon{});
    userOnGround.store(false);
    newSimSecond.store(false);
    simUtcSeconds.store(0);
    userHalfSpan.reset();
    userCategory.store(0);
}

} // namespace ovd
