#pragma once

#include "records/ac_identity.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

namespace ovd {

// Parsed reports, oldest at the front: the Traffic Reader appends at the back, the
// engine pops from the front. reportQueue and trafficProcessing are touched only
// with trafficMutex held.
extern std::mutex trafficMutex;
extern std::deque<TrafficReport> reportQueue;
// Reports are queued only while this is set (the main loop sets it while a flight
// runs).
extern bool trafficProcessing;

// Where the Traffic Reader reads the engine's tick counter (10 ms ticks) for the due
// tick of a report. The engine installs its clock at start-up; until then the tick is
// 0. Any thread.
using EngineTickSource = int32_t (*)();
extern std::atomic<EngineTickSource> engineTickSource;
int32_t gf_engineTick();

// Ticks from receipt of a report to the moment the aircraft is to be at its position.
inline constexpr int32_t reportDelayTicks = 3000;

} // namespace ovd
