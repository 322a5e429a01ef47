// The program at a real installation's size (tools/installgen, seeded: 20,000 aircraft
// folders over 2,000 airlines and 400 models, 500,000 registrations, the airport table,
// 3,000 airport files, 100,000 scanned liveries), laid out once in a temporary folder:
//
// - the first-start liveries scan of the aircraft folders with the worker threads the
//   scan allows, side by side with its ceiling: walking the same tree and reading the
//   same configuration files on as many threads, with nothing else (ratio = scan /
//   ceiling);
// - a normal start-up's reading steps (dbase, airport table, scanned liveries and their
//   tables, the airport files counted, the park-airport list), each timed, with the
//   resident memory after them and with the engine's containers filled to the caps
//   (500 live, 500 static aircraft, a 500-stand airport of 20 options a stand).

#include "engine/engine_state.h"
#include "engine/park_airports.h"
#include "foundation/files.h"
#include "foundation/parameters.h"
#include "liveries/liveries_scan.h"
#include "liveries/livery_data.h"
#include "liveries/livery_tables.h"
#include "liveries/regcodes.h"
#include "liveries/scan_reports.h"
#include "records/aircraft_records.h"
#include "refdata/airports.h"
#include "refdata/code_tables.h"
#include "refdata/dbase.h"
#include "stands/stand.h"

#include "bench_quick.h"
#include "tools/installgen/installation.h"
#include "work_folder.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>

namespace {

namespace fs = std::filesystem;
using namespace ovd;
using clock_type = std::chrono::steady_clock;

double lf_seconds(clock_type::time_point since) {
    return std::chrono::duration<double>(clock_type::now() - since).count();
}

// Resident memory of the process now, in MB (Linux; 0 when it cannot be read).
double lf_residentMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0.0;
}

struct Laid {
    bench::WorkFolder folder{"installation", "scan/output"};
    fs::path root = folder.path / "installation";
    fs::path program = root / "program";
    fs::path airplanes = root / "sim" / "SimObjects" / "Airplanes";
    double seconds = 0.0;

    Laid() {
        const auto start = clock_type::now();
        gf_clearCodeTables();
        gf_airlineIndex("");
        gf_modelIndex("");
        installgen::writeInstallation(root, OVD_SOURCE_DIR,
                                      bench::quick() ? installgen::quickSizes() : installgen::Sizes{}, 1);
        gf_clearCodeTables();
        seconds = lf_seconds(start);
    }
};

Laid& lf_laid() {
    static Laid laid;
    return laid;
}

// The configuration files of the tree, as the scan finds them: regular files named
// aircraft.cfg or sim.cfg in any letter case, not below a path with "airport" in it.
bool lf_isConfigFile(const fs::directory_entry& entry) {
    if (!entry.is_regular_file())
        return false;
    std::string name = entry.path().filename().string();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name == "aircraft.cfg" || name == "sim.cfg";
}

// The ceiling: the walk and the reading of every configuration file, on `threads`
// threads, with nothing else. Returns the bytes read.
size_t lf_walkAndRead(const fs::path& folder, int threads) {
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::follow_directory_symlink);
         it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().string().find("airport") != std::string::npos) {
            it.disable_recursion_pending();
            continue;
        }
        if (lf_isConfigFile(*it))
            files.push_back(it->path());
    }
    std::atomic<size_t> next{0};
    std::atomic<size_t> bytes{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            std::string text;
            for (size_t i = next++; i < files.size(); i = next++) {
                std::ifstream in(files[i], std::ios::binary);
                text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                bytes += text.size();
            }
        });
    for (std::thread& t : pool)
        t.join();
    return bytes.load();
}

// The scan's reference data: the installation's dbase, read as a start-up reads it.
void lf_readReferenceData(const Laid& laid) {
    const fs::path before = fs::current_path();
    fs::current_path(laid.program);
    readDbase();
    fs::current_path(before);
}

