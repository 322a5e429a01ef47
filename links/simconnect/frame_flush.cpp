/*
 * Turns the engine's queued work into SimConnect calls while holding simConnectMutex. Positions
 * and events are sent straight from their queues, while creations and removals go through
 * gf_createAiAircraft and gf_removeAiAircraft, where a failed call goes to gf_simConnectError. An
 * accepted creation is noted in pendingCreates, and the message dispatch later finds it there by
 * packet id, or by callsign and title.
 */
#include "links/simconnect/frame_flush.h"

#include "foundation/log.h"
#include "foundation/status_line.h"
#include "foundation/value_types.h"
#include "links/simconnect/sim_ids.h"

#include <fmt/format.h>

#include <string>

namespace ovd {

namespace {

void lf_discardQueues() {
    framePositions->clear();
    eventQueue.clear();
    createQueue.clear();
    removeQueue.clear();
}

} // namespace

void gf_createAiAircraft(const AiCreateRequest& request) {
    const HANDLE handle = simConnectHandle.load();
    const std::string title(request.liveryTitle);
    const HRESULT result = SimConnect_AICreateNonATCAircraft(handle, title.c_str(), request.callsign.c_str(),
                                                             request.initPos, REQ_CREATE_AI);
    // A creation that fails here is not put into pendingCreates, so no object is expected for it.
    if (FAILED(result)) {
        gf_logWarning(
            fmt::format("! Simcon call to create ac in sim failed, hexid:{}, liv: '{}', callsign: {})",
                        request.hexid, title, request.callsign));
        gf_simConnectError();
        return;
    }
    // The packet id is that of the last call sent, so it must be asked for before any other call
    // on the connection; the simConnectMutex held by the caller keeps other threads out. When it
    // cannot be had, the entry carries 0 and can still be matched by callsign and title.
    DWORD packetId = 0;
    if (FAILED(SimConnect_GetLastSentPacketID(handle, &packetId))) {
        gf_logWarning("GetLastSentPacketID");
        packetId = 0;
    }
    // Taken while simConnectMutex is held. Code that needs both locks must keep this order, or let
    // go of this one first as the dispatch handlers do, else two threads could block each other.
    std::lock_guard lock(pendingListsMutex);
    pendingCreates.push_back(
        PendingCreate{packetId, request.hexid, request.callsign, std::chrono::steady_clock::now(), title});
}

void gf_removeAiAircraft(uint32_t objectId) {
    // With the user aircraft at id 7, a request for 7 or lower is refused and one for 8 goes out.
    if (objectId <= userObjectId.load()) {
        gf_logWarning(fmt::format("SimConnect call to remove ac with objectid {}", objectId));
        return;
    }
    if (FAILED(SimConnect_AIRemoveObject(simConnectHandle.load(), objectId, REQ_REMOVE_AI))) {
        gf_logWarning(fmt::format("{} !SimConnect call to remove AI ac from sim failed, id {}?",
                                  gf_utcClock(), objectId));
        gf_simConnectError();
    }
}

void gf_flushSimConnectQueues() {
    // The engine appends under this lock: the queues are only touched (sent or
    // discarded) with it held, and never waited for.
    std::unique_lock lock(simConnectMutex, std::try_to_lock);
    // The queues stay as they are, and their content goes out on a later frame.
    if (!lock.owns_lock())
        return;
    if (simConnectBlocked.load()) {
        lf_discardQueues();
        return;
    }
    const HANDLE handle = simConnectHandle.load();
    const uint32_t userId = userObjectId.load();

    for (auto& update : *framePositions) {
        // An update for the user aircraft or a lower id is dropped, so the engine cannot move the
        // user.
        if (update.objectId > userId)
            SimConnect_SetDataOnSimObject(handle, DEF_AI_POSITION, update.objectId,
                                          SIMCONNECT_DATA_SET_FLAG_DEFAULT, 0, sizeof(SimPosition),
                                          &update.pos);
    }
    framePositions->clear();

    for (const auto& command : eventQueue) {
        const bool flaps = command.eventId == FLAPS_SET;
        // The AI would move the flaps back: it lets go of the object around the event.
        if (flaps)
            SimConnect_AIReleaseControl(handle, command.objectId, REQ_RELEASE_CONTROL);
        const HRESULT result =
            SimConnect_TransmitClientEvent(handle, command.objectId, command.eventId, command.value, GROUP_AI,
                                           SIMCONNECT_EVENT_FLAG_DEFAULT);
        // A failed event is shown and the loop goes on with the next one. The second release is
        // made only after a flaps event that was sent.
        if (FAILED(result))
            gf_setInfoText(fmt::format("SimConnect TransmitClientEvent: {} fails", command.eventId), true);
        else if (flaps)
            SimConnect_AIReleaseControl(handle, command.objectId, REQ_RELEASE_CONTROL);
    }
    eventQueue.clear();

    // A failed creation or removal blocks the connection: what is left is discarded, as
    // it would be on the next frame.
    for (const auto& request : createQueue) {
        if (simConnectBlocked.load())
            break;
        gf_createAiAircraft(request);
    }
    createQueue.clear();

    for (const auto objectId : removeQueue) {
        if (simConnectBlocked.load())
            break;
        gf_removeAiAircraft(objectId);
    }
    removeQueue.clear();
}

} // namespace ovd
