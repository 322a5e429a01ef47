#pragma once

// What the application shell calls of pieces that are being built beside it and are not
// in the tree yet: the engine's tick, simulator messages, removals and static parking
// (engine/), the schedule search of the stands, the main window's painting and its
// graphics calls, the controls and edit boxes. Each is declared
// with the name and meaning its owner gives it and defined as the smallest stand-in in
// pending_stubs.cpp; when the owner lands, its declarations here and its stand-ins go
// and the owner's header is included instead.

#include "foundation/parameters.h"
#include "foundation/sync_string.h"
#include "foundation/value_types.h"
#include "platform/win32/windows.h"
#include "records/aircraft_records.h"
#include "records/week_slot.h"

#include <atomic>
#include <cstdint>
#include <string>

// ---- Graphics of the window layer (platform/win32/gdi.h) --------------------------------

struct HDC__;
using HDC = HDC__*;
using COLORREF = DWORD;
using HGDIOBJ = void*;
struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = FALSE;
    RECT rcPaint{};
};
inline constexpr int OPAQUE = 2;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int DC_BRUSH = 18;
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
int SetBkMode(HDC dc, int mode);
COLORREF SetBkColor(HDC dc, COLORREF colour);
HGDIOBJ GetStockObject(int object);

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

// ---- Main window ---------------------------------------------------------------------------------

bool initInstance(HINSTANCE instance, const std::u16string& title, int showCommand);
void lf_keepWindowOnScreen(int fallbackX, int fallbackY);
void lf_paintWindow(HDC windowDc);
void lf_updateDisplayCounts();
void gf_repaintParkingPanel();
void gf_resetWindowDisplayValues();
extern std::atomic<int64_t> placementCountShown;

// ---- Controls and edit boxes -------------------------------------------------------------------

extern std::atomic<bool> flushStaticRequested;
extern std::atomic<bool> callsignListRequested;
extern std::atomic<bool> rereadRequested;
extern std::atomic<bool> depthRaised;
extern std::atomic<bool> blockRequested;
extern std::atomic<bool> parkingAnnounceRequested;
extern std::atomic<bool> parkingBusy;
extern std::atomic<int32_t> parkingMinutesLeft;
extern std::atomic<int32_t> parkingMinutesShown;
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
