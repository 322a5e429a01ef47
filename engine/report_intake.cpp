#include "engine/report_intake.h"

#include "engine/arrival.h"
#include "engine/engine_state.h"
#include "engine/motion_helpers.h"
#include "engine/removal.h"
#include "engine/report_stream.h"
#include "foundation/log.h"
#include "foundation/parameters.h"
#include "links/realtraffic/rt_tcp_link.h"
#include "links/realtraffic/udp_reader.h"
#include "liveries/matching_summary.h"
#include "records/aircraft_type.h"
#include "records/descriptions.h"
#include "refdata/categories.h"
#include "refdata/code_tables.h"
#include "refdata/dbase_queries.h"
#include "stands/park_airport.h"
#include "stands/stand_search.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ovd {

namespace {

constexpr double airGapNm = 0.2429805615550756;      // 450 m
constexpr double groundGapNm = 0.010799136069114472; // 20 m
constexpr double groundGapMaxSeconds = 15.0;
constexpr double noParkElevation = -1000.0;
constexpr const char* placeholderCallsign = "@@@@@@@@";

// Received (due tick less the report delay) at least reportWaitTicks ago; counted in
// wrapping ticks, as the due tick is.
bool lf_waitedTooLong(const TrafficReport& report, int32_t clock) {
    const uint32_t received =
        static_cast<uint32_t>(report.position.dueTick) - static_cast<uint32_t>(reportDelayTicks);
    return static_cast<int32_t>(static_cast<uint32_t>(clock) - received) >= reportWaitTicks;
}

LiveAc* lf_findByHexid(uint32_t hexid) {
    for (auto& aircraft : liveAircraft)
        if (aircraft.hexid == hexid)
            return &aircraft;
    return nullptr;
}

double lf_trackChangeDegrees(double a, double b) {
    return std::fabs(std::remainder(a - b, 360.0));
}

// A report of a new or still buffered aircraft close above the park airport's
// elevation: a ground report with a barometric offset, not a real position.
bool lf_nearParkElevation(double altitude) {
    const double reference =
        parkAirport.code.empty() ? noParkElevation : static_cast<double>(parkAirport.alt);
    return altitude > 0.0 && altitude < 10000.0 && std::fabs(altitude - reference) <= 108.0;
}

// Too early, implausible or no news after the newest report of the stream.
bool lf_ignoreAfterNewest(const LiveAc& aircraft, const TrafficReport& report) {
    const PositionReport& newest = aircraft.reports.back();
    const PositionReport& p = report.position;
    const double gap = report.reportTime - aircraft.lastReportTime;
    if (report.reportTime == aircraft.lastReportTime || gap <= 1.0)
        return true;
    const double l = newest.groundSpeed;
    const double r = p.groundSpeed;
    if ((l > 5.0 && r >= 10.0 * l) || (r > 5.0 && l >= 10.0 * r) || (l <= 5.0 && r >= 80.0) ||
        (r <= 5.0 && l >= 80.0))
        return true;
    if (aircraft.holdCount < 1) {
        const double trackChange = lf_trackChangeDegrees(p.track, newest.track);
        if (p.airborne && r > 120.0 && trackChange <= 1.0 && gap <= airGapNm / r * 3600.0)
            return true;
        if (!p.airborne && r <= 30.0 && trackChange <= 2.0) {
            const double limit =
                r > 0.0 ? std::min(groundGapNm / r * 3600.0, groundGapMaxSeconds) : groundGapMaxSeconds;
            if (gap <= limit)
                return true;
        }
    }
    return false;
}

bool lf_sameKind(const AircraftKey& a, const AircraftKey& b) {
    return a.airlineIndex == b.airlineIndex && a.operatorIndex == b.operatorIndex &&
           a.modelIndex == b.modelIndex;
}

// The aircraft is to get a new livery: the cached choice goes, the title is cleared
// and it counts as new (the phase before is kept).
void lf_forgetLivery(LiveAc& aircraft) {
    chosenLiveryCache.erase(aircraft.hexid);
    aircraft.liveryTitle = {};
    aircraft.phase = AcPhase::birth;
}

// A first registration, or one that replaces a callsign used as registration.
bool lf_regcodeCheck(LiveAc& aircraft, const std::string& registration) {
    if (const auto it = regcodeMap.find(registration); it != regcodeMap.end() && !it->second.empty()) {
        if (it->second == aircraft.liveryTitle)
            return false;
        if (const auto found = dbaseLookup(registration))
            aircraft.key = *found;
        lf_forgetLivery(aircraft);
        return true;
    }
    if (registration != aircraft.registration) {
        if (const auto found = dbaseLookup(registration); found && !lf_sameKind(*found, aircraft.key)) {
            aircraft.key = *found;
            lf_forgetLivery(aircraft);
            return true;
        }
    }
    return false;
}

// True when the livery was forgotten.
bool lf_mergeRegistration(LiveAc& aircraft, const TrafficReport& report) {
    const std::string& registration = report.identity.registration;
    bool forgot = false;
    if (aircraft.registration.empty() ||
        (aircraft.registration == aircraft.callsign && registration != aircraft.registration)) {
        forgot = lf_regcodeCheck(aircraft, registration);
    } else if (registration != aircraft.registration) {
        const auto found = dbaseLookup(registration);
        if (found && !lf_sameKind(*found, aircraft.key)) {
            const auto airline = airlineFromCallsign(report.identity.callsign);
            const uint16_t airlineIndex = airline ? gf_airlineIndex(*airline) : 0;
            if (airlineIndex == found->airlineIndex || airlineIndex == found->operatorIndex) {
                aircraft.key = *found;
                // The stand learns the new registration (and its key), not the old one.
                aircraft.registration = registration;
                if (aircraft.phase == AcPhase::parked && aircraft.standId != 0)
                    lf_addRealStandOption(aircraft.standId, aircraft, 0);
                lf_forgetLivery(aircraft);
                forgot = true;
            }
        }
    }
    aircraft.registration = registration;
    return forgot;
}

// True when the route changed.
bool lf_mergeRoute(LiveAc& aircraft, const AcIdentity& identity) {
    bool changed = false;
    if (aircraft.origin.empty() && !identity.origin.empty()) {
        aircraft.origin = identity.origin;
        changed = true;
    }
    if (aircraft.destination.empty() && !identity.destination.empty()) {
        aircraft.destination = identity.destination;
        changed = true;
    }
    if (!aircraft.origin.empty() && !aircraft.destination.empty() && !identity.origin.empty() &&
        !identity.destination.empty() && aircraft.origin != identity.origin &&
        aircraft.destination != identity.destination) {
        // Reported on its way back to the park airport it left: keep the route.
        if (aircraft.origin == parkAirport.code3 && identity.destination == aircraft.origin)
            return changed;
        aircraft.origin = identity.origin;
        aircraft.destination = identity.destination;
        changed = true;
        if (aircraft.onGroundInSim && aircraft.phase != AcPhase::parking &&
            aircraft.phase != AcPhase::parked) {
            lf_setPhase(aircraft, AcPhase::taxi);
            aircraft.targetHeading = aircraft.simPos.heading;
        }
    }
    return changed;
}

// Takes what the report tells about the aircraft; true when the report may extend
// its stream.
bool lf_mergeFields(LiveAc& aircraft, const TrafficReport& report) {
    if (aircraft.approachSet || aircraft.departing)
        return true;
    const AcIdentity& identity = report.identity;
    if (aircraft.simState == SimState::buffer) {
        if (!identity.origin.empty() && identity.origin != aircraft.origin)
            aircraft.origin = identity.origin;
        if (!identity.destination.empty() && identity.destination != aircraft.destination)
            aircraft.destination = identity.destination;
        if (!identity.callsign.empty() && identity.callsign != aircraft.callsign)
            aircraft.callsign = identity.callsign;
        if (!identity.registration.empty() && identity.registration != aircraft.registration)
            aircraft.registration = identity.registration;
        return true;
    }
    if (aircraft.simState != SimState::active || aircraft.phase == AcPhase::pushing_back ||
        aircraft.holdCount >= 1)
        return true;
    const bool routeChanged = lf_mergeRoute(aircraft, identity);
    const bool forgot = !identity.registration.empty() && lf_mergeRegistration(aircraft, report);
    bool callsignChanged = false;
    const std::string& callsign = identity.callsign;
    if (!callsign.empty() && callsign != aircraft.callsign && callsign != aircraft.registration) {
        if (callsign.back() != '_')
            lf_removeGhostOf(callsign, aircraft.hexid);
        else if (lf_hasRealTwin(callsign))
            return false;
        aircraft.callsign = callsign;
        aircraft.scheduleCallsign1 = callsign;
        aircraft.scheduleCallsign2.clear();
        callsignChanged = true;
    }
    if ((routeChanged || callsignChanged || forgot) && GUID_CHANGES.value) {
        gf_log(fmt::format("          {} respawns", idText(aircraft)));
        liveryRespawn(aircraft);
        return false;
    }
    return true;
}

} // namespace

