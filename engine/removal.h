#pragma once

// The one way an aircraft leaves the simulator, and the removals built on it. Engine
// thread.

#include "engine/engine_state.h"
#include "links/simconnect/sim_queues.h"
#include "records/aircraft_records.h"

#include <deque>
#include <string_view>

namespace ovd {

// A buffered record is dropped, a queued creation withdrawn (or, once sent, the object
// removed as soon as it exists), an existing object queued for removal.
void removeAircraftFromSim(AcRecord& record);

// Removes every request of the backlog with the callsign (the others keep their
// order); true when one was removed. An empty callsign finds nothing.
bool gf_eraseQueuedCreate(std::deque<AiCreateRequest>& backlog, std::string_view callsign);

// The farthest active live aircraft beyond distanceNm + 0.1 nm from the user aircraft
// is removed; true when nothing was removed.
bool gf_removeFarthestLiveAc(double distanceNm);

// The RealTraffic link is gone: every live aircraft leaves the simulator (RealTraffic
// will send them anew once it is back) and the removed ones leave liveAircraft.
// Installed as rtLinkLostHook.
void gf_removeAllLiveTraffic();

} // namespace ovd
