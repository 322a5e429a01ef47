#include "liveries/livery_tables.h"

#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/strings.h"
#include "foundation/value_types.h"
#include "foundation/window_requests.h"
#include "liveries/liveries_file.h"
#include "liveries/livery_data.h"
#include "liveries/regcodes.h"
#include "platform/win32/windows.h"
#include "refdata/categories.h"
#include "refdata/code_tables.h"
#include "refdata/dbase.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>

#include <fmt/format.h>

namespace ovd {

CodeIndexMap<CodeIndexMap<std::vector<TitleEntry>>> airlineModelTitles;
std::array<CodeIndexMap<CodeIndexMap<TitleViews>>, 2> airlineTitles;
std::array<CodeIndexMap<TitleViews>, 2> modelTitles;
CodeIndexMap<ModelIndices> similarModels;
CodeIndexMap<CodeIndexMap<ModelIndices>> airlineSimilarModels;
ModelIndices defaultLightModels;
ModelIndices defaultBuzjetModels;
ModelIndices defaultRotorcraftModels;
std::unordered_map<const TitleViews*, PrefixTitles> titlePrefixIndex;
std::atomic<bool> liveriesProcessed{false};
std::atomic<int32_t> scannedLiveryCount{0};
std::atomic<bool> liveryTablesResetRequested{false};

namespace {

constexpr size_t paxIndex = 0;
constexpr size_t cargoIndex = 1;

constexpr size_t reservedAirlines = 2048;
constexpr size_t reservedCargoAirlines = 256;
constexpr size_t reservedModelsPerAirline = 128;
constexpr size_t reservedWorkingTitles = 4048;
constexpr size_t reservedPaxModels = 324;
constexpr size_t reservedCargoModels = 75;
constexpr size_t reservedModelViews = 17000;
constexpr size_t reservedRegcodes = 36000;
constexpr float regcodeMaxLoadFactor = 0.7F;
constexpr size_t modelsPerLine = 20;

// The working list and model map of one pass over liveryList. A list is stored as an
// exact-size copy, so the working list keeps its reservation for the next model.
struct TitleGrouper {
    std::vector<TitleEntry> titles;
    CodeIndexMap<std::vector<TitleEntry>> models;

    TitleGrouper() {
        titles.reserve(reservedWorkingTitles);
        models.reserve(reservedModelsPerAirline);
    }

    // Moves a non-empty working list under the model; a model already there keeps
    // its list and the working list is dropped.
    void endModel(uint16_t model) {
        if (titles.empty())
            return;
        if (!models.contains(model))
            models.emplace(model, std::vector<TitleEntry>(std::make_move_iterator(titles.begin()),
                                                          std::make_move_iterator(titles.end())));
        titles.clear();
    }

    // Stores the model map (whatever it holds) under the airline unless the airline
    // is there already; true when stored. The working map starts empty again after a
    // store, and keeps its content otherwise.
    bool storeUnder(uint16_t airline) {
        if (airlineModelTitles.contains(airline))
            return false;
        airlineModelTitles.emplace(airline, std::move(models));
        lf_restartModels();
        return true;
    }

    void lf_restartModels() {
        models = CodeIndexMap<std::vector<TitleEntry>>();
        models.reserve(reservedModelsPerAirline);
    }

