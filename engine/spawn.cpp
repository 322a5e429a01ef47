#include "engine/spawn.h"

#include "engine/air_motion.h"
#include "engine/arrival.h"
#include "engine/commands.h"
#include "engine/engine_state.h"
#include "engine/removal.h"
#include "engine/report_intake.h"
#include "engine/report_stream.h"
#include "engine/stand_conflicts.h"
#include "engine/static_placement.h"
#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/value_types.h"
#include "links/simconnect/flight_plan.h"
#include "links/simconnect/sim_ids.h"
#include "liveries/livery_matching.h"
#include "liveries/matching_summary.h"
#include "records/descriptions.h"
#include "stands/stand_search.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace ovd {

namespace {

constexpr double airbornePitch = -0.05235987755982989; // 3 degrees nose up
constexpr double groundPitch = 0.010471975511965976;   // 0.6 degrees

// Hexids of aircraft whose object appeared in the last drain, for their flight plans.
std::vector<uint32_t> pendingFlightPlans;

LiveAc* lf_liveByHexid(uint32_t hexid) {
    for (LiveAc& a : liveAircraft)
        if (a.hexid == hexid)
            return &a;
    return nullptr;
}

bool lf_frontAirborne(const LiveAc& a) {
    return !a.reports.empty() && a.reports.front().airborne;
}

void lf_parkAtStand(LiveAc& a, const Stand& stand) {
    a.standPos = stand.position;
    a.standHeading = stand.heading;
    a.standId = stand.id;
    a.darkCabin = stand.cargo;
    lf_setPhase(a, AcPhase::parked);
    a.weekSlot = weekNow;
    a.parkedSince = gf_systemClock100ns();
    a.standDist = 0.0;
    a.standMoveCount = 0;
    learnCargoStand(a);
    while (a.reports.size() > 1)
        a.reports.pop_back();
    PositionReport& front = a.reports.front();
    front.pos = a.standPos;
    front.track = a.standHeading * degreesPerRadian;
    lf_addRealStandOption(a.standId, a, 1);
    gf_enforceMaxParked(1);
}

void lf_activateLive(const SimMessage& m) {
    LiveAc* found = lf_liveByHexid(m.arg);
    if (found == nullptr || found->objectId != m.objectId || found->simState != SimState::adding2sim)
        return;
    LiveAc& a = *found;
    const uint32_t id = a.objectId;
    if (lf_frontAirborne(a)) {
        gf_queueEngineStart(id);
        lf_setSpoilers(a, false);
        const int32_t low = a.simPos.altitude <= 10000.0 ? 1 : 0;
        AiLights lights{1, 1, low, 0, 1, low, a.heightAgl >= 2000.0 ? 1 : 0};
        gf_queueLights(id, lights);
    } else {
        const bool parked = a.phase == AcPhase::parked;
        lf_setSpoilers(a, false);
        AiLights lights;
        if (parked) {
            gf_queueEngineShutdown(id);
            lights.nav = NAV_LIGHTS_WHILE_PARKED.value ? 1 : 0;
        } else {
            gf_queueEngineStart(id);
            lights.nav = 1;
        }
        lights.beacon = parked ? 0 : 1;
        lights.taxi = a.phase == AcPhase::taxi ? 1 : 0;
        lights.logo = 1;
        lights.cabin = 1;
        gf_queueLights(id, lights);
        lf_setThrottle(a, a.category == AircraftCategory::Rotorcraft ? 4 : 0);
        gf_setFlaps(a, a.phase == AcPhase::taxi ? 1 : 0);
    }
    a.simState = SimState::active;
    if (a.removalPending) {
        a.removalPending = false;
        removeAircraftFromSim(a);
    }
}

void lf_activateStatic(const SimMessage& m) {
    for (AcRecord& s : staticAircraft) {
        if (s.hexid != m.arg || s.simState != SimState::adding2sim)
            continue;
        s.simState = SimState::active;
        s.objectId = m.objectId;
        lf_parkedReset(s);
        gf_log(fmt::format("{:8}: {:8} parked", lf_standName(s.standId), s.callsign));
        if (s.removalPending) {
            s.removalPending = false;
            removeAircraftFromSim(s);
        }
        return;
    }
}

} // namespace

