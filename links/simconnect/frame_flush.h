#pragma once

#include "links/simconnect/sim_queues.h"

#include <chrono>
#include <cstdint>

namespace ovd {

// On every simulator frame, on SimClient: sends what the engine queued since the last
// frame (positions, events, creations, removals, in that order) and empties the queues.
// It never waits for the engine: when another thread holds simConnectMutex nothing is
// sent or cleared in this frame. While the connection is blocked the queues are emptied
// without sending.
void gf_flushSimConnectQueues();

// One creation; a creation the simulator accepted waits in pendingCreates until its
// object is recognised. Called with simConnectMutex held.
void gf_createAiAircraft(const AiCreateRequest& request);
// One removal; never for the user aircraft or a lower id. Called with simConnectMutex
// held.
void gf_removeAiAircraft(uint32_t objectId);

} // namespace ovd
