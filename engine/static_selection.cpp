#include "engine/static_selection.h"

#include "engine/engine_tick.h"
#include "engine/park_airport_handling.h"
#include "engine/removal.h"
#include "engine/static_adjust.h"
#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/range_fit.h"
#include "foundation/strings.h"
#include "foundation/value_types.h"
#include "foundation/window_requests.h"
#include "links/realtraffic/week_slot.h"
#include "records/user_ac_state.h"
#include "stands/half_hours.h"
#include "stands/stand.h"
#include "stands/stand_search.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace ovd {

std::atomic<bool> softPassUsed{false};
std::atomic<bool> weekPassUsed{false};
std::atomic<int32_t> wantedParkedShown{0};
std::atomic<int32_t> wantedPercentShown{0};
std::atomic<float> averageFitShown{-1.0F};
std::atomic<ParkingControlsHook> parkingControlsHook{nullptr};
std::atomic<ParkingBusySource> parkingBusySource{nullptr};

namespace {

// The engine's own busy flag while no shell is installed (tests, start-up).
std::atomic<bool> engineParkingBusy{false};

void lf_setShown(std::atomic<bool>& flag, bool value) {
    flag = value;
    gf_repaintStatusBlock();
}

size_t lf_occupiedCount() {
    return static_cast<size_t>(
        std::count_if(parkStands.begin(), parkStands.end(), [](const Stand& s) { return s.occupied; }));
}

std::string_view lf_dayName(int32_t day) {
    static constexpr std::string_view names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    return day >= 1 && day <= 7 ? names[day - 1] : std::string_view("???");
}

std::string_view lf_passName(bool real, bool sameDay) {
    if (sameDay)
        return real ? "real" : "soft";
    return real ? "week/real" : "week/soft";
}

} // namespace

void lf_disableParkingControls() {
    engineParkingBusy = true;
    if (const ParkingControlsHook hook = parkingControlsHook.load())
        hook(false);
}

void lf_enableParkingControls() {
    engineParkingBusy = false;
    if (const ParkingControlsHook hook = parkingControlsHook.load())
        hook(true);
}

bool lf_parkingBusy() {
    if (const ParkingBusySource source = parkingBusySource.load())
        return source();
    return engineParkingBusy.load();
}

int64_t gf_wantedParkedCount() {
    const int32_t maxSel = MAX_PARK_SEL.value.load();
    if (maxSel <= 0) {
        wantedParkedShown = 0;
        wantedPercentShown = parking_percentage.value.load();
        gf_repaintStatusBlock();
        return 0;
    }
    const int32_t custom = CUSTOM_PARKING_PERCENTAGE.value.load();
    const int64_t p = custom >= 0 ? custom : parking_percentage.value.load();
    const auto n = static_cast<int64_t>(parkStands.size());
    int64_t d = 0;
    if (n <= 1 || (n <= 3 && p < 50))
        d = 1;
    else
        d = std::llround(static_cast<double>(p * n) / 100.0);
    const int64_t result = std::min<int64_t>(maxSel, d);
    wantedParkedShown = static_cast<int32_t>(result);
    wantedPercentShown = gf_percent(result, n);
    gf_repaintStatusBlock();
    return result;
}

WeekSlot lf_logWeekTime() {
    const WeekSlot w = weekNow;
    gf_log(fmt::format("\n{} (utc) It is day {} ({}), {:.1F} hours", gf_clockText(), w.day, lf_dayName(w.day),
                       gf_maxFitHours(w.halfHour)));
    return w;
}

void lf_markReservedStands() {
    if (!reservedStandName.empty()) {
        const auto it = std::find_if(parkStands.begin(), parkStands.end(),
                                     [](const Stand& s) { return s.name == reservedStandName; });
        if (it != parkStands.end())
            it->reserved = true;
    }
    const UserAcState user = userAcState; // one copy of the position
    const std::string n = gf_nearestStandName(LatLon{user.lat, user.lon});
    if (!n.empty() && n != reservedStandName) {
        const auto it =
            std::find_if(parkStands.begin(), parkStands.end(), [&](const Stand& s) { return s.name == n; });
        if (it != parkStands.end())
            it->reserved = true;
    }
}

bool lf_fillStands(const WeekSlot& now, bool real, bool sameDay, int64_t wanted,
                   std::vector<StaticPlacement>& out) {
    if (wanted == 0)
        return true;
    const size_t before = lf_occupiedCount();
    const int32_t maxFit = std::clamp(MAX_FIT.value.load(), 0, 47);
    bool reached = false;
    int32_t k = 0;
    for (; k <= maxFit; ++k) {
        lf_searchStands(now, real ? 1 : 0, sameDay ? 1 : 0, k, out);
        if (static_cast<int64_t>(lf_occupiedCount()) >= wanted) {
            reached = true;
            break;
        }
        staticPlacements.insert(staticPlacements.end(), out.begin(), out.end());
        out.clear();
    }
    if (real) {
        realFitReached = k;
        softFitReached = -1;
    } else {
        softFitReached = k;
    }
    const auto f = static_cast<int64_t>(lf_occupiedCount()) - static_cast<int64_t>(before);
    if (f > 0) {
        gf_log(fmt::format("{} {} position{} found, Max fit={:.1F} hours{}{}", f, lf_passName(real, sameDay),
                           gf_plural(f), AMAX_FIT_FL.value.load(), fmt::format(", day {}", now.day),
                           fmt::format(", hh:{} or {:.1F} hrs, fit: {:.1F} hour", now.halfHour,
                                       gf_maxFitHours(now.halfHour), gf_maxFitHours(k))));
        lf_setShown(softPassUsed, !real);
        lf_setShown(weekPassUsed, !sameDay);
    }
    return reached;
}