size_t gf_takeReports() {
    // Engine thread only: the reports of one tick, kept for its room.
    static std::vector<TrafficReport> taken;
    taken.clear();
    const int32_t clock = engineClock.load();
    {
        std::lock_guard lock(trafficMutex);
        while (!reportQueue.empty() &&
               (taken.size() < reportsPerTick || lf_waitedTooLong(reportQueue.front(), clock))) {
            taken.push_back(std::move(reportQueue.front()));
            reportQueue.pop_front();
        }
    }
    // Merged without the lock, so the Traffic Reader never waits for the engine.
    // Each report on its own: one that fails must not take the other with it.
    for (size_t i = 0; i < taken.size(); ++i) {
        try {
            mergeReport(taken[i]);
        } catch (const std::exception& e) {
            gf_log(fmt::format("{}: {} hexid:{}, cs:{}", "mergeReport", e.what(), taken[i].hexid,
                               taken[i].identity.callsign));
        }
    }
    return taken.size();
}

void mergeReport(const TrafficReport& report) {
    LiveAc* aircraft = lf_findByHexid(report.hexid);
    if (aircraft == nullptr) {
        const std::string& callsign = report.identity.callsign;
        if (!callsign.empty()) {
            const auto same =
                std::find_if(liveAircraft.begin(), liveAircraft.end(), [&](const LiveAc& other) {
                    return other.callsign == callsign &&
                           other.key.modelIndex == report.identity.key.modelIndex;
                });
            if (same != liveAircraft.end())
                return;
        }
        newAircraftFromReport(report);
        return;
    }
    if (aircraft->simState == SimState::liveryrespawn || aircraft->simState == SimState::removingfromsim)
        return;
    if (!aircraft->reports.empty() && lf_ignoreAfterNewest(*aircraft, report))
        return;
    if (aircraft->simState == SimState::buffer && lf_nearParkElevation(report.position.altitude))
        return;
    if (!lf_mergeFields(*aircraft, report))
        return;
    aircraft->lastReportTime = report.reportTime;
    decodeExisting(*aircraft, report.position);
}

