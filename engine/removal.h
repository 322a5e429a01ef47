#pragma once

// The one way an aircraft leaves the simulator, and the removals built on it: the
// farthest live aircraft, static twins and static aircraft in the way, all static
// aircraft, a stand cleared by hand, live aircraft parked too long. Engine thread.
//
// One removal per object: a record that is already being removed (or respawned) is not
// queued again, and an object id reaches the removal backlog at most once until the
// simulator reports it gone.

#include "engine/engine_state.h"
#include "links/simconnect/sim_queues.h"
#include "records/aircraft_records.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <string_view>

namespace ovd {

// A buffered record is dropped; a creation not asked for yet or still in a backlog is
// withdrawn (the record is finished); one already sent is removed as soon as its
// object exists; an existing object is queued for removal once. A respawning record,
// whose old object is queued already, is only marked leaving: it goes with that object
// instead of being created again.
void removeAircraftFromSim(AcRecord& record);

// Queues the object for removal unless it is queued already (or was and the simulator
// has not reported it gone yet); true when it was queued now.
bool gf_queueObjectRemoval(uint32_t objectId);
// The simulator reported the object gone: it may be queued again should the id come
// back for a new object.
void gf_objectRemovalDone(uint32_t objectId);

// Withdraws the aircraft's request from the backlog (the one with its hexid and
// callsign; other aircraft may share the callsign); true when one was withdrawn.
// An empty callsign finds nothing.
bool gf_eraseQueuedCreate(std::deque<AiCreateRequest>& backlog, std::string_view callsign, uint32_t hexid);

// Removes the active live aircraft farthest from the user aircraft, when it lies beyond
// distanceNm + 0.1 nm (a negative distance: the farthest of all). True when one was
// removed.
bool gf_removeFarthestLiveAc(double distanceNm);

// The first active static aircraft that stands for the live aircraft (same
// registration, or a schedule callsign of its own) is removed.
void removeStaticTwins(const LiveAc& aircraft);
// For the first live aircraft on the ground with a static twin, that twin is removed.
void gf_removeStaticTwinsOfLive();
// Live aircraft taxiing or parking that moved since their last check remove the first
// static aircraft in their way.
void gf_removeStaticInTaxiPath();
void removeStaticNearby(LiveAc& aircraft);
// Every static aircraft leaves (queued creations are withdrawn).
void gf_removeAllStatic();
// The static aircraft on the named stand, else the live aircraft parked there, is
// removed.
void gf_clearStand(std::string_view standName);
// The first live aircraft with the callsign (not empty) is removed: the user blocked it.
void gf_removeBlockedCallsign(std::string_view callsign);
// Live aircraft parked longer than their category may stay are removed; the others
// become the list liveParked, sorted by minutes.
void lf_checkParkedTooLong();
// The number of active live aircraft parked at a stand; with update, the average
// parked time shown in the status area is computed anew.
int32_t gf_updateAverageParkedTime(bool update);
// The average parked time of the live aircraft, hours, as shown in the status area;
// -1 until it was first computed.
extern std::atomic<float> averageParkedHours;

// The RealTraffic link is gone: every live aircraft leaves the simulator (RealTraffic
// will send them anew once it is back) and the removed ones leave liveAircraft.
// Installed as rtLinkLostHook.
void gf_removeAllLiveTraffic();

// The closing, which removes every aircraft of the run while the simulator link still
// sends (engine thread, the main loop has ended):
// Creations the link has not sent yet are taken back from its queue: their aircraft
// never reach the simulator and their records are finished.
void gf_withdrawUnsentCreations();
// Objects the simulator reported created that are still settling are removed at once,
// without being activated first (an object of no record too).
void gf_removeSettlingObjects();
// Some record still waits for the object of its creation, only to remove it.
bool gf_objectsAwaitedForRemoval();

// Forgets which objects were queued for removal (the restart reset).
void gf_resetRemovals();

} // namespace ovd
