#pragma once

// The 39 child controls of the main window's controls area: their creation, their
// enabled states through a run, and what a click, a check-box toggle or a new combo
// selection does. Every change is stored in parameters.xml at once; work for the main
// loop goes as request flags (app/main_loop_requests.h). Everything here runs on the UI
// thread unless a function says otherwise.

#include "foundation/parameters.h"
#include "platform/win32/windows.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace ovd {

// The push buttons; "tblo.zip", "Now" and "Flush static" are declared with the airport
// code that enables them too.
extern CommandButton unblockButton; // "Unblock"
extern CommandButton csOidButton;   // "cs->oid:"
extern CommandButton blockButton;   // "Block"
extern CommandButton rereadButton;  // "Re-read"

// AFG_AUTOMATIC has a control id but no control.
inline constexpr uint16_t afgAutomaticControlId = 32803;

enum class ControlType { edit, checkBox, comboBox, button };

// One control of the controls area: its binding and where it stands. Check boxes stand
// at (x, row + 2) with 12 x 12, combo boxes at (x, row - 5) with their drop-down height,
// edit boxes at (x, row) with height 16, push buttons at (x, y) with height 20.
struct ControlPlace {
    ControlBinding* binding;
    ControlType type;
    int32_t x;
    int32_t width;      // 12 for check boxes
    int32_t dropHeight; // combo boxes only
};
// The 39 controls in creation order.
const std::vector<ControlPlace>& controlPlaces();
// The control's rectangle in client coordinates.
RECT gf_controlRect(const ControlPlace& place);

// WM_CREATE: creates the 39 controls (each handle kept in its binding; the edit boxes
// get their edit procedures) and repaints the controls area with erasing.
void lf_createControls(HWND mainWindow, HINSTANCE instance);

// After start-up: every control into its working state for the run.
void lf_enableControls();

// Bracket a static-parking update (main loop, or the UI thread for "Now").
void gf_disableParkingControls();
void gf_enableParkingControls();

// The WM_COMMAND entry: true when a handler took the command. No exception leaves it.
bool lf_HandleWMCOMMAND(HWND window, WPARAM wParam);
bool lf_onButton(HWND window, WPARAM wParam);
bool lf_onCheckBox(HWND window, WPARAM wParam);
bool lf_onComboBox(HWND window, WPARAM wParam);

// When the command is CBN_SELCHANGE of that control: the selected index and its text
// (UTF-8, read whole whatever its length). Nothing for another command, no selection,
// a control that is not found or a text that cannot be read.
std::optional<std::pair<int, std::string>> lf_getComboSelection(HWND window, int controlId, WPARAM wParam);

// The controls area repainted with erasing (through the window-request seam).
void lf_repaintControlsArea();

} // namespace ovd
