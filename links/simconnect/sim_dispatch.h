#pragma once

// The handling of every message the simulator sends, on the SimClient thread: the
// simulator and flight state, the user aircraft, the new-flight detection, and the AI
// objects, which are recognised here and handed to the engine as SimMessages. No engine
// record is touched here.
//
// Messages are outside input: a record shorter than its kind needs is logged and left
// alone. A UserErrorException (a wrong simulator or version, an unusable user aircraft)
// leaves the dispatch and reaches the SimClient thread.

#include "platform/simconnect/simconnect.h"

#include <atomic>
#include <cstdint>
#include <string_view>

namespace ovd {

// The callback given to SimConnect_CallDispatch.
void gf_simDispatch(SIMCONNECT_RECV* data, DWORD size, void* context);

void gf_onSimOpen(const SIMCONNECT_RECV_OPEN& open);
void gf_onSimException(const SIMCONNECT_RECV_EXCEPTION& exception);
// The record with its packed data (size bytes in all).
void gf_onSimObjectData(const SIMCONNECT_RECV_SIMOBJECT_DATA* data, DWORD size);
// One entry of the reply to the objects-in-range request.
void gf_onObjectsInRange(const SIMCONNECT_RECV_SIMOBJECT_DATA_BYTYPE* data, DWORD size);
void gf_onUserAcTitle(std::string_view title);
void gf_onUserAcModel(std::string_view model);

// A creation the simulator neither refused nor reported within this many milliseconds
// is given up: it leaves pendingCreates and the engine gets CreateGivenUp for it, so
// that its aircraft does not wait for an object for ever. A give-up is no refusal: the
// livery is not marked failed. Its object, should it exist or come later, is removed
// when it is seen (an announced object not recognised yet is asked for directly, as
// the by-type request may never list it). Tests shorten it.
inline constexpr int64_t defaultPendingCreateLifetimeMs = 60000;
extern std::atomic<int64_t> pendingCreateLifetimeMs;
// Run on every frame before the queues are sent.
void gf_agePendingCreates();

// The closing: the engine tick, whose objects-in-range request recognises new objects,
// no longer runs, yet the objects of creations under way must still reach the engine
// to be removed. From now on every object the simulator announces is asked for its
// identity at once, and so is each one announced before and not recognised yet. Holds
// until the next connection attempt (gf_prepareSimConnectQueues) or the restart reset.
void gf_identifyAnnouncedObjects();
extern std::atomic<bool> identifyEveryAnnouncement;
// Creations sent to the simulator whose objects have not been recognised yet.
bool gf_creationsInFlight();

} // namespace ovd
