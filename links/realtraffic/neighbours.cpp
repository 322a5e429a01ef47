// Stand-ins for what the RealTraffic links use of the application shell and the
// traffic engine (see neighbours.h).

#include "links/realtraffic/neighbours.h"

#include "engine/aircraft_records.h"
#include "foundation/log.h"
#include "foundation/run_flags.h"
#include "foundation/status_line.h"
#include "links/simconnect/sim_queues.h"
#include "links/simconnect/sim_state.h"

#include <fmt/format.h>

#include <algorithm>

namespace ovd {

std::atomic<ExitReason> exitReason{ExitReason::notYetSet};
std::atomic<int32_t> restartDelay{0};
std::atomic<bool> rtDetected{false};
UserAcState userAcState;
std::deque<AiCreateRequest> liveCreateBacklog;

bool gf_requestStop(ExitReason reason, int32_t delay) {
    // The exchange is atomic: of several threads asking at once, one sees false and goes on to
    // record.
    if (stopRequested.exchange(true))
        return false;
    // Stored before the reason, so a thread that sees the new reason also reads its delay.
    restartDelay.store(delay);
    exitReason.store(reason);
    return true;
}

void gf_readerStopped(std::string_view readerName, std::string_view errorText) {
    gf_setInfoText(fmt::format("The {} has stopped with error: {}", readerName, errorText), true);
    gf_requestStop(ExitReason::readerError, 15);
}

void removeAircraftFromSim(AcRecord& record) {
    // A buffered record is only marked here; its state stays as it is.
    if (record.simState == SimState::buffer) {
        record.dropFromList = true;
        return;
    }
    if (record.removalPending)
        return;
    if (record.simState == SimState::adding2sim) {
        // A request still in the backlog is withdrawn, so the record counts as removed at once. If
        // none is found, there is no object to remove yet, and the flag keeps the wish; it also
        // makes a repeated call return early above.
        if (gf_eraseQueuedCreate(liveCreateBacklog, record.callsign))
            record.removed = true;
        else
            record.removalPending = true;
        return;
    }
    record.simState = SimState::removingfromsim;
    if (record.objectId != 0)
        removeBacklog.push_back(record.objectId);
    else
        gf_logWarning(
            fmt::format("{} removing act {}, with objectid=0 ?", "removeAircraftFromSim", record.callsign));
}

bool gf_eraseQueuedCreate(std::deque<AiCreateRequest>& backlog, std::string_view callsign) {
    if (callsign.empty())
        return false;
    // Kept requests move to the front in their order: for A, B, A and callsign A, B comes first
    // and `kept` points just behind it. The comparison with end() must precede the erase, which
    // invalidates `kept`.
    const auto kept = std::remove_if(backlog.begin(), backlog.end(), [&](const AiCreateRequest& request) {
        return request.callsign == callsign;
    });
    const bool found = kept != backlog.end();
    backlog.erase(kept, backlog.end());
    return found;
}

} // namespace ovd
