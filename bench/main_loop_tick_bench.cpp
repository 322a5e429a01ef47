// Every tick of the main loop at the caps, as the program runs it (lf_tick against the
// embedded stand-in simulator, its frames not run): 500 active live aircraft fed a
// report each every 2 s, a park airport of 500 stands with 20 schedule options a stand
// read from its airport file, 100 % parking with up to 500 static aircraft, one user
// sample every 100 ticks with its sample schedule, and the periodic steps: the park-airport
// step, the loading of the airport with its static-parking calculation (first tick), and
// a static-parking update ("Now") every 30 s with its adjustment. Between ticks the
// "simulator" completes what the engine asked of it: placements become active static
// aircraft at once and removed statics go, so the counts stay at the caps.
//
// Counters (microseconds): the 99th percentile and the slowest tick overall, the loading
// tick (airport file and calculation), the slowest adjustment tick, and the slowest of
// the other ticks; the number of static aircraft standing.

#include "app/main_loop.h"
#include "app/main_loop_requests.h"
#include "engine/engine_state.h"
#include "engine/engine_tick.h"
#include "engine/park_airport_handling.h"
#include "engine/static_adjust.h"
#include "engine/static_selection.h"
#include "foundation/files.h"
#include "foundation/parameters.h"
#include "foundation/value_types.h"
#include "links/realtraffic/traffic_report.h"
#include "links/simconnect/sim_queues.h"
#include "links/simconnect/sim_state.h"
#include "platform/simconnect/simconnect.h"
#include "platform/simconnect/standin_control.h"
#include "records/aircraft_records.h"
#include "records/user_ac_state.h"
#include "refdata/code_tables.h"
#include "refdata/dbase_queries.h"
#include "stands/airport_file.h"
#include "stands/airport_locator.h"
#include "stands/park_airport.h"
#include "stands/stand.h"
#include "stands/stand_search.h"

#include "bench_quick.h"
#include "bench_support.h"
#include "work_folder.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace ovd;
using clock_type = std::chrono::steady_clock;

constexpr LatLon airportPos{51.47, -0.45};
constexpr int32_t reportEvery = bench::fleetReportEvery;

// 500 stands in rows of 25, 80 m apart; two stands in five are larger and touch the
// larger ones beside them. Twenty options a stand over the week: 4 half-hours each, two
// in three real.
AirportFileData lf_largeAirport(int32_t stands, int32_t optionsPerStand) {
    AirportFileData record;
    record.code = AirportCode("ZZBM");
    record.name = "Bench International";
    record.publisher = "stock";
    record.altitude = 80;
    std::mt19937 random(11);
    for (int32_t id = 1; id <= stands; ++id) {
        std::vector<StandOption> options;
        for (int32_t n = 1; n <= optionsPerStand; ++n) {
            StandOption o;
            const uint16_t model = gf_modelIndex(n % 4 == 0 ? "B744" : "A320");
            o.key = AircraftKey{gf_airlineIndex(fmt::format("A{:02}", (id * 7 + n) % 60)), 0, model, 0, 0};
            o.registration = fmt::format("R{}-{}", id, n);
            o.callsign1 = fmt::format("C{}X{}", id, n);
            o.callsign2 = n % 2 == 0 ? fmt::format("D{}X{}", id, n) : std::string();
            o.day = static_cast<int32_t>(random() % 7) + 1;
            const auto first = static_cast<int32_t>(random() % 44);
            for (int32_t h = first; h < first + 4; ++h)
                o.hours.set(static_cast<size_t>(h));
            o.real = n % 3 == 0 ? 0 : 1;
            o.origin = 1;
            o.number = n;
            options.push_back(std::move(o));
        }
        const LatLon pos{airportPos.lat + 0.00072 * (id / 25), airportPos.lon + 0.00115 * (id % 25)};
        // Radius 45 m for two stands in five: those touch their neighbours.
        const double radius = id % 5 < 2 ? 45.0 : 40.0;
        Stand s(fmt::format("G{}", id), std::move(options), pos, 0.0, radius, 0, false, false, false);
        record.stands.push_back(std::move(s));
    }
    return record;
}

