#include "stands/stand_search.h"

#include "foundation/log.h"
#include "foundation/parameters.h"
#include "links/simconnect/sim_state.h"
#include "refdata/categories.h"
#include "refdata/dbase_queries.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <exception>
#include <mutex>
#include <utility>

namespace ovd {

WeekSlot weekNow;
// Callsigns listed here keep isOptionExcluded from offering the same flight as a static aircraft.
std::vector<LiveParkedEntry> liveParked;
// A null pointer among these inputs means that the test using it is skipped, not that the search
// fails.
StandSearchInputs standSearchInputs;
// The larger of this and softFitReached sets how far gf_standOptionMatches looks back.
int32_t realFitReached = 0;
int32_t softFitReached = 0;

namespace {

constexpr double nameRadiusNm = 0.029697624190064796;      // 55 m
constexpr double misfitNm = 0.010799136069114472;          // 20 m
constexpr double optionRadiusNm = 0.0458963282937365;      // 85 m
constexpr double type0ToleranceNm = 0.0009719222462203025; // 1.8 m
constexpr double radiusMarginNm = 0.0005399568034557236;   // 1 m
// About a millimetre of latitude, so the remembered name is reused only for practically the same
// position.
constexpr double samePositionDeg = 1e-8;
// Start value for the nearest-distance searches, far above the radii they normally accept.
constexpr double noDistance = 900.0;

bool lf_samePosition(const LatLon& a, const LatLon& b) {
    return std::fabs(a.lat - b.lat) < samePositionDeg && std::fabs(a.lon - b.lon) < samePositionDeg;
}

// The answer remembered for the last position asked.
struct NameCache {
    bool valid = false;
    LatLon position;
    std::string name;
};

// Shared by the engine and the locked variant, which differ in their stand type and cache. An
// empty result is remembered too, so a position away from the stands is not searched again. The
// cache must be reset when the stands change, since nothing here notices that.
template <typename Stands, typename PositionOf, typename NameOf>
std::string lf_nearestName(const Stands& stands, const LatLon& position, NameCache& cache,
                           PositionOf positionOf, NameOf nameOf) {
    // Returns before touching the cache, so an answer found on the ground survives a moment
    // without ground contact.
    if (stands.empty() || !userOnGround.load())
        return {};
    if (cache.valid && lf_samePosition(cache.position, position))
        return cache.name;
    double best = noDistance;
    std::string name;
    for (const auto& stand : stands) {
        const double d = gf_distanceNm(position, positionOf(stand));
        if (d <= nameRadiusNm && d < best) {
            best = d;
            name = nameOf(stand);
        }
    }
    cache = NameCache{true, position, name};
    return name;
}

// Used without a lock, so it belongs to the thread that owns parkStands.
NameCache engineCache;

// What the other threads read: a copy of the stands' names and positions.
struct SharedStand {
    LatLon position;
    std::string name;
};
// Guards sharedStands and sharedCache. The two published values below are used by
// gf_publishStandNames alone and stay outside it.
std::mutex sharedMutex;
std::vector<SharedStand> sharedStands;
NameCache sharedCache;
// What the copy was made from.
uint64_t publishedGeneration = ~uint64_t{0};
// All bits set matches no real state, so the first publication makes a copy even with no stands
// loaded.
size_t publishedCount = ~size_t{0};

// Type 0 says nothing about categories, so size decides: a stand of 18 m radius takes a half span
// of up to 19.8 m. For the other types the radius plays no part.
bool lf_fits(const Stand& stand, const LiveAc& aircraft) {
    if (stand.type != 0)
        return stand.acceptsCategory(aircraft.category);
    return aircraft.halfSpan - stand.radius <= type0ToleranceNm;
}

// Matching airline, operator and model codes are enough, even under another callsign. An empty
// aircraft callsign would equal a missing callsign2, which is why the caller tests for it first.
bool lf_optionNames(const StandOption& option, const LiveAc& aircraft) {
    if (option.number == 0 || option.real != 1)
        return false;
    return option.callsign1 == aircraft.callsign || option.callsign2 == aircraft.callsign ||
           sameCodes(option.key, aircraft.key);
}

std::string lf_withoutTrailingUnderscore(const std::string& text) {
    if (!text.empty() && text.back() == '_')
        return text.substr(0, text.size() - 1);
    return text;
}

} // namespace

// Binary search over ascending ids; before the stands are numbered their id is 0 and no positive
// id is found. The pointer is valid until parkStands changes.
Stand* gf_standById(int32_t standId) {
    if (standId <= 0)
        return nullptr;
    const auto it = std::lower_bound(parkStands.begin(), parkStands.end(), standId,
                                     [](const Stand& stand, int32_t id) { return stand.id < id; });
    return it != parkStands.end() && it->id == standId ? &*it : nullptr;
}

// The two fallback texts tell an unset id from one that names no stand.
std::string lf_standName(int32_t standId) {
    if (standId == 0)
        return "sid==0?";
    const Stand* stand = gf_standById(standId);
    return stand != nullptr ? stand->name : "sid==?";
}

void gf_setStandLiveOccupied(int32_t standId, bool occupied) {
    if (Stand* stand = gf_standById(standId))
        stand->liveOccupied = occupied;
}

// Sets flags and never clears them. The neighbours stay free themselves, but optionFits refuses
// them from now on.
void markOccupied(Stand& stand) {
    stand.occupied = true;
    for (const int32_t id : stand.adjacentIds)
        if (Stand* neighbour = gf_standById(id))
            neighbour->neighbourOccupied = true;
}

std::string gf_nearestStandName(const LatLon& position) {
    return lf_nearestName(
        parkStands, position, engineCache, [](const Stand& s) { return s.position; },
        [](const Stand& s) { return s.name; });
}

// The lock is held through the search because the cache is written as well as read.
std::string gf_nearestStandNameShared(const LatLon& position) {
    std::lock_guard lock(sharedMutex);
    return lf_nearestName(
        sharedStands, position, sharedCache, [](const SharedStand& s) { return s.position; },
        [](const SharedStand& s) { return s.name; });
}

// Cheap to call often: it returns at once while generation and stand count are unchanged. A stand
// that is merely renamed or moved does not trigger a new copy.
void gf_publishStandNames() {
    const uint64_t generation = parkStandsGeneration.load();
    if (generation == publishedGeneration && parkStands.size() == publishedCount)
        return;
    // Built before the lock is taken, so readers wait just for the swap. The old names are
    // released after the lock, when the function ends.
    std::vector<SharedStand> copy;
    copy.reserve(parkStands.size());
    for (const Stand& stand : parkStands)
        copy.push_back(SharedStand{stand.position, stand.name});
    {
        std::lock_guard lock(sharedMutex);
        sharedStands.swap(copy);
        // The remembered answer came from the old copy and could name a stand that is gone.
        sharedCache = NameCache{};
    }
    publishedGeneration = generation;
    publishedCount = parkStands.size();
}

// Drops the remembered answers only; other threads keep reading the old copy until
// gf_publishStandNames runs.
void gf_forgetNearestStand() {
    engineCache = NameCache{};
    std::lock_guard lock(sharedMutex);
    sharedCache = NameCache{};
}

Stand* gf_findStandForAircraft(const LiveAc& aircraft, const LatLon& position, double maxDistNm,
                               bool byOption) {
    Stand* result = nullptr;
    Stand* optionCandidate = nullptr;
    double best = noDistance;
    double bestOption = noDistance;
    for (Stand& stand : parkStands) {
        const double d = gf_distanceNm(position, stand.position);
        const bool fits = lf_fits(stand, aircraft);
        if (d <= maxDistNm && d < best && (fits || d <= misfitNm)) {
            result = &stand;
            best = d;
            byOption = false;
        } else if (byOption && d <= optionRadiusNm && d < bestOption && fits && !aircraft.callsign.empty() &&
                   std::any_of(stand.options.begin(), stand.options.end(),
                               [&](const StandOption& o) { return lf_optionNames(o, aircraft); })) {
            optionCandidate = &stand;
            bestOption = d;
        }
    }
    if (result == nullptr)
        result = optionCandidate;
    if (result == nullptr)
        return nullptr;
    if (result->heli != (aircraft.category == AircraftCategory::Rotorcraft))
        return nullptr;
    return result;
}

void gf_learnStandRadius(Stand& stand, const LiveAc& aircraft) {
    // Only a stand taken within 20 m can be one that does not fit.
    if (lf_fits(stand, aircraft))
        return;
    // The aircraft stands there, so the stand is at least that large. A stand of a
    // parking type refuses by category, not by size: a light aircraft at a heavy gate
    // must not shrink the gate, so a radius only ever grows.
    const double learned = aircraft.halfSpan - radiusMarginNm;
    if (learned > stand.radius) {
        stand.radius = learned;
        stand.radiusChange = true;
        gf_countLearnedUpdate();
    }
}

// Fills both schedule callsigns from the first option that fits; without one, the aircraft's
// fields keep their values.
void gf_findScheduledCallsigns(const WeekSlot& now, LiveAc& aircraft) {
    const int32_t w = aircraft.category == AircraftCategory::Heavy ? 14 : 10;
    // The window is cut at the ends of the day, not carried into the next one. At half-hour 5 with
    // w = 10 it covers 0..15.
    const int32_t from = std::max(0, now.halfHour - w);
    const int32_t to = std::min(now.halfHour + w, 47);
    const std::string c = lf_withoutTrailingUnderscore(aircraft.callsign);
    if (c.empty())
        return;
    for (const Stand& stand : parkStands)
        for (const StandOption& o : stand.options) {
            // An option with a single callsign is passed over, because the aim is to supply the
            // pair.
            if (o.number == 0 || o.day != now.day || o.key.airlineIndex != aircraft.key.airlineIndex ||
                o.callsign2.empty())
                continue;
            bool inWindow = false;
            for (int32_t h = from; h <= to && !inWindow; ++h)
                inWindow = o.hours.test(static_cast<size_t>(h));
            if (!inWindow)
                continue;
            if (o.callsign1 == aircraft.callsign || o.callsign2 == aircraft.callsign || o.callsign1 == c ||
                o.callsign2 == c) {
                aircraft.scheduleCallsign1 = o.callsign1;
                aircraft.scheduleCallsign2 = o.callsign2;
                return;
            }
        }
}

void lf_addRealStandOption(int32_t standId, LiveAc& aircraft, int32_t mode) {
    const std::string r = lf_withoutTrailingUnderscore(aircraft.registration);
    if (r.empty())
        return;
    const WeekSlot now = weekNow;
    try {
        const auto found = dbaseLookup(r);
        if (!found)
            return;
        aircraft.key = *found;
        const bool cpl = mode == 2 || mode == 3;
        Stand* stand = gf_standById(standId);
        if (stand == nullptr)
            return;
        const auto h = static_cast<size_t>(now.halfHour);
        if (now.halfHour < 0 || now.halfHour > 47)
            throw std::out_of_range(fmt::format("half-hour {} out of range", now.halfHour));
        auto& options = stand->options;
        const auto sameEntry = [&](const StandOption& o, int32_t origin) {
            return o.number != 0 && o.day == now.day && o.registration == r && o.real == 1 &&
                   o.origin == origin;
        };
        // The airport file knows this aircraft here at other half-hours: keep to it.
        if (std::any_of(options.begin(), options.end(),
                        [&](const StandOption& o) { return sameEntry(o, 1) && !o.hours.test(h); }))
            return;
        // The learned option of the current stay: the one that holds now's half-hour,
        // else the one whose last half-hour is the latest before now's. (The day's first
        // option would be a stay of an earlier week once the aircraft comes again.)
        // By index: adding an option may move the others.
        auto it = options.end();
        int32_t latest = -1;
        for (auto o = options.begin(); o != options.end(); ++o) {
            if (!sameEntry(*o, 0))
                continue;
            if (o->hours.test(h)) {
                it = o;
                break;
            }
            for (int32_t x = now.halfHour - 1; x > latest; --x)
                if (o->hours.test(static_cast<size_t>(x))) {
                    latest = x;
                    it = o;
                    break;
                }
        }
        const auto addNew = [&] { stand->addStandOption(aircraft.key, now, aircraft.callsign, r, cpl); };
        if (it == options.end()) {
            addNew();
            return;
        }
        const size_t learned = static_cast<size_t>(it - options.begin());
        if (options[learned].cpl && !options[learned].hours.test(h)) {
            addNew();
            return;
        }
        if (options[learned].hours.test(h)) {
            if (cpl)
                options[learned].cpl = true;
            return;
        }
        int32_t highest = -1;
        for (int32_t x = 47; x >= 0 && highest < 0; --x)
            if (options[learned].hours.test(static_cast<size_t>(x)))
                highest = x;
        if (highest < 0)
            return;
        const StandOption& l = options[learned];
        if (gf_learnStandStay(now, *stand, l.number, WeekSlot{l.day, highest}, aircraft))
            gf_countLearnedUpdate();
        else
            addNew();
        if (cpl)
            stand->options[learned].cpl = true;
    } catch (const std::out_of_range& e) {
        gf_logWarning(fmt::format("{}: hh_now: {}, {}", "lf_addRealStandOption", now.halfHour, e.what()));
    }
}

// Fills the half-hours between the last sighting and now, if the gap is short enough to be one
// stay. False means that the gap is too long, and the caller then decides what to do with the new
// sighting.
bool gf_learnStandStay(const WeekSlot& now, Stand& stand, int32_t optionNumber, const WeekSlot& last,
                       const AcRecord& aircraft) {
    if (optionNumber == 0 || last == now)
        return true;
    // Cargo is tested first, so a heavy freighter gets 12. The limit itself is excluded: for
    // ordinary aircraft a gap of 5 half-hours is filled, one of 6 is not.
    const int32_t longest = aircraft.key.cargo != 0                        ? 12
                            : aircraft.category == AircraftCategory::Heavy ? 8
                                                                           : 6;
    int32_t k = gf_weekSlotIndex(now) - gf_weekSlotIndex(last);
    // A week has 7 * 48 = 336 half-hours. From the last one on Sunday to the first on Monday the
    // difference is -335, which becomes 1. A last sighting later on the same day wraps to nearly a
    // week and is refused below.
    if (k < 0)
        k += 336;
    if (k <= 0 || k >= longest)
        return false;
    std::vector<int32_t> list = previousHalfHours(now, k);
    if (stand.updateOptions(list, optionNumber))
        stand.updateOptionCallsigns(optionNumber, aircraft.callsign);
    return true;
}

bool gf_standOptionMatches(const WeekSlot& now, int32_t standId, const AcRecord& aircraft) {
    const Stand* stand = gf_standById(standId);
    if (stand == nullptr)
        return false;
    const int32_t w = std::min(47, std::max(realFitReached, softFitReached));
    int32_t reach = 0;
    if (findOptionInWindow(stand->options, now, aircraft, w, reach) != nullptr)
        return true;
    // The window [h - w, h] reaches w - h half-hours before half-hour 0: those of the day
    // before, whether or not the day itself has an option of the aircraft.
    if (now.halfHour >= w)
        return false;
    const int32_t r = w - now.halfHour;
    const int32_t previousDay = now.day == 1 ? 7 : now.day - 1;
    for (const StandOption& o : stand->options) {
        if (o.number == 0 || o.day != previousDay || o.registration != aircraft.registration ||
            !sameCodes(o.key, aircraft.key))
            continue;
        for (int32_t x = std::max(0, 48 - r); x <= 47; ++x)
            if (o.hours.test(static_cast<size_t>(x)))
                return true;
    }
    return false;
}

// A realMode of 1 takes real options and 0 soft ones; other values take both. The day counts only
// when dayCheckMode is 1, so otherwise an option of another weekday can fill the stand.
bool optionFits(const StandOption& o, int32_t realMode, int32_t dayCheckMode, int32_t day, int32_t halfHour,
                const Stand& s) {
    if (o.number == 0 || o.excluded)
        return false;
    if (dayCheckMode == 1 && o.day != day)
        return false;
    if ((realMode == 1 && o.real != 1) || (realMode == 0 && o.real != 0))
        return false;
    if (halfHour < 0 || halfHour > 47 || !o.hours.test(static_cast<size_t>(halfHour)))
        return false;
    if ((s.heli && !HELICOPTERS.value) || s.neighbourOccupied)
        return false;
    // Wing clearance against active static aircraft on adjacent stands: half spans of 17 and 18 m
    // need 35 m between the positions, so 34 m is refused.
    const double f = gf_halfWingspan(o.key.modelIndex);
    if (const auto* statics = standSearchInputs.staticAircraft)
        for (const int32_t t : s.adjacentIds)
            for (const AcRecord& a : *statics)
                if (a.standId == t && t > 0 && a.simState == SimState::active &&
                    gf_distanceNm(a.standPos, s.position) < f + a.halfSpan)
                    return false;
    return true;
}

// Brings the chosen option number to the front, where lf_searchStands takes it. A static aircraft
// already at this stand keeps its own option; failing that, the order is random.
void pickStandOption(std::vector<int32_t>& numbers, const Stand& stand) {
    if (numbers.size() < 2 || !RANDOM.value)
        return;
    if (const auto* statics = standSearchInputs.staticAircraft)
        for (const AcRecord& a : *statics) {
            if (a.standId != stand.id)
                continue;
            for (const StandOption& o : stand.options) {
                // A static aircraft's callsign is compared as the scheduled one with "*" appended.
                // The empty test keeps a bare "*" from matching an option without that callsign.
                const bool named = (!o.callsign1.empty() && a.callsign == o.callsign1 + "*") ||
                                   (!o.callsign2.empty() && a.callsign == o.callsign2 + "*");
                const auto it = std::find(numbers.begin(), numbers.end(), o.number);
                if (named && sameCodes(a.key, o.key) && it != numbers.end()) {
                    // Moves the match to the front and keeps the order of the rest: {3, 5, 8} with
                    // 8 found becomes {8, 3, 5}.
                    std::rotate(numbers.begin(), it, it + 1);
                    return;
                }
            }
        }
    std::shuffle(numbers.begin(), numbers.end(), randomEngine());
}

// Checks whether the option's aircraft is present in some form already: waiting to be placed,
// live, static or parked live. Otherwise the same flight could appear twice at the airport.
bool isOptionExcluded(const StandOption& o) {
    const auto* placements = standSearchInputs.placements;
    if (placements != nullptr && !o.registration.empty() &&
        std::any_of(placements->begin(), placements->end(),
                    [&](const StaticPlacement& p) { return p.registration == o.registration; }))
        return true;
    // Live callsigns are looked up both plain and with a trailing underscore, because options
    // store them without it.
    if (const auto* live = standSearchInputs.liveCallsigns)
        for (const std::string* c : {&o.callsign1, &o.callsign2})
            if (!c->empty() && (live->contains(*c) || live->contains(*c + "_")))
                return true;
    if (standSearchInputs.staticAircraft != nullptr &&
        optionUsedByStatic(*standSearchInputs.staticAircraft, o))
        return true;
    if (placements != nullptr && optionUsedByEntry(*placements, o))
        return true;
    return std::any_of(liveParked.begin(), liveParked.end(), [&](const LiveParkedEntry& e) {
        return !e.callsign.empty() && (e.callsign == o.callsign1 || e.callsign == o.callsign2);
    });
}

namespace {

// The index a StandOptionIndex made: for each search slot, the (stand, option) pairs
// whose option holds the slot's half-hour, in stand order and within a stand in option
// order. Slots 0..335: day d, half-hour h at (d - 1) x 48 + h; 336..383: half-hour h of
// any day at 336 + h.
struct OptionIndexEntry {
    uint32_t stand = 0;
    uint32_t option = 0;
};
struct OptionIndexData {
    static constexpr size_t anyDay = 7 * 48;
    static constexpr size_t slots = anyDay + 48;
    bool active = false;
    uint64_t generation = 0;
    size_t standCount = 0;
    std::array<uint32_t, slots + 1> start{};
    std::vector<OptionIndexEntry> entries; // kept for its room from one cascade to the next
};
OptionIndexData optionIndex;

template <typename Visit> void lf_eachIndexedSlot(const StandOption& o, Visit visit) {
    const bool dayKnown = o.day >= 1 && o.day <= 7;
    const size_t dayBase = dayKnown ? static_cast<size_t>(o.day - 1) * 48 : 0;
    for (uint64_t bits = o.hours.to_ullong(); bits != 0; bits &= bits - 1) {
        const auto h = static_cast<size_t>(std::countr_zero(bits));
        if (dayKnown)
            visit(dayBase + h);
        visit(OptionIndexData::anyDay + h);
    }
}

// The slot of the index that holds every option that can fit {day, h} in the day-check
// mode; none when the index does not serve the search (then every option is tested).
std::optional<size_t> lf_indexSlot(int32_t dayCheckMode, int32_t day, int32_t h) {
    if (!optionIndex.active || optionIndex.generation != parkStandsGeneration.load() ||
        optionIndex.standCount != parkStands.size() || h < 0 || h > 47)
        return std::nullopt;
    if (dayCheckMode != 1)
        return OptionIndexData::anyDay + static_cast<size_t>(h);
    if (day < 1 || day > 7)
        return std::nullopt;
    return static_cast<size_t>(day - 1) * 48 + static_cast<size_t>(h);
}

// Steps 2.2 to 2.6 of the search for one stand whose fitting options are `numbers`.
void lf_placeFirstFitting(Stand& s, std::vector<int32_t>& numbers, int32_t day, int32_t h, int32_t offset,
                          std::vector<StaticPlacement>& out) {
    if (numbers.empty())
        return;
    if (numbers.size() > 1 && RANDOM.value)
        pickStandOption(numbers, s);
    const auto it = std::find_if(s.options.begin(), s.options.end(), [&](const StandOption& o) {
        return o.number >= 1 && o.number == numbers.front();
    });
    if (it == s.options.end())
        return;
    StandOption& o = *it;
    if (isOptionExcluded(o)) {
        o.excluded = true;
        return;
    }
    bool continues = true;
    if (!o.callsign2.empty()) {
        if (h + 1 <= 47) {
            continues = o.hours.test(static_cast<size_t>(h + 1));
        } else {
            // The stay goes on past midnight: the day after the one searched.
            const int32_t next = day == 7 ? 1 : day + 1;
            continues = std::any_of(s.options.begin(), s.options.end(), [&](const StandOption& n) {
                return n.number > 0 && n.day == next && sameCodes(n.key, o.key) && n.hours.test(0);
            });
        }
    }
    out.push_back(StaticPlacement{s.id, offset, o.key, o.callsign1, o.callsign2, o.registration, continues});
    markOccupied(s);
}

} // namespace

StandOptionIndex::StandOptionIndex() {
    OptionIndexData& index = optionIndex;
    index.start.fill(0);
    for (const Stand& s : parkStands)
        for (const StandOption& o : s.options)
            lf_eachIndexedSlot(o, [&](size_t slot) { ++index.start[slot + 1]; });
    for (size_t slot = 0; slot < OptionIndexData::slots; ++slot)
        index.start[slot + 1] += index.start[slot];
    index.entries.resize(index.start[OptionIndexData::slots]);
    std::array<uint32_t, OptionIndexData::slots> fill{};
    std::copy(index.start.begin(), index.start.end() - 1, fill.begin());
    for (size_t si = 0; si < parkStands.size(); ++si) {
        const auto& options = parkStands[si].options;
        for (size_t oi = 0; oi < options.size(); ++oi)
            lf_eachIndexedSlot(options[oi], [&](size_t slot) {
                index.entries[fill[slot]++] =
                    OptionIndexEntry{static_cast<uint32_t>(si), static_cast<uint32_t>(oi)};
            });
    }
    index.generation = parkStandsGeneration.load();
    index.standCount = parkStands.size();
    index.active = true;
}

StandOptionIndex::~StandOptionIndex() {
    optionIndex.active = false;
    optionIndex.entries.clear();
}

void lf_searchStands(const WeekSlot& now, int32_t realMode, int32_t dayCheckMode, int32_t offset,
                     std::vector<StaticPlacement>& out) {
    int32_t h = now.halfHour - offset;
    int32_t day = now.day;
    if (h < 0) {
        h += 48;
        day = day == 1 ? 7 : day - 1;
    }
    try {
        std::vector<int32_t> numbers;
        numbers.reserve(256);
        if (const std::optional<size_t> slot = lf_indexSlot(dayCheckMode, day, h)) {
            // Only the stands with an option at this half-hour, in stand order.
            const auto& entries = optionIndex.entries;
            const size_t end = optionIndex.start[*slot + 1];
            for (size_t e = optionIndex.start[*slot]; e < end;) {
                const uint32_t si = entries[e].stand;
                Stand& s = parkStands[si];
                const bool free = !s.reserved && !s.occupied;
                numbers.clear();
                for (; e < end && entries[e].stand == si; ++e)
                    if (free && entries[e].option < s.options.size()) {
                        const StandOption& o = s.options[entries[e].option];
                        if (optionFits(o, realMode, dayCheckMode, day, h, s))
                            numbers.push_back(o.number);
                    }
                if (free)
                    lf_placeFirstFitting(s, numbers, day, h, offset, out);
            }
            return;
        }
        for (Stand& s : parkStands) {
            if (s.reserved || s.occupied)
                continue;
            numbers.clear();
            for (const StandOption& o : s.options)
                if (optionFits(o, realMode, dayCheckMode, day, h, s))
                    numbers.push_back(o.number);
            lf_placeFirstFitting(s, numbers, day, h, offset, out);
        }
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{}: day: {}, offset {}: {}", "lf_searchStands",
                                  fmt::format("[{},{}]", day, h), offset, e.what()));
    }
}

} // namespace ovd
