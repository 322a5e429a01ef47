#include "engine/stand_conflicts.h"

#include "engine/ground_motion.h"
#include "engine/park_airport_handling.h"
#include "engine/removal.h"
#include "engine/report_stream.h"
#include "foundation/log.h"
#include "foundation/value_types.h"
#include "records/user_ac_state.h"
#include "refdata/dbase_queries.h"
#include "stands/park_airport.h"
#include "stands/stand_search.h"

#include <fmt/format.h>

#include <string>

namespace ovd {

namespace {

constexpr double parkAirportRadiusNm = 5.0;
constexpr double followNewestNm = 0.018898488120950324;  // 35 m
constexpr double arrivalSearchNm = 0.029697624190064796; // 55 m
constexpr double nearParkNm = 0.029697624190064796;      // 55 m
constexpr double farParkNm = 0.010799136069114472;       // 20 m

LiveAc* lf_holderOf(int32_t standId) {
    for (LiveAc& a : liveAircraft)
        if (a.standId == standId && gf_holdsStand(a))
            return &a;
    return nullptr;
}

std::string lf_withoutLast(std::string_view text) {
    return text.empty() ? std::string() : std::string(text.substr(0, text.size() - 1));
}

bool lf_endsInUnderscore(std::string_view text) {
    return !text.empty() && text.back() == '_';
}

// The stand is kept for the user aircraft: its reserved stand, or the one it stands on.
bool lf_userStand(const Stand& stand) {
    if (!reservedStandName.empty() && stand.name == reservedStandName)
        return true;
    const std::string userStand = gf_nearestStandName(LatLon{userAcState.lat, userAcState.lon});
    return !userStand.empty() && userStand == stand.name;
}

} // namespace

bool gf_holdsStand(const LiveAc& a) {
    return a.simState == SimState::active &&
           (a.phase == AcPhase::parked || a.phase == AcPhase::pushing_back ||
            a.phase == AcPhase::pushed_back);
}

bool gf_standsCollide(const LatLon& a, uint16_t modelA, const LatLon& b, uint16_t modelB) {
    if ((a.lat == 0.0 && a.lon == 0.0) || (b.lat == 0.0 && b.lon == 0.0))
        return false;
    return gf_distanceNm(a, b) < (gf_halfWingspan(modelA) + gf_halfWingspan(modelB)) * 1.1;
}

Stand* lf_findArrivalStand(LiveAc& a) {
    if (parkStands.empty() || parkAirport.code.empty() || a.reports.empty())
        return nullptr;
    PositionReport& front = a.reports.front();
    if (gf_distanceNm(front.pos, LatLon{parkAirport.lat, parkAirport.lon}) > parkAirportRadiusNm)
        return nullptr;
    PositionReport* used = &front;
    if (!front.standing) {
        PositionReport& newest = a.reports.back();
        if (a.reports.size() >= 2 && a.reports[1].groundSpeed <= 5.0 &&
            gf_distanceNm(front.pos, newest.pos) <= followNewestNm)
            used = &newest;
        else
            return nullptr;
    }
    Stand* stand = gf_findStandForAircraft(a, used->pos, arrivalSearchNm, used->standing);
    if (stand == nullptr || lf_userStand(*stand))
        return nullptr;
    // Every check first: a claim that fails on a neighbour must not have removed the
    // aircraft on the stand already.
    bool free = lf_claimStand(stand->id, a.callsign, false);
    for (size_t i = 0; free && i < stand->adjacentIds.size(); ++i)
        free = lf_neighbourFree(stand->adjacentIds[i], a, *stand);
    if (!free) {
        a.dropFromList = true;
        return nullptr;
    }
    lf_claimStand(stand->id, a.callsign, true);
    gf_learnStandRadius(*stand, a);
    lf_makeWay(a, *stand);
    PositionReport& newest = a.reports.back();
    newest.standing = true;
    newest.groundSpeed = 0.0;
    return stand;
}

void try2Park(LiveAc& a, bool near) {
    if (a.reports.empty()) {
        gf_logWarning(fmt::format("{} empty sz?", "try2Park"));
        return;
    }
    const LatLon p = a.reports.back().pos;
    if (gf_samePosition(p, a.lastParkTry))
        return;
    a.lastParkTry = p;
    Stand* stand = gf_findStandForAircraft(a, p, near ? nearParkNm : farParkNm, false);
    if (stand == nullptr || lf_userStand(*stand))
        return;
    gf_learnStandRadius(*stand, a);
    for (LiveAc& other : liveAircraft)
        if (&other != &a && other.standId == stand->id && other.phase == AcPhase::parked &&
            other.simState == SimState::active) {
            gf_log(fmt::format("{:8}: {:8} removed, {} wants to park there", stand->name, other.callsign,
                               a.callsign));
            removeAircraftFromSim(other);
            break;
        }
    for (const int32_t id : stand->adjacentIds)
        lf_clearNeighbour(id, a, *stand);
    lf_makeWay(a, *stand);
    a.standPos = stand->position;
    a.standHeading = stand->heading;
    a.standId = stand->id;
    a.darkCabin = stand->cargo;
    while (a.reports.size() > 1)
        a.reports.pop_back();
    lf_setPhase(a, AcPhase::parking);
    drive2Stand(a);
}

void lf_makeWay(const LiveAc& a, const Stand& stand) {
    // A stand can hold a static aircraft on its way out and the one that replaces it:
    // every one there that is not leaving already makes way.
    for (AcRecord& s : staticAircraft) {
        if (s.standId != stand.id || s.removed || s.removalPending || s.simState == SimState::removingfromsim)
            continue;
        const char* same = (s.scheduleCallsign1 == a.callsign || s.scheduleCallsign1 == a.registration ||
                            s.registration == a.callsign || s.registration == a.registration)
                               ? " the same live version"
                               : "";
        if (s.simState == SimState::active) {
            gf_log(fmt::format("{:8}: {:8} {} makes way for{} {} {}", stand.name, s.callsign, s.registration,
                               same, a.callsign, a.registration));
            removeAircraftFromSim(s);
        } else if (s.simState == SimState::adding2sim && !s.removalPending) {
            removeAircraftFromSim(s);
            if (s.removed)
                gf_log(fmt::format("queued {:8}: {:8} {} makes way for{} {} {}", stand.name, s.callsign,
                                   s.registration, same, a.callsign, a.registration));
        }
    }
    std::erase_if(staticAircraft, [](const AcRecord& r) { return r.removed; });
    for (const int32_t id : stand.adjacentIds)
        lf_makeWayAtNeighbour(a, id, stand);
}

void lf_makeWayAtNeighbour(const LiveAc& a, int32_t neighbourId, const Stand& stand) {
    const Stand* neighbour = gf_standById(neighbourId);
    if (neighbour == nullptr)
        return;
    for (AcRecord& s : staticAircraft) {
        if (s.simState != SimState::active || s.standId != neighbourId)
            continue;
        if (gf_standsCollide(neighbour->position, s.key.modelIndex, stand.position, a.key.modelIndex)) {
            gf_log(fmt::format("{:8}: {:8} makes way for {} parking at excluded stand {}", neighbour->name,
                               s.callsign, a.callsign, stand.name));
            removeAircraftFromSim(s);
            return;
        }
    }
}

bool lf_claimStand(int32_t standId, std::string_view callsign, bool apply) {
    LiveAc* l = lf_holderOf(standId);
    if (l == nullptr)
        return true;
    const std::string name = lf_standName(standId);
    const auto remove = [&](const std::string& line) {
        if (!apply)
            return;
        gf_log(line);
        removeAircraftFromSim(*l);
    };
    if (l->callsign == callsign) {
        remove(fmt::format("{:8}: {:8} ac with same callsign {} wants it, remove existing ... ", name,
                           l->callsign, callsign));
        return true;
    }
    if (!callsign.empty() && lf_withoutLast(callsign) == l->callsign)
        return false;
    if ((!l->callsign.empty() && lf_withoutLast(l->callsign) == callsign) ||
        (lf_endsInUnderscore(l->callsign) && !lf_endsInUnderscore(callsign))) {
        remove(fmt::format("{:8}: {:8} ghost, replace by {}", name, l->callsign, callsign));
        return true;
    }
    if (!lf_endsInUnderscore(l->callsign) && lf_endsInUnderscore(callsign))
        return false;
    if (l->reportedAtStand)
        return false;
    remove(fmt::format("{:8}: {:8} removed because another live {} wants the stand ...", name, l->callsign,
                       callsign));
    return true;
}

bool lf_neighbourFree(int32_t neighbourId, const LiveAc& a, const Stand& stand) {
    const LiveAc* l = lf_holderOf(neighbourId);
    const Stand* neighbour = gf_standById(neighbourId);
    if (l == nullptr || l->callsign == a.callsign || neighbour == nullptr)
        return true;
    return !gf_standsCollide(neighbour->position, l->key.modelIndex, stand.position, a.key.modelIndex);
}

void lf_clearNeighbour(int32_t neighbourId, const LiveAc& a, const Stand& stand) {
    LiveAc* l = lf_holderOf(neighbourId);
    const Stand* neighbour = gf_standById(neighbourId);
    if (l == nullptr || neighbour == nullptr || l == &a)
        return;
    if (gf_standsCollide(neighbour->position, l->key.modelIndex, stand.position, a.key.modelIndex)) {
        gf_log(fmt::format("{:8}: {:8} removed by parking {} at adjacent and possibly colliding stand {}",
                           neighbour->name, l->callsign, a.callsign, stand.name));
        removeAircraftFromSim(*l);
    }
}

} // namespace ovd
