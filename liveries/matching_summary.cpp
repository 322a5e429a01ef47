/*
 * Remembers which livery titles the simulator refused and lets an earlier choice lapse once its
 * title is among them. liveryCreationFailed records a refusal in the two failure sets without
 * touching chosenLiveryCache; cachedLiveryTitle compares cache and set at the next lookup and
 * drops the stale entry then. The two log functions print the step counters and collected texts
 * and change none of them.
 */
#include "liveries/matching_summary.h"

#include "foundation/log.h"
#include "foundation/run_state.h"
#include "foundation/status_line.h"
#include "foundation/strings.h"
#include "liveries/livery_matching.h"
#include "refdata/code_tables.h"

#include <algorithm>

#include <fmt/format.h>

namespace ovd {

TextSet failedLiveryTitles;
TextSet failedModelAirlines;
// Holds views, so the title texts must outlive the entries made from them.
std::unordered_map<uint32_t, std::string_view, HexidHash> chosenLiveryCache;
std::unordered_set<std::string> unmatchedAircraft;

namespace {

constexpr std::string_view summaryTitle = "live traffic livery matching summary";
constexpr int summaryWidth = 100;

} // namespace

std::optional<std::string_view> cachedLiveryTitle(uint32_t hexid) {
    const auto found = chosenLiveryCache.find(hexid);
    if (found == chosenLiveryCache.end())
        return std::nullopt;
    if (failedLiveryTitles.find(found->second) != failedLiveryTitles.end()) {
        chosenLiveryCache.erase(found);
        return std::nullopt;
    }
    return found->second;
}

void liveryCreationFailed(const AcRecord& aircraft) {
    // While a stop or close is under way the user is not told, but the failure is still recorded
    // and counted below.
    if (!stopRequested.load() && !closingRequested.load())
        gf_setInfoText(
            fmt::format("{} '{}' could not be created by your Sim!", aircraft.callsign, aircraft.liveryTitle),
            true);
    failedLiveryTitles.emplace(aircraft.liveryTitle);
    failedModelAirlines.emplace(fmt::format("{} {}", gf_modelCode(aircraft.key.modelIndex),
                                            gf_airlineCode(aircraft.key.airlineIndex)));
    // The set ignores repeats, so one title failing 20 times counts once; from the twentieth
    // distinct title on, each further failure throws.
    if (failedLiveryTitles.size() >= maxFailedLiveries) {
        gf_log(fmt::format("\n{}Error 81, {}\n", "===> ", tooManyFailedText));
        throw UserErrorException(81, fmt::format("{}, see Log.txt", tooManyFailedText));
    }
}

void logMatchingSummary() {
    if (std::all_of(matchStepCounters.begin(), matchStepCounters.end(), [](uint32_t n) { return n == 0; }))
        return;
    gf_log(gf_bannerLine(summaryWidth - static_cast<int>(summaryTitle.size()), 0, true, false, summaryTitle));
    gf_log("Matches at step: ");
    for (size_t step = 0; step < matchStepCounters.size(); ++step)
        gf_log(fmt::format("  {}: {}", step, matchStepCounters[step]));
    if (!failedModelAirlines.empty()) {
        gf_log("\nCould not be created");
        for (const std::string& entry : failedModelAirlines)
            gf_log(fmt::format("  {}", entry));
    }
    gf_log(gf_bannerLine(summaryWidth, 0, false, true, ""));
}

void logUnmatched() {
    if (unmatchedAircraft.empty())
        return;
    gf_log("\nNo match found for:");
    for (const std::string& entry : unmatchedAircraft)
        gf_log(entry);
    gf_log("");
}

} // namespace ovd
