// Livery matching at the size of a large installation: 100,000 liveries over 2,000
// airlines and 400 models (both drawn Zipf-like, as real fleets are), generic and
// private ones among them, a third with a registration of one of a dozen countries.
// A mixed population of aircraft goes through matchLivery; each match is timed alone
// and filed under the step that gave its title, so the counters show mean and 99th
// percentile per step (in microseconds). The registration-prefix search is also timed
// on its own, through the index and by the walk over the titles.

#include "foundation/files.h"
#include "foundation/parameters.h"
#include "liveries/liveries_file.h"
#include "liveries/livery_data.h"
#include "liveries/livery_matching.h"
#include "liveries/livery_tables.h"
#include "liveries/regcodes.h"
#include "records/aircraft_records.h"
#include "refdata/categories.h"
#include "refdata/code_tables.h"
#include "refdata/dbase.h"

#include "bench_quick.h"
#include "work_folder.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace ovd;

const int liveryCount = ovd::bench::sized(100000, 5000);
constexpr size_t airlineCount = 2000;
constexpr size_t modelCount = 400;
const size_t aircraftCount = ovd::bench::sized<size_t>(20000, 2000);

const std::vector<std::string> countryPrefixes = {"N",   "D-", "G-",  "F-", "PH-", "OE-",
                                                  "HB-", "C-", "VH-", "I-", "EC-", "JA"};

std::string lf_code(size_t index, size_t letters) {
    std::string code(letters, 'A');
    for (size_t i = letters; i-- > 0; index /= 26)
        code[i] = static_cast<char>('A' + index % 26);
    return code;
}

// Index k drawn with weight 1/(k+1).
class Zipf {
  public:
    explicit Zipf(size_t n) {
        std::vector<double> weights(n);
        for (size_t k = 0; k < n; ++k)
            weights[k] = 1.0 / static_cast<double>(k + 1);
        distribution_ = std::discrete_distribution<size_t>(weights.begin(), weights.end());
    }
    size_t operator()(std::mt19937& engine) { return distribution_(engine); }

  private:
    std::discrete_distribution<size_t> distribution_;
};

std::string lf_registrationOf(std::mt19937& engine) {
    const std::string& prefix = countryPrefixes[engine() % countryPrefixes.size()];
    return fmt::format("{}{}{}{}", prefix, static_cast<char>('A' + engine() % 26),
                       static_cast<char>('A' + engine() % 26), engine() % 100);
}

struct MatchingSetup {
    bench::WorkFolder folder{"matching", outputFolder};
    std::vector<AcRecord> aircraft;
    std::vector<const TitleViews*> largestModelLists;

    MatchingSetup() {
        LIGHT_AIRCRAFT.value = true;
        HIGH_PERF_AIRCRAFT.value = true;
        HELICOPTERS.value = true;
        MATCHING_DEPTH.value = 4;
        RANDOM.value = true;

        gf_resetLiveryTables();
        gf_clearRegcodeTables();
        gf_clearCodeTables();
        largeModels.clear();
        heavyModels.clear();
        buzjetModels.clear();
        rotorcraftModels.clear();
        highPerformanceModels.clear();
        similarGroups.clear();
        gf_airlineIndex("");
        gf_modelIndex("");
        // A quarter each large, heavy, business jets; the rest light, some rotorcraft.
        for (size_t m = 0; m < modelCount; ++m) {
            const uint16_t model = gf_modelIndex(lf_code(m, 4));
            switch (m % 8) {
            case 0:
            case 1:
                largeModels.insert(model);
                break;
            case 2:
            case 3:
                heavyModels.insert(model);
                break;
            case 4:
                buzjetModels.insert(model);
                break;
            case 5:
                rotorcraftModels.insert(model);
                break;
            default:
                break;
            }
        }
        for (size_t g = 0; g + 3 < modelCount; g += 8)
            similarGroups.push_back({lf_code(g, 4), lf_code(g + 8 < modelCount ? g + 8 : g, 4)});
        prefixAlternativesMap.clear();
        prefixAlternativesMap["D-"] = {"OE-", "HB-"};
        prefixAlternativesMap["OE-"] = {"D-", "HB-"};
        prefixAlternativesMap["HB-"] = {"D-", "OE-"};
        prefixAlternativesMap["N"] = {"C-"};
        prefixAlternativesMap["C-"] = {"N"};
        prefixAlternativesMap["G-"] = {"EI-"};

        std::mt19937 engine(11);
        Zipf airlines(airlineCount);
        Zipf models(modelCount);
        std::vector<LiveryData> liveries;
        liveries.reserve(liveryCount);
        std::vector<std::string> registrations;
        for (int i = 0; i < liveryCount; ++i) {
            LiveryData l;
            const unsigned kind = engine() % 20;
            const std::string airline = kind == 0 ? "ZZZ" : kind == 1 ? "PVT" : lf_code(airlines(engine), 3);
            l.key.airlineIndex = gf_airlineIndex(airline);
            if (engine() % 12 == 0)
                l.key.operatorIndex = gf_airlineIndex(lf_code(airlines(engine), 3));
            l.key.modelIndex = gf_modelIndex(lf_code(models(engine), 4));
            l.key.cargo = engine() % 10 == 0 ? 1 : 0;
            if (engine() % 3 == 0) {
                l.regcode = lf_registrationOf(engine);
                registrations.push_back(l.regcode);
            }
            l.title =
                fmt::format("{} {} livery {} {}", airline, gf_modelCode(l.key.modelIndex), i, l.regcode);
            l.folder = 1;
            liveries.push_back(std::move(l));
        }
        liveryList.assign(liveries.begin(), liveries.end());
        gf_sortLiveryList();
        writeLiveriesScanned();
        liveryList.clear();
        processScannedLiveries();

        // 60 % airline fleets, 15 % private, 10 % of airlines without liveries, 10 % known
        // registrations, 5 % small types of no airline.
        for (size_t i = 0; i < aircraftCount; ++i) {
            AcRecord a;
            const unsigned kind = engine() % 20;
            std::string airline = lf_code(airlines(engine), 3);
            if (kind < 3)
                airline = "PVT";
            else if (kind < 5)
                airline = lf_code(airlineCount + engine() % 500, 3);
            a.key.airlineIndex = gf_airlineIndex(airline);
            a.key.modelIndex =
                gf_modelIndex(lf_code(kind == 19 ? 5 + 8 * (engine() % 40) : models(engine), 4));
            a.key.cargo = engine() % 10 == 0 ? 1 : 0;
            a.registration = kind >= 5 && kind < 7 && !registrations.empty()
                                 ? registrations[engine() % registrations.size()]
                                 : lf_registrationOf(engine);
            a.category = typeCategory(a.key.modelIndex);
            a.callsign = fmt::format("{}{}", airline, i);
            a.hexid = static_cast<int32_t>(100000 + i);
            aircraft.push_back(std::move(a));
        }
        for (const auto& [model, titles] : modelTitles[0])
            largestModelLists.push_back(&titles);
        std::sort(largestModelLists.begin(), largestModelLists.end(),
                  [](const TitleViews* a, const TitleViews* b) { return a->size() > b->size(); });
        largestModelLists.resize(std::min<size_t>(largestModelLists.size(), 20));
    }
    ~MatchingSetup() {
        gf_resetLiveryTables();
        gf_clearRegcodeTables();
    }
};

