// The static-parking selection at a large airport (500 stands, 20 schedule options
// each) and one adjustment with its static aircraft in place.

#include "engine/engine_state.h"
#include "engine/park_airport_handling.h"
#include "engine/static_adjust.h"
#include "engine/static_selection.h"
#include "foundation/parameters.h"
#include "refdata/code_tables.h"
#include "stands/stand.h"
#include "stands/stand_search.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace {

using namespace ovd;

void lf_buildLargeAirport() {
    gf_clearStands();
    std::mt19937 random(7);
    const uint16_t model = gf_modelIndex("A320");
    for (int32_t id = 1; id <= 500; ++id) {
        std::vector<StandOption> options;
        for (int32_t n = 1; n <= 20; ++n) {
            StandOption o;
            o.key = AircraftKey{gf_airlineIndex(fmt::format("A{:02}", n)), 0, model, 0, 1};
            o.registration = fmt::format("R{}-{}", id, n);
            o.callsign1 = fmt::format("C{}X{}", id, n);
            o.callsign2 = n % 2 == 0 ? fmt::format("D{}X{}", id, n) : std::string();
            o.day = static_cast<int32_t>(random() % 7) + 1;
            const int32_t first = static_cast<int32_t>(random() % 44);
            for (int32_t h = first; h < first + 4; ++h)
                o.hours.set(static_cast<size_t>(h));
            o.number = n;
            o.real = n % 3 == 0 ? 0 : 1;
            options.push_back(std::move(o));
        }
        Stand s(fmt::format("G{}", id), std::move(options),
                LatLon{52.0 + 0.001 * (id / 25), 4.0 + 0.001 * (id % 25)}, 0.0, 40.0, 0, false, false, false);
        s.id = id;
        if (id > 1)
            s.adjacentIds.push_back(id - 1);
        if (id < 500)
            s.adjacentIds.push_back(id + 1);
        parkStands.push_back(std::move(s));
    }
}

void lf_setUp(int32_t percentage) {
    gf_installEngineHooks();
    MAX_PARK_SEL.value = 500;
    CUSTOM_PARKING_PERCENTAGE.value = -1;
    parking_percentage.value = percentage;
    MAX_FIT.value = 47;
    WEEK.value = true;
    PARK_SOFT.value = true;
    RANDOM.value = false;
    reservedStandName.clear();
    weekNow = WeekSlot{3, 20};
    staticAircraft.clear();
    liveAircraft.clear();
    lf_buildLargeAirport();
}

void BM_CalculateStaticParking(benchmark::State& state) {
    lf_setUp(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        lf_calculateStaticParking();
        benchmark::DoNotOptimize(staticPlacements.data());
    }
    state.counters["placements"] = static_cast<double>(staticPlacements.size());
}
// 30 %: the usual share; 100 %: never reached, every offset of every pass is searched.
BENCHMARK(BM_CalculateStaticParking)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_AdjustParking(benchmark::State& state) {
    lf_setUp(static_cast<int32_t>(state.range(0)));
    lf_calculateStaticParking();
    // Every placement stands as an active static aircraft.
    uint32_t hexid = 0;
    for (const StaticPlacement& p : staticPlacements) {
        AcRecord r;
        r.key = p.key;
        r.callsign = (p.continues ? p.callsign1 : p.callsign2.empty() ? p.callsign1 : p.callsign2) + "*";
        r.scheduleCallsign1 = p.callsign1;
        r.scheduleCallsign2 = p.callsign2;
        r.registration = p.registration;
        r.hexid = ++hexid;
        r.standId = p.standId;
        r.weekSlot = WeekSlot{3, 20 - p.offset};
        r.simState = SimState::active;
        if (const Stand* s = gf_standById(p.standId))
            r.standPos = s->position;
        staticAircraft.push_back(r);
    }
    const std::vector<AcRecord> statics = staticAircraft;
    weekNow = WeekSlot{3, 21};
    for (auto _ : state) {
        state.PauseTiming();
        staticAircraft = statics;
        removeBacklog.clear();
        state.ResumeTiming();
        gf_adjustParking();
        benchmark::DoNotOptimize(staticPlacements.data());
    }
    state.counters["statics"] = static_cast<double>(statics.size());
    staticAircraft.clear();
    removeBacklog.clear();
}
BENCHMARK(BM_AdjustParking)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);

// The searches of one whole cascade that never reaches its count (every offset of the
// real, week/real, soft and week/soft passes), with the options indexed by half-hour
// (range(0) 1) and without (0, every option of every free stand tested): the same
// placements, side by side.
void BM_StandSearchCascade(benchmark::State& state) {
    lf_setUp(100);
    const bool indexed = state.range(0) != 0;
    std::vector<StaticPlacement> out;
    out.reserve(512);
    size_t found = 0;
    for (auto _ : state) {
        for (Stand& s : parkStands) {
            s.occupied = false;
            s.neighbourOccupied = false;
            for (StandOption& o : s.options)
                o.excluded = false;
        }
        staticPlacements.clear();
        std::optional<StandOptionIndex> index;
        if (indexed)
            index.emplace();
        for (const auto& [real, sameDay] :
             {std::pair{1, 1}, std::pair{1, 0}, std::pair{0, 1}, std::pair{0, 0}})
            for (int32_t k = 0; k <= 47; ++k) {
                lf_searchStands(weekNow, real, sameDay, k, out);
                staticPlacements.insert(staticPlacements.end(), out.begin(), out.end());
                out.clear();
            }
        found = staticPlacements.size();
    }
    state.counters["placements"] = static_cast<double>(found);
    staticPlacements.clear();
}
BENCHMARK(BM_StandSearchCascade)->ArgName("indexed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
