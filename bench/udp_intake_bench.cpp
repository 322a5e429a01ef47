// Traffic datagrams through a real loopback UDP socket, the Traffic Reader thread and
// the parser into the report queue: how many are lost in a sustained stream of 20,000
// a second, and what a flood gets through.

#include "bench_quick.h"
#include "traffic_reader_rig.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int batch = 20000;

// Distinct airborne datagrams near the reference position; every one gives a report.
std::vector<std::string> lf_datagrams() {
    std::vector<std::string> result;
    result.reserve(batch);
    // Distinct ones, as a sustained stream has them.
    for (int i = 0; i < batch; ++i)
        result.push_back(
            fmt::format("rec,{},52.{:04},4.7{:03},12000,-640,1234,245.5,310,KLM{},B738,PH-B{:03},AMS,"
                        "LHR,{}.25,,,adsb_icao,,,320,,,2.5,,247,,,A3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0",
                        4000000 + i, 3000 + i % 1000, i % 1000, 1000 + i, i % 1000, 1700000000 + i));
    return result;
}

size_t lf_queued() {
    std::lock_guard lock(ovd::trafficMutex);
    return ovd::reportQueue.size();
}

// Takes what the queue holds, as the engine does on each tick.
int64_t lf_drain() {
    std::lock_guard lock(ovd::trafficMutex);
    const auto taken = static_cast<int64_t>(ovd::reportQueue.size());
    ovd::reportQueue.clear();
    return taken;
}

// A sustained stream as RealTraffic sends it: 20,000 distinct datagrams a second for
// 10 seconds, paced evenly, while another thread drains the queue every 10 ms as the
// engine does. Counts what was sent, what reached the queue and what was lost.
void BM_UdpIntake_Sustained20000PerSecond(benchmark::State& state) {
    const ovd::bench::TrafficReaderRig intake(40.0, {52.31, 4.77});
    if (!intake.ok) {
        state.SkipWithError("WSAStartup failed");
        return;
    }
    const std::vector<std::string> datagrams = lf_datagrams();
    constexpr int64_t rate = 20000;
    const auto duration = std::chrono::milliseconds(ovd::bench::sized(10000, 500));
    int64_t sent = 0;
    int64_t received = 0;
    for (auto _ : state) {
        std::atomic<bool> sending{true};
        std::thread drainer([&] {
            auto next = clock_type::now();
            while (sending.load()) {
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
                received += lf_drain();
            }
        });
        const auto start = clock_type::now();
        const auto spacing = std::chrono::nanoseconds(1000000000 / rate);
        auto due = start;
        for (size_t i = 0; clock_type::now() - start < duration; ++i) {
            while (clock_type::now() < due) {
            }
            due += spacing;
            sent += intake.send(datagrams[i % datagrams.size()]) ? 1 : 0;
        }
        // What is still in flight gets a last 100 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sending.store(false);
        drainer.join();
        received += lf_drain();
    }
    state.counters["sent"] = static_cast<double>(sent);
    state.counters["received"] = static_cast<double>(received);
    state.counters["lost"] = static_cast<double>(sent - received);
    state.counters["lost_pct"] =
        sent > 0 ? 100.0 * static_cast<double>(sent - received) / static_cast<double>(sent) : 0.0;
    state.counters["received/s"] =
        benchmark::Counter(static_cast<double>(received), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UdpIntake_Sustained20000PerSecond)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A flood: bursts of 2,000 datagrams as fast as the sender can, each burst followed
// by a wait (untimed) until the queue has stopped growing; what the socket buffer and
// the reader can take at full speed.
void BM_UdpIntake_Flood(benchmark::State& state) {
    const ovd::bench::TrafficReaderRig intake(40.0, {52.31, 4.77});
    if (!intake.ok) {
        state.SkipWithError("WSAStartup failed");
        return;
    }
    const std::vector<std::string> datagrams = lf_datagrams();
    int64_t sent = 0;
    int64_t received = 0;
    for (auto _ : state) {
        constexpr size_t burst = 2000;
        for (size_t i = 0; i < burst; ++i)
            sent += intake.send(datagrams[i]) ? 1 : 0;
        state.PauseTiming();
        size_t seen = lf_queued();
        auto quietSince = clock_type::now();
        while (seen < burst && clock_type::now() - quietSince < std::chrono::milliseconds(200)) {
            std::this_thread::yield();
            const size_t now = lf_queued();
            if (now != seen) {
                seen = now;
                quietSince = clock_type::now();
            }
        }
        received += lf_drain();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(sent);
    state.counters["sent"] = static_cast<double>(sent);
    state.counters["lost"] = static_cast<double>(sent - received);
}
BENCHMARK(BM_UdpIntake_Flood)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
