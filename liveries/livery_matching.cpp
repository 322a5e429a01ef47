/*
 * Chooses a livery title for an aircraft by going down a ladder of ever looser matches, from its
 * exact registration to a generic livery. Both public matchers run the same ladder and differ in
 * the function that accepts or drops each title found. The helpers put their candidate straight
 * into the aircraft's liveryTitle and report whether there is one. This relies on the title being
 * empty when a step begins: the registration step clears it first, and both accept functions clear
 * a title they refuse. Picks are random among equally good titles, avoiding reserved ones where
 * possible.
 */
#include "liveries/livery_matching.h"

#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/value_types.h"
#include "liveries/matching_summary.h"
#include "liveries/regcodes.h"
#include "records/descriptions.h"
#include "refdata/categories.h"
#include "refdata/dbase_queries.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

namespace ovd {

// Indexed by step: 0 special registration, 1 registration, 2 own key, 3 similar model, 4 generic
// airline, 5 own model by country, 6 another model by country. lf_acceptTitle counts here;
// matchLiveryLogged does not.
std::array<uint32_t, matchStepCount> matchStepCounters{};

namespace {

constexpr const char* privateAirlineCode = "PVT";
constexpr std::string_view reverseThrustMarker = "FSLTL_";
// Random draws made before lf_pickTitle goes to the cost of building a list without the reserved
// titles.
constexpr int pickDraws = 5;

// The stored lists of one table entry, or null.
const TitleViews* lf_airlineModelList(bool cargo, uint16_t airlineIndex, uint16_t modelIndex) {
    // Index 0 stands for no code, so it can have no entry. The lookups use find, which does not
    // add empty entries to the tables as operator[] would.
    if (airlineIndex == 0 || modelIndex == 0)
        return nullptr;
    const auto& airlines = airlineTitles[cargo ? 1 : 0];
    const auto airline = airlines.find(airlineIndex);
    if (airline == airlines.end())
        return nullptr;
    const auto model = airline->second.find(modelIndex);
    if (model == airline->second.end())
        return nullptr;
    return &model->second;
}

bool lf_isReserved(std::string_view title) {
    return std::find(reservedTitles.begin(), reservedTitles.end(), title) != reservedTitles.end();
}

bool lf_isFailed(std::string_view title) {
    return failedLiveryTitles.find(title) != failedLiveryTitles.end();
}

// A title the simulator refused before is dropped; true when the title stands.
bool lf_unrefused(AcRecord& aircraft) {
    if (aircraft.liveryTitle.empty())
        return false;
    if (lf_isFailed(aircraft.liveryTitle)) {
        aircraft.liveryTitle = {};
        return false;
    }
    return true;
}

// Tries the prefix, then each alternative of it, over the titles; true once one gave a
// title.
// The titles come from the prefix index where it can answer, else from the walk; both
// give the same list in the same order, so the same draws pick the same title.
void lf_pickWithPrefix(AcRecord& aircraft, const TitleViews& titles, std::string_view prefix) {
    if (const TitleViews* indexed = gf_indexedTitlesWithPrefix(titles, prefix))
        lf_pickTitle(aircraft, *indexed);
    else
        lf_pickTitle(aircraft, lf_titlesWithPrefix(titles, prefix));
}

// Success is read from liveryTitle itself, so the title must be empty on entry: a pick from an
// empty list leaves it unchanged, and an old title would pass for a match.
bool lf_pickByCountry(AcRecord& aircraft, const TitleViews& titles, std::string_view prefix) {
    lf_pickWithPrefix(aircraft, titles, prefix);
    if (!aircraft.liveryTitle.empty())
        return true;
    for (const std::string& alternative : prefixAlternatives(prefix)) {
        lf_pickWithPrefix(aircraft, titles, alternative);
        if (!aircraft.liveryTitle.empty())
            return true;
    }
    return false;
}

// Gives a model only for the three small categories; 0 tells the caller that there is none.
uint16_t lf_defaultModelOf(AircraftCategory category) {
    switch (category) {
    case AircraftCategory::Light:
        return randomLightModel();
    case AircraftCategory::Buzjets:
        return randomBuzjetModel();
    case AircraftCategory::Rotorcraft:
        return randomRotorcraftModel();
    default:
        return 0;
    }
}

bool lf_smallCategory(AircraftCategory category) {
    return category == AircraftCategory::Light || category == AircraftCategory::Buzjets ||
           category == AircraftCategory::Rotorcraft;
}

void lf_logStep(const AcRecord& aircraft, uint32_t step) {
    gf_log(fmt::format("          {} ={}= {}", logText(aircraft), step, aircraft.liveryTitle));
}

} // namespace

std::string_view lf_airlineShortName(std::string_view code) {
    static const std::unordered_map<std::string_view, std::string_view> shortNames{
        {"AAL", "American"}, {"ACA", "Canada"},      {"AFR", "France"},   {"ASA", "Alaska"},
        {"ASH", "Mesa"},     {"AVA", "Avianca"},     {"BAW", "British"},  {"BOX", "Aerologic"},
        {"CAI", "Corendon"}, {"CFE", "Cityflyer"},   {"DAE", "DHL Aero"}, {"DAL", "Delta"},
        {"DHK", "DHL Air"},  {"EDV", "Endeavor"},    {"EZY", "easyjet"},  {"FDX", "FedEx"},
        {"FJO", "Flexjet"},  {"GJS", "GoJet"},       {"IBE", "Iberia"},   {"JIA", "PSA Airlines"},
        {"JZA", "Jazz"},     {"KLC", "Cityhopper"},  {"LRC", "Avianca"},  {"PDT", "Piedmont"},
        {"PRM", "Prime"},    {"QLK", "Quantaslink"}, {"QXE", "Horizon"},  {"RPA", "Republic"},
        {"RYR", "Ryanair"},  {"SWA", "Southwest"},   {"SKW", "SkyWest"},  {"UAL", "United"},
        {"UPS", "UPS"},      {"VJT", "VistaJet"},    {"WJA", "WestJet"},
    };
    const auto found = shortNames.find(code);
    // The text for an unknown code takes part in the title search of lf_titleWithAirlineName. An
    // empty view would not do in its place, because an empty text is found in every title.
    return found != shortNames.end() ? found->second : std::string_view("not found");
}

// With a dash the prefix runs up to and including it, otherwise it is the first character:
// "D-ABCD" gives "D-", "EC-MXY" gives "EC-" and "N123AB" gives "N". A dash in first place does not
// count as a separator.
std::string_view lf_registrationPrefix(std::string_view registration) {
    if (registration.empty())
        return {};
    const size_t dash = registration.find('-');
    if (dash != std::string_view::npos && dash != 0)
        return registration.substr(0, dash + 1);
    return registration.substr(0, 1);
}

// An empty list leaves the title as it was. If one of two titles is reserved, five even draws all
// hit it about once in 32 times, and only then is the filtered list built.
void lf_pickTitle(AcRecord& aircraft, const TitleViews& titles) {
    if (titles.empty())
        return;
    for (int draw = 0; draw < pickDraws; ++draw) {
        aircraft.liveryTitle = titles[gf_randomIndex(titles.size())];
        if (!lf_isReserved(aircraft.liveryTitle))
            return;
    }
    TitleViews unreserved;
    for (const std::string_view title : titles)
        if (!lf_isReserved(title))
            unreserved.push_back(title);
    // When every title is reserved, the last one drawn stays: a reserved livery is preferred to
    // none.
    if (!unreserved.empty())
        aircraft.liveryTitle = unreserved[gf_randomIndex(unreserved.size())];
}

bool lf_regcodeTitle(AcRecord& aircraft) {
    // Clears what an earlier match left behind; the later steps of the ladder depend on it, also
    // when this one finds nothing.
    aircraft.liveryTitle = {};
    if (aircraft.registration.empty())
        return false;
    const auto found = regcodeMap.find(aircraft.registration);
    if (found != regcodeMap.end())
        aircraft.liveryTitle = found->second;
    return !aircraft.liveryTitle.empty();
}

// A cargo key may fall back to the titles that are not cargo, but a key without cargo is never
// given a cargo title.
bool lf_titleForKey(AcRecord& aircraft, const AircraftKey& key) {
    if (lf_searchKey(aircraft, key, key.cargo != 0))
        return true;
    return key.cargo != 0 && lf_searchKey(aircraft, key, false);
}

bool lf_searchKey(AcRecord& aircraft, const AircraftKey& key, bool cargo) {
    const uint16_t airline = key.airlineIndex;
    const uint16_t op = key.operatorIndex;
    const uint16_t model = key.modelIndex;
    if (op == 0) {
        // For private aircraft a title from the registration's country comes first. If there is
        // none, any title of this airline and model will do.
        if (gf_airlineCode(airline) == privateAirlineCode &&
            lf_privateByCountry(aircraft, cargo, airline, model))
            return true;
        return lf_titleForAirlineModel(aircraft, cargo, airline, model);
    }
    const std::string& airlineCode = gf_airlineCode(airline);
    const std::string& operatorCode = gf_airlineCode(op);
    // From most to least specific, ending at the first hit. For airline ABC flown by XYZ: titles
    // under the joined code ABCXYZ, XYZ titles naming ABC, ABC titles naming XYZ, then any title
    // of XYZ and lastly any of ABC.
    return lf_titleForAirlineModel(aircraft, cargo, gf_airlineIndex(airlineCode + operatorCode), model) ||
           lf_titleWithAirlineName(aircraft, cargo, op, model, airlineCode) ||
           lf_titleWithAirlineName(aircraft, cargo, airline, model, operatorCode) ||
           lf_titleForAirlineModel(aircraft, cargo, op, model) ||
           lf_titleForAirlineModel(aircraft, cargo, airline, model);
}

bool lf_titleForAirlineModel(AcRecord& aircraft, bool cargo, uint16_t airlineIndex, uint16_t modelIndex) {
    const TitleViews* titles = lf_airlineModelList(cargo, airlineIndex, modelIndex);
    if (titles == nullptr || titles->empty())
        return false;
    lf_pickTitle(aircraft, *titles);
    return !aircraft.liveryTitle.empty();
}

bool lf_titleWithAirlineName(AcRecord& aircraft, bool cargo, uint16_t airlineIndex, uint16_t modelIndex,
                             std::string_view airlineCode) {
    const TitleViews* titles = lf_airlineModelList(cargo, airlineIndex, modelIndex);
    if (titles == nullptr)
        return false;
    const std::string_view name = lf_airlineShortName(airlineCode);
    // Takes the first title in list order that contains the name, with the same letter case; there
    // is no draw here.
    for (const std::string_view title : *titles) {
        if (title.find(name) != std::string_view::npos) {
            aircraft.liveryTitle = title;
            return true;
        }
    }
    return false;
}

// Titles without a known registration are left out, and the others keep their order. The prefix
// "D-" takes a title registered as "D-ABCD" but not one registered as "N123AB".
TitleViews lf_titlesWithPrefix(const TitleViews& titles, std::string_view prefix) {
    TitleViews result;
    for (const std::string_view title : titles) {
        const auto found = titleRegcodes.find(title);
        if (found != titleRegcodes.end() && std::string_view(found->second).starts_with(prefix))
            result.push_back(title);
    }
    return result;
}

bool lf_privateByCountry(AcRecord& aircraft, bool cargo, uint16_t airlineIndex, uint16_t modelIndex) {
    const std::string_view prefix = lf_registrationPrefix(aircraft.registration);
    const TitleViews* titles = lf_airlineModelList(cargo, airlineIndex, modelIndex);
    if (prefix.empty() || titles == nullptr)
        return false;
    return lf_pickByCountry(aircraft, *titles, prefix);
}

// Looks at the model's titles of all airlines. The country is only a preference: if it gives
// nothing, any title of the model is drawn, so failure means no registration or no titles for the
// model.
bool lf_modelByCountry(AcRecord& aircraft, uint16_t modelIndex) {
    const std::string_view prefix = lf_registrationPrefix(aircraft.registration);
    const auto& models = modelTitles[aircraft.key.cargo != 0 ? 1 : 0];
    const auto found = models.find(modelIndex);
    if (prefix.empty() || found == models.end() || found->second.empty())
        return false;
    if (lf_pickByCountry(aircraft, found->second, prefix))
        return true;
    lf_pickTitle(aircraft, found->second);
    return !aircraft.liveryTitle.empty();
}

bool lf_similarModelTitle(AcRecord& aircraft, const AircraftKey& key) {
    // The operator decides which models count as similar, if there is one; otherwise the airline
    // does.
    const uint16_t airline = key.operatorIndex != 0 ? key.operatorIndex : key.airlineIndex;
    const auto airlineEntry = airlineSimilarModels.find(airline);
    if (airlineEntry == airlineSimilarModels.end())
        return false;
    const auto modelEntry = airlineEntry->second.find(key.modelIndex);
    if (modelEntry == airlineEntry->second.end())
        return false;
    ModelIndices& similar = modelEntry->second;
    // Shuffles the stored list itself, so that no similar model is favoured by its place. Its
    // order therefore differs from call to call, and nothing may rely on it.
    gf_shuffle(similar);
    for (const uint16_t model : similar) {
        // A similar model of another category than the aircraft's is passed over.
        if (typeCategory(model) != aircraft.category)
            continue;
        AircraftKey other = key;
        other.modelIndex = model;
        if (lf_searchKey(aircraft, other, other.cargo != 0))
            return true;
        if (other.cargo != 0 && lf_searchKey(aircraft, other, false))
            return true;
    }
    return false;
}

// Returns the step that gave the title, or nothing. Only light aircraft, business jets and
// rotorcraft go beyond step 4 to liveries chosen by model and country.
std::optional<uint32_t> lf_genericTitle(AcRecord& aircraft, bool forceCargo) {
    AircraftKey generic = aircraft.key;
    generic.airlineIndex = gf_airlineIndex(genericAirlineCode);
    // Affects only the search under the generic airline. The searches by country below still go by
    // the cargo flag in the aircraft's own key.
    if (forceCargo)
        generic.cargo = 1;
    if (!aircraft.liveryTitle.empty())
        return std::nullopt;
    if (lf_titleForKey(aircraft, generic))
        return 4;
    if (!lf_smallCategory(aircraft.category))
        return std::nullopt;
    const uint16_t ownModel = aircraft.key.modelIndex;
    if (lf_modelByCountry(aircraft, ownModel))
        return 5;
    ModelIndices candidates;
    const auto similar = similarModels.find(ownModel);
    if (similar != similarModels.end()) {
        gf_shuffle(similar->second);
        // The default model is used only when the table has no entry for this model; an entry with
        // an empty list yields no candidates at all.
        candidates = similar->second;
    } else if (const uint16_t fallback = lf_defaultModelOf(typeCategory(ownModel)); fallback != 0) {
        candidates.push_back(fallback);
    }
    for (const uint16_t model : candidates)
        if (lf_modelByCountry(aircraft, model))
            return 6;
    return std::nullopt;
}

bool lf_acceptTitle(AcRecord& aircraft, uint32_t step) {
    if (aircraft.liveryTitle.empty() || lf_isFailed(aircraft.liveryTitle)) {
        // Clearing a refused title lets the next step start without one, as the helpers expect.
        aircraft.liveryTitle = {};
        return false;
    }
    ++matchStepCounters.at(step);
    lf_logStep(aircraft, step);
    // Set on each accepted title, so a flag left from an earlier livery is also switched off when
    // the new title lacks the marker.
    aircraft.reverseAtTouchdown = aircraft.liveryTitle.find(reverseThrustMarker) != std::string_view::npos;
    return true;
}

namespace {

// The matching ladder, deeper as MATCHING_DEPTH allows: registration codes; for a private
// aircraft the generic airline on privateKey; the aircraft's key; a similar model; a
// generic title (forceCargo asks for a cargo one). Each title found goes to accept(step),
// which takes it (true: the ladder ends) or drops it (the ladder goes on).
template <typename Accept>
bool lf_matchingLadder(AcRecord& aircraft, const AircraftKey& privateKey, bool forceCargo, Accept accept) {
    // Depth 1 tries only registrations, 2 adds the keys, 3 adds similar models and 4 adds generic
    // titles. The last test asks for exactly 4, so a value of 5 goes no further than 3.
    const int32_t depth = MATCHING_DEPTH.value;
    if (lf_regcodeTitle(aircraft) && accept(specialRegcodes.contains(aircraft.registration) ? 0 : 1))
        return true;
    if (depth < 2)
        return false;
    // For private aircraft the generic airline comes before their own key and is reported as step
    // 4, although it is reached at depth 2 already.
    if (gf_airlineCode(aircraft.key.airlineIndex) == privateAirlineCode) {
        AircraftKey generic = privateKey;
        generic.airlineIndex = gf_airlineIndex(genericAirlineCode);
        if (lf_titleForKey(aircraft, generic) && accept(4))
            return true;
    }
    if (lf_titleForKey(aircraft, aircraft.key) && accept(2))
        return true;
    if (depth < 3)
        return false;
    if (lf_similarModelTitle(aircraft, aircraft.key) && accept(3))
        return true;
    if (depth != 4)
        return false;
    const std::optional<uint32_t> step = lf_genericTitle(aircraft, forceCargo);
    return step && !aircraft.liveryTitle.empty() && accept(*step);
}

} // namespace

// The result is left in liveryTitle, which is empty when no step gave an acceptable title.
void matchLivery(AcRecord& aircraft) {
    lf_matchingLadder(aircraft, aircraft.key, false,
                      [&](uint32_t step) { return lf_acceptTitle(aircraft, step); });
}

bool matchLiveryLogged(AcRecord& aircraft, const Stand& stand) {
    // A title kept from an earlier placement is given again, unless the simulator has
    // refused it since: then it is dropped and the ladder chooses another.
    if (lf_unrefused(aircraft)) {
        gf_log(fmt::format("          {} =s= {}", logText(aircraft), aircraft.liveryTitle));
        return true;
    }
    // The stand's cargo flag goes into a copy used for the private search and also asks for a
    // cargo title in the generic one. The aircraft's own key stays unchanged and still decides
    // steps 2 and 3.
    AircraftKey standKey = aircraft.key;
    standKey.cargo = stand.cargo ? 1 : 0;
    const bool matched = lf_matchingLadder(aircraft, standKey, stand.cargo, [&](uint32_t step) {
        if (!lf_unrefused(aircraft))
            return false;
        lf_logStep(aircraft, step);
        return true;
    });
    if (matched)
        return true;
    aircraft.liveryTitle = {};
    gf_log(fmt::format("{:8}: {} no livery match ...", stand.name, callsignRegType(aircraft)));
    return false;
}

} // namespace ovd
