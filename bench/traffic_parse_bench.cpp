// Traffic datagram parsing on one core, on generated distinct datagrams of both layouts,
// and the code-table look-ups it makes.
#include "foundation/parameters.h"
#include "links/realtraffic/traffic_parser.h"
#include "refdata/code_tables.h"

#include <benchmark/benchmark.h>

#include <array>
#include <fmt/format.h>
#include <mutex>
#include <random>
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

// 20,000 distinct datagrams as RealTraffic sends them, in the current 44-field layout
// and the older 29-field one, with the mix that drops about a quarter of them: out of
// range, non-aircraft types, ground traffic away from the park airport, ground
// vehicles and fields that do not parse.
std::vector<std::string> lf_realisticDatagrams(size_t count, bool longLayout) {
    std::mt19937 engine(longLayout ? 44 : 29);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    static const char* const types[] = {"B738", "A320", "A21N", "B77W", "E190", "CRJ9", "A388", "B38M",
                                        "DH8D", "AT76", "C172", "PC12", "GLF5", "EC35", "B744", "A359"};
    static const char* const airlines[] = {"KLM", "DLH", "BAW", "AFR", "EZY",
                                           "RYR", "UAE", "TRA", "SWR", "IBE"};
    static const char* const sources[] = {"X_adsb_icao", "adsb_icao", "mlat",
                                          "F_adsb_icao", "adsc",      "X_mlat"};
    std::vector<std::string> result;
    result.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const double draw = unit(engine);
        std::string type = types[engine() % 16];
        std::string category = "A3";
        double lat = 52.31 + (unit(engine) - 0.5) * 1.2;
        double lon = 4.77 + (unit(engine) - 0.5) * 1.8;
        double altitude = 1000.0 + unit(engine) * 37000.0;
        double speed = 140.0 + unit(engine) * 350.0;
        std::string lonText;
        if (draw < 0.10) { // beyond the range
            lat += 3.0;
        } else if (draw < 0.15) { // a ground vehicle or tower
            type = engine() % 2 == 0 ? "GRND" : "TWR";
            category = "C2";
        } else if (draw < 0.20) { // on the ground at another airport
            lat = 51.9500 + unit(engine) * 0.01;
            lon = 4.4300 + unit(engine) * 0.01;
            altitude = 0.0;
            speed = unit(engine) * 20.0;
        } else if (draw < 0.25) { // on the ground at the park airport
            lat = 52.3086 + (unit(engine) - 0.5) * 0.03;
            lon = 4.7639 + (unit(engine) - 0.5) * 0.03;
            altitude = 0.0;
            speed = unit(engine) * 20.0;
        } else if (draw < 0.27) { // a field that does not parse
            lonText = "4.7x";
        } else if (draw < 0.28) { // no type
            type = "null";
        }
        if (lonText.empty())
            lonText = fmt::format("{:.6f}", lon);
        const std::string callsign = fmt::format("{}{}", airlines[engine() % 10], 100 + engine() % 9000);
        const std::string registration =
            fmt::format("PH-{}{}{}", static_cast<char>('A' + engine() % 26),
                        static_cast<char>('A' + engine() % 26), static_cast<char>('A' + engine() % 26));
        std::string line = fmt::format(
            "rec,{},{:.6f},{},{:.0f},{},{:04},{:.2f},{:.1f},{},{},{},AMS,LHR,{:.2f},{},{},{},{},{},{},{},{},{"
            ":.2f},{},{:.2f},{},{},{}",
            4000000 + engine() % 4000000, lat, lonText, altitude, static_cast<int>(engine() % 4000) - 2000,
            engine() % 7700, unit(engine) * 359.0, speed, callsign, type, registration,
            1700000000.0 + static_cast<double>(i) * 0.05, altitude + 125.0, engine() % 2 == 0 ? "1013.2" : "",
            sources[engine() % 6], "", fmt::format("{:.0f}", altitude - 25.0),
            fmt::format("{:.0f}", speed + 20.0), fmt::format("{:.3f}", 0.3 + unit(engine) * 0.5), "",
            (unit(engine) - 0.5) * 20.0, "", unit(engine) * 359.0, "", "", category);
        if (longLayout)
            line += fmt::format(",{:.1f},{:.1f},{:.2f},{:.1f},{},{:.1f},{:.1f},{},{},{:.3f},{},{},{},{},{}",
                                unit(engine) * 40.0, unit(engine) * 359.0, unit(engine) * 10.0 - 5.0,
                                unit(engine) * 359.0, 36000, -20.0 - unit(engine) * 40.0, unit(engine) * 5.0,
                                engine() % 2, engine() % 2, unit(engine) * 30.0, "A", "1", "0", "0", "0");
        result.push_back(std::move(line));
    }
    return result;
}

// One core parsing distinct datagrams (range 1: the 44-field layout, 0: the 29-field
// one); the queue is drained every 256, as the engine drains it every tick.
void BM_ParseTrafficDatagram(benchmark::State& state) {
    static const std::array<std::vector<std::string>, 2> lines = {lf_realisticDatagrams(20000, false),
                                                                  lf_realisticDatagrams(20000, true)};
    const std::vector<std::string>& input = lines[static_cast<size_t>(state.range(0))];
    ovd::TrafficParser parser;
    lf_prepare(parser);
    size_t i = 0;
    int64_t queued = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string& line = input[i % input.size()];
        parser.processLine(line);
        bytes += line.size();
        ++i;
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
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["queued_share"] = static_cast<double>(queued) / static_cast<double>(state.iterations());
    state.counters["mean_bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
    state.SetLabel(state.range(0) == 1 ? "44 fields" : "29 fields");
}
BENCHMARK(BM_ParseTrafficDatagram)->Arg(1)->Arg(0);

// The four hand-written datagrams above, cycled: a hot-cache figure beside the one above.
void BM_ParseTrafficDatagram_FourCycled(benchmark::State& state) {
    ovd::TrafficParser parser;
    lf_prepare(parser);
    size_t i = 0;
    for (auto _ : state) {
        parser.processLine(datagrams[i % datagrams.size()]);
        ++i;
        if (i % 256 == 0) {
            std::lock_guard lock(ovd::trafficMutex);
            ovd::reportQueue.clear();
        }
    }
    {
        std::lock_guard lock(ovd::trafficMutex);
        ovd::reportQueue.clear();
        ovd::trafficProcessing = false;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ParseTrafficDatagram_FourCycled);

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
