#include "app/edit_boxes.h"

#include "app/controls.h"
#include "app/main_loop_requests.h"
#include "engine/engine_state.h"
#include "foundation/log.h"
#include "foundation/run_state.h"
#include "foundation/status_line.h"
#include "foundation/strings.h"
#include "foundation/window_requests.h"
#include "platform/win32/unicode.h"
#include "refdata/airports.h"
#include "stands/park_airport.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

namespace ovd {

namespace {

constexpr size_t callsignMinLength = 4;
constexpr size_t callsignMaxLength = 8;
constexpr size_t destinationLength = 4;
constexpr WCHAR enterKey = 13;
constexpr int32_t installPathRestartDelay = 3;

ovd::wide_string lf_getWideTextFromId(int controlId) {
    const HWND control = GetDlgItem(lookupWindow.load(), controlId);
    if (control == nullptr) {
        gf_log(fmt::format("GetDlgItem failed for ID {}", controlId));
        return {};
    }
    const int length = GetWindowTextLengthW(control);
    if (length <= 0)
        return {};
    ovd::wide_string buffer(static_cast<size_t>(length) + 1, TEXT('\0'));
    const int copied = GetWindowTextW(control, buffer.data(), length + 1);
    buffer.resize(static_cast<size_t>(std::clamp(copied, 0, length)));
    return buffer;
}

// A text read from a control as UTF-8; unpaired UTF-16 halves make it unreadable, and
// an unreadable text counts as empty.
std::string lf_toUtf8(ovd::wide_string_view text) {
    try {
        return wide_to_utf8(text);
    } catch (const std::exception&) {
        return {};
    }
}

bool lf_hasControl(ovd::wide_string_view text) {
    return std::any_of(text.begin(), text.end(), [](WCHAR c) { return gf_isControlCharacter(c); });
}

// The text as a note shows and the log keeps it: each control character as \xNN.
std::string lf_shown(ovd::wide_string_view text) {
    ovd::wide_string out;
    for (const WCHAR c : text) {
        if (gf_isControlCharacter(c)) {
            for (const char e : fmt::format("\\x{:02X}", static_cast<unsigned>(c)))
                out.push_back(static_cast<WCHAR>(e));
        } else {
            out.push_back(c);
        }
    }
    return lf_toUtf8(out);
}

// The edit box's own keys that reach it as characters: select all, copy, paste, cut,
// undo and backspace. Every other control character is kept out of the box.
bool lf_editCommand(WPARAM c) {
    return c == 1 || c == 3 || c == 8 || c == 22 || c == 24 || c == 26;
}

void lf_showCallsignList();

LRESULT lf_callsignComboProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP_CALLSIGN_LIST) {
        try {
            lf_showCallsignList();
        } catch (const std::exception& e) {
            gf_logWarning(fmt::format("{} exception {}", "lf_callsignComboProc", e.what()));
        }
        return 0;
    }
    const WNDPROC previous = CALLSIGN_2_OBJECTID.oldWndProc.load();
    return previous != nullptr ? CallWindowProcW(previous, window, message, wParam, lParam)
                               : DefWindowProcW(window, message, wParam, lParam);
}

bool lf_hasCallsigns(const SyncTextList::Texts& texts) {
    return std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return !t.empty(); });
}

// UI thread: the combo box shows the list as it is now, and it and "Block" are enabled
// when there is a callsign to pick. No lock is held while the combo box is sent its
// messages from another thread, because no other thread sends them.
void lf_showCallsignList() {
    gf_fillCallsignCombo();
    const bool any = lf_hasCallsigns(*CALLSIGN_2_OBJECTID.list.get());
    gf_enableControl(CALLSIGN_2_OBJECTID, any);
    const HWND unblock = unblockButton.hwnd.load();
    gf_enableControl(blockButton, any && (unblock == nullptr || IsWindowEnabled(unblock) == FALSE));
}

} // namespace

std::string lf_getTextFromId(int controlId) {
    return lf_toUtf8(lf_getWideTextFromId(controlId));
}

ovd::wide_string gf_upperCallsign(ovd::wide_string_view text) {
    ovd::wide_string upper(text);
    for (WCHAR& c : upper) {
        if (c >= TEXT('a') && c <= TEXT('z'))
            c = static_cast<WCHAR>(c - TEXT('a') + TEXT('A'));
        else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) // Latin-1 small letters
            c = static_cast<WCHAR>(c - 0x20);
    }
    return upper;
}

size_t gf_characterCount(ovd::wide_string_view text) {
    // The second half of a surrogate pair is no character of its own.
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](WCHAR c) { return c < 0xDC00 || c > 0xDFFF; }));
}

// ---- Edit procedures ----------------------------------------------------------------------

