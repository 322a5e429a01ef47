// The motion of many active live aircraft on one core: the per-tick step alone
// (moveOneTick), and the whole per-aircraft update of a tick (leg set-ups at due ticks,
// the step, the position handed to the simulator link), half of them flying and half
// taxiing along curves. range(0) is the number of aircraft.
//
// A record whose stream runs dry is extended and, in the end, removed; the feed keeps
// every stream (but the holding ones) supplied, so the fleet stays the same.

#include "engine/air_motion.h"
#include "engine/engine_state.h"
#include "engine/engine_tick.h"
#include "engine/report_stream.h"
#include "foundation/value_types.h"
#include "links/simconnect/sim_queues.h"
#include "records/aircraft_records.h"
#include "refdata/categories.h"

#include "tests/engine/motion_reports.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace ovd;

constexpr LatLon origin{52.30, 4.76};
constexpr double feetPerNm = 6076.11549;
constexpr int32_t reportSpacing = 500; // a report every 5 s

// Keeps three reports ahead of the aircraft, along a zig-zag so legs turn.
void lf_feed(LiveAc& aircraft) {
    while (aircraft.reports.size() < 4) {
        const PositionReport& last = aircraft.reports.back();
        const bool air = last.airborne;
        const double speed = air ? 250.0 : 15.0;
        const double bearing = (aircraft.reports.size() % 2 == 0 ? 0.3 : -0.3) + (air ? 1.0 : 0.0);
        const double feet = speed * feetPerNm * reportSpacing / 360000.0;
        aircraft.reports.push_back(test::reportAt(gf_destination(last.pos, bearing, feet), last.altitude,
                                                  speed, last.dueTick + reportSpacing));
    }
}

void lf_makeFleet(int64_t count) {
    liveAircraft.clear();
    liveAircraft.reserve(static_cast<size_t>(count));
    engineClock = 0;
    for (int64_t i = 0; i < count; ++i) {
        const bool air = i % 2 == 0;
        AcRecord record;
        record.callsign = "BENCH";
        record.hexid = static_cast<uint32_t>(20000 + i);
        record.category = air ? AircraftCategory::Large : AircraftCategory::Heavy;
        record.categoryTurn = categoryTurnRate.at(record.category);
        record.turnRate = record.categoryTurn;
        record.climbStep = 0.6;
        record.standSpeed = 4.0;
        const LatLon start{origin.lat + 0.001 * static_cast<double>(i % 100),
                           origin.lon + 0.001 * static_cast<double>(i / 100)};
        // Spread the due ticks so about count / 500 legs start on each tick.
        const int32_t firstDue = static_cast<int32_t>(i % reportSpacing);
        LiveAc aircraft(test::reportAt(start, air ? 12000.0 : 0.0, air ? 250.0 : 15.0, firstDue), record,
                        0.0);
        aircraft.objectId = static_cast<uint32_t>(100 + i);
        aircraft.simState = SimState::active;
        aircraft.onGroundInSim = !air;
        aircraft.phase = air ? AcPhase::flying : AcPhase::taxi;
        aircraft.simPos.lat = start.lat;
        aircraft.simPos.lon = start.lon;
        aircraft.simPos.altitude = air ? 12000.0 : 0.0;
        aircraft.heightAgl = air ? 12000.0 : 0.0;
        aircraft.lightsHigh = air;
        lf_feed(aircraft);
        liveAircraft.push_back(std::move(aircraft));
    }
}

void BM_MoveOneTick(benchmark::State& state) {
    lf_makeFleet(state.range(0));
    for (auto& aircraft : liveAircraft)
        nextPosMain(aircraft);
    for (auto _ : state) {
        for (auto& aircraft : liveAircraft)
            moveOneTick(aircraft);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MoveOneTick)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

// One tick of the per-aircraft update for every aircraft; one iteration is one tick.
// With range(1) 1 the ground half gets no reports and holds on the taxiway (each hold
// looks for taxiing traffic close by).
void BM_MotionTick(benchmark::State& state) {
    lf_makeFleet(state.range(0));
    const bool groundHolds = state.range(1) != 0;
    for (auto _ : state) {
        for (auto& aircraft : liveAircraft) {
            if (!groundHolds || !aircraft.onGroundInSim)
                lf_feed(aircraft);
            updateLiveAc(aircraft);
        }
        enginePositions->clear();
        engineClock = engineClock.load() + 1;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    liveAircraft.clear();
}
BENCHMARK(BM_MotionTick)->Args({500, 0})->Args({5000, 0})->Args({5000, 1})->Unit(benchmark::kMicrosecond);

// The whole engine tick with the fleet: messages, every aircraft's update, the position
// hand-over, the backlogs, report intake and the requests (the connection blocked, so
// nothing is asked of a simulator); the feed tops the streams up before each tick.
void BM_EngineTickWithMotion(benchmark::State& state) {
    lf_makeFleet(state.range(0));
    simConnectBlocked = true;
    for (auto _ : state) {
        for (auto& aircraft : liveAircraft)
            lf_feed(aircraft);
        lf_handleAddingStack();
        framePositions->clear();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    simConnectBlocked = false;
    liveAircraft.clear();
}
BENCHMARK(BM_EngineTickWithMotion)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

} // namespace
