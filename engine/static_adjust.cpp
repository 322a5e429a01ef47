#include "engine/static_adjust.h"

#include "engine/engine_state.h"
#include "engine/engine_tick.h"
#include "engine/removal.h"
#include "engine/static_placement.h"
#include "engine/static_selection.h"
#include "foundation/status_line.h"
#include "foundation/value_types.h"
#include "foundation/window_requests.h"
#include "refdata/dbase_queries.h"
#include "stands/half_hours.h"
#include "stands/stand.h"

#include <fmt/format.h>

#include <algorithm>

namespace ovd {

std::vector<KeptStatic> keptStatics = [] {
    std::vector<KeptStatic> list;
    list.reserve(256);
    return list;
}();
std::vector<StaticRemoval> staticRemovals = [] {
    std::vector<StaticRemoval> list;
    list.reserve(256);
    return list;
}();

namespace {

constexpr int32_t halfHoursPerWeek = halfHoursPerDay * daysPerWeek;

void lf_keep(const AcRecord& s) {
    keptStatics.push_back(KeptStatic{s.callsign, s.scheduleCallsign1, s.scheduleCallsign2, s.registration,
                                     s.key, s.weekSlot, s.standId, false});
}

void lf_remove(const AcRecord& s) {
    staticRemovals.push_back(StaticRemoval{s.callsign, s.standId});
}

void lf_erasePlacement(const StaticPlacement* placement) {
    const auto index = placement - staticPlacements.data();
    staticPlacements.erase(staticPlacements.begin() + index);
}

const StaticPlacement* lf_firstPlacementAt(int32_t standId) {
    const auto it = std::find_if(staticPlacements.begin(), staticPlacements.end(),
                                 [&](const StaticPlacement& p) { return p.standId == standId; });
    return it == staticPlacements.end() ? nullptr : &*it;
}

// Whether the kept aircraft's stay ends with the current half-hour.
bool lf_endsNow(const KeptStatic& k, const WeekSlot& now) {
    if (k.scheduleCallsign2.empty() || k.callsign.find(k.scheduleCallsign1) == std::string::npos)
        return false;
    const Stand* stand = gf_standById(k.standId);
    if (stand == nullptr)
        return false;
    std::string c = k.callsign;
    if (!c.empty() && c.back() == '*')
        c.pop_back();
    const auto o = std::find_if(stand->options.begin(), stand->options.end(), [&](const StandOption& opt) {
        return opt.number > 0 && opt.day == now.day && opt.callsign1 == c && sameCodes(opt.key, k.key);
    });
    if (o == stand->options.end())
        return false;
    if (now.halfHour + 1 <= 47)
        return !o->hours.test(static_cast<size_t>(now.halfHour + 1));
    const int32_t next = now.day == 7 ? 1 : now.day + 1;
    return std::none_of(stand->options.begin(), stand->options.end(), [&](const StandOption& n) {
        return n.number > 0 && n.day == next && sameCodes(n.key, o->key) && n.hours.test(0);
    });
}

// The record that a removal names: the first at its stand with its callsign that is
// not on its way out already (a second removal of one object, or of the aircraft that
// replaces it, would be wrong).
template <typename List> auto* lf_findToRemove(List& list, int32_t standId, const std::string& callsign) {
    for (auto& r : list)
        if (r.standId == standId && r.callsign == callsign && !r.removed && !r.removalPending &&
            r.simState != SimState::removingfromsim && r.simState != SimState::liveryrespawn)
            return &r;
    return static_cast<std::remove_reference_t<decltype(list.front())>*>(nullptr);
}

} // namespace

void lf_keepOrReplaceStatic(const AcRecord& s, const StaticPlacement& p) {
    // Placed before the schedule entry's start (now minus its offset): measured as the
    // aircraft's age in half-hours, so an entry that began before the week turned is
    // compared the right way round.
    const int32_t age =
        ((weekSlotIndex(weekNow) - weekSlotIndex(s.weekSlot)) % halfHoursPerWeek + halfHoursPerWeek) %
        halfHoursPerWeek;
    if (age > p.offset) {
        lf_remove(s);
        return;
    }
    lf_keep(s);
    lf_erasePlacement(&p);
}

void lf_resolveStatics(const WeekSlot& now) {
    for (const AcRecord& s : staticAircraft) {
        if (s.simState != SimState::active)
            continue;
        const bool live = (!s.scheduleCallsign1.empty() && liveCallsignSet.contains(s.scheduleCallsign1)) ||
                          (!s.scheduleCallsign2.empty() && liveCallsignSet.contains(s.scheduleCallsign2));
        if (live) {
            lf_remove(s);
            continue;
        }
        if (const StaticPlacement* p = lf_firstPlacementAt(s.standId)) {
            const bool same = sameCodes(p->key, s.key) &&
                              (s.callsign == p->callsign1 + "*" || s.callsign == p->callsign2 + "*");
            if (same) {
                lf_keep(s);
                lf_erasePlacement(p);
            } else {
                lf_keepOrReplaceStatic(s, *p);
            }
            continue;
        }
        bool done = false;
        if (const Stand* stand = gf_standById(s.standId))
            for (const int32_t t : stand->adjacentIds) {
                const StaticPlacement* q = lf_firstPlacementAt(t);
                const Stand* other = t > 0 ? gf_standById(t) : nullptr;
                if (q == nullptr || other == nullptr)
                    continue;
                if (gf_halfWingspan(q->key.modelIndex) + gf_halfWingspan(s.key.modelIndex) >
                    gf_distanceNm(s.standPos, other->position)) {
                    lf_keepOrReplaceStatic(s, *q);
                    done = true;
                    break;
                }
            }
        if (done)
            continue;
        if (gf_standOptionMatches(now, s.standId, s))
            lf_keep(s);
        else
            lf_remove(s);
    }
    // The most recently placed first, by age: one placed before the week turned is older.
    std::stable_sort(keptStatics.begin(), keptStatics.end(), [&](const KeptStatic& a, const KeptStatic& b) {
        return weekSlotAge(now, a.weekSlot) < weekSlotAge(now, b.weekSlot);
    });
    for (KeptStatic& k : keptStatics)
        k.endsNow = lf_endsNow(k, now);
}

void gf_adjustParking() {
    const WeekSlot w = lf_logWeekTime();
    gf_takeLiveCallsigns();
    softPassUsed = false;
    weekPassUsed = false;
    gf_repaintStatusBlock();
    staticRemovals.clear();
    keptStatics.clear();
    liveParked.clear();
    staticPlacements.clear();
    for (Stand& s : parkStands) {
        s.reserved = false;
        s.neighbourOccupied = false;
        s.occupied = false;
        int32_t number = 0;
        for (StandOption& o : s.options) {
            o.number = ++number;
            o.excluded = false;
        }
    }
    lf_markReservedStands();
    const int64_t wanted = gf_wantedParkedCount();
    lf_checkParkedTooLong();
    const auto liveCount = static_cast<int64_t>(liveParked.size());
    if (wanted > 0 && liveCount > wanted) {
        gf_setInfoText(fmt::format("Parking adjustments: {} more live ac than wanted", liveCount - wanted),
                       true);
        gf_removeLongestParked(liveCount - wanted);
        liveParked.clear();
        lf_checkParkedTooLong();
    }
    for (const LiveParkedEntry& e : liveParked)
        if (Stand* stand = gf_standById(e.standId))
            markOccupied(*stand);
    const auto present = static_cast<int64_t>(liveParked.size());
    if (wanted != present)
        lf_selectStaticPlacements(w, wanted, present);
    lf_resolveStatics(w);

    const int32_t nowIndex = weekSlotIndex(w);
    for (const KeptStatic& k : keptStatics) {
        if (!k.endsNow)
            continue;
        // The replacement keeps the half-hours since the outgoing aircraft was placed,
        // so it carries the same week slot.
        int32_t offset = nowIndex - weekSlotIndex(k.weekSlot);
        if (offset < 0)
            offset += halfHoursPerWeek; // placed before the week turned
        staticPlacements.push_back(StaticPlacement{k.standId, offset, k.key, k.scheduleCallsign1,
                                                   k.scheduleCallsign2, k.registration, false});
        staticRemovals.push_back(StaticRemoval{k.callsign, k.standId});
    }
    std::erase_if(keptStatics, [](const KeptStatic& k) { return k.endsNow; });

    int64_t n =
        static_cast<int64_t>(keptStatics.size() + liveParked.size() + staticPlacements.size()) - wanted;
    for (; n > 0; --n) {
        if (!staticPlacements.empty()) {
            staticPlacements.pop_back();
        } else if (!keptStatics.empty()) {
            staticRemovals.push_back(StaticRemoval{keptStatics.back().callsign, keptStatics.back().standId});
            keptStatics.pop_back();
        } else if (!liveParked.empty()) {
            const LiveParkedEntry e = liveParked.back();
            liveParked.pop_back();
            if (LiveAc* a = lf_findToRemove(liveAircraft, e.standId, e.callsign))
                removeAircraftFromSim(*a);
        } else {
            break;
        }
    }
    std::stable_sort(staticPlacements.begin(), staticPlacements.end(),
                     [](const StaticPlacement& a, const StaticPlacement& b) { return a.offset > b.offset; });
    gf_setInfoText(fmt::format("Parking adjustments: {} to be removed, {} to be added\n",
                               staticRemovals.size(), staticPlacements.size()),
                   true);
    for (const StaticRemoval& r : staticRemovals)
        if (AcRecord* s = lf_findToRemove(staticAircraft, r.standId, r.callsign);
            s != nullptr && s->simState == SimState::active)
            removeAircraftFromSim(*s);
    staticRemovals.clear();
}

} // namespace ovd