void spawnLiveAc(LiveAc& a) {
    auto& reports = a.reports;
    if (reports.size() <= 1) {
        gf_logWarning(fmt::format("{} sz:{}", "spawnLiveAc", reports.size()));
        return;
    }
    if (reports[1].standing) {
        reports[0].standing = true;
        reports[0].groundSpeed = 0.0;
        reports[1].groundSpeed = 0.0;
        if (reports.size() > 2 && reports[2].standing)
            reports[2].groundSpeed = 0.0;
    } else {
        reports[0].standing = false;
    }
    if (a.phase == AcPhase::birth) {
        if (a.liveryTitle.empty()) {
            if (const auto cached = cachedLiveryTitle(a.hexid)) {
                a.liveryTitle = *cached;
            } else {
                matchLivery(a);
                if (!a.liveryTitle.empty())
                    chosenLiveryCache[a.hexid] = a.liveryTitle;
            }
        }
        if (a.liveryTitle.empty()) {
            if (!a.registration.empty())
                unmatchedAircraft.insert(typeAndRegistration(a));
            a.dropFromList = true;
            return;
        }
        if (reports.front().airborne) {
            lf_setPhase(a, AcPhase::flying);
        } else if (const Stand* stand = lf_findArrivalStand(a)) {
            lf_parkAtStand(a, *stand);
        } else if (!a.dropFromList) {
            if (reports[1].standing) {
                reports.pop_front();
                return;
            }
            lf_setPhase(a, AcPhase::taxi);
        }
    }
    if (a.dropFromList)
        return;
    lf_initSimPosition(a);
    a.simState = SimState::adding2sim;
    addingStack.push_back(a.hexid);
    if (a.callsign.empty() || a.callsign.back() != '_')
        lf_removeGhostOf(a.callsign, a.hexid);
}

void lf_initSimPosition(LiveAc& a) {
    const PositionReport& f = a.reports.front();
    twinCheckQueue.push_back(a.hexid);
    a.simPos.lat = f.pos.lat;
    a.simPos.lon = f.pos.lon;
    a.simPos.altitude = f.altitude;
    a.simPos.trueAirspeed = f.trueAirspeed;
    a.simPos.verticalSpeed = f.verticalRate;
    a.simPos.bank = f.bank.value_or(0.0);
    if (f.airborne) {
        const double rate =
            f.verticalRate < 0.0 ? std::max(f.verticalRate, -3000.0) / 2.0 : std::min(f.verticalRate, 2400.0);
        a.simPos.pitch = airbornePitch - rate / 600.0 * 2.2 * radiansPerDegree;
    } else {
        a.simPos.pitch = groundPitch;
    }
    double heading = 0.0;
    if (a.pushbackHeading)
        heading = *a.pushbackHeading;
    else if (a.phase == AcPhase::parked)
        heading = a.standHeading;
    else if (a.reports.size() >= 2 && a.reports[1].standing)
        heading = f.track * radiansPerDegree;
    else if (a.reports.size() >= 2)
        heading = gf_bearing(f.pos, a.reports[1].pos);
    a.simPos.heading = lf_wrapTwoPi(heading);
    a.stepHeading = f.airborne ? 0.0 : a.simPos.heading;
    a.nearUser = false;
}