// The airport file of ZZBM in airports/my_thirdparty (a handmade file: the writer's form
// that carries the stands' schedules) and its learned file, with no stands, that keeps
// the parking settings of the airport.
bool lf_writeAirportFiles(int32_t standCount) {
    const AirportFileData airport = lf_largeAirport(standCount, 20);
    handmadeAirport = true;
    const bool written = gf_writeAirportFile(airport, myThirdpartyFolder / "ZZBM.xml", learnedFileKind, 5);
    handmadeAirport = false;
    AirportFileData learned;
    learned.code = airport.code;
    learned.name = airport.name;
    learned.publisher = airport.publisher;
    return written && gf_writeAirportFile(learned,
                                          learnedFilePath((myThirdpartyFolder / "ZZBM.xml").generic_string(),
                                                          airport.publisher),
                                          learnedFileKind, 5);
}

void lf_parkingSettings() {
    gf_installEngineHooks();
    MAX_PARK_SEL.value = 500;
    MAX_LIVE_SEL.value = 500;
    CUSTOM_PARKING_PERCENTAGE.value = -1;
    parking_percentage.value = 100;
    MAX_FIT.value = 47;
    WEEK.value = true;
    PARK_SOFT.value = true;
    INITIAL_LOAD_ONLY.value = false;
}

// The live aircraft, in columns of 50 north-east of the airport, cruising north at 250 kt.
const bench::LiveFleet liveFleet{"LIV", {52.0, 0.5}, 50, 250.0 / 3600.0 / 60.0 / 100.0, 5000};

// What the simulator would have done by now: every placement left stands as an active
// static aircraft (its creation), and the removed statics are gone.
void lf_settleStatics(uint32_t& hexid) {
    std::erase_if(staticAircraft, [](const AcRecord& s) { return s.simState == SimState::removingfromsim; });
    for (const StaticPlacement& p : staticPlacements) {
        AcRecord r;
        r.key = p.key;
        r.callsign = (p.continues || p.callsign2.empty() ? p.callsign1 : p.callsign2) + "*";
        r.scheduleCallsign1 = p.callsign1;
        r.scheduleCallsign2 = p.callsign2;
        r.registration = p.registration;
        r.hexid = ++hexid % 10000;
        r.standId = p.standId;
        int32_t h = weekNow.halfHour - p.offset;
        int32_t d = weekNow.day;
        if (h < 0) {
            h += 48;
            d = d == 1 ? 7 : d - 1;
        }
        r.weekSlot = WeekSlot{d, h};
        r.simState = SimState::active;
        r.objectId = 20000 + r.hexid;
        if (const Stand* s = gf_standById(p.standId)) {
            r.standPos = s->position;
            r.standHeading = s->heading;
        }
        r.halfSpan = gf_halfWingspan(r.key.modelIndex);
        staticAircraft.push_back(r);
    }
    staticPlacements.clear();
    removeBacklog.clear();
    std::lock_guard lock(simConnectMutex);
    removeQueue.clear();
}

