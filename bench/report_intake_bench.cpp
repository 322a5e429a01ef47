// Report intake under a heavy feed, for a simulated minute of engine ticks on one core:
// 2,000 active aircraft each reporting every 2 s (10 reports a tick), and three bursts of
// 5,000 further reports within one second each (50 more a tick; aircraft the engine does
// not know, with a model outside the database, so each is looked up and dropped). Every
// report is queued as the Traffic Reader queues it (due 3000 ticks after receipt) and
// the whole engine step runs each tick, timed one by one.
//
// Counters: the queue's largest size, the largest wait from receipt to merge (seconds),
// the tick's 99th percentile and slowest tick (microseconds), the reports still queued
// at the end, and the reports an aircraft's stream holds at the end on average.

#include "engine/engine_state.h"
#include "engine/engine_tick.h"
#include "foundation/value_types.h"
#include "links/realtraffic/traffic_report.h"
#include "links/simconnect/sim_queues.h"
#include "records/aircraft_records.h"
#include "refdata/code_tables.h"

#include "bench_quick.h"
#include "bench_support.h"
#include "tests/engine/motion_reports.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace ovd;
using clock_type = std::chrono::steady_clock;

constexpr double ticksPerSecond = 100.0;
constexpr int32_t reportEvery = bench::fleetReportEvery;
// 250 kt north: 250 arc minutes an hour.
constexpr double degreesPerTick = 250.0 / 60.0 / 3600.0 / ticksPerSecond;

// The fleet, in columns of 100.
const bench::LiveFleet fleet{"KLM", {52.0, 4.0}, 100, degreesPerTick, 1000};

TrafficReport lf_burstReport(int64_t k, int32_t tick) {
    TrafficReport report;
    report.hexid = 300000 + static_cast<uint32_t>(k);
    report.identity.callsign = "BRS" + std::to_string(k);
    report.identity.key.modelIndex = gf_modelIndex("ZZ99");
    report.reportTime = bench::feedTimeBase + static_cast<double>(tick) / ticksPerSecond;
    report.position = test::reportAt(fleet.start(k), 15000.0, 300.0, tick + reportDelayTicks);
    return report;
}

void BM_ReportIntakeUnderLoad(benchmark::State& state) {
    const int64_t fleetSize = bench::sized<int64_t>(2000, 200);
    const int32_t seconds = bench::sized<int32_t>(60, 6);
    const int64_t burst = bench::sized<int64_t>(5000, 500);
    const int32_t ticks = seconds * 100;
    // The bursts: seconds 10, 30 and 50 of the minute (1, 3 and 5 of the quick form).
    const auto inBurst = [&](int32_t tick) { return (tick / 100) % (seconds / 3) == seconds / 6; };
    simConnectBlocked = true;
    size_t largestQueue = 0;
    int32_t longestWait = 0;
    size_t leftOver = 0;
    std::vector<double> tickMicros;
    tickMicros.reserve(static_cast<size_t>(ticks));
    for (auto _ : state) {
        // The fleet as after half a minute of reports.
        gf_resetEngine();
        engineClock = 0;
        fleet.make(fleetSize);
        tickMicros.clear();
        int64_t burstNext = 0;
        for (int32_t t = 0; t < ticks; ++t) {
            {
                std::lock_guard lock(trafficMutex);
                for (int64_t i = t % reportEvery; i < fleetSize; i += reportEvery)
                    reportQueue.push_back(fleet.report(i, t));
                if (inBurst(t))
                    for (int64_t k = 0; k < burst / 100; ++k)
                        reportQueue.push_back(lf_burstReport(burstNext++, t));
                largestQueue = std::max(largestQueue, reportQueue.size());
                // The front report is merged this tick whatever the rule: its wait is the
                // longest of the tick.
                if (!reportQueue.empty())
                    longestWait =
                        std::max(longestWait, t - (reportQueue.front().position.dueTick - reportDelayTicks));
            }
            const auto start = clock_type::now();
            lf_handleAddingStack();
            const auto end = clock_type::now();
            tickMicros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
            // What the frame flush sends goes; the engine keeps its own side.
            std::lock_guard lock(simConnectMutex);
            framePositions->clear();
            eventQueue.clear();
        }
        std::lock_guard lock(trafficMutex);
        leftOver = reportQueue.size();
    }
    // Keeping up, each stream holds the last 30 s of reports (15); falling behind, the
    // streams run dry and are only extended.
    size_t streamed = 0;
    for (const LiveAc& a : liveAircraft)
        streamed += a.reports.size();
    state.counters["stream_reports"] =
        liveAircraft.empty() ? 0.0 : static_cast<double>(streamed) / static_cast<double>(liveAircraft.size());
    state.counters["largest_queue"] = static_cast<double>(largestQueue);
    state.counters["longest_wait_s"] = static_cast<double>(longestWait) / ticksPerSecond;
    state.counters["tick_p99_us"] = bench::percentile(tickMicros, 0.99);
    state.counters["tick_max_us"] = *std::max_element(tickMicros.begin(), tickMicros.end());
    state.counters["left_queued"] = static_cast<double>(leftOver);
    gf_resetEngine();
    simConnectBlocked = false;
}
BENCHMARK(BM_ReportIntakeUnderLoad)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