    void append(const LiveryData& livery) {
        TitleEntry& entry = titles.emplace_back(TitleEntry{livery.title, livery.key.cargo != 0});
        entry.title.shrink_to_fit();
    }
};

uint16_t lf_combinedIndex(uint16_t airline, uint16_t op) {
    return gf_airlineIndex(gf_airlineCode(airline) + gf_airlineCode(op));
}

bool lf_modelHasTitles(uint16_t model) {
    return modelTitles[paxIndex].contains(model) || modelTitles[cargoIndex].contains(model);
}

// A list stored in a table: an exact-size copy, so that the working list keeps its
// reservation.
TitleViews lf_exactCopy(const TitleViews& views) {
    return TitleViews(views.begin(), views.end());
}

uint16_t lf_randomModel(const ModelIndices& models) {
    if (models.empty())
        return 0;
    return models[gf_randomIndex(models.size())];
}

// The check box of a category that can be switched off when nothing of it is installed.
struct CategorySwitch {
    CheckBoxParameter* parameter;
    const char* offText;
};

const CategorySwitch* lf_categorySwitch(uint32_t category) {
    static const CategorySwitch light{
        &LIGHT_AIRCRAFT, "{} temporarily switched off because you do not have light aircraft installed"};
    static const CategorySwitch highPerf{
        &HIGH_PERF_AIRCRAFT,
        "{} temporarily switched off because you do not have High Perf aircraft installed"};
    static const CategorySwitch rotorcraft{
        &HELICOPTERS, "{} temporarily switched off because you do not have Helicopters installed"};
    switch (static_cast<AircraftCategory>(category)) {
    case AircraftCategory::Light:
        return &light;
    case AircraftCategory::HighPerf:
        return &highPerf;
    case AircraftCategory::Rotorcraft:
        return &rotorcraft;
    default:
        return nullptr;
    }
}

ModelIndices* lf_defaultModels(uint32_t category) {
    switch (static_cast<AircraftCategory>(category)) {
    case AircraftCategory::Light:
        return &defaultLightModels;
    case AircraftCategory::Buzjets:
        return &defaultBuzjetModels;
    case AircraftCategory::Rotorcraft:
        return &defaultRotorcraftModels;
    default:
        return nullptr;
    }
}

void lf_sortUnique(ModelIndices& models) {
    std::sort(models.begin(), models.end());
    models.erase(std::unique(models.begin(), models.end()), models.end());
}

} // namespace

void lf_buildAirlineModelTitles() {
    airlineModelTitles.reserve(reservedAirlines);

    // Liveries without operator, grouped by airline.
    {
        TitleGrouper group;
        uint16_t previousModel = 0;
        uint16_t previousAirline = 0;
        for (const LiveryData& livery : liveryList) {
            if (livery.key.operatorIndex != 0)
                continue;
            if (livery.key.modelIndex != previousModel) {
                group.endModel(previousModel);
                previousModel = livery.key.modelIndex;
            }
            if (livery.key.airlineIndex != previousAirline) {
                group.endModel(previousModel);
                if (!group.models.empty()) {
                    group.storeUnder(previousAirline);
                    group.models.clear();
                }
                previousAirline = livery.key.airlineIndex;
            }
            group.append(livery);
        }
        group.endModel(previousModel);
        if (!group.models.empty())
            group.storeUnder(previousAirline);
    }

    // Liveries with an operator, grouped by airline and operator, stored under the
    // combined code of both.
    {
        TitleGrouper group;
        uint16_t previousModel = 0;
        uint16_t previousAirline = 0;
        uint16_t previousOperator = 0;
        for (const LiveryData& livery : liveryList) {
            if (livery.key.operatorIndex == 0)
                continue;
            if (livery.key.modelIndex != previousModel) {
                group.endModel(previousModel);
                previousModel = livery.key.modelIndex;
            }
            if (livery.key.airlineIndex != previousAirline || livery.key.operatorIndex != previousOperator) {
                group.endModel(previousModel);
                if (!group.models.empty()) {
                    group.storeUnder(lf_combinedIndex(previousAirline, previousOperator));
                    // The operator's own index gets what is left: an empty map when the
                    // combined code took the titles.
                    group.storeUnder(previousOperator);
                    group.models.clear();
                }
                previousAirline = livery.key.airlineIndex;
                previousOperator = livery.key.operatorIndex;
            }
            group.append(livery);
        }
        group.endModel(previousModel);
        if (!group.models.empty() && !group.storeUnder(lf_combinedIndex(previousAirline, previousOperator)))
            gf_log("huh");
    }
}

void lf_buildAirlineTitles() {
    airlineTitles[paxIndex].reserve(reservedAirlines);
    airlineTitles[cargoIndex].reserve(reservedCargoAirlines);
    for (const auto& [airline, models] : airlineModelTitles) {
        std::array<CodeIndexMap<TitleViews>, 2> byKind;
        for (const auto& [model, entries] : models) {
            std::array<TitleViews, 2> views;
            for (const TitleEntry& entry : entries)
                views[entry.cargo ? cargoIndex : paxIndex].emplace_back(entry.title);
            for (size_t kind = 0; kind < 2; ++kind) {
                if (views[kind].empty())
                    continue;
                views[kind].shrink_to_fit();
                byKind[kind].emplace(model, std::move(views[kind]));
            }
        }
        for (size_t kind = 0; kind < 2; ++kind) {
            if (!byKind[kind].empty())
                airlineTitles[kind].emplace(airline, std::move(byKind[kind]));
        }
    }
}

void lf_buildModelTitles() {
    struct ModelTitle {
        std::string_view title;
        uint16_t model;
        bool cargo;
    };
    std::vector<ModelTitle> records;
    for (const auto& [airline, models] : airlineModelTitles)
        for (const auto& [model, entries] : models)
            for (const TitleEntry& entry : entries)
                records.push_back(ModelTitle{entry.title, model, entry.cargo});
    std::stable_sort(records.begin(), records.end(),
                     [](const ModelTitle& a, const ModelTitle& b) { return a.model < b.model; });

    std::array<TitleViews, 2> views;
    views[paxIndex].reserve(reservedModelViews);
    views[cargoIndex].reserve(reservedModelViews);
    const auto store = [&](uint16_t model) {
        for (size_t kind = 0; kind < 2; ++kind) {
            if (!views[kind].empty())
                modelTitles[kind].try_emplace(model, lf_exactCopy(views[kind]));
            views[kind].clear();
        }
    };
    uint16_t previousModel = 0;
    for (const ModelTitle& record : records) {
        if (record.model != previousModel) {
            if (record.model != 0)
                store(previousModel);
            previousModel = record.model;
        }
        views[record.cargo ? cargoIndex : paxIndex].push_back(record.title);
    }
    store(previousModel);
}

bool hasLiveries(uint16_t airlineIndex, uint16_t modelIndex) {
    const auto airline = airlineModelTitles.find(airlineIndex);
    return airline != airlineModelTitles.end() && airline->second.contains(modelIndex);
}

void buildSimilarModels() {
    // "KEY,SIMILAR,SIMILAR..." for every member of every group, the similar models
    // being those with an installed livery.
    std::set<std::string> texts;
    for (const std::vector<std::string>& group : similarGroups) {
        if (group.size() < 2)
            continue;
        for (size_t member = 0; member < group.size(); ++member) {
            std::string text = group[member];
            bool any = false;
            for (size_t other = 0; other < group.size(); ++other) {
                if (other == member || !lf_modelHasTitles(gf_modelIndex(group[other])))
                    continue;
                text += ',';
                text += group[other];
                any = true;
            }
            if (any)
                texts.insert(std::move(text));
        }
    }
    for (const std::string& text : texts) {
        const std::vector<std::string> parts = gf_splitBy(text, ',');
        if (parts.size() < 2)
            continue;
        const uint16_t key = gf_modelIndex(parts.front());
        if (similarModels.contains(key))
            continue; // a model in more than one group keeps its first list
        ModelIndices list;
        list.reserve(parts.size() - 1);
        for (size_t i = 1; i < parts.size(); ++i)
            list.push_back(gf_modelIndex(parts[i]));
        similarModels.emplace(key, std::move(list));
    }

    ModelIndices airlines;
    airlines.reserve(airlineModelTitles.size());
    for (const auto& [airline, models] : airlineModelTitles)
        airlines.push_back(airline);
    std::sort(airlines.begin(), airlines.end());
    for (const uint16_t airline : airlines) {
        CodeIndexMap<ModelIndices> models;
        for (const auto& [model, similar] : similarModels) {
            if (hasLiveries(airline, model))
                continue;
            ModelIndices present;
            for (const uint16_t candidate : similar)
                if (hasLiveries(airline, candidate))
                    present.push_back(candidate);
            if (!present.empty())
                models.emplace(model, std::move(present));
        }
        if (!models.empty())
            airlineSimilarModels.emplace(airline, std::move(models));
    }
    gf_log(fmt::format("{:5} similar model definitions", similarModels.size()));
}

void lf_writeModelList(const ModelIndices& models, ModelIndices* fill) {
    std::string line = "  ";
    size_t count = 0;
    const auto logLine = [&] {
        line.pop_back(); // the last ','
        gf_log(line);
        line = "  ";
        count = 0;
    };
    for (const uint16_t model : models) {
        line += gf_modelCode(model);
        line += ',';
        if (fill != nullptr)
            fill->push_back(model);
        if (++count == modelsPerLine)
            logLine();
    }
    if (count > 0)
        logLine();
}

void lf_categorySummary(uint32_t category) {
    const auto wanted = static_cast<AircraftCategory>(category);
    std::array<size_t, 2> titleCounts{0, 0};
    size_t modelCount = 0;
    ModelIndices models;
    for (size_t kind = 0; kind < 2; ++kind) {
        for (const auto& [model, titles] : modelTitles[kind]) {
            if (typeCategory(model) != wanted)
                continue;
            ++modelCount;
            titleCounts[kind] += titles.size();
            models.push_back(model);
        }
    }

    const std::string& name = categoryName(wanted);
    const CategorySwitch* categorySwitch = lf_categorySwitch(category);
    if (titleCounts[paxIndex] + titleCounts[cargoIndex] == 0) {
        gf_log(fmt::format("Category {}: No livery found", name));
        if (categorySwitch != nullptr) {
            CheckBoxParameter& parameter = *categorySwitch->parameter;
            if (parameter.value.exchange(false)) {
                parameter.saveParameter();
                gf_log(fmt::format(fmt::runtime(categorySwitch->offText), parameter.name));
            }
            // The box shows the value it now has (it was made with the one before).
            parameter.showInControl();
            EnableWindow(parameter.hwnd.load(), FALSE);
        }
        return;
    }

    const size_t pax = titleCounts[paxIndex];
    const size_t cargo = titleCounts[cargoIndex];
    const std::string cargoText =
        cargo == 0 ? std::string()
                   : fmt::format(" and {} cargo liverie{}", cargo, gf_plural(uint64_t{cargo}));
    gf_log(fmt::format("Category {}: {} pax liverie{}{}", name, pax, gf_plural(uint64_t{pax}), cargoText));
    if (modelCount > 0) {
        lf_sortUnique(models);
        lf_writeModelList(models, lf_defaultModels(category));
    }
    if (categorySwitch != nullptr)
        categorySwitch->parameter->enableControl();
}

void lf_genericLiverySummary() {
    const std::optional<uint16_t> generic = airlineCodes.find(genericAirlineCode);
    const auto airline = generic ? airlineModelTitles.find(*generic) : airlineModelTitles.end();
    if (airline == airlineModelTitles.end()) {
        gf_log("No generic liveries");
        return;
    }
    ModelIndices models;
    models.reserve(airline->second.size());
    for (const auto& [model, titles] : airline->second)
        models.push_back(model);
    lf_sortUnique(models);
    gf_log(
        fmt::format("{} model{} have a generic livery", models.size(), gf_plural(uint64_t{models.size()})));
    lf_writeModelList(models, nullptr);
}

namespace {

// The prefix shapes the index files a registration under.
bool lf_indexedPrefixShape(std::string_view prefix) {
    return prefix.size() == 1 || (prefix.size() >= 2 && prefix.find('-') == prefix.size() - 1);
}

void lf_indexList(const TitleViews& titles) {
    PrefixTitles& index = titlePrefixIndex[&titles];
    index.listData = titles.data();
    index.listSize = titles.size();
    for (const std::string_view title : titles) {
        const auto found = titleRegcodes.find(title);
        if (found == titleRegcodes.end() || found->second.empty())
            continue;
        const std::string_view regcode = found->second;
        const auto file = [&](std::string_view prefix) {
            auto place = index.byPrefix.find(prefix);
            if (place == index.byPrefix.end())
                place = index.byPrefix.emplace(std::string(prefix), TitleViews{}).first;
            place->second.push_back(title);
        };
        file(regcode.substr(0, 1));
        const size_t dash = regcode.find('-');
        if (dash != std::string_view::npos && dash != 0)
            file(regcode.substr(0, dash + 1));
    }
}

} // namespace

void lf_buildTitlePrefixIndex() {
    titlePrefixIndex.clear();
    if (titleRegcodes.empty())
        return;
    for (const auto& kind : airlineTitles)
        for (const auto& [airline, models] : kind)
            for (const auto& [model, titles] : models)
                lf_indexList(titles);
    for (const auto& kind : modelTitles)
        for (const auto& [model, titles] : kind)
            lf_indexList(titles);
}

const TitleViews* gf_indexedTitlesWithPrefix(const TitleViews& titles, std::string_view prefix) {
    static const TitleViews none;
    if (!lf_indexedPrefixShape(prefix))
        return nullptr;
    const auto index = titlePrefixIndex.find(&titles);
    if (index == titlePrefixIndex.end()) {
        // Without any in-line registration nothing is indexed and nothing matches.
        return titleRegcodes.empty() ? &none : nullptr;
    }
    if (index->second.listData != titles.data() || index->second.listSize != titles.size())
        return nullptr;
    const auto found = index->second.byPrefix.find(prefix);
    return found != index->second.byPrefix.end() ? &found->second : &none;
}

void gf_requestLiveryTablesReset() {
    liveryTablesResetRequested.store(true);
}

void gf_resetLiveryTables() {
    titlePrefixIndex.clear(); // first: it is keyed by the lists below
    airlineSimilarModels.clear();
    similarModels.clear();
    for (auto& table : modelTitles)
        table.clear();
    for (auto& table : airlineTitles)
        table.clear();
    airlineModelTitles.clear(); // last: the views above point into it
    defaultLightModels.clear();
    defaultBuzjetModels.clear();
    defaultRotorcraftModels.clear();
    liveriesProcessed.store(false);
}

void processScannedLiveries() {
    if (liveryTablesResetRequested.exchange(false)) {
        gf_resetLiveryTables();
        gf_clearRegcodeTables();
    }
    if (liveriesProcessed.load()) {
        gf_log("Processing scanned liveries skipped; already done in previous start-up");
        liveryList.clear();
        return;
    }

    modelTitles[cargoIndex].reserve(reservedCargoModels);
    modelTitles[paxIndex].reserve(reservedPaxModels);
    // The load factor first, so that the reservation holds at that factor.
    regcodeMap.max_load_factor(regcodeMaxLoadFactor);
    regcodeMap.reserve(reservedRegcodes);

    readLiveriesScanned();
    scannedLiveryCount.store(static_cast<int32_t>(liveryList.size()));
    gf_repaintStatusBlock();
    gf_repaintStatusBlock();

    lf_buildAirlineModelTitles();
    lf_buildAirlineTitles();

    inlineRegcodes();
    processOfflineRegcodes();
    gf_log(fmt::format("{:5} registration codes", regcodeMap.size()));

    lf_buildModelTitles();
    gf_log(fmt::format("{:5} airlines, {} pax aircraft models and {} cargo aircraft models",
                       airlineModelTitles.size(), modelTitles[paxIndex].size(),
                       modelTitles[cargoIndex].size()));

    lf_buildTitlePrefixIndex();
    buildSimilarModels();
    gf_log(" ");

    for (uint32_t category = 0; category < categoryCount; ++category)
        lf_categorySummary(category);
    lf_genericLiverySummary();

    liveriesProcessed.store(true);
    gf_repaintStatusBlock();
    liveryList.clear();
}

uint16_t randomLightModel() {
    return lf_randomModel(defaultLightModels);
}

uint16_t randomBuzjetModel() {
    return lf_randomModel(defaultBuzjetModels);
}

uint16_t randomRotorcraftModel() {
    return lf_randomModel(defaultRotorcraftModels);
}

} // namespace ovd
