/*
 * Keeps the weekly schedules of the park airport's stands and judges how good they are. Sightings
 * enter as one-half-hour options through addStandOption, and the update methods later stretch such
 * an option over a longer stay or give it a second callsign. Options are addressed by their number
 * within the stand, because pointers into the list go stale when it grows. The quality factors are
 * computed from the same options, and the search helpers compare an aircraft's identity with them.
 * A change of stands goes through gf_clearStands, which also invalidates what was remembered about
 * the old ones.
 */
#include "stands/stand.h"

#include "stands/stand_search.h"

#include "foundation/log.h"
#include "foundation/window_requests.h"
#include "refdata/dbase_queries.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <exception>
#include <fmt/format.h>
#include <stdexcept>

namespace ovd {

// Must stay sorted by ascending id: gf_standById finds stands by binary search.
std::vector<Stand> parkStands;
std::pair<int32_t, int32_t> parkQuality{-1, -1};
std::atomic<int32_t> learnedUpdates{0};

namespace {

constexpr uint32_t bit(AircraftCategory category) {
    return 1u << static_cast<uint32_t>(category);
}

constexpr uint32_t light = bit(AircraftCategory::Light);
constexpr uint32_t buzjets = bit(AircraftCategory::Buzjets);
constexpr uint32_t large = bit(AircraftCategory::Large);
constexpr uint32_t heavy = bit(AircraftCategory::Heavy);
constexpr uint32_t highPerf = bit(AircraftCategory::HighPerf);
constexpr uint32_t rotorcraft = bit(AircraftCategory::Rotorcraft);
constexpr uint32_t every = light | buzjets | large | heavy | highPerf | rotorcraft;

// The categories each scenery parking type takes, by type code.
constexpr std::array<uint32_t, 16> acceptedCategories{
    0,                          // 0 none
    light,                      // 1 ramp GA
    light,                      // 2 ramp GA small
    light | buzjets | highPerf, // 3 ramp GA medium
    buzjets | large,            // 4 ramp GA large
    large | heavy,              // 5 ramp cargo
    large | heavy,              // 6 ramp military cargo
    highPerf,                   // 7 ramp military combat
    buzjets | large,            // 8 gate small
    large,                      // 9 gate medium
    heavy,                      // 10 gate heavy
    light | rotorcraft,         // 11 dock GA
    every,                      // 12 fuel
    0,                          // 13 vehicles
    light | highPerf,           // 14 ramp GA extra
    large | heavy,              // 15 gate extra
};

void lf_dropTrailingUnderscore(std::string& text) {
    if (!text.empty() && text.back() == '_')
        text.pop_back();
}

// Number 0 marks an option not in use, so asking for it gives null instead of the first unused
// entry. The pointer holds until the option list grows or shrinks.
StandOption* lf_findOption(std::vector<StandOption>& options, int32_t number) {
    if (number == 0)
        return nullptr;
    for (StandOption& option : options) {
        if (option.number == number)
            return &option;
    }
    return nullptr;
}

// Takes the list's last value, sets it and removes it from the list.
int32_t lf_takeBack(std::vector<int32_t>& list, HalfHourSet& hours) {
    // The value leaves the list only after it was set. On an out-of-range value the exception
    // therefore leaves it at the back, while the values taken before it are already in the set.
    const int32_t value = list.back();
    hours.set(static_cast<size_t>(value)); // throws std::out_of_range outside 0..47
    list.pop_back();
    return value;
}

} // namespace

// The radius is converted from metres to nautical miles here, so callers must not convert it
// beforehand. The id stays 0 until the stands are numbered.
Stand::Stand(std::string name, std::vector<StandOption> options, const LatLon& position, double heading,
             double radiusMeters, int16_t type, bool cargo, bool ramp, bool heli)
    : options(std::move(options)), name(std::move(name)), position(position), heading(heading),
      radius(radiusMeters * nmPerMeter), type(type), cargo(cargo), ramp(ramp), heli(heli) {
    adjacentIds.reserve(8);
}

// Looks the category up as one bit in the type's mask. Type 4, for example, holds the bits of
// Buzjets and Large, so Heavy gives false. Types 0 and 13 have an empty mask and refuse every
// category.
bool gf_typeAcceptsCategory(int32_t type, AircraftCategory category) {
    if (type < 0 || type >= static_cast<int32_t>(acceptedCategories.size()))
        return false;
    const auto index = static_cast<uint32_t>(category);
    if (index >= categoryCount)
        return false;
    return (acceptedCategories[static_cast<size_t>(type)] & (1u << index)) != 0;
}

bool Stand::acceptsCategory(AircraftCategory category) const {
    return gf_typeAcceptsCategory(type, category);
}

// The new option covers just the current half-hour; longer stays are built later by updateOptions.
// The result carries number 0 and added false when nothing was added.
Stand::AddResult Stand::addStandOption(AircraftKey key, const WeekSlot& now, std::string callsign,
                                       const std::string& registration, bool cpl) {
    if (registration.empty())
        return {};
    lf_dropTrailingUnderscore(callsign);
    HalfHourSet hours;
    hours.set(static_cast<size_t>(now.halfHour)); // throws std::out_of_range outside 0..47
    // A key that did not come from the database is replaced when the registration is found there;
    // otherwise the caller's key is kept.
    if (key.fromDatabase == 0) {
        if (const std::optional<AircraftKey> found = dbaseLookup(registration))
            key = *found;
    }
    // The half-hours are compared as whole sets. An option holding 20 and 21 does not count as a
    // duplicate of a sighting at 20 alone, so a caller that wants to extend a stay must look for
    // it first.
    for (const StandOption& option : options) {
        if (option.registration == registration && option.day == now.day && option.hours == hours)
            return {};
    }
    StandOption option;
    option.key = key;
    option.registration = registration;
    option.callsign1 = std::move(callsign);
    option.hours = hours;
    // Numbers are 1-based and follow the list size: with three options present, the new one gets
    // 4.
    option.number = static_cast<int32_t>(options.size()) + 1;
    option.day = now.day;
    option.origin = 0;
    option.real = 1;
    option.cpl = cpl;
    options.push_back(std::move(option));
    gf_countLearnedUpdate();
    // Read from the list, since the local option has been moved from.
    return {options.back().number, true};
}

// The first callsign stays once set, and the second holds the latest differing one. After "AB1",
// "AB2" and "AB3" the option has "AB1" and "AB3". An empty callsign or an unknown number changes
// nothing.
void Stand::updateOptionCallsigns(int32_t number, std::string callsign) {
    lf_dropTrailingUnderscore(callsign);
    if (callsign.empty())
        return;
    StandOption* option = lf_findOption(options, number);
    if (option == nullptr)
        return;
    if (option->callsign1.empty())
        option->callsign1 = std::move(callsign);
    else if (callsign != option->callsign1 && callsign != option->callsign2)
        option->callsign2 = std::move(callsign);
}

// Empties the caller's list on success. On false after an exception, the half-hours set before the
// bad value remain in the option.
bool Stand::updateOptions(std::vector<int32_t>& list, int32_t number) {
    StandOption* option = lf_findOption(options, number);
    if (option == nullptr)
        return false;
    try {
        while (!list.empty())
            lf_takeBack(list, option->hours);
    } catch (const std::exception& error) {
        gf_logWarning(fmt::format("{} exception:{}", "updateOptions", error.what()));
        return false;
    }
    return true;
}

// Works from the back of the list, where the oldest half-hours are. With {1, 0, 47, 46}, 46 and 47
// go to the earlier day's option, 0 goes to the later one, and 1 stays in the list.
bool Stand::updateOptionsWrapped(std::vector<int32_t>& list, int32_t firstNumber, int32_t secondNumber) {
    StandOption* earlier = lf_findOption(options, firstNumber);
    if (earlier == nullptr)
        return false;
    try {
        // The oldest half-hours, up to the last one of the earlier day (47).
        if (!list.empty() && list.back() != 0) {
            while (!list.empty()) {
                if (lf_takeBack(list, earlier->hours) == halfHoursPerDay - 1)
                    break;
            }
        }
        // Looked up only after the earlier day is done, so a missing second option returns false
        // with the earlier day already extended.
        StandOption* later = lf_findOption(options, secondNumber);
        if (later == nullptr)
            return false;
        // The current half-hour (the list's first value) is set already.
        while (list.size() > 1)
            lf_takeBack(list, later->hours);
    } catch (const std::exception& error) {
        gf_logWarning(fmt::format("{} exception:{}", "updateOptionsWrapped", error.what()));
        return false;
    }
    return true;
}

std::atomic<uint64_t> parkStandsGeneration{0};

void gf_clearStands() {
    // swap with an empty vector so the memory of every stand is released too
    std::vector<Stand>().swap(parkStands);
    // gf_publishStandNames compares this counter and the stand count. Without the raise, a new
    // airport with as many stands as the old one would look unchanged, and other threads would
    // keep the old names.
    ++parkStandsGeneration;
    gf_forgetNearestStand();
}

// Each factor is a weighted average over the stands, scaled to 0..100. Stands without options
// still add to the total weight, so gaps in the schedule lower the result. Helicopter stands and
// fuel stands (type 12) are left out on both sides.
std::pair<int32_t, int32_t> gf_qualityFactors() {
    const bool anyOption =
        std::any_of(parkStands.begin(), parkStands.end(), [](const Stand& s) { return !s.options.empty(); });
    if (!anyOption)
        return {-1, -1};

    struct Kind {
        int64_t n = 0;
        int64_t h = 0;
        uint32_t days = 0; // bit d for day d
    };
    double total = 0.0;
    double sumReal = 0.0;
    double sumSoft = 0.0;
    for (const Stand& stand : parkStands) {
        if (stand.heli || stand.type == 12)
            continue;
        // Small stands up to 7 m radius count little, those above 7 and up to 10 m count most, and
        // larger ones count 1.
        const double w = stand.radius <= 7.0 * nmPerMeter    ? 0.3
                         : stand.radius <= 10.0 * nmPerMeter ? 1.5
                                                             : 1.0;
        total += w;
        Kind real, soft;
        for (const StandOption& option : stand.options) {
            if (option.number == 0)
                continue;
            if (option.real != 1 && option.real != 0)
                continue;
            Kind& kind = option.real == 1 ? real : soft;
            ++kind.n;
            // A day outside 1..7 sets no bit, which keeps the shift in range; the option still
            // counts with its number and half-hours.
            if (option.day >= 1 && option.day <= daysPerWeek)
                kind.days |= 1u << option.day;
            kind.h += static_cast<int64_t>(option.hours.count());
        }
        // A stand's value is mostly the fixed 10000 for having an option at all. Ten options on 5
        // days with 40 half-hours give 200 + 10000 + 500 + 80 = 10780, before the weight. The caps
        // are reached at 200 options and 600 half-hours.
        const auto value = [w](const Kind& kind) {
            const auto d = static_cast<int64_t>(std::popcount(kind.days));
            return static_cast<double>(std::min<int64_t>(20 * kind.n, 4000) + 10000 + 100 * d +
                                       2 * std::min<int64_t>(kind.h, 600)) *
                   w;
        };
        if (real.n > 0)
            sumReal += value(real);
        if (soft.n > 0)
            sumSoft += value(soft);
    }
    // Reached when every stand was left out: there is a schedule, but nothing to rate, hence 0
    // rather than -1.
    if (!(total > 0.0))
        return {0, 0};
    // If all counted stands have the value 10780, the factor is 67.375, rounded to 67. With stands
    // of half the weight covered it is 34.
    const auto factor = [total](double sum) {
        const long rounded = std::lround(sum / total * 0.00625);
        return static_cast<int32_t>(std::clamp<long>(rounded, 0, 100));
    };
    return {factor(sumReal), factor(sumSoft)};
}

std::string gf_qualityText() {
    const auto [real, soft] = parkQuality;
    if (real < 0 && soft < 0)
        return "  ";
    if (real >= 45)
        return fmt::format("{:2}", real);
    return fmt::format("{:2}/{:2}", real, soft);
}

// Looks back within the current day only. At half-hour 3 with a window of 10 it tests 0..3, and
// without a hit sets `out` to 7, the part that lies in the day before. The caller can tell from an
// unchanged `out` that the aircraft has no option today.
const StandOption* findOptionInWindow(const std::vector<StandOption>& options, const WeekSlot& now,
                                      const AcRecord& aircraft, int32_t window, int32_t& out) {
    const int32_t slot = now.halfHour;
    const int32_t first = std::max(0, slot - window);
    const int32_t last = std::min(slot, halfHoursPerDay - 1);
    for (const StandOption& option : options) {
        if (option.day != now.day || option.registration != aircraft.registration ||
            !sameCodes(option.key, aircraft.key))
            continue;
        out = -1;
        for (int32_t h = first; h <= last; ++h) {
            if (option.hours.test(static_cast<size_t>(h)))
                return &option;
        }
        if (slot < window)
            out = std::min(46, window - slot);
    }
    return nullptr;
}

// Empty callsigns are skipped because they would equal the empty callsign2 of options that have
// just one.
bool optionUsedByStatic(const std::vector<AcRecord>& staticList, const StandOption& option) {
    for (const AcRecord& record : staticList) {
        const std::string& callsign = record.scheduleCallsign1;
        if (!callsign.empty() && (callsign == option.callsign1 || callsign == option.callsign2))
            return true;
        if (!record.registration.empty() && record.registration == option.registration)
            return true;
    }
    return false;
}

size_t dropFileOptions(Stand& stand) {
    const size_t before = stand.options.size();
    std::erase_if(stand.options, [](const StandOption& o) { return o.origin == 1 || o.number == 0; });
    return before - stand.options.size();
}

void gf_countLearnedUpdate() {
    ++learnedUpdates;
    gf_repaintStatusBlock();
}

} // namespace ovd