LRESULT lf_editProc(EditParameter& parameter, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        if (message == WM_CHAR && wParam == enterKey) {
            gf_clearInfoText();
            if (&parameter == &BLOCK_CALLSIGN)
                lf_blockCallsignEntered();
            else if (&parameter == &DESTINATION)
                lf_destinationEntered();
            else if (&parameter == &ALL_INSTALL_PATH)
                lf_installPathEntered(lf_getTextFromId(ALL_INSTALL_PATH.controlId));
            return 0;
        }
        if (message == WM_CHAR && gf_isControlCharacter(static_cast<uint32_t>(wParam)) &&
            !lf_editCommand(wParam))
            return 0;
        const WNDPROC previous = parameter.oldWndProc.load();
        return previous != nullptr ? CallWindowProcW(previous, window, message, wParam, lParam)
                                   : DefWindowProcW(window, message, wParam, lParam);
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{} exception {}", "lf_editProc", e.what()));
    } catch (...) {
        gf_logWarning(fmt::format("{} exception {}", "lf_editProc", "unknown"));
    }
    return 0;
}

LRESULT lf_blockCallsignEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return lf_editProc(BLOCK_CALLSIGN, window, message, wParam, lParam);
}
LRESULT lf_installPathEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return lf_editProc(ALL_INSTALL_PATH, window, message, wParam, lParam);
}
LRESULT lf_destinationEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return lf_editProc(DESTINATION, window, message, wParam, lParam);
}

// ---- Install path -----------------------------------------------------------------------

void lf_installPathEntered(const std::string& text) {
    gf_clearErrorText();
    gf_clearInfoText();
    if (text.empty()) {
        if (!SIM_INSTALL_PATH.value.get().empty())
            SIM_INSTALL_PATH.setAndSave("");
        return;
    }
    std::error_code ec;
    // A control character has no place in a file name (Windows refuses the name itself).
    try {
        if (const ovd::wide_string wide = utf8_to_wide(text); lf_hasControl(wide)) {
            gf_setInfoText(fmt::format("Cannot access install path '{}': {}", lf_shown(wide),
                                       std::make_error_code(std::errc::invalid_argument).message()),
                           true);
            return;
        }
    } catch (const std::exception&) {
        // Not UTF-8: the path query below reports it.
    }
    const std::filesystem::path path = std::filesystem::u8path(text);
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) {
        gf_setInfoText(fmt::format("This install path does not exist: {}", text), true);
        return;
    }
    if (ec) {
        gf_setInfoText(fmt::format("Cannot access install path '{}': {}", text, ec.message()), true);
        return;
    }
    // The simulator's install path is a folder; a file would restart the program into
    // a path where nothing can be found.
    if (status.type() != std::filesystem::file_type::directory) {
        gf_setInfoText(fmt::format("This install path is not a folder: {}", text), true);
        return;
    }
    SIM_INSTALL_PATH.setAndSave(text);
    // Also over a run that ended with a system error and waits for the user: the path is
    // what that error asked for. Another stop under way keeps its own ending, and the
    // note promises no restart that would not come.
    if (gf_requestStopAfterSystemError(ExitReason::newSettings, installPathRestartDelay))
        gf_setInfoText(fmt::format("Install path exists, {} will restart", productName), true);
}

// ---- Blocked callsign -------------------------------------------------------------------

void lf_blockCallsignEntered() {
    gf_clearInfoText();
    const ovd::wide_string typed = lf_getWideTextFromId(BLOCK_CALLSIGN.controlId);
    if (typed.empty()) {
        if (!BLOCK_CALLSIGN.value.get().empty())
            lf_unblockCallsign();
        return;
    }
    if (lf_hasControl(typed)) {
        gf_setInfoText(fmt::format("callsign '{}' is not valid", lf_shown(typed)), true);
        BLOCK_CALLSIGN.showInControl();
        return;
    }
    const size_t length = gf_characterCount(typed);
    if (length < callsignMinLength || length > callsignMaxLength) {
        gf_setInfoText(fmt::format("callsign '{}' is not valid", lf_toUtf8(typed)), true);
        BLOCK_CALLSIGN.showInControl();
        return;
    }
    const std::string callsign = lf_toUtf8(gf_upperCallsign(typed));
    if (callsign.empty()) { // unpaired UTF-16 halves
        gf_setInfoText(fmt::format("callsign '{}' is not valid", callsign), true);
        BLOCK_CALLSIGN.showInControl();
        return;
    }
    if (callsign == BLOCK_CALLSIGN.value.get()) {
        gf_setInfoText(fmt::format("callsign '{}' was already set ...", callsign), true);
        BLOCK_CALLSIGN.showInControl();
        return;
    }
    if (callsign == CALLSIGN_2_OBJECTID.value.get())
        gf_clearCallsignList();
    BLOCK_CALLSIGN.value = callsign;
    BLOCK_CALLSIGN.saveParameter();
    BLOCK_CALLSIGN.showInControl();
    gf_enableControl(unblockButton, true);
    blockRequested.exchange(true);
}

