// The load scenario's feed (2,000 aircraft around the user, as tools/loadgen writes it)
// sent to the Traffic Reader over loopback at a sustained rate for a few seconds, while
// a tick thread empties the report queue every 10 ms as the engine does. Counters: what
// was sent, what the reader received and queued, what was lost on the way, and the
// reports still queued at the end when the tick takes only the engine's share per tick
// (range(1) = reports per tick, 0 = everything).

#include "traffic_reader_rig.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int fleet = 2000;
constexpr double seconds = 3.0;

// One report of aircraft i in round r: every aircraft a different position each round,
// so that no datagram repeats the one before.
std::string lf_datagram(int i, int r) {
    const double bearing = i * 2.399963; // golden angle: spread evenly over the disc
    const double distance = 40.0 * std::sqrt((i + 0.5) / fleet) / 60.0;
    const double lat = 52.3086 + distance * std::cos(bearing) + r * 0.0005;
    const double lon = 4.7639 + distance * std::sin(bearing) / 0.61;
    return fmt::format("RTTFC,{},{:.5f},{:.5f},{},0,1,{},{},KLM{},B738,PH-{:05},AMS,LHR,{}.000,1,1000,"
                       "adsb_icao,{},240,{},0.400,0.0,0.0,{},{},0,none,A3",
                       4000000 + i, lat, lon, 3000 + i * 17 % 35000, i * 7 % 360, 180 + i % 300, 10000 + i, i,
                       1700000000 + r, 3075 + i * 17 % 35000, 185 + i % 300, i * 7 % 360, i * 7 % 360);
}

void BM_UdpLoad(benchmark::State& state) {
    const int64_t rate = state.range(0);
    const size_t perTick = static_cast<size_t>(state.range(1));
    const ovd::bench::TrafficReaderRig rig(80.0, {52.3086, 4.7639});
    if (!rig.ok) {
        state.SkipWithError("WSAStartup failed");
        return;
    }

    const int rounds = static_cast<int>(seconds * static_cast<double>(rate) / fleet);
    std::vector<std::string> datagrams;
    datagrams.reserve(static_cast<size_t>(rounds) * fleet);
    for (int r = 0; r < rounds; ++r)
        for (int i = 0; i < fleet; ++i)
            datagrams.push_back(lf_datagram(i, r));

    const auto spacing = std::chrono::nanoseconds(1000000000 / rate);

    int64_t sent = 0;
    int64_t received = 0;
    int64_t taken = 0;
    int64_t backlog = 0;
    for (auto _ : state) {
        const int32_t countBefore = ovd::trafficReader.datagramCount.load();
        std::atomic<bool> ticking{true};
        std::atomic<int64_t> takenNow{0};
        std::thread tick([&] {
            auto due = clock_type::now();
            while (ticking.load()) {
                due += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(due);
                std::lock_guard lock(ovd::trafficMutex);
                size_t n = 0;
                while (!ovd::reportQueue.empty() && (perTick == 0 || n < perTick)) {
                    ovd::reportQueue.pop_front();
                    ++n;
                }
                takenNow += static_cast<int64_t>(n);
            }
        });
        auto due = clock_type::now();
        for (const std::string& datagram : datagrams) {
            while (clock_type::now() < due) {
            }
            due += spacing;
            if (rig.send(datagram))
                ++sent;
        }
        // What is still in the socket reaches the reader within a moment.
        auto quietSince = clock_type::now();
        int32_t seen = ovd::trafficReader.datagramCount.load();
        while (clock_type::now() - quietSince < std::chrono::milliseconds(200)) {
            std::this_thread::yield();
            if (const int32_t now = ovd::trafficReader.datagramCount.load(); now != seen) {
                seen = now;
                quietSince = clock_type::now();
            }
        }
        ticking = false;
        tick.join();
        received += ovd::trafficReader.datagramCount.load() - countBefore;
        taken += takenNow.load();
        std::lock_guard lock(ovd::trafficMutex);
        backlog += static_cast<int64_t>(ovd::reportQueue.size());
        ovd::reportQueue.clear();
    }

    const double iterations = static_cast<double>(state.iterations());
    state.SetItemsProcessed(received);
    state.counters["sent"] = static_cast<double>(sent) / iterations;
    state.counters["received"] = static_cast<double>(received) / iterations;
    state.counters["lost"] = static_cast<double>(sent - received) / iterations;
    state.counters["taken"] = static_cast<double>(taken) / iterations;
    state.counters["backlog"] = static_cast<double>(backlog) / iterations;
}
// 20,000 a second with everything taken each tick; then the engine's two per tick at the
// load scenario's own rate (2,000 aircraft every 2 s) and at 20,000 a second.
BENCHMARK(BM_UdpLoad)
    ->Args({20000, 0})
    ->Args({1000, 2})
    ->Args({20000, 2})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
