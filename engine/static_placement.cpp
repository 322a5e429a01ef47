#include "engine/static_placement.h"

#include "engine/engine_state.h"
#include "engine/motion_helpers.h"
#include "engine/removal.h"
#include "engine/static_selection.h"
#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/strings.h"
#include "foundation/value_types.h"
#include "links/simconnect/sim_state.h"
#include "liveries/livery_matching.h"
#include "records/aircraft_type.h"
#include "records/descriptions.h"
#include "records/user_ac_state.h"
#include "refdata/code_tables.h"
#include "stands/half_hours.h"
#include "stands/stand.h"
#include "stands/stand_search.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_set>

namespace ovd {

int32_t staticHexidCounter = 0;

namespace {

constexpr double feetPerNm = 6076.11549;
constexpr int32_t staticNumbers = 10000;

// A record no longer in the way: being removed, or finished.
bool lf_leaving(const AcRecord& r) {
    return r.simState == SimState::removingfromsim || r.removed || r.dropFromList || r.removalPending;
}

bool lf_onOrNextTo(int32_t standId, int32_t target, const Stand* targetStand) {
    if (standId == target)
        return true;
    return targetStand != nullptr &&
           std::find(targetStand->adjacentIds.begin(), targetStand->adjacentIds.end(), standId) !=
               targetStand->adjacentIds.end();
}

// The next static number no static aircraft holds (after a wrap the low numbers may be
// in use still, and look-ups by number must stay unique).
int32_t lf_nextStaticHexid() {
    std::unordered_set<uint32_t> used;
    used.reserve(staticAircraft.size() * 2);
    for (const AcRecord& s : staticAircraft)
        if (!s.removed)
            used.insert(s.hexid);
    int32_t n = staticHexidCounter;
    for (int32_t tries = 0; tries < staticNumbers; ++tries) {
        n = (n + 1) % staticNumbers;
        if (!used.contains(static_cast<uint32_t>(n)))
            break;
    }
    staticHexidCounter = n;
    return n;
}

// now minus `offset` half-hours as a week time; the week wraps (Monday 00:00 minus one
// half-hour is Sunday 23:30).
WeekSlot lf_weekSlotBack(const WeekSlot& now, int32_t offset) {
    constexpr int32_t week = halfHoursPerDay * daysPerWeek;
    const int32_t index = ((weekSlotIndex(now) - offset) % week + week) % week;
    return WeekSlot{index / halfHoursPerDay + 1, index % halfHoursPerDay};
}

LatLon lastStaticCheckPos{0.0, 0.0};

} // namespace

std::string staticCallsign(std::string_view callsign) {
    while (!callsign.empty() && callsign.back() == '_')
        callsign.remove_suffix(1);
    if (!callsign.empty() && callsign.back() == '*')
        return std::string(callsign);
    return fmt::format("{}{}", callsign, "*");
}

void lf_detcs() {
    if (staticPlacements.empty() || parkStands.empty())
        return;
    const StaticPlacement x = std::move(staticPlacements.back());
    staticPlacements.pop_back();
    const int32_t o = x.standId;
    Stand* stand = o > 0 ? gf_standById(o) : nullptr;

    for (const LiveAc& a : liveAircraft) {
        if ((a.phase != AcPhase::parking && a.phase != AcPhase::parked) || a.removed)
            continue;
        if (!lf_onOrNextTo(a.standId, o, stand))
            continue;
        if (a.standId == o)
            gf_log(fmt::format("{:8}: no static parking for {}, live aircraft {} standing here",
                               lf_standName(o), x.callsign1, a.callsign));
        else
            gf_log(fmt::format(
                "{:8}: no static parking for {}, live aircraft {} is adjacent at {}, possibly colliding",
                lf_standName(o), x.callsign1, a.callsign, lf_standName(a.standId)));
        return;
    }
    // A static aircraft that is on its way out no longer blocks: its successor at the
    // same stand is placed while the simulator removes it.
    for (const AcRecord& s : staticAircraft) {
        if (lf_leaving(s) || !lf_onOrNextTo(s.standId, o, stand))
            continue;
        gf_log(fmt::format(
            "{:8}: no static parking for {}, static aircraft {} is adjacent at {}, possibly colliding",
            lf_standName(o), x.callsign1, s.callsign, lf_standName(s.standId)));
        return;
    }
    if (stand == nullptr) {
        gf_logWarning(fmt::format("stand with id {} not found", lf_standName(o)));
        return;
    }
    if (stand->liveOccupied) {
        gf_log(fmt::format("{:8}: no static parking for {}, live aircraft occupies the stand", stand->name,
                           x.callsign1));
        return;
    }

    const int32_t n = lf_nextStaticHexid();
    std::string callsign;
    if (!x.callsign1.empty()) {
        const std::string& first = x.continues ? x.callsign1 : x.callsign2;
        const std::string& other = x.continues ? x.callsign2 : x.callsign1;
        callsign = first.empty() ? staticCallsign(other) : staticCallsign(first);
    } else {
        const std::string airline = x.key.airlineIndex < airlineCodes.size()
                                        ? std::string(airlineCodes.text(x.key.airlineIndex))
                                        : "";
        callsign = fmt::format("{}{}{}", airline, n, "*");
    }
    // The simulator keeps no more of the tail number than its ATC ID holds; the record
    // keeps the same text, so the object is found by it.
    if (callsign.size() > maxTailNumberBytes) {
        callsign.pop_back(); // the "*"
        gf_cutUtf8(callsign, maxTailNumberBytes - 1);
        callsign += '*';
    }

    TrafficReport report;
    report.identity.key = x.key;
    report.identity.callsign = callsign;
    report.identity.scheduleCallsign1 = x.callsign1;
    report.identity.scheduleCallsign2 = x.callsign2;
    report.identity.registration = x.registration;
    report.hexid = static_cast<uint32_t>(n);
    AcRecord type;
    makeAircraftType(type, report);
    type.hexid = static_cast<uint32_t>(n);
    staticAircraft.emplace_back(type, stand->id, stand->position, stand->heading, stand->cargo);
    AcRecord& record = staticAircraft.back();
    if (!matchLiveryLogged(record, *stand)) {
        staticAircraft.pop_back();
        return;
    }
    record.weekSlot = lf_weekSlotBack(weekNow, x.offset);
    record.simState = SimState::adding2sim;
    AiCreateRequest request;
    request.initPos.Latitude = record.standPos.lat;
    request.initPos.Longitude = record.standPos.lon;
    request.initPos.Altitude = 0;
    request.initPos.Pitch = 0;
    request.initPos.Bank = 0;
    request.initPos.Heading = record.standHeading * 57.29577951308232;
    request.initPos.OnGround = 1;
    request.initPos.Airspeed = 0;
    request.callsign = record.callsign;
    request.liveryTitle = record.liveryTitle;
    request.hexid = record.hexid;
    staticCreateBacklog.push_back(std::move(request));
}

void lf_listLiveParkedTimes(std::vector<LiveParkedTime>& list) {
    list.clear();
    list.reserve(128);
    const uint64_t now = gf_systemClock100ns();
    for (const LiveAc& a : liveAircraft)
        if (a.simState == SimState::active && a.phase == AcPhase::parked)
            list.push_back(LiveParkedTime{a.hexid, gf_since100ns(now, a.parkedSince) / 10'000'000LL});
    std::stable_sort(list.begin(), list.end(),
                     [](const LiveParkedTime& x, const LiveParkedTime& y) { return x.seconds > y.seconds; });
}

void gf_enforceMaxParked(int32_t extra) {
    const auto c =
        static_cast<int32_t>(std::count_if(liveAircraft.begin(), liveAircraft.end(), [](const LiveAc& a) {
            return a.simState == SimState::active && a.phase == AcPhase::parked;
        }));
    const int32_t b = wantedParkedShown.load();
    if (b <= 0)
        return;
    if (!INITIAL_LOAD_ONLY.value && b < c + extra) {
        std::vector<LiveParkedTime> times;
        lf_listLiveParkedTimes(times);
        if (!times.empty()) {
            const auto it = std::find_if(liveAircraft.begin(), liveAircraft.end(), [&](const LiveAc& a) {
                return a.hexid == times.front().hexid && a.simState == SimState::active;
            });
            if (it != liveAircraft.end()) {
                gf_log(fmt::format("{:8}: {} live max park exceeded, removed", lf_standName(it->standId),
                                   it->callsign));
                removeAircraftFromSim(*it);
            }
        }
    }
    const auto n = static_cast<int32_t>(
        std::count_if(staticAircraft.begin(), staticAircraft.end(), [](const AcRecord& s) {
            return s.simState == SimState::active || s.simState == SimState::removingfromsim;
        }));
    if (b < c + extra + n) {
        // Earliest by age: one placed before the week turned is older, not newer.
        AcRecord* earliest = nullptr;
        for (AcRecord& s : staticAircraft)
            if (earliest == nullptr ||
                weekSlotAge(weekNow, s.weekSlot) > weekSlotAge(weekNow, earliest->weekSlot))
                earliest = &s;
        if (earliest != nullptr && earliest->simState == SimState::active) {
            gf_log(fmt::format("{:8}: {} static max park exceeded, removed", lf_standName(earliest->standId),
                               earliest->callsign));
            removeAircraftFromSim(*earliest);
        }
    }
}

void gf_removeLongestParked(int64_t count) {
    std::vector<LiveParkedTime> times;
    lf_listLiveParkedTimes(times);
    std::unordered_set<uint32_t> chosen;
    const auto k = static_cast<size_t>(std::clamp<int64_t>(count, 0, static_cast<int64_t>(times.size())));
    for (size_t i = 0; i < k; ++i)
        chosen.insert(times[i].hexid);
    for (LiveAc& a : liveAircraft)
        if (chosen.contains(a.hexid)) {
            gf_log(fmt::format("live parked {} at {} removed", logText(a), lf_standName(a.standId)));
            removeAircraftFromSim(a);
        }
}

void gf_removeTrafficOnUserPath() {
    const UserAcState user = userAcState;
    const LatLon userPos{user.lat, user.lon};
    const double h = user.heightAboveGround;
    for (LiveAc& a : liveAircraft) {
        if (a.simState != SimState::active)
            continue;
        const LatLon pos{a.simPos.lat, a.simPos.lon};
        if (h < 500.0 && a.onGroundInSim) {
            const double d = gf_distanceNm(userPos, pos);
            if (d <= 1.0) {
                double delta = gf_bearing(userPos, pos) - user.heading;
                delta = std::remainder(delta, 2.0 * pi);
                if (std::sin(std::fabs(delta)) * d * feetPerNm <= 50.0) {
                    removeAircraftFromSim(a);
                    return;
                }
            }
        }
        if (removeIfUserBehind(a, 0))
            return;
    }
}

void gf_removeNearUserAc() {
    const UserAcState user = userAcState;
    const LatLon userPos{user.lat, user.lon};
    const double userHalf = userHalfSpan.get().value_or(0.0);
    // A respawning aircraft is still in the simulator where it stood.
    for (LiveAc& a : liveAircraft)
        if (a.onGroundInSim && (a.simState == SimState::active || a.simState == SimState::liveryrespawn) &&
            gf_distanceNm(userPos, LatLon{a.simPos.lat, a.simPos.lon}) <= (userHalf + a.halfSpan) * 1.15) {
            removeAircraftFromSim(a);
            return;
        }
    if (std::fabs(userPos.lat - lastStaticCheckPos.lat) <= 1e-8 &&
        std::fabs(userPos.lon - lastStaticCheckPos.lon) <= 1e-8)
        return;
    lastStaticCheckPos = userPos;
    for (AcRecord& s : staticAircraft)
        if (s.simState == SimState::active &&
            gf_distanceNm(userPos, s.standPos) <= s.halfSpan * 1.1 + userHalf * 1.1) {
            removeAircraftFromSim(s);
            return;
        }
}

void gf_resetNearUserCheck() {
    lastStaticCheckPos = LatLon{0.0, 0.0};
}

} // namespace ovd
