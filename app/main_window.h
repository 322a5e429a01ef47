#pragma once

// The main window: creating and placing it, and painting its whole client area (title
// band, status block with the Sim and RT lights, the controls area's labels, the
// static-parking panel and the status line) into an off-screen bitmap that is copied
// to the window in one step. Painting runs only on the UI thread; other threads change
// the display values and invalidate a band.
//
// Display values that several threads write are atomics or SyncStrings, so the paint
// reads each as a whole value and never a text being written. The values the links,
// the liveries and the stands hold themselves are painted from their headers
// (sim_status.h, sim_state.h, rt_status.h, livery_tables.h, addon_scan.h,
// park_airport.h, tblo_zip.h); the rest live here.

#include "engine/removal.h"        // averageParkedHours
#include "foundation/parameters.h" // controlsAreaRect
#include "foundation/sync_string.h"
#include "foundation/window_requests.h"  // statusBlockRect
#include "links/realtraffic/rt_status.h" // rtStoppedMark
#include "platform/win32/gdi.h"

#include <atomic>
#include <cstdint>
#include <string_view>

namespace ovd {

// ---- Geometry and colours -----------------------------------------------------------

inline constexpr int mainWindowWidth = 880;
inline constexpr int mainWindowHeight = 516;

inline constexpr RECT titleBandRect{0, 0, 880, 28};
inline constexpr RECT statusLineRect{0, 448, 880, 476};

inline constexpr COLORREF colourRed = 0x0000FF;
inline constexpr COLORREF colourLightBlue = 0xFFCC99;
inline constexpr COLORREF colourBlack = 0x000000;
inline constexpr COLORREF colourLime = 0x32CD32;
inline constexpr COLORREF colourYellow = 0x00FFFF;
inline constexpr COLORREF colourGrey = 0xA0A0A0;  // text only
inline constexpr COLORREF colourWhite = 0xFFFFFF; // pen only

// ---- Display values kept by the window ---------------------------------------------------

// (The RT light's stopped mark, rtStoppedMark, is the RealTraffic link's:
// links/realtraffic/rt_status.h.)
// Live aircraft active and not parked, as last shown in the status block.
extern std::atomic<int64_t> liveCountShown;
// Live aircraft parked and active, and static aircraft in the simulator, as last shown
// in the static-parking panel.
extern std::atomic<int64_t> parkedLiveCountShown;
extern std::atomic<int64_t> staticCountShown;
// Placements still waiting, shown in yellow after the static count; 0 shows nothing.
extern std::atomic<int64_t> placementCountShown;

// The park-airport panel paints the engine's own values: the park airport's code, name
// and file state and the reserved stand (engine/park_airport_handling.h), the passes used,
// the wanted count and the average fit (engine/static_selection.h), the learned updates
// (stands/stand.h).

// Every display value above back to its start (the restart reset).
void gf_resetWindowDisplayValues();

// ---- The window ------------------------------------------------------------------------

// Creates and shows the main window of the registered class `title` (the title is
// also the class name), at the position kept in parameters.xml. False when it cannot.
bool initInstance(HINSTANCE instance, const ovd::wide_string& title, int showCommand);

// Corrects MAIN_WINDOW_X and MAIN_WINDOW_Y so that at least 48 pixels of the window
// lie in the work area of the nearest monitor, saves a corrected value and moves the
// window there.
void lf_keepWindowOnScreen(int fallbackX, int fallbackY);

// Paints the whole client area into the window's device context.
void lf_paintWindow(HDC windowDc);

// Draws one UTF-8 text with a transparent background in `colour` and puts the previous
// text colour back. Never throws: invalid UTF-8 shows as replacement characters.
void lf_drawText(HDC dc, int x, int y, std::string_view text, COLORREF colour);

// On the main loop: recounts the live and parked aircraft for the display and
// invalidates the bands whose counts changed.
void lf_updateDisplayCounts();

// Invalidates the status line (without erasing); the static-parking panel:
// gf_repaintParkingPanel (foundation/window_requests.h).
void gf_repaintStatusLine();

// The text the title band shows at the right.
inline constexpr std::string_view titleBandMotto = "live traffic for Prepar3D";

} // namespace ovd
