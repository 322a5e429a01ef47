#pragma once

// What the application shell calls of pieces that are being built beside it and are not
// in the tree yet: the engine's tick, simulator messages, removals and static parking
// (engine/), the schedule search of the stands, the controls and edit boxes. Each is declared
// with the name and meaning its owner gives it and defined as the smallest stand-in in
// pending_stubs.cpp; when the owner lands, its declarations here and its stand-ins go
// and the owner's header is included instead.

#include "app/main_loop_requests.h"
#include "foundation/parameters.h"
#include "foundation/sync_string.h"
#include "foundation/value_types.h"
#include "platform/win32/windows.h"
#include "records/aircraft_records.h"
#include "records/week_slot.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace ovd {

// ---- Engine: tick, messages, removals, park airport, static parking ------------------------

void lf_handleAddingStack();
void gf_reserveEngineContainers();
void gf_resetEngine();
void gf_processSimMessages();
void gf_handleParkAirport(bool first);
void gf_resetParkAirport();
bool gf_checkReservedStands(bool reread, std::string& text);
extern SyncString reservedStandName;
void gf_removeStaticTwinsOfLive();
void gf_clearStand(const std::string& standName);
void removeStaticTwins(LiveAc& aircraft);
void gf_removeAllStatic();
void gf_removeStaticInTaxiPath();
void gf_removeNearUserAc();
void gf_removeTrafficOnUserPath();
void gf_adjustParking();
// Entries of the static-placement list still to be handed to the simulator.
size_t gf_staticPlacementsLeft();
// The spawn's set of aircraft set aside for want of a livery is emptied.
void gf_clearNoLiveryCandidates();

// ---- Stands: schedule search ----------------------------------------------------------------

void gf_findScheduledCallsigns(const WeekSlot& week, LiveAc& aircraft);

// ---- Controls and edit boxes -------------------------------------------------------------------

extern std::atomic<bool> flushStaticRequested;
extern std::atomic<bool> callsignListRequested;
extern std::atomic<bool> rereadRequested;
extern std::atomic<bool> depthRaised;
extern std::atomic<bool> blockRequested;
extern std::atomic<bool> parkingAnnounceRequested;
extern std::atomic<int32_t> parkingMinutesLeft;
void gf_actOnControlRequests();
void gf_clearControlRequests();
extern CommandButton csOidButton;
extern CommandButton rereadButton;
void lf_createControls(HWND mainWindow, HINSTANCE instance);
void lf_enableControls();
void gf_disableParkingControls();
bool lf_HandleWMCOMMAND(HWND window, WPARAM wParam);
bool gf_fillCallsignList();
void lf_setDestination(const std::string& text, const LatLon& position);

} // namespace ovd
