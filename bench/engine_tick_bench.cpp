// The engine tick with n live aircraft in the live list (range(0)), on one core: every
// aircraft updated and its position handed over, two reports taken from the queue and
// looked up, the backlogs paced, and the simulator's ground-data messages drained (the
// objects-in-range reply brings one per aircraft every 100 ticks; here a hundredth of
// them arrives each tick). Time per tick; it should grow about linearly with n.

#include "engine/engine_state.h"
#include "engine/engine_tick.h"
#include "foundation/parameters.h"
#include "links/realtraffic/traffic_report.h"
#include "links/simconnect/sim_queues.h"
#include "records/aircraft_records.h"
#include "refdata/code_tables.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <mutex>
#include <string>

namespace {

using namespace ovd;

constexpr int32_t farAway = std::numeric_limits<int32_t>::max() / 2;
constexpr int reportsEachTick = 2;

void lf_fill(int64_t n) {
    gf_resetEngine();
    liveAircraft.reserve(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        PositionReport report;
        report.pos = {52.0 + static_cast<double>(i % 100) * 0.01, 4.0 + static_cast<double>(i / 100) * 0.01};
        report.altitude = 20000.0;
        report.groundSpeed = 250.0;
        report.airborne = true;
        report.dueTick = farAway; // the leg runs on: no new leg during the run
        AcRecord record;
        record.hexid = 100000 + static_cast<uint32_t>(i);
        record.callsign = "KLM" + std::to_string(i);
        record.key.modelIndex = gf_modelIndex("A320");
        liveAircraft.emplace_back(report, record, 1000.0);
        LiveAc& a = liveAircraft.back();
        a.reports.push_back(report);
        a.simState = SimState::active;
        a.objectId = 1000 + static_cast<uint32_t>(i);
        a.phase = AcPhase::flying;
    }
}

void BM_EngineTick(benchmark::State& state) {
    const int64_t n = state.range(0);
    // No simulator behind the link: the requests are skipped, the queues still filled.
    simConnectBlocked = true;
    lf_fill(n);
    engineClock = 1;
    uint32_t next = 0;
    for (auto _ : state) {
        {
            std::lock_guard lock(simMessageMutex);
            for (int64_t k = 0; k < (n + 99) / 100; ++k) {
                const uint32_t id = 1000 + next++ % static_cast<uint32_t>(n);
                simMessageQueue.push_back(
                    SimMessage{id, 0, 0, SimMessageType::ObjectGroundData, 0.0, 20000.0});
            }
        }
        {
            std::lock_guard lock(trafficMutex);
            for (int k = 0; k < reportsEachTick; ++k) {
                // Known aircraft whose report brings no news: looked up and dropped.
                TrafficReport report;
                report.hexid = 100000 + next % static_cast<uint32_t>(n);
                report.reportTime = 1000.0;
                report.position.dueTick = farAway;
                reportQueue.push_back(report);
            }
        }
        lf_handleAddingStack();
        // What the frame flush sends goes; the engine keeps its own side.
        std::lock_guard lock(simConnectMutex);
        framePositions->clear();
        eventQueue.clear();
    }
    state.SetComplexityN(n);
    state.counters["aircraft"] = static_cast<double>(liveAircraft.size());
    gf_resetEngine();
    simConnectBlocked = false;
}
BENCHMARK(BM_EngineTick)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity();

} // namespace
