#include "engine/removal.h"

#include "engine/engine_state.h"
#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/value_types.h"
#include "foundation/window_requests.h"
#include "records/descriptions.h"
#include "records/user_ac_state.h"
#include "refdata/dbase_queries.h"
#include "stands/half_hours.h"
#include "stands/stand_search.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <unordered_set>
#include <vector>

namespace ovd {

std::atomic<float> averageParkedHours{-1.0F};

namespace {

constexpr uint32_t lastStaticHexid = 10000;

// Object ids queued for removal whose removal the simulator has not reported yet.
std::unordered_set<uint32_t> removalQueued;

bool lf_isLive(const AcRecord& record) {
    return record.hexid > lastStaticHexid;
}

// Its object is in the simulator: active, or about to be replaced by a respawn.
bool lf_inSimulator(const AcRecord& record) {
    return record.simState == SimState::active || record.simState == SimState::liveryrespawn;
}

bool lf_onGroundLive(const LiveAc& aircraft) {
    return aircraft.simState == SimState::active && aircraft.onGroundInSim;
}

template <typename List> void lf_compactRemoved(List& list) {
    std::erase_if(list, [](const AcRecord& r) { return r.removed; });
}

// Withdraws a static aircraft's queued creation, or has it removed once it exists.
void lf_withdrawStatic(AcRecord& record) {
    if (record.simState != SimState::adding2sim || record.removalPending)
        return;
    if (gf_eraseQueuedCreate(staticCreateBacklog, record.callsign, record.hexid))
        record.removed = true;
    else
        record.removalPending = true;
}

} // namespace

bool gf_queueObjectRemoval(uint32_t objectId) {
    if (objectId == 0 || !removalQueued.insert(objectId).second)
        return false;
    removeBacklog.push_back(objectId);
    return true;
}

void gf_objectRemovalDone(uint32_t objectId) {
    removalQueued.erase(objectId);
}

void gf_withdrawUnsentCreations() {
    std::vector<AiCreateRequest> unsent;
    {
        std::lock_guard lock(simConnectMutex);
        unsent.swap(createQueue);
    }
    const auto withdrawn = [&](const AcRecord& r) {
        return r.simState == SimState::adding2sim && !r.removed &&
               std::any_of(unsent.begin(), unsent.end(), [&](const AiCreateRequest& q) {
                   return q.hexid == r.hexid && q.callsign == r.callsign;
               });
    };
    for (LiveAc& a : liveAircraft)
        if (withdrawn(a)) {
            a.removed = true;
            a.removalPending = false;
        }
    for (AcRecord& s : staticAircraft)
        if (withdrawn(s)) {
            s.removed = true;
            s.removalPending = false;
        }
}

void gf_removeSettlingObjects() {
    for (const SimMessage& m : createdThisTick) {
        AcRecord* record = nullptr;
        if (m.type == SimMessageType::LiveCreated) {
            for (LiveAc& a : liveAircraft)
                if (a.hexid == m.arg && a.objectId == m.objectId && a.simState == SimState::adding2sim) {
                    gf_setStandLiveOccupied(a.standId, false);
                    record = &a;
                    break;
                }
        } else {
            for (AcRecord& s : staticAircraft)
                if (s.hexid == m.arg && s.simState == SimState::adding2sim && !s.removed) {
                    s.objectId = m.objectId;
                    record = &s;
                    break;
                }
        }
        if (record != nullptr) {
            record->simState = SimState::removingfromsim;
            record->removalPending = false;
        }
        gf_queueObjectRemoval(m.objectId);
    }
    createdThisTick.clear();
}

bool gf_objectsAwaitedForRemoval() {
    const auto awaited = [](const AcRecord& r) {
        return r.simState == SimState::adding2sim && r.removalPending && !r.removed;
    };
    return std::any_of(liveAircraft.begin(), liveAircraft.end(), awaited) ||
           std::any_of(staticAircraft.begin(), staticAircraft.end(), awaited);
}

void gf_resetRemovals() {
    removalQueued.clear();
}

void removeAircraftFromSim(AcRecord& record) {
    if (record.simState == SimState::buffer) {
        record.dropFromList = true;
        return;
    }
    if (record.removalPending || record.removed)
        return;
    if (record.simState == SimState::adding2sim) {
        // Not asked for yet: it must not be created only to be removed.
        if (lf_isLive(record)) {
            if (const auto it = std::find(addingStack.begin(), addingStack.end(), record.hexid);
                it != addingStack.end()) {
                addingStack.erase(it);
                record.removed = true;
                return;
            }
        }
        if (gf_eraseQueuedCreate(liveCreateBacklog, record.callsign, record.hexid) ||
            gf_eraseQueuedCreate(staticCreateBacklog, record.callsign, record.hexid))
            record.removed = true;
        else
            record.removalPending = true;
        return;
    }
    // Its removal is under way already: a second one would fail in the simulator.
    if (record.simState == SimState::removingfromsim)
        return;
    if (lf_isLive(record))
        gf_setStandLiveOccupied(record.standId, false);
    // Its old object is queued already; marked leaving, the record goes with the object
    // instead of coming back in the buffer to be created again.
    if (record.simState == SimState::liveryrespawn) {
        record.simState = SimState::removingfromsim;
        return;
    }
    record.simState = SimState::removingfromsim;
    if (record.objectId != 0)
        gf_queueObjectRemoval(record.objectId);
    else
        gf_logWarning(
            fmt::format("{} removing act {}, with objectid=0 ?", "removeAircraftFromSim", idText(record)));
}

bool gf_eraseQueuedCreate(std::deque<AiCreateRequest>& backlog, std::string_view callsign, uint32_t hexid) {
    if (callsign.empty())
        return false;
    const auto it = std::find_if(backlog.begin(), backlog.end(), [&](const AiCreateRequest& request) {
        return request.hexid == hexid && request.callsign == callsign;
    });
    if (it == backlog.end())
        return false;
    backlog.erase(it);
    return true;
}

bool gf_removeFarthestLiveAc(double distanceNm) {
    const LatLon user{userAcState.lat, userAcState.lon};
    double farthestDistance = distanceNm < 0.0 ? -1.0 : distanceNm + 0.1;
    LiveAc* farthest = nullptr;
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
        return false;
    removeAircraftFromSim(*farthest);
    return true;
}

void removeStaticTwins(const LiveAc& a) {
    const std::string withoutUnderscore = !a.callsign.empty() && a.callsign.back() == '_'
                                              ? a.callsign.substr(0, a.callsign.size() - 1)
                                              : std::string();
    for (AcRecord& s : staticAircraft) {
        if (s.simState != SimState::active)
            continue;
        const auto namedBy = [&](const std::string& text) {
            return !text.empty() && (s.scheduleCallsign1 == text || s.scheduleCallsign2 == text);
        };
        if ((!a.registration.empty() && s.registration == a.registration) || namedBy(a.callsign) ||
            namedBy(a.scheduleCallsign2) || namedBy(withoutUnderscore)) {
            removeAircraftFromSim(s);
            return;
        }
    }
}

void gf_removeStaticTwinsOfLive() {
    for (const LiveAc& a : liveAircraft) {
        if (!lf_onGroundLive(a))
            continue;
        for (AcRecord& s : staticAircraft) {
            if (s.simState != SimState::active)
                continue;
            if ((!a.registration.empty() && s.registration == a.registration) ||
                s.callsign == a.callsign + "*") {
                removeAircraftFromSim(s);
                return;
            }
        }
    }
}

void gf_removeStaticInTaxiPath() {
    if (staticAircraft.empty())
        return;
    for (LiveAc& a : liveAircraft)
        if (lf_onGroundLive(a) && (a.phase == AcPhase::taxi || a.phase == AcPhase::parking) &&
            (a.simPos.lat != a.lastCheckPos.lat || a.simPos.lon != a.lastCheckPos.lon))
            removeStaticNearby(a);
}

void removeStaticNearby(LiveAc& a) {
    if (!a.onGroundInSim || a.rollOut || a.departing)
        return;
    a.lastCheckPos = LatLon{a.simPos.lat, a.simPos.lon};
    const LatLon position{a.simPos.lat, a.simPos.lon};
    for (AcRecord& s : staticAircraft) {
        if (s.simState != SimState::active || s.callsign == a.callsign)
            continue;
        if (gf_distanceNm(position, s.standPos) <= (a.halfSpan + s.halfSpan) * 1.1) {
            removeAircraftFromSim(s);
            return;
        }
    }
}

void gf_removeAllStatic() {
    for (AcRecord& s : staticAircraft) {
        if (s.simState == SimState::active)
            removeAircraftFromSim(s);
        else
            lf_withdrawStatic(s);
    }
    lf_compactRemoved(staticAircraft);
}

void gf_clearStand(std::string_view standName) {
    // A name no stand has clears nothing: id 0 would name every aircraft without a stand.
    int32_t id = 0;
    for (const Stand& stand : parkStands)
        if (stand.name == standName) {
            id = stand.id;
            break;
        }
    if (id <= 0)
        return;
    for (AcRecord& s : staticAircraft)
        if (s.simState == SimState::active && s.standId == id) {
            removeAircraftFromSim(s);
            return;
        }
    for (LiveAc& a : liveAircraft)
        if (a.simState == SimState::active && a.phase == AcPhase::parked && a.standId == id) {
            removeAircraftFromSim(a);
            return;
        }
}

void gf_removeBlockedCallsign(std::string_view callsign) {
    if (callsign.empty())
        return;
    for (LiveAc& aircraft : liveAircraft)
        if (aircraft.callsign == callsign && lf_inSimulator(aircraft)) {
            removeAircraftFromSim(aircraft);
            return;
        }
}

void lf_checkParkedTooLong() {
    liveParked.clear();
    const uint64_t now = gf_systemClock100ns();
    for (LiveAc& a : liveAircraft) {
        if (a.simState != SimState::active || a.phase != AcPhase::parked)
            continue;
        if (a.reportedAtStand) {
            liveParked.push_back(LiveParkedEntry{a.callsign, a.standId, 0});
            continue;
        }
        const int64_t minutes = gf_since100ns(now, a.parkedSince) / 600000000LL;
        const int64_t limit = a.category == AircraftCategory::Heavy ? 180 : 90;
        if (INITIAL_LOAD_ONLY.value || minutes <= limit)
            liveParked.push_back(LiveParkedEntry{a.callsign, a.standId, minutes});
        else
            removeAircraftFromSim(a);
    }
    std::stable_sort(
        liveParked.begin(), liveParked.end(),
        [](const LiveParkedEntry& x, const LiveParkedEntry& y) { return x.minutes < y.minutes; });
}

int32_t gf_updateAverageParkedTime(bool update) {
    int32_t count = 0;
    int64_t sum = 0;
    for (const LiveAc& a : liveAircraft) {
        if (a.simState != SimState::active || a.phase != AcPhase::parked)
            continue;
        ++count;
        // Parked before the week turned counts its half-hours too.
        if (a.weekSlot.day != 0)
            sum += weekSlotAge(weekNow, a.weekSlot);
    }
    if (update) {
        const float hours =
            count == 0 ? 0.0F : static_cast<float>(static_cast<double>(sum) / (2.0 * count) + 0.5);
        if (averageParkedHours.exchange(hours) != hours)
            gf_repaintParkingPanel();
    }
    return count;
}

void gf_removeAllLiveTraffic() {
    // In the simulator it is removed; a creation still stacked or queued is withdrawn.
    for (LiveAc& ac : liveAircraft)
        if (lf_inSimulator(ac) || ac.simState == SimState::adding2sim)
            removeAircraftFromSim(ac);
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