void newAircraftFromReport(const TrafficReport& report) {
    TrafficReport r = report;
    if (const auto found = dbaseLookup(r.identity.registration))
        r.identity.key = *found;
    const std::string& modelCode = gf_modelCode(r.identity.key.modelIndex);
    if (!isKnownModelCode(modelCode))
        return;
    switch (modelCodeCategory(modelCode)) {
    case AircraftCategory::Light:
        if (!LIGHT_AIRCRAFT.value)
            return;
        break;
    case AircraftCategory::HighPerf:
        if (!HIGH_PERF_AIRCRAFT.value)
            return;
        break;
    case AircraftCategory::Rotorcraft:
        if (!HELICOPTERS.value)
            return;
        break;
    default:
        break;
    }
    if (lf_nearParkElevation(r.position.altitude))
        return;
    r.identity.scheduleCallsign1 = r.identity.callsign;
    r.identity.scheduleCallsign2.clear();
    AcRecord record;
    makeAircraftType(record, r);
    record.turnRate = record.categoryTurn;
    record.climbStep = categoryTakeoffRate.at(record.category);
    record.standSpeed = categoryStandSpeed.at(record.category);
    record.hexid = r.hexid;
    liveAircraft.emplace_back(r.position, record, r.reportTime);
}

bool isRealCallsign(const LiveAc& aircraft) {
    const std::string& callsign = aircraft.callsign;
    return !callsign.empty() && callsign != placeholderCallsign && callsign.size() <= 8;
}

void lf_removeGhostOf(std::string_view callsign, uint32_t exceptHexid) {
    if (callsign.empty())
        return;
    const std::string ghost = std::string(callsign) + "_";
    for (auto& aircraft : liveAircraft) {
        if (aircraft.simState == SimState::removingfromsim || aircraft.callsign != ghost ||
            (exceptHexid != 0 && aircraft.hexid == exceptHexid))
            continue;
        if (aircraft.phase == AcPhase::parked)
            gf_log(fmt::format("{:8}: {:8} is a ghost and will be removed, continue with {}",
                               lf_standName(aircraft.standId), aircraft.callsign, callsign));
        else
            gf_log(fmt::format("          {:8} is a ghost and will be removed, continue with {}",
                               aircraft.callsign, callsign));
        if (std::find(ghostCallsigns.begin(), ghostCallsigns.end(), ghost) == ghostCallsigns.end())
            ghostCallsigns.push_back(ghost);
        removeAircraftFromSim(aircraft);
        return;
    }
}

bool lf_hasRealTwin(std::string_view callsign) {
    if (callsign.empty())
        return false;
    const std::string_view real = callsign.substr(0, callsign.size() - 1);
    return std::any_of(liveAircraft.begin(), liveAircraft.end(), [&](const LiveAc& aircraft) {
        return aircraft.simState != SimState::removingfromsim && aircraft.callsign == real;
    });
}

} // namespace ovd
