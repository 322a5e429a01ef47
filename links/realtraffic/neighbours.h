#pragma once

// What the RealTraffic links use of subsystems that are not in the tree yet: the
// application shell's stop state and exit reasons, its note whether RealTraffic is
// installed on this PC and its copy of the user aircraft's state, and the traffic
// engine's removal of aircraft. These are small stand-ins with the names and meanings
// their owners will give them; when those land, their definitions replace the ones in
// neighbours.cpp and this header shrinks to declarations.

#include <atomic>
#include <cstdint>
#include <deque>
#include <string_view>

namespace ovd {

// Owned elsewhere: engine/aircraft_records.h, links/simconnect/sim_queues.h and
// sim_state.h. (Declared, not included, so that those headers may include this one.)
struct AcRecord;
struct AiCreateRequest;
struct UserAcState;

// Why a run ends; the log shows the names given in the comments.
enum class ExitReason : int32_t {
    notYetSet = 0,       // "NOT YET SET"
    simWasClosed = 1,    // "SIM WAS CLOSED"
    newFlight = 2,       // "NEW FLIGHT"
    newSettings = 3,     // "NEW SETTINGS"
    userClosedSim = 4,   // "USER CLOSED SIM"
    simConnectError = 5, // "SIMCONNECT ERROR"
    readerError = 6,     // "READER ERROR"
    systemError = 7,     // "SYSTEM ERROR"
    newVersion = 8,      // "NEW VERSION"
};

// Recorded by the first party that requests a stop; read by other threads (the
// RealTraffic link looks whether a reason is set before it waits for a re-connection).
extern std::atomic<ExitReason> exitReason;
// Seconds of the restart countdown, recorded with the reason.
extern std::atomic<int32_t> restartDelay;

// Requests a stop: exchanges stopRequested with true and, only when it was false
// before (the first reporter wins), records the reason and the restart delay. True
// when this call recorded them.
bool gf_requestStop(ExitReason reason, int32_t delay);

// A UDP reader whose receive loop failed: shows and logs "The {} has stopped with
// error: {}" and requests a stop with reason 6 and a restart delay of 15 s.
void gf_readerStopped(std::string_view readerName, std::string_view errorText);

// RealTraffic is installed on this PC (the start-up looks for it). The QNH Reader
// binds to 127.0.0.1 while it is set; the TCP link runs only then.
extern std::atomic<bool> rtDetected;

// The user aircraft's state as the start-up and the main loop last took it from the
// simulator link (gf_requestUserAcState); main thread only.
extern UserAcState userAcState;

// ---- Traffic engine ------------------------------------------------------------------

// Creation requests of live aircraft not yet handed to the simulator link; engine
// thread only.
extern std::deque<AiCreateRequest> liveCreateBacklog;

// The one way an aircraft leaves the simulator: a buffered record is dropped, a queued
// creation withdrawn (or, once sent, the object removed as soon as it exists), an
// existing object queued for removal.
void removeAircraftFromSim(AcRecord& record);

// Removes every request of the backlog with the callsign (the others keep their
// order); true when one was removed. An empty callsign finds nothing.
bool gf_eraseQueuedCreate(std::deque<AiCreateRequest>& backlog, std::string_view callsign);

} // namespace ovd