void BM_MainLoopTickAtCaps(benchmark::State& state) {
    const int64_t liveCount = bench::sized<int64_t>(500, 50);
    const int32_t standCount = bench::sized<int32_t>(500, 50);
    const int32_t seconds = bench::sized<int32_t>(120, 50);
    const int32_t updateEvery = 30; // seconds between "Now" presses
    const bench::WorkFolder work("tick", "airports/my_thirdparty");

    lf_parkingSettings();
    gf_resetEngine();
    if (!lf_writeAirportFiles(standCount)) {
        state.SkipWithError("the airport files were not written");
        return;
    }

    std::string error;
    if (!standin::reset(standin::Setup{{}, true}, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    HANDLE handle = nullptr;
    if (FAILED(SimConnect_Open(&handle, "bench", nullptr, 0, nullptr, 0))) {
        state.SkipWithError("no stand-in simulator");
        return;
    }
    simConnectHandle = handle;
    simConnectBlocked = false;
    simRunning = true;
    userAcState.lat = airportPos.lat - 0.01;
    userAcState.lon = airportPos.lon;
    userOnGround = true;
    {
        std::lock_guard lock(trafficMutex);
        trafficProcessing = true;
    }

    std::vector<double> ticks;
    double loadTick = 0.0;
    double adjustTick = 0.0;
    double otherTick = 0.0;
    size_t statics = 0;
    for (auto _ : state) {
        gf_resetMainLoopState();
        liveAircraft.clear();
        staticAircraft.clear();
        liveFleet.make(liveCount);
        engineClock = 0;
        parkAirport = AirportData{};
        parkAirport.code = AirportCode("ZZBM");
        parkAirport.lat = airportPos.lat;
        parkAirport.lon = airportPos.lon;
        parkAirportChanged = true; // the first park-airport step loads it
        uint32_t hexid = 0;
        ticks.clear();
        ticks.reserve(static_cast<size_t>(seconds) * 100);
        for (int32_t t = 0; t < seconds * 100; ++t) {
            {
                std::lock_guard lock(trafficMutex);
                for (int64_t i = t % reportEvery; i < liveCount; i += reportEvery)
                    reportQueue.push_back(liveFleet.report(i, t));
            }
            const bool sample = t % 100 == 99;
            if (sample)
                newSimSecond = true;
            if (sample && (t / 100 + 1) % updateEvery == 0)
                parkingAnnounceRequested = true;
            const bool loading = parkAirportChanged;
            const bool adjusting =
                sample && parkingUpdatePhase.load() && scheduleAt(simSecondCount.load() + 1).every15;
            const auto start = clock_type::now();
            if (loading)
                gf_handleParkAirport(false); // the step that loads a new park airport
            lf_tick();
            const double micros =
                std::chrono::duration<double, std::micro>(clock_type::now() - start).count();
            ticks.push_back(micros);
            if (loading)
                loadTick = std::max(loadTick, micros);
            else if (adjusting)
                adjustTick = std::max(adjustTick, micros);
            else
                otherTick = std::max(otherTick, micros);
            if (loading || adjusting)
                lf_settleStatics(hexid);
            std::lock_guard lock(simConnectMutex);
            framePositions->clear();
            eventQueue.clear();
        }
        statics = staticAircraft.size();
    }
    state.counters["tick_p99_us"] = bench::percentile(ticks, 0.99);
    state.counters["tick_max_us"] = *std::max_element(ticks.begin(), ticks.end());
    state.counters["load_tick_us"] = loadTick;
    state.counters["adjust_tick_us"] = adjustTick;
    state.counters["other_max_us"] = otherTick;
    state.counters["statics"] = static_cast<double>(statics);

    simRunning = false;
    simConnectHandle = nullptr;
    SimConnect_Close(handle);
    {
        std::lock_guard lock(trafficMutex);
        trafficProcessing = false;
    }
    gf_resetParkAirport();
    gf_resetEngine();
    gf_resetMainLoopState();
}
BENCHMARK(BM_MainLoopTickAtCaps)->Iterations(1)->Unit(benchmark::kMillisecond);

// The two halves of the loading tick on their own: reading the airport file (stands,
// schedules, learned file, adjacency), and the static-parking calculation on the stands
// read.
void BM_LoadParkAirport(benchmark::State& state) {
    const bool calculate = state.range(0) != 0;
    const bench::WorkFolder work("load", "airports/my_thirdparty");
    lf_parkingSettings();
    gf_resetEngine();
    if (!lf_writeAirportFiles(bench::sized<int32_t>(500, 50))) {
        state.SkipWithError("the airport files were not written");
        return;
    }
    parkAirport.code = AirportCode("ZZBM");
    const std::string path = (myThirdpartyFolder / "ZZBM.xml").generic_string();
    for (auto _ : state) {
        if (calculate) {
            state.PauseTiming();
            gf_clearStands();
            gf_readApf(path, parkAirportInfo);
            state.ResumeTiming();
            lf_calculateStaticParking();
        } else {
            gf_clearStands();
            benchmark::DoNotOptimize(gf_readApf(path, parkAirportInfo));
        }
    }
    state.counters["stands"] = static_cast<double>(parkStands.size());
    state.counters["placements"] = static_cast<double>(staticPlacements.size());
    gf_resetParkAirport();
    gf_resetEngine();
}
BENCHMARK(BM_LoadParkAirport)->ArgName("calculate")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
