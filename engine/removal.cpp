#include "engine/removal.h"

#include "engine/engine_state.h"
#include "foundation/log.h"
#include "foundation/value_types.h"
#include "records/user_ac_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>

namespace ovd {

void removeAircraftFromSim(AcRecord& record) {
    if (record.simState == SimState::buffer) {
        record.dropFromList = true;
        return;
    }
    if (record.removalPending)
        return;
    if (record.simState == SimState::adding2sim) {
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
    const auto kept = std::remove_if(backlog.begin(), backlog.end(), [&](const AiCreateRequest& request) {
        return request.callsign == callsign;
    });
    const bool found = kept != backlog.end();
    backlog.erase(kept, backlog.end());
    return found;
}

bool gf_removeFarthestLiveAc(double distanceNm) {
    if (liveAircraft.empty())
        return true;
    const LatLon user{userAcState.lat, userAcState.lon};
    const double limit = distanceNm < 0.0 ? -1.0 : distanceNm + 0.1;
    LiveAc* farthest = nullptr;
    double farthestDistance = limit;
    for (auto& aircraft : liveAircraft) {
        if (aircraft.simState != SimState::active)
            continue;
        const double d = gf_distanceNm(user, LatLon{aircraft.simPos.lat, aircraft.simPos.lon});
        if (d > farthestDistance) {
            farthestDistance = d;
            farthest = &aircraft;
        }
    }
    if (farthest == nullptr)
        return true;
    removeAircraftFromSim(*farthest);
    return false;
}

void gf_removeAllLiveTraffic() {
    for (LiveAc& ac : liveAircraft) {
        if (ac.simState == SimState::active) {
            removeAircraftFromSim(ac);
        } else if (ac.simState == SimState::adding2sim && !ac.removalPending) {
            if (gf_eraseQueuedCreate(liveCreateBacklog, ac.callsign))
                ac.removed = true;
            else
                ac.removalPending = true;
        }
    }
    size_t kept = 0;
    for (size_t i = 0; i < liveAircraft.size(); ++i) {
        if (liveAircraft[i].removed)
            continue;
        if (kept != i)
            moveAssignLiveAc(liveAircraft[kept], liveAircraft[i]);
        ++kept;
    }
    liveAircraft.erase(liveAircraft.begin() + static_cast<std::ptrdiff_t>(kept), liveAircraft.end());
}

} // namespace ovd