void BM_FirstStartLiveriesScan(benchmark::State& state) {
    Laid& laid = lf_laid();
    lf_readReferenceData(laid);
    // The scan writes its file and reports into its own folder, not the installation's.
    fs::current_path(laid.folder.path / "scan");
    const unsigned hardware = std::thread::hardware_concurrency();
    liveryScanMaxThreads = hardware < 1 ? 2 : static_cast<int32_t>(hardware);
    liveryScanRunning = 0;
    LIGHT_AIRCRAFT.value = true;
    double scan = 0.0;
    double ceiling = 0.0;
    size_t bytes = 0;
    for (auto _ : state) {
        // Each twice, the second timed: both read from a warm file cache.
        for (int round = 0; round < 2; ++round) {
            auto start = clock_type::now();
            scanAllLiveryFolders({laid.airplanes});
            if (round == 1)
                scan += lf_seconds(start);
            start = clock_type::now();
            bytes = lf_walkAndRead(laid.airplanes, liveryScanMaxThreads);
            if (round == 1)
                ceiling += lf_seconds(start);
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["scan_s"] = scan / n;
    state.counters["ceiling_s"] = ceiling / n;
    state.counters["ratio"] = ceiling > 0.0 ? scan / ceiling : 0.0;
    state.counters["threads"] = liveryScanMaxThreads;
    state.counters["cfg_MB"] = static_cast<double>(bytes) / 1e6;
    fs::current_path(laid.folder.path);
    // What the scan wrote, read back: every livery of the tree.
    std::ifstream written(laid.folder.path / "scan" / liveriesScannedPath);
    const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    size_t liveries = 0;
    for (size_t at = text.find("<l "); at != std::string::npos; at = text.find("<l ", at + 3))
        ++liveries;
    state.counters["liveries"] = static_cast<double>(liveries);
    resetScanReports();
}
BENCHMARK(BM_FirstStartLiveriesScan)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The engine's containers at the caps, as far as memory goes.
void lf_fillToTheCaps() {
    liveAircraft.reserve(512);
    for (uint32_t i = 0; i < 500; ++i) {
        AcRecord record;
        record.hexid = 100000 + i;
        record.callsign = fmt::format("CAP{}", i);
        LiveAc aircraft(PositionReport{}, record, 0.0);
        for (int r = 0; r < 15; ++r)
            aircraft.reports.push_back(PositionReport{});
        liveAircraft.push_back(std::move(aircraft));
    }
    for (uint32_t i = 0; i < 500; ++i) {
        AcRecord record;
        record.hexid = i;
        record.callsign = fmt::format("STA{}*", i);
        staticAircraft.push_back(record);
    }
    for (int32_t id = 1; id <= 500; ++id) {
        std::vector<StandOption> options(20);
        for (StandOption& o : options) {
            o.registration = fmt::format("R{}", id);
            o.callsign1 = fmt::format("C{}", id);
        }
        Stand s(fmt::format("G{}", id), std::move(options), LatLon{52.0, 4.0 + 0.001 * id}, 0.0, 40.0, 0,
                false, false, false);
        s.id = id;
        parkStands.push_back(std::move(s));
    }
}

void BM_NormalStartAtInstallationSize(benchmark::State& state) {
    Laid& laid = lf_laid();
    double dbase = 0.0;
    double airports = 0.0;
    double liveries = 0.0;
    double counts = 0.0;
    double parkList = 0.0;
    // What the laying out freed goes back first, so that "before" is the process without it.
    malloc_trim(0);
    const double before = lf_residentMb();
    double afterStart = 0.0;
    double atCaps = 0.0;
    for (auto _ : state) {
        fs::current_path(laid.program);
        gf_clearCodeTables();
        gf_resetLiveryTables();
        gf_clearRegcodeTables();
        auto start = clock_type::now();
        readDbase();
        dbase = lf_seconds(start);
        start = clock_type::now();
        gf_readAirports();
        airports = lf_seconds(start);
        start = clock_type::now();
        processScannedLiveries();
        liveries = lf_seconds(start);
        start = clock_type::now();
        benchmark::DoNotOptimize(gf_countFiles(myOrbxFolder) + gf_countFiles(myThirdpartyFolder));
        counts = lf_seconds(start);
        start = clock_type::now();
        lf_readMyParkAirports();
        parkList = lf_seconds(start);
        afterStart = lf_residentMb();
        lf_fillToTheCaps();
        atCaps = lf_residentMb();
    }
    state.counters["dbase_s"] = dbase;
    state.counters["airports_s"] = airports;
    state.counters["liveries_s"] = liveries;
    state.counters["count_files_s"] = counts;
    state.counters["park_list_s"] = parkList;
    state.counters["rss_before_MB"] = before;
    state.counters["rss_started_MB"] = afterStart;
    state.counters["rss_caps_MB"] = atCaps;
    state.counters["liveries"] = scannedLiveryCount.load();
    state.counters["laid_out_s"] = laid.seconds;
    liveAircraft.clear();
    staticAircraft.clear();
    gf_clearStands();
    fs::current_path(laid.folder.path);
}
BENCHMARK(BM_NormalStartAtInstallationSize)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
