#pragma once

// The engine's containers and its clock; engine thread only unless noted. (The report
// queue belongs to the traffic parser, links/realtraffic/traffic_report.h.)

#include "links/simconnect/sim_queues.h"
#include "records/aircraft_records.h"
#include "stands/stand_search.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <string>
#include <unordered_set>
#include <vector>

namespace ovd {

extern std::vector<LiveAc> liveAircraft;
extern std::vector<AcRecord> staticAircraft;
// Live aircraft waiting for their creation request (hexids).
extern std::vector<uint32_t> addingStack;
// Creation requests of live aircraft not yet handed to the simulator link.
extern std::deque<AiCreateRequest> liveCreateBacklog;
// Creation requests of static aircraft not yet handed to the simulator link; they go
// only while the live backlog is empty.
extern std::deque<AiCreateRequest> staticCreateBacklog;
// Removals (object ids) not yet handed to the simulator link.
extern std::deque<uint32_t> removeBacklog;
// Objects that appeared and are settling before they become active; each message's
// counter counts the ticks.
extern std::vector<SimMessage> createdThisTick;
// A landing aircraft is in its flare: the aircraft in range are asked for every 20
// ticks instead of every 100.
extern bool fastGroundPolling;
// Callsigns (ending in '_') of ghost aircraft.
extern std::vector<std::string> ghostCallsigns;
// Live aircraft whose static twins are to be removed, one per user sample.
extern std::list<uint32_t> twinCheckQueue;
// Static aircraft still to be placed, taken from the back.
extern std::vector<StaticPlacement> staticPlacements;
// Callsigns currently reported by RealTraffic.
extern std::unordered_set<std::string> liveCallsignSet;

// The engine's tick counter (10 ms ticks), advanced by the main thread; the Traffic
// Reader reads it for the due tick of a report (through engineTickSource).
extern std::atomic<int32_t> engineClock;
// The system clock in 100 ns steps since 1970 (the times parked and placed are kept so).
uint64_t gf_systemClock100ns();
// 100 ns units from `since` to `now`, 0 when `since` lies after `now` (the system clock
// may step back).
inline int64_t gf_since100ns(uint64_t now, uint64_t since) {
    return now > since ? static_cast<int64_t>(now - since) : 0;
}

// Installs the engine's functions in the hooks of the lower layers: its clock as the
// Traffic Reader's tick source, the removal of all live traffic when the RealTraffic
// link is lost, the stand name and the reserved-stand request of the simulator link. The start-up calls it
// first; so do the tests that need them.
void gf_installEngineHooks();

} // namespace ovd