void lf_makeCreateRequest(uint32_t hexid) {
    LiveAc* found = lf_liveByHexid(hexid);
    if (found == nullptr || found->simState != SimState::adding2sim || found->removed)
        return;
    LiveAc& a = *found;
    if (a.callsign.empty()) {
        gf_logWarning(fmt::format("{} {} objectid = 0?", "lf_handleAddingStack", idText(a)));
        return;
    }
    AiCreateRequest request;
    request.initPos.Latitude = a.simPos.lat;
    request.initPos.Longitude = a.simPos.lon;
    request.initPos.Altitude = a.simPos.altitude;
    request.initPos.Pitch = a.simPos.pitch * degreesPerRadian;
    request.initPos.Bank = a.simPos.bank * degreesPerRadian;
    request.initPos.Heading = a.simPos.heading * degreesPerRadian;
    request.initPos.OnGround = lf_frontAirborne(a) ? 0 : 1;
    request.initPos.Airspeed = 0;
    request.callsign = a.callsign;
    request.liveryTitle = a.liveryTitle;
    request.hexid = a.hexid;
    liveCreateBacklog.push_back(std::move(request));
}

bool onAiCreated(LiveAc& a, const SimMessage& m) {
    if (m.objectId <= 2)
        return false;
    a.objectId = m.objectId;
    a.heightAgl = m.valueB;
    if (!lf_frontAirborne(a))
        lf_parkOnCreation(a);
    pendingFlightPlans.push_back(a.hexid);
    if (!simConnectBlocked.load()) {
        HRESULT result = S_OK;
        {
            std::lock_guard lock(simConnectMutex);
            result = SimConnect_RequestDataOnSimObject(simConnectHandle.load(), REQ_STATIC_CG, DEF_STATIC_CG,
                                                       a.objectId, SIMCONNECT_PERIOD_ONCE);
        }
        if (FAILED(result)) {
            gf_logWarning("SimConnect request StaticCG fails");
            gf_simConnectError();
        }
    }
    return true;
}

void lf_parkOnCreation(LiveAc& a) {
    a.onGroundInSim = true;
    a.stepAlt = 0.0;
    if (a.phase == AcPhase::parked) {
        a.weekSlot = weekNow;
        const std::string stand = lf_standName(a.standId);
        gf_log(fmt::format("{:8}: {:8} parks", stand, a.callsign));
        std::erase_if(staticPlacements, [&](const StaticPlacement& p) { return p.standId == a.standId; });
        for (AcRecord& s : staticAircraft)
            if (s.simState == SimState::active && s.standId == a.standId) {
                gf_log(fmt::format("{:8}: {:8} parks over static {} \u2014 static will be removed", stand,
                                   a.callsign, s.callsign));
                removeAircraftFromSim(s);
                break;
            }
    }
    a.slotCounter = 1;
}

void setFlightPlan(LiveAc& a) {
    if (a.origin.empty() || a.destination.empty())
        return;
    const std::filesystem::path path = gf_flightPlanPath(a.objectId);
    const bool written = gf_writeFlightPlan(path, a);
    if (written && gf_sendFlightPlan(a.objectId, path)) {
        a.hasFlightPlan = true;
        return;
    }
    if (written) {
        // Never loaded, so nothing would delete it when the object goes.
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    gf_log(fmt::format("{} creating a flight plan failed", logText(a)));
}

void gf_setPendingFlightPlans() {
    for (const uint32_t hexid : pendingFlightPlans)
        if (LiveAc* a = lf_liveByHexid(hexid); a != nullptr && a->objectId != 0 && !a->hasFlightPlan)
            setFlightPlan(*a);
    pendingFlightPlans.clear();
}

void gf_activateCreated() {
    bool finished = false;
    for (SimMessage& m : createdThisTick) {
        if (m.counter < settlingTicks)
            ++m.counter;
        if (m.counter < settlingTicks)
            continue;
        if (m.type == SimMessageType::LiveCreated)
            lf_activateLive(m);
        else
            lf_activateStatic(m);
        finished = true;
    }
    if (finished)
        std::erase_if(createdThisTick, [](const SimMessage& m) { return m.counter >= settlingTicks; });
}

} // namespace ovd