void lf_reportTimes(benchmark::State& state, const std::string& name, std::vector<double>& times) {
    if (times.empty())
        return;
    std::sort(times.begin(), times.end());
    double sum = 0.0;
    for (const double t : times)
        sum += t;
    state.counters[name + "_n"] = static_cast<double>(times.size());
    state.counters[name + "_mean_us"] = sum / static_cast<double>(times.size());
    state.counters[name + "_p99_us"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
}

// Every aircraft of the population once per iteration; per-step figures over all. With
// range 0 the prefix index is dropped, so the country step walks the titles as it did
// before the index.
void BM_MatchLivery_PerStep(benchmark::State& state) {
    MatchingSetup setup;
    if (state.range(0) == 0)
        titlePrefixIndex.clear();
    state.SetLabel(state.range(0) == 1 ? "prefix index" : "walk");
    std::array<std::vector<double>, matchStepCount + 1> times; // [matchStepCount]: no title
    for (auto _ : state) {
        for (const AcRecord& original : setup.aircraft) {
            AcRecord a = original;
            const auto before = matchStepCounters;
            const auto start = std::chrono::steady_clock::now();
            matchLivery(a);
            const double us =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
            size_t step = matchStepCount;
            for (size_t s = 0; s < matchStepCount; ++s)
                if (matchStepCounters[s] != before[s])
                    step = s;
            times[step].push_back(us);
        }
    }
    std::vector<double> all;
    for (size_t step = 0; step <= matchStepCount; ++step) {
        all.insert(all.end(), times[step].begin(), times[step].end());
        lf_reportTimes(state, step == matchStepCount ? "none" : fmt::format("step{}", step), times[step]);
    }
    lf_reportTimes(state, "all", all);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * setup.aircraft.size()));
}
BENCHMARK(BM_MatchLivery_PerStep)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

// The country step's search alone on the 20 largest model lists, for each country
// prefix: through the prefix index (range 1) or walking the titles (range 0).
void BM_TitlesWithRegistrationPrefix(benchmark::State& state) {
    MatchingSetup setup;
    const bool indexed = state.range(0) == 1;
    std::vector<double> times;
    size_t found = 0;
    for (auto _ : state) {
        for (const TitleViews* titles : setup.largestModelLists) {
            for (const std::string& prefix : countryPrefixes) {
                const auto start = std::chrono::steady_clock::now();
                if (indexed) {
                    const TitleViews* list = gf_indexedTitlesWithPrefix(*titles, prefix);
                    found += list != nullptr ? list->size() : 0;
                } else {
                    found += lf_titlesWithPrefix(*titles, prefix).size();
                }
                times.push_back(
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                        .count());
            }
        }
    }
    benchmark::DoNotOptimize(found);
    lf_reportTimes(state, "search", times);
    state.counters["largest_list"] = static_cast<double>(setup.largestModelLists.front()->size());
    state.SetLabel(indexed ? "prefix index" : "walk");
}
BENCHMARK(BM_TitlesWithRegistrationPrefix)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
