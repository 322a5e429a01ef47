// Traffic datagram parsing on one core, and the code-table look-ups it makes.
#include "foundation/parameters.h"
#include "links/realtraffic/traffic_parser.h"
#include "refdata/code_tables.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Datagrams in the shape RealTraffic sends: airborne ADS-B, multilateration, a ground
// report at the park airport and one the type filter drops.
const std::vector<std::string> datagrams = {
    "rec,4995322,52.3,4.76,12000,-640,1234,245.5,310,KLM1234,B738,PH-BXA,AMS,LHR,1700000000.25,,,X_adsb_icao,"
    ",,"
    "320,,,2.5,,247,,,A3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0",
    "rec,4840211,52.41,4.9,3500,1200,7000,120,210,TRA6512,B38M,PH-RXA,AMS,AGP,1700000000.5,,,mlat,,,-1,,,0,,"
    "0,,,"
    "A3",
    "rec,4840212,52.3086,4.7639,0,0,7000,,12,KLM12B,E190,PH-EZA,null,null,1700000001.5,,,F_adsb_icao,,,-1,,,"
    "0,,"
    "180,,,A2",
    "rec,4840213,52.35,4.8,0,0,0,,5,null,GRND,null,null,null,1700000002,,,adsb_icao,,,-1,,,0,,0,,,C2",
};

void lf_prepare(ovd::TrafficParser& parser) {
    ovd::gf_clearCodeTables();
    ovd::gf_modelIndex("");
    ovd::gf_airlineIndex("");
    ovd::rangeNm = 40.0;
    ovd::AIRBORNE_ONLY.value = false;
    {
        std::lock_guard lock(ovd::trafficMutex);
        ovd::reportQueue.clear();
        ovd::trafficProcessing = true;
    }
    parser.setReferencePos({52.31, 4.77});
    ovd::AirportData airport;
    airport.code = ovd::AirportCode("EHAM");
    airport.lat = 52.3086;
    airport.lon = 4.7639;
    airport.alt = -11.0F;
    parser.setParkAirport(airport);
    parser.setParkElevation(-11.0);
}

void BM_ParseTrafficDatagram(benchmark::State& state) {
    ovd::TrafficParser parser;
    lf_prepare(parser);
    size_t i = 0;
    int64_t queued = 0;
    for (auto _ : state) {
        parser.processLine(datagrams[i % datagrams.size()]);
        ++i;
        // The engine drains the queue every tick; here every 256 datagrams.
        if (i % 256 == 0) {
            std::lock_guard lock(ovd::trafficMutex);
            queued += static_cast<int64_t>(ovd::reportQueue.size());
            ovd::reportQueue.clear();
        }
    }
    {
        std::lock_guard lock(ovd::trafficMutex);
        queued += static_cast<int64_t>(ovd::reportQueue.size());
        ovd::reportQueue.clear();
        ovd::trafficProcessing = false;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["reports/s"] =
        benchmark::Counter(static_cast<double>(queued), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseTrafficDatagram);

// A model code already in the table: the look-up every report of a known type makes.
void BM_ModelIndexExistingCode(benchmark::State& state) {
    ovd::gf_clearCodeTables();
    ovd::gf_modelIndex("");
    std::vector<std::string> codes;
    for (int i = 0; i < 3000; ++i)
        codes.push_back(fmt::format("M{:03}", i));
    for (const auto& code : codes)
        ovd::gf_modelIndex(code);
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ovd::gf_modelIndex(codes[i++ % codes.size()]));
    ovd::gf_clearCodeTables();
}
BENCHMARK(BM_ModelIndexExistingCode);

// A model code not yet in the table: look-up, then insertion under the write lock.
void BM_ModelIndexNewCode(benchmark::State& state) {
    std::vector<std::string> codes;
    for (size_t i = 0; i < 60000; ++i)
        codes.push_back(fmt::format("N{}", i));
    size_t i = 0;
    ovd::gf_clearCodeTables();
    for (auto _ : state) {
        if (i == codes.size()) {
            // The table holds 65536 codes at most: start over, untimed.
            state.PauseTiming();
            ovd::gf_clearCodeTables();
            i = 0;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(ovd::gf_modelIndex(codes[i++]));
    }
    ovd::gf_clearCodeTables();
}
BENCHMARK(BM_ModelIndexNewCode);

// Index to text, as the log texts and the livery tables read the tables.
void BM_ModelCodeText(benchmark::State& state) {
    ovd::gf_clearCodeTables();
    for (int i = 0; i < 3000; ++i)
        ovd::gf_modelIndex(fmt::format("M{:03}", i));
    uint16_t index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ovd::gf_modelCode(index).size());
        index = static_cast<uint16_t>((index + 7) % 3000);
    }
    ovd::gf_clearCodeTables();
}
BENCHMARK(BM_ModelCodeText);

} // namespace