void lf_dropPlacements(int64_t count, std::vector<StaticPlacement>& list) {
    if (RANDOM.value)
        std::shuffle(list.begin(), list.end(), randomEngine());
    if (count > 0 && static_cast<int64_t>(list.size()) >= count)
        list.resize(list.size() - static_cast<size_t>(count));
}

void lf_selectPass(const WeekSlot& now, int64_t wanted, int64_t present, bool real, bool sameDay) {
    std::vector<StaticPlacement> found;
    found.reserve(512);
    if (!lf_fillStands(now, real, sameDay, wanted, found))
        return; // every entry found is in staticPlacements already
    // The excess counts this offset's entries too: they are what overshoots.
    int64_t f = present + static_cast<int64_t>(staticPlacements.size() + found.size()) - wanted;
    if (f > 0 && !found.empty())
        lf_dropPlacements(std::min<int64_t>(f, static_cast<int64_t>(found.size())), found);
    staticPlacements.insert(staticPlacements.end(), found.begin(), found.end());
    f = present + static_cast<int64_t>(staticPlacements.size()) - wanted;
    if (f > 0 && static_cast<int64_t>(staticPlacements.size()) >= f)
        staticPlacements.resize(staticPlacements.size() - static_cast<size_t>(f));
}

void lf_selectStaticPlacements(const WeekSlot& now, int64_t wanted, int64_t present) {
    const StandOptionIndex optionIndex; // the cascade's searches look options up by half-hour
    realFitReached = 0;
    softFitReached = -1;
    const auto short_ = [&] { return present + static_cast<int64_t>(staticPlacements.size()) < wanted; };
    lf_selectPass(now, wanted, present, true, true);
    if (short_() && WEEK.value)
        lf_selectPass(now, wanted, present, true, false);
    if (short_() && PARK_SOFT.value)
        lf_selectPass(now, wanted, present, false, true);
    if (short_() && PARK_SOFT.value && WEEK.value)
        lf_selectPass(now, wanted, present, false, false);
}

void lf_calculateStaticParking() {
    const WeekSlot w = lf_logWeekTime();
    lf_disableParkingControls();
    staticPlacements.clear();
    keptStatics.clear();
    liveParked.clear();
    if (averageParkedHours.exchange(-1.0F) != -1.0F)
        gf_repaintParkingPanel();
    if (averageFitShown.exchange(-1.0F) != -1.0F)
        gf_repaintParkingPanel();
    lf_setShown(softPassUsed, false);
    lf_setShown(weekPassUsed, false);
    gf_takeLiveCallsigns();
    for (Stand& s : parkStands) {
        s.reserved = false;
        s.neighbourOccupied = false;
        s.occupied = false;
    }
    lf_markReservedStands();
    const int64_t wanted = gf_wantedParkedCount();
    if (wanted > 0)
        lf_selectStaticPlacements(w, wanted, 0);
    std::stable_sort(staticPlacements.begin(), staticPlacements.end(),
                     [](const StaticPlacement& a, const StaticPlacement& b) { return a.offset < b.offset; });
    if (static_cast<int64_t>(staticPlacements.size()) > wanted)
        staticPlacements.resize(static_cast<size_t>(std::max<int64_t>(0, wanted)));
    if (staticPlacements.empty()) {
        gf_log("no parking positions found");
        lf_enableParkingControls();
        return;
    }
    const size_t entries = staticPlacements.size();
    const int64_t percent =
        parkStands.empty()
            ? 0
            : std::llround(static_cast<double>(entries) * 100.0 / static_cast<double>(parkStands.size()));
    gf_log(fmt::format("{} positions ({}% vs wanted {}%, with Max fit={:.1F} hours)\n", entries, percent,
                       parking_percentage.value.load(), AMAX_FIT_FL.value.load()));
    std::stable_sort(staticPlacements.begin(), staticPlacements.end(),
                     [](const StaticPlacement& a, const StaticPlacement& b) { return a.offset > b.offset; });
}

int32_t gf_updateAverageFit(bool update) {
    int32_t n = 0;
    int64_t sum = 0;
    for (const AcRecord& s : staticAircraft) {
        if (s.simState != SimState::active && s.simState != SimState::removingfromsim)
            continue;
        ++n;
        // Every aircraft counted adds its half-hours, also one placed before the week turned.
        sum += weekSlotAge(weekNow, s.weekSlot);
    }
    if (!update || weekPassUsed.load())
        return n;
    const float fit = n == 0 ? 0.0F : static_cast<float>(sum) / static_cast<float>(2 * n) + 0.5F;
    if (averageFitShown.exchange(fit) != fit)
        gf_repaintParkingPanel();
    return n;
}

} // namespace ovd
