// The scanned-liveries file and the livery tables at the size of a large installation:
// writing and reading LiveriesScanned.xml with 30,000 liveries, and building every
// table from it.

#include "foundation/files.h"
#include "foundation/parameters.h"
#include "liveries/liveries_file.h"
#include "liveries/livery_data.h"
#include "liveries/livery_tables.h"
#include "liveries/regcodes.h"
#include "refdata/code_tables.h"
#include "refdata/dbase.h"

#include "bench_quick.h"
#include "work_folder.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace ovd;

const int liveryCount = ovd::bench::sized(30000, 2000);
constexpr int airlineCount = 1500;
constexpr int modelCount = 300;

// A working folder of its own with the output folder, code tables with the codes, size
// lists and similar groups, and the category switches off (so that nothing is saved
// into the settings of whoever runs this).
struct Installation {
    bench::WorkFolder folder{"liveries", outputFolder};
    std::vector<LiveryData> liveries;

    Installation() {
        LIGHT_AIRCRAFT.value = false;
        HIGH_PERF_AIRCRAFT.value = false;
        HELICOPTERS.value = false;

        gf_clearCodeTables();
        gf_airlineIndex("");
        gf_modelIndex("");
        std::mt19937 engine(7);
        for (int m = 0; m < modelCount; ++m) {
            const uint16_t model = gf_modelIndex(fmt::format("M{:03}", m));
            (m % 3 == 0 ? largeModels : m % 3 == 1 ? heavyModels : buzjetModels).insert(model);
        }
        for (int g = 0; g + 3 < modelCount; g += 4)
            similarGroups.push_back({fmt::format("M{:03}", g), fmt::format("M{:03}", g + 1),
                                     fmt::format("M{:03}", g + 2), fmt::format("M{:03}", g + 3)});
        liveries.reserve(liveryCount);
        for (int i = 0; i < liveryCount; ++i) {
            LiveryData l;
            const auto airline = static_cast<int>(engine() % airlineCount);
            l.key.airlineIndex = gf_airlineIndex(fmt::format("A{:03}", airline));
            if (engine() % 10 == 0)
                l.key.operatorIndex = gf_airlineIndex(fmt::format("O{:02}", engine() % 50));
            l.key.modelIndex = gf_modelIndex(fmt::format("M{:03}", engine() % modelCount));
            l.key.cargo = engine() % 8 == 0 ? 1 : 0;
            l.title =
                fmt::format("Livery {} of airline A{:03} painted in the colours of {}", i, airline, engine());
            if (engine() % 2 == 0)
                l.regcode = fmt::format("D-A{:03}", i % 1000);
            l.folder = 1;
            liveries.push_back(std::move(l));
        }
        liveryList.assign(liveries.begin(), liveries.end());
        gf_sortLiveryList();
        writeLiveriesScanned();
        liveryList.clear();
    }
};

Installation& installation() {
    static Installation instance;
    return instance;
}

void BM_WriteLiveriesScanned(benchmark::State& state) {
    Installation& setup = installation();
    liveryList.assign(setup.liveries.begin(), setup.liveries.end());
    for (auto _ : state)
        benchmark::DoNotOptimize(writeLiveriesScanned());
    liveryList.clear();
    state.SetItemsProcessed(state.iterations() * liveryCount);
}
BENCHMARK(BM_WriteLiveriesScanned)->Unit(benchmark::kMillisecond);

void BM_ReadLiveriesScanned(benchmark::State& state) {
    installation();
    for (auto _ : state) {
        readLiveriesScanned();
        benchmark::DoNotOptimize(liveryList.size());
    }
    liveryList.clear();
    state.SetItemsProcessed(state.iterations() * liveryCount);
}
BENCHMARK(BM_ReadLiveriesScanned)->Unit(benchmark::kMillisecond);

void BM_SortAndThin(benchmark::State& state) {
    Installation& setup = installation();
    for (auto _ : state) {
        state.PauseTiming();
        liveryList.assign(setup.liveries.begin(), setup.liveries.end());
        state.ResumeTiming();
        gf_sortLiveryList();
        benchmark::DoNotOptimize(removeDuplicateLiveries());
    }
    liveryList.clear();
    state.SetItemsProcessed(state.iterations() * liveryCount);
}
BENCHMARK(BM_SortAndThin)->Unit(benchmark::kMillisecond);

// The whole processing at a start-up, the file's reading included.
void BM_ProcessScannedLiveries(benchmark::State& state) {
    installation();
    for (auto _ : state) {
        // Both, as the program resets them: the registration-code tables hold views of
        // the titles the livery tables own.
        gf_resetLiveryTables();
        gf_clearRegcodeTables();
        processScannedLiveries();
        benchmark::DoNotOptimize(airlineModelTitles.size());
    }
    gf_resetLiveryTables();
    gf_clearRegcodeTables();
    state.SetItemsProcessed(state.iterations() * liveryCount);
}
BENCHMARK(BM_ProcessScannedLiveries)->Unit(benchmark::kMillisecond);

} // namespace