void lf_unblockCallsign() {
    const std::string old = BLOCK_CALLSIGN.value.get();
    if (old.empty())
        return;
    BLOCK_CALLSIGN.value = std::string();
    BLOCK_CALLSIGN.saveParameter();
    BLOCK_CALLSIGN.showInControl();
    gf_enableControl(unblockButton, false);
    gf_setInfoText(fmt::format("no more blocking of live aircraft '{}'", old), true);
    blockRequested.exchange(true);
}

void lf_blockCallsign(const std::string& callsign) {
    BLOCK_CALLSIGN.value = callsign;
    BLOCK_CALLSIGN.saveParameter();
    BLOCK_CALLSIGN.showInControl();
    gf_enableControl(unblockButton, true);
    blockRequested.exchange(true);
}

// ---- Destination ------------------------------------------------------------------------

void lf_reportDestination(int code, std::string_view text) {
    switch (code) {
    case 0: {
        gf_enableControl(rereadButton, true);
        // gf_setInfoText shows nothing while an error text is shown.
        gf_setInfoText("destination set to empty", true);
        return;
    }
    case 1:
        gf_setInfoText(fmt::format("destination '{}' is not valid", text), true);
        break;
    case 2:
        gf_setInfoText(fmt::format("destination '{}' was already set ...", text), true);
        break;
    case 3:
        gf_setInfoText(fmt::format("destination '{}' is unknown ...", text), true);
        break;
    default:
        return;
    }
    DESTINATION.showInControl();
}

void lf_destinationEntered() {
    gf_clearInfoText();
    const ovd::wide_string typed = lf_getWideTextFromId(DESTINATION.controlId);
    if (typed.empty()) {
        DESTINATION.value = std::string();
        lf_reportDestination(0, "");
        return;
    }
    if (lf_hasControl(typed)) {
        lf_reportDestination(1, lf_shown(typed));
        return;
    }
    if (gf_characterCount(typed) != destinationLength) {
        lf_reportDestination(1, lf_toUtf8(typed));
        return;
    }
    const std::string text = lf_toUtf8(gf_upperCallsign(typed));
    if (text == DESTINATION.value.get()) {
        lf_reportDestination(2, text);
        return;
    }
    AirportCode code;
    try {
        code = AirportCode(text);
    } catch (const std::invalid_argument&) {
        lf_reportDestination(1, text);
        return;
    }
    const AirportData* airport = gf_findAirport(code);
    if (airport == nullptr) {
        lf_reportDestination(3, text);
        return;
    }
    lf_setDestination(text, LatLon{airport->lat, airport->lon});
}

void lf_setDestination(const std::string& text, const LatLon& position) {
    const AirportCode code(text); // throws before anything changes
    DESTINATION.value = text;
    DESTINATION.saveParameter();
    DESTINATION.showInControl();
    gf_setInfoText(fmt::format("New destination: {}", text), true);
    // parkAirportList belongs to the main loop.
    gf_requestDestination(code, position);
    gf_enableControl(rereadButton, false);
}

// ---- Callsign list ----------------------------------------------------------------------

void lf_subclassCallsignCombo(HWND combo) {
    const LONG_PTR previous =
        SetWindowLongPtrW(combo, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&lf_callsignComboProc));
    CALLSIGN_2_OBJECTID.oldWndProc = reinterpret_cast<WNDPROC>(previous);
}

void gf_clearCallsignList() {
    lf_repaintControlsArea();
    CALLSIGN_2_OBJECTID.setListAndValue(SyncTextList::Texts{std::string()}, std::string());
    lf_showCallsignList();
}

bool gf_fillCallsignList() {
    SyncTextList::Texts callsigns;
    for (const LiveAc& aircraft : liveAircraft)
        if (aircraft.simState == SimState::active && aircraft.phase != AcPhase::parked)
            callsigns.push_back(aircraft.callsign);
    std::sort(callsigns.begin(), callsigns.end());
    const bool any = !callsigns.empty();
    std::string first = any ? callsigns.front() : std::string();
    CALLSIGN_2_OBJECTID.setListAndValue(std::move(callsigns), std::move(first));
    gf_refillCallsignCombo();
    return any;
}

void gf_refillCallsignCombo() {
    // The combo box belongs to the UI thread: it refills itself from the list.
    const HWND combo = CALLSIGN_2_OBJECTID.hwnd.load();
    if (combo != nullptr)
        PostMessageW(combo, WM_APP_CALLSIGN_LIST, 0, 0);
}

} // namespace ovd
