#pragma once

// The three edit boxes of the main window (simulator install path, blocked callsign,
// destination airport), which act when Enter is pressed, and the callsign list beside
// the block box. UI thread, except gf_fillCallsignList (main loop).

#include "foundation/parameters.h"
#include "foundation/value_types.h"
#include "platform/win32/windows.h"

#include <string>
#include <string_view>

namespace ovd {

// The text of the main window's child control with that id (UTF-8, read whole); empty
// when the control is missing ("GetDlgItem failed for ID {}" logged) or unreadable.
std::string lf_getTextFromId(int controlId);

// The window procedures of the three edit boxes.
LRESULT lf_blockCallsignEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT lf_installPathEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT lf_destinationEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Enter (WM_CHAR 13) runs the box's action and is swallowed; the rest goes to the box's
// own procedure. No exception leaves it.
LRESULT lf_editProc(EditParameter& parameter, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Enter in the install-path box: an existing folder becomes SIM_INSTALL_PATH and the
// program restarts; a file or a missing path is refused with a note.
void lf_installPathEntered(const std::string& text);
void lf_blockCallsignEntered();
void lf_destinationEntered();

void lf_unblockCallsign();
void lf_blockCallsign(const std::string& callsign);

// Codes: 0 empty, 1 not valid, 2 already set, 3 unknown.
void lf_reportDestination(int code, std::string_view text);
// DESTINATION := text, stored and shown; the airport is handed to the main loop, which
// puts it at the front of the park-airport list. Throws std::invalid_argument, with
// nothing changed, for a text that is no four-character airport code.
void lf_setDestination(const std::string& text, const LatLon& position);

// The callsign combo box: only the UI thread fills it. The main loop's
// gf_fillCallsignList posts it this message, and its procedure refills it from the
// list.
inline constexpr UINT WM_APP_CALLSIGN_LIST = WM_APP + 0x70;
void lf_subclassCallsignCombo(HWND combo);

// UI thread: the list becomes one empty text, the combo box and "Block" disabled.
void gf_clearCallsignList();
// Main loop: the callsigns of the active live aircraft not parked, sorted by bytes;
// true when there is one. The combo box is refilled on the UI thread.
bool gf_fillCallsignList();
// Any thread: the combo box is refilled from the list on the UI thread.
void gf_refillCallsignCombo();

// Upper case of a callsign, character by character (ASCII and Latin-1 letters), and its
// length in characters.
ovd::wide_string gf_upperCallsign(ovd::wide_string_view text);
size_t gf_characterCount(ovd::wide_string_view text);

} // namespace ovd
