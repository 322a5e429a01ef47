#pragma once

// The queues between the engine and the simulator connection, their records, the few
// requests the engine and the start-up thread make themselves, and the error reaction.
//
// The engine never calls the simulator for AI objects: it appends positions, events,
// creations and removals here, and the SimClient thread sends them on each simulator
// frame (frame_flush.h). The other way, the dispatch posts SimMessages that the engine
// drains at the start of its tick.
//
// Locks: simConnectMutex guards the outbound queues and every call on the connection
// made from another thread than SimClient; simMessageMutex guards simMessageQueue;
// pendingListsMutex guards the SimClient's own lists (a leaf lock, held only while a
// list is touched). Order: simMessageMutex before simConnectMutex before
// pendingListsMutex. SimClient never holds simConnectMutex while it posts a message.

#include "links/simconnect/sim_state.h"
#include "platform/simconnect/simconnect.h"
#include "records/aircraft_records.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ovd {

// ---- Records -------------------------------------------------------------------------

struct AiPositionUpdate {
    SimPosition pos;
    uint32_t objectId = 0;
};

struct AiCreateRequest {
    SIMCONNECT_DATA_INITPOSITION initPos{}; // degrees, feet, knots
    std::string callsign;                   // sent as tail number: the object's ATC ID
    std::string_view liveryTitle;           // views a title of the livery tables
    uint32_t hexid = 0;
};

struct AiEventCommand {
    uint32_t objectId = 0;
    uint32_t eventId = 0; // client event 207..223
    uint32_t value = 0;
};

// A creation sent to the simulator whose object has not been recognised yet.
struct PendingCreate {
    uint32_t packetId = 0; // send id of the creation
    uint32_t hexid = 0;
    std::string callsign;
    std::chrono::steady_clock::time_point sentAt{};
    std::string liveryTitle; // the object's TITLE: adopted by title and callsign
};

// A creation given up before its object was seen: the object, should it come, is not
// wanted any more and is removed when it is seen.
struct GivenUpCreate {
    std::string callsign;
    std::string liveryTitle;
    std::chrono::steady_clock::time_point givenUpAt{};
};

enum class SimMessageType : int32_t {
    LiveCreated = 0,      // objectId, arg hexid (> 10000), valueB height above ground (ft)
    StaticCreated = 1,    // objectId, arg hexid (<= 10000)
    ObjectRemoved = 2,    // objectId
    ObjectGroundData = 3, // objectId, arg on ground 0/1, valueA ground altitude, valueB height (ft)
    StaticCg = 4,         // objectId, valueA static CG to ground (ft), valueB static pitch (rad)
    CreateFailed = 6,     // arg hexid: the simulator refused the livery
    // arg hexid: no object came in time; not a refusal, the livery is not at fault.
    CreateGivenUp = 7,
};

struct SimMessage {
    uint32_t objectId = 0;
    uint32_t arg = 0;
    uint32_t counter = 0; // 0 when posted; the engine counts the settling ticks in it
    SimMessageType type = SimMessageType::LiveCreated;
    double valueA = 0.0;
    double valueB = 0.0;
};

// Light values in the order nav, beacon, landing, taxi, strobes, logo, cabin.
struct AiLights {
    int32_t nav = 0;
    int32_t beacon = 0;
    int32_t landing = 0;
    int32_t taxi = 0;
    int32_t strobes = 0;
    int32_t logo = 0;
    int32_t cabin = 0;
};

// ---- Connection state ----------------------------------------------------------------

extern std::mutex simConnectMutex;
// The open connection, null while there is none. SimClient writes it under
// simConnectMutex; other threads use it only under simConnectMutex.
extern std::atomic<HANDLE> simConnectHandle;
// Set by gf_simConnectError: requests are skipped and the frame flush discards every
// queue.
extern std::atomic<bool> simConnectBlocked;
// The simulator's major version given to gf_prepareSimConnectQueues (5 or 6).
extern std::atomic<int32_t> simMajorVersion;

