#pragma once

// What the window's controls ask of the main loop. The controls run on the UI thread;
// everything that walks or changes engine data (the live and static aircraft lists,
// the park-airport list, the user-aircraft state) is done by the main loop, which owns
// that data. A request is an atomic flag set with an exchange to true; the loop
// exchanges it with false before it acts, so a request made while it acts is kept for
// the next tick.

#include "foundation/value_types.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace ovd {

// ---- Consumed by the main loop's own steps --------------------------------------------

extern std::atomic<bool> flushStaticRequested;  // "Flush static"
extern std::atomic<bool> callsignListRequested; // "cs->oid:"
extern std::atomic<bool> rereadRequested;       // "Re-read"
extern std::atomic<bool> depthRaised;           // MATCHING_DEPTH raised
extern std::atomic<bool> blockRequested;        // BLOCK_CALLSIGN set or lifted
// "Now": the loop announces a static-parking update (lf_announceParkingUpdate reads the
// loop's sample count, so it runs there).
extern std::atomic<bool> parkingAnnounceRequested;

// The static-parking update is busy (set and cleared by the parking-controls bracket).
extern std::atomic<bool> parkingBusy;
// Minutes to the next periodic static-parking update, and the value the controls area
// paints. Written by the loop and by the "Now" button.
extern std::atomic<int32_t> parkingMinutesLeft;
extern std::atomic<int32_t> parkingMinutesShown;
// The period of the static-parking update.
inline constexpr int32_t parkingUpdateMinutes = 20;

// ---- Carried out by gf_actOnControlRequests -------------------------------------------

// NAV_LIGHTS_WHILE_PARKED changed: every parked aircraft gets the new light value.
extern std::atomic<bool> navLightsRequested;
// MAX_LIVE_SEL changed: the farthest active live aircraft go until the count fits.
extern std::atomic<bool> liveLimitRequested;
// AUTO_RANGE changed: the range follows the new setting (gf_applyAutoRange).
extern std::atomic<bool> autoRangeRequested;

// A destination typed in the DESTINATION box: the airport moves to the front of the
// park-airport list. The latest request replaces one not yet taken.
struct DestinationRequest {
    AirportCode code;
    LatLon position;
};
void gf_requestDestination(const AirportCode& code, const LatLon& position);
std::optional<DestinationRequest> gf_takeDestinationRequest();

// The main loop calls this once per tick (and the start-up may call it on the same
// thread after it set a destination): acts on each request above that is set. Never
// throws; a failing step is logged and the others still run.
void gf_actOnControlRequests();

// Every request flag and the pending destination cleared (the start of a run).
void gf_clearControlRequests();

} // namespace ovd