// ---- Outbound queues (simConnectMutex) -------------------------------------------------

// The engine appends to *enginePositions (its own thread only) and, under
// simConnectMutex, swaps the two sides (gf_swapPositionBuffers); the frame flush sends
// *framePositions under simConnectMutex.
extern std::array<std::vector<AiPositionUpdate>, 2> positionBuffers;
extern std::vector<AiPositionUpdate>* enginePositions;
extern std::vector<AiPositionUpdate>* framePositions;
extern std::vector<AiEventCommand> eventQueue;
extern std::vector<AiCreateRequest> createQueue;
extern std::vector<uint32_t> removeQueue;

// ---- SimClient's own lists (pendingListsMutex) -------------------------------------

extern std::mutex pendingListsMutex;
extern std::vector<PendingCreate> pendingCreates;
// Objects the simulator announced ("ObjectAdded") that are not recognised yet.
extern std::vector<uint32_t> justAddedObjects;
extern std::vector<GivenUpCreate> givenUpCreates;

// ---- Messages to the engine (simMessageMutex) ------------------------------------------

extern std::mutex simMessageMutex;
extern std::vector<SimMessage> simMessageQueue;

// ---- Operations --------------------------------------------------------------------------

// Once per connection attempt, before SimClient starts: keeps the simulator's major
// version for the open check, reserves the queues and clears simConnectBlocked.
void gf_prepareSimConnectQueues(int32_t p3dMajorVersion);

// With simConnectMutex held: the engine-side and frame-side position buffers change
// roles and the new engine-side buffer is emptied.
void gf_swapPositionBuffers();

void queueCreate(const AiCreateRequest& request);
void gf_queueEngineShutdown(uint32_t objectId);
void gf_queueEngineStart(uint32_t objectId);
void gf_queueNavLights(uint32_t objectId, uint32_t value);
void gf_queueCabinLights(uint32_t objectId, uint32_t value);
// Seven light events under one lock, always in the order of AiLights.
void gf_queueLights(uint32_t objectId, const AiLights& lights);

// Appends to simMessageQueue under simMessageMutex.
void post(const SimMessage& message);

// Unless blocked, asks for the user aircraft's state once (the reply arrives on
// SimClient) and gives a copy of the last reply.
UserAcState gf_requestUserAcState();
// Asks once for the user aircraft's title and ATC model.
void gf_requestUserAcTitleModel();

// The simulator lists objects by type within at most this radius; a larger one is
// refused with an exception.
inline constexpr uint32_t maxObjectsInRangeRadiusMetres = 200000;
// Unless blocked, asks (under simConnectMutex) for definition 404 of every aircraft and
// every helicopter within the radius, capped at the simulator's limit; the replies
// reach gf_onObjectsInRange. Rotorcraft are objects of the helicopter type: asked for
// aircraft only, the program would never see a helicopter it created. A failed
// request calls gf_simConnectError.
void gf_requestObjectsInRange(uint32_t radiusMetres);

// A request failed: shows "SimConnect request error", blocks the connection and requests
// a stop with exit reason 5 and a restart delay of 9 s (when nobody requested one
// before). Gives the previous blocked flag.
bool gf_simConnectError();

// Closes the connection when it is open (under simConnectMutex, so no request uses it
// meanwhile) and logs the result; the handle becomes null.
void gf_closeSimConnect(std::atomic<HANDLE>& handle);

// The restart reset of everything above and of the user-aircraft state (sim_state.h):
// the queues, the lists and the messages emptied, the position buffers back to their
// first roles, the handle cleared (not closed), the user object id 2, every flag false,
// the texts empty, the last reply and the previous user position zeroed, the model data
// cleared, and the simulator version back to P3D_VERSION.
void gf_resetSimLinkRunState();

} // namespace ovd
