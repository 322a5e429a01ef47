#include "app/controls.h"

#include "app/auto_range.h"
#include "app/edit_boxes.h"
#include "app/main_loop_requests.h"
#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/run_state.h"
#include "foundation/status_line.h"
#include "foundation/window_requests.h"
#include "foundation/xml.h"
#include "links/realtraffic/rt_tcp_link.h"
#include "liveries/livery_tables.h"
#include "platform/win32/shell.h"
#include "platform/win32/unicode.h"
#include "stands/park_airport.h"
#include "stands/tblo_zip.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

namespace ovd {

CommandButton unblockButton("Unblock", 32829, 257);
CommandButton csOidButton("cs->oid:", 32830, 257);
CommandButton blockButton("Block", 32832, 257);
CommandButton rereadButton("Re-read", 32838, 341);

namespace {

constexpr int32_t checkBoxSize = 12;
constexpr int32_t editHeight = 16;
constexpr int32_t buttonHeight = 20;
// The parking percentage a run starts with, whatever the file says.
constexpr int32_t runParkingPercentage = 30;
// The simulator number written into generated files.
constexpr int32_t p3dSimNumber = 3;
// Height above ground that AIRBORNE_ONLY asks of live traffic.
constexpr double airborneOnlyFeet = 150.0;

void lf_enable(const ControlBinding& binding, bool enable) {
    gf_enableControl(binding, enable);
}

bool lf_isEnabled(const ControlBinding& binding) {
    const HWND h = binding.hwnd.load();
    return h != nullptr && IsWindowEnabled(h) != FALSE;
}

const WCHAR* lf_className(ControlType type) {
    switch (type) {
    case ControlType::edit:
        return TEXT("Edit");
    case ControlType::comboBox:
        return TEXT("ComboBox");
    case ControlType::checkBox:
    case ControlType::button:
        break;
    }
    return TEXT("button");
}

DWORD lf_style(ControlType type) {
    const DWORD base = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    switch (type) {
    case ControlType::edit:
        return base | WS_BORDER;
    case ControlType::comboBox:
        return base | WS_VSCROLL | CBS_DROPDOWNLIST;
    case ControlType::checkBox:
        return base | BS_CHECKBOX;
    case ControlType::button:
        break;
    }
    return base | BS_DEFPUSHBUTTON;
}

WNDPROC lf_editProcedureFor(const ControlBinding* binding) {
    if (binding == &BLOCK_CALLSIGN)
        return &lf_blockCallsignEditProc;
    if (binding == &DESTINATION)
        return &lf_destinationEditProc;
    if (binding == &ALL_INSTALL_PATH)
        return &lf_installPathEditProc;
    return nullptr;
}

// "Now": disabled while INITIAL_LOAD_ONLY is on, else follows controlsReady.
void lf_showNowButtonState() {
    lf_enable(nowButton, !INITIAL_LOAD_ONLY.value.load() && controlsReady.load());
}

// The two scan check boxes switched on: a run still waiting for RealTraffic restarts
// at once; a connected one keeps going and scans at the next start.
void lf_scanSwitchedOn(bool liveries) {
    if (rtNotYetConnected.load()) {
        if (liveries) {
            gf_requestLiveryTablesReset();
            gf_setInfoText("Your liveries will be scanned", true);
        } else {
            gf_setInfoText("Your airports will be scanned", true);
        }
        gf_requestStop(ExitReason::newSettings, 2);
    } else {
        gf_setInfoText(
            liveries ? fmt::format("Your liveries will be scanned at the next start of {}", productName)
                     : fmt::format("Your airports will be scanned at the next start of {}", productName),
            false);
    }
}

void lf_infoWhen(bool condition, std::string_view text) {
    if (condition)
        gf_setInfoText(text, false);
    else
        gf_clearInfoText();
}

// The after-effects of one toggled check box, now showing `on`.
void lf_afterCheckBox(HWND window, const CheckBoxParameter& box, bool on) {
    if (&box == &LIG_PRIORITIZE) {
        lf_infoWhen(on,
                    "Liveries, for airl+model, in lower lfolders that are already available will be skipped");
    } else if (&box == &COLLISION_LIVE_PARKED_GND) {
        lf_infoWhen(!on,
                    "Be aware, live aircraft may collide with (run through) static parked on the ground");
    } else if (&box == &COLLISION_USER_GND) {
        lf_infoWhen(!on, "Be aware, user aircraft may collide with (run through) live aircraft and static "
                         "parked on the ground");
    } else if (&box == &COLLISION_USER_AIR) {
        lf_infoWhen(!on, "Be aware, user aircraft may collide with (run through) live aircraft in the air");
    } else if (&box == &INITIAL_LOAD_ONLY) {
        lf_infoWhen(on,
                    fmt::format("Initial Load Only: static parked aircraft are generated once, no renewal "
                                "every {} minutes",
                                parkingUpdateMinutes));
        lf_showNowButtonState();
        lf_repaintControlsArea();
    } else if (&box == &ALWAYS_ON_TOP) {
        lf_infoWhen(on, fmt::format("{}'s window will remain visible", productName));
        SetWindowPos(window, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        lf_repaintControlsArea();
    } else if (&box == &GUID_CHANGES) {
        lf_infoWhen(!on,
                    "Be aware, no more livery updates: you miss correct data for Learn, LittleNavMap, etc!");
        lf_repaintControlsArea();
    } else if (&box == &AEROWINX) {
        lf_infoWhen(
            on, fmt::format("AEROWINX mode is only for users of the Aerowinx simulator, please restart {}",
                            productName));
    } else if (&box == &AUTO_RANGE) {
        // The combo boxes follow at once; the range itself is chosen by the main loop,
        // which owns the user-aircraft state and the park-airport list.
        lf_enable(AR_ABOVE_HEIGHT, on);
        lf_enable(RANGE, !on);
        autoRangeRequested.exchange(true);
    } else if (&box == &SCAN_LIVERIES || &box == &SCAN_AIRPORTS) {
        if (on)
            lf_scanSwitchedOn(&box == &SCAN_LIVERIES);
        else
            gf_clearInfoText();
        lf_repaintControlsArea();
    } else if (&box == &NAV_LIGHTS_WHILE_PARKED) {
        navLightsRequested.exchange(true);
        lf_repaintControlsArea();
    } else if (&box == &AIRBORNE_ONLY) {
        lf_infoWhen(on,
                    fmt::format("Be aware, airborne live traffic only!  (greater than {:.0f} ft above ground "
                                "...)",
                                airborneOnlyFeet));
        lf_repaintControlsArea();
    }
    // PARK_SOFT, WEEK, STRAIGHT_PBS_ONLY, LIGHT_AIRCRAFT, HELICOPTERS, HIGH_PERF_AIRCRAFT:
    // the stored value is all.
}

// An integer combo's new choice, clamped and stored; false when the index is no choice.
bool lf_takeChoice(ComboParameter& combo, int index) {
    if (index < 0 || static_cast<size_t>(index) >= combo.choices.size())
        return false;
    combo.value = combo.clamped(combo.choices[static_cast<size_t>(index)]);
    combo.saveParameter();
    return true;
}

} // namespace

const std::vector<ControlPlace>& controlPlaces() {
    static const std::vector<ControlPlace> places{
        {&ALL_INSTALL_PATH, ControlType::edit, 111, 1200, 0},
        {&SCAN_LIVERIES, ControlType::checkBox, 5, checkBoxSize, 0},
        {&LIG_PRIORITIZE, ControlType::checkBox, 536, checkBoxSize, 0},
        {&ALWAYS_ON_TOP, ControlType::checkBox, 748, checkBoxSize, 0},
        {&SCAN_AIRPORTS, ControlType::checkBox, 5, checkBoxSize, 0},
        {&tbloZipButton, ControlType::button, 217, 80, 0},
        {&NAV_LIGHTS_WHILE_PARKED, ControlType::checkBox, 748, checkBoxSize, 0},
        {&MATCHING_DEPTH, ControlType::comboBox, 217, 40, 120},
        {&LIGHT_AIRCRAFT, ControlType::checkBox, 323, checkBoxSize, 0},
        {&HELICOPTERS, ControlType::checkBox, 430, checkBoxSize, 0},
        {&HIGH_PERF_AIRCRAFT, ControlType::checkBox, 536, checkBoxSize, 0},
        {&AEROWINX, ControlType::checkBox, 652, checkBoxSize, 0},
        {&GUID_CHANGES, ControlType::checkBox, 748, checkBoxSize, 0},
        {&RANGE, ControlType::comboBox, 217, 50, 200},
        {&AUTO_RANGE, ControlType::checkBox, 323, checkBoxSize, 0},
        {&AR_ABOVE_HEIGHT, ControlType::comboBox, 455, 70, 230},
        {&AIRBORNE_ONLY, ControlType::checkBox, 572, checkBoxSize, 0},
        {&COLLISION_USER_GND, ControlType::checkBox, 217, checkBoxSize, 0},
        {&COLLISION_USER_AIR, ControlType::checkBox, 323, checkBoxSize, 0},
        {&COLLISION_LIVE_PARKED_GND, ControlType::checkBox, 430, checkBoxSize, 0},
        {&BLOCK_CALLSIGN, ControlType::edit, 107, 100, 0},
        {&unblockButton, ControlType::button, 223, 60, 0},
        {&csOidButton, ControlType::button, 305, 60, 0},
        {&CALLSIGN_2_OBJECTID, ControlType::comboBox, 375, 100, 300},
        {&blockButton, ControlType::button, 576, 60, 0},
        {&nowButton, ControlType::button, 111, 45, 0},
        {&MAX_PARK_SEL, ControlType::comboBox, 323, 55, 144},
        {&MAX_LIVE_SEL, ControlType::comboBox, 536, 55, 144},
        {&DESTINATION, ControlType::edit, 217, 50, 0},
        {&AIRP_RANGE, ControlType::comboBox, 353, 45, 144},
        {&AIRP_HEIGHT, ControlType::comboBox, 566, 70, 230},
        {&STRAIGHT_PBS_ONLY, ControlType::checkBox, 652, checkBoxSize, 0},
        {&INITIAL_LOAD_ONLY, ControlType::checkBox, 5, checkBoxSize, 0},
        {&WEEK, ControlType::checkBox, 71, checkBoxSize, 0},
        {&PARK_SOFT, ControlType::checkBox, 151, checkBoxSize, 0},
        {&parking_percentage, ControlType::comboBox, 323, 50, 200},
        {&AMAX_FIT_FL, ControlType::comboBox, 566, 60, 300},
        {&rereadButton, ControlType::button, 758, 90, 0},
        {&flushStaticButton, ControlType::button, 758, 90, 0},
    };
    return places;
}

RECT gf_controlRect(const ControlPlace& place) {
    const int32_t row = place.binding->y;
    switch (place.type) {
    case ControlType::checkBox:
        return RECT{place.x, row + 2, place.x + checkBoxSize, row + 2 + checkBoxSize};
    case ControlType::comboBox:
        return RECT{place.x, row - 5, place.x + place.width, row - 5 + place.dropHeight};
    case ControlType::edit:
        return RECT{place.x, row, place.x + place.width, row + editHeight};
    case ControlType::button:
        break;
    }
    return RECT{place.x, row, place.x + place.width, row + buttonHeight};
}

void lf_repaintControlsArea() {
    gf_repaintControls();
}

void lf_createControls(HWND mainWindow, HINSTANCE instance) {
    for (const ControlPlace& place : controlPlaces()) {
        const RECT r = gf_controlRect(place);
        ovd::wide_string caption;
        if (place.type == ControlType::button)
            caption = utf8_to_wide(static_cast<const CommandButton*>(place.binding)->name);
        const HWND h = CreateWindowExW(
            WS_EX_LEFT, lf_className(place.type), caption.c_str(), lf_style(place.type), r.left, r.top,
            r.right - r.left, r.bottom - r.top, mainWindow,
            reinterpret_cast<HMENU>(static_cast<uintptr_t>(place.binding->controlId)), instance, nullptr);
        place.binding->hwnd = h;
        if (h == nullptr) {
            gf_logWarning(fmt::format("CreateWindowExW failed for ID {}", place.binding->controlId));
            continue;
        }
        switch (place.type) {
        case ControlType::button:
            EnableWindow(h, FALSE);
            break;
        case ControlType::checkBox:
            static_cast<const CheckBoxParameter*>(place.binding)->showInControl();
            break;
        case ControlType::edit: {
            const auto previous = SetWindowLongPtrW(
                h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(lf_editProcedureFor(place.binding)));
            place.binding->oldWndProc = reinterpret_cast<WNDPROC>(previous);
            EnableWindow(h, FALSE);
            break;
        }
        case ControlType::comboBox:
            if (place.binding == &CALLSIGN_2_OBJECTID)
                lf_subclassCallsignCombo(h);
            break;
        }
    }
    InvalidateRect(mainWindow, &controlsAreaRect, TRUE);
}

void lf_enableControls() {
    // 1
    for (const ControlBinding* b :
         std::initializer_list<const ControlBinding*>{&ALWAYS_ON_TOP, &NAV_LIGHTS_WHILE_PARKED, &GUID_CHANGES,
                                                      &SCAN_LIVERIES, &LIG_PRIORITIZE, &SCAN_AIRPORTS})
        lf_enable(*b, true);
    lf_enable(tbloZipButton, false);
    // 2
    lf_enable(MATCHING_DEPTH, true);
    MATCHING_DEPTH.fillComboBox();
    for (const ControlBinding* b : {&LIGHT_AIRCRAFT, &HELICOPTERS, &HIGH_PERF_AIRCRAFT})
        lf_enable(*b, true);
    // 3
    const bool autoRange = AUTO_RANGE.value.load();
    lf_enable(RANGE, !autoRange);
    RANGE.fillComboBox();
    lf_enable(AUTO_RANGE, true);
    lf_enable(AR_ABOVE_HEIGHT, autoRange);
    AR_ABOVE_HEIGHT.fillComboBox();
    // 4
    for (const ControlBinding* b :
         {&AIRBORNE_ONLY, &COLLISION_USER_GND, &COLLISION_USER_AIR, &COLLISION_LIVE_PARKED_GND})
        lf_enable(*b, true);
    lf_enable(blockButton, false);
    lf_enable(BLOCK_CALLSIGN, true);
    lf_enable(unblockButton, !BLOCK_CALLSIGN.value.get().empty());
    // 5
    if (!INITIAL_LOAD_ONLY.value.load())
        lf_enable(nowButton, false);
    controlsReady = true;
    // 6
    for (ComboParameter* combo : {&MAX_PARK_SEL, &MAX_LIVE_SEL}) {
        lf_enable(*combo, true);
        combo->fillComboBox(); // selects the current value
    }
    // 7
    lf_enable(STRAIGHT_PBS_ONLY, true);
    lf_enable(csOidButton, false);
    lf_enable(CALLSIGN_2_OBJECTID, false);
    // 8
    simNumber = p3dSimNumber;
    // 9
    lf_enable(DESTINATION, false);
    for (ComboParameter* combo : {&AIRP_RANGE, &AIRP_HEIGHT}) {
        lf_enable(*combo, true);
        combo->fillComboBox();
    }
    lf_enable(rereadButton, false);
    // 10
    parking_percentage.value = runParkingPercentage;
    parking_percentage.fillComboBox();
    lf_enable(parking_percentage, false);
    // 11
    if (AMAX_FIT_FL.hwnd.load() != nullptr) {
        AMAX_FIT_FL.fillComboBox(); // "{:.1f}" entries, the current value selected
        gf_selectMaxFit();
        lf_enable(AMAX_FIT_FL, false);
    }
    // 12
    lf_enable(WEEK, true);
    lf_enable(PARK_SOFT, true);
    lf_enable(flushStaticButton, false);
    lf_enable(INITIAL_LOAD_ONLY, true);
}

void gf_disableParkingControls() {
    parkingBusy.exchange(true);
    for (const ControlBinding* b :
         std::initializer_list<const ControlBinding*>{&parking_percentage, &WEEK, &PARK_SOFT, &AMAX_FIT_FL,
                                                      &MAX_PARK_SEL, &MAX_LIVE_SEL, &flushStaticButton})
        lf_enable(*b, false);
    if (!INITIAL_LOAD_ONLY.value.load())
        lf_enable(nowButton, false);
    lf_enable(rereadButton, false);
    controlsReady = true;
    lf_repaintControlsArea();
}

void gf_enableParkingControls() {
    parkingBusy.exchange(false);
    parkingMinutesShown = parkingUpdateMinutes;
    lf_repaintControlsArea();
    for (const ControlBinding* b : std::initializer_list<const ControlBinding*>{
             &MAX_PARK_SEL, &MAX_LIVE_SEL, &parking_percentage, &WEEK, &PARK_SOFT, &AMAX_FIT_FL})
        lf_enable(*b, true);
    if (!INITIAL_LOAD_ONLY.value.load())
        lf_enable(nowButton, true);
    controlsReady = true;
    lf_enable(flushStaticButton, true);
    lf_enable(rereadButton, true);
    lf_repaintControlsArea();
}

std::optional<std::pair<int, std::string>> lf_getComboSelection(HWND window, int controlId, WPARAM wParam) {
    if (LOWORD(wParam) != controlId || HIWORD(wParam) != CBN_SELCHANGE)
        return std::nullopt;
    const HWND combo = GetDlgItem(window, controlId);
    if (combo == nullptr)
        return std::nullopt;
    const LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (index < 0)
        return std::nullopt;
    // The entry may be a callsign from a datagram: its length is asked first, so the
    // buffer holds it whole.
    const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length < 0)
        return std::nullopt;
    ovd::wide_string buffer(static_cast<size_t>(length) + 1, TEXT('\0'));
    const LRESULT copied = SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index),
                                        reinterpret_cast<LPARAM>(buffer.data()));
    if (copied < 0 || copied > length)
        return std::nullopt;
    buffer.resize(static_cast<size_t>(copied));
    try {
        return std::pair<int, std::string>(static_cast<int>(index), wide_to_utf8(buffer));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool lf_onButton(HWND window, WPARAM wParam) {
    const WORD id = LOWORD(wParam);
    if (id == unblockButton.controlId) {
        if (!BLOCK_CALLSIGN.value.get().empty())
            lf_unblockCallsign();
        else
            gf_setInfoText("Nothing to block or unblock...", false);
        lf_enable(blockButton, !CALLSIGN_2_OBJECTID.value.get().empty());
        return true;
    }
    if (id == csOidButton.controlId) {
        callsignListRequested.exchange(true);
        lf_enable(blockButton, false);
        return true;
    }
    if (id == blockButton.controlId) {
        lf_blockCallsign(CALLSIGN_2_OBJECTID.value.get());
        gf_clearCallsignList();
        lf_enable(blockButton, false);
        return true;
    }
    if (id == rereadButton.controlId) {
        rereadRequested.exchange(true);
        lf_enable(rereadButton, false);
        lf_enable(DESTINATION, false);
        return true;
    }
    if (id == flushStaticButton.controlId) {
        gf_setInfoText("All static parked aircraft will be removed ...", false);
        flushStaticRequested.exchange(true);
        lf_enable(flushStaticButton, false);
        return true;
    }
    if (id == tbloZipButton.controlId) {
        std::error_code ec;
        const std::filesystem::path zip = std::filesystem::current_path(ec) / tbloFolder / tbloZipName;
        if (!ec && gf_openParentFolder(zip))
            return true;
        MessageBoxW(nullptr, TEXT("Could not open File Explorer at tblo.zip."), TEXT("NIMB"), MB_ICONWARNING);
        return false;
    }
    if (id == nowButton.controlId) {
        if (standsLoaded.load()) {
            if (INITIAL_LOAD_ONLY.value.load()) {
                gf_clearInfoText();
            } else {
                parkingAnnounceRequested.exchange(true);
                parkingMinutesLeft = parkingUpdateMinutes;
                parkingMinutesShown = parkingUpdateMinutes;
                lf_repaintControlsArea();
            }
        }
        return true;
    }
    (void)window;
    return false;
}

bool lf_onCheckBox(HWND window, WPARAM wParam) {
    const WORD id = LOWORD(wParam);
    const auto found = std::find_if(checkBoxParameters.begin(), checkBoxParameters.end(),
                                    [id](const CheckBoxParameter* p) { return p->controlId == id; });
    if (found == checkBoxParameters.end())
        return false;
    CheckBoxParameter& box = **found;
    const bool wasChecked = IsDlgButtonChecked(window, id) == BST_CHECKED;
    CheckDlgButton(window, id, wasChecked ? BST_UNCHECKED : BST_CHECKED);
    box.value = !wasChecked;
    box.saveParameter();
    lf_afterCheckBox(window, box, !wasChecked);
    return true;
}

bool lf_onComboBox(HWND window, WPARAM wParam) {
    if (const auto picked = lf_getComboSelection(window, CALLSIGN_2_OBJECTID.controlId, wParam)) {
        if (picked->second == CALLSIGN_2_OBJECTID.value.get())
            return true;
        {
            std::lock_guard lock(CALLSIGN_2_OBJECTID.changeMutex);
            CALLSIGN_2_OBJECTID.value = picked->second;
        }
        lf_repaintControlsArea();
        lf_enable(blockButton, !lf_isEnabled(unblockButton));
        return true;
    }
    if (const auto picked = lf_getComboSelection(window, MATCHING_DEPTH.controlId, wParam)) {
        const int32_t before = MATCHING_DEPTH.value.load();
        if (!lf_takeChoice(MATCHING_DEPTH, picked->first))
            return false;
        if (MATCHING_DEPTH.value.load() > before)
            depthRaised.exchange(true);
        return true;
    }
    for (ComboParameter* combo :
         {&MAX_PARK_SEL, &parking_percentage, &RANGE, &AIRP_RANGE, &AR_ABOVE_HEIGHT, &AIRP_HEIGHT}) {
        if (const auto picked = lf_getComboSelection(window, combo->controlId, wParam)) {
            if (!lf_takeChoice(*combo, picked->first))
                return false;
            if (combo == &RANGE)
                gf_setRange(RANGE.value.load());
            return true;
        }
    }
    if (const auto picked = lf_getComboSelection(window, AMAX_FIT_FL.controlId, wParam)) {
        if (picked->first < 0 || static_cast<size_t>(picked->first) >= AMAX_FIT_FL.choices.size())
            return false;
        AMAX_FIT_FL.value = AMAX_FIT_FL.choices[static_cast<size_t>(picked->first)];
        MAX_FIT.value = gf_maxFitFromHours(AMAX_FIT_FL.value.load());
        MAX_FIT.saveParameter();
        return true;
    }
    if (const auto picked = lf_getComboSelection(window, MAX_LIVE_SEL.controlId, wParam)) {
        if (!lf_takeChoice(MAX_LIVE_SEL, picked->first))
            return false;
        // The removals walk the live list: the main loop does them.
        liveLimitRequested.exchange(true);
        return true;
    }
    return false;
}

bool lf_HandleWMCOMMAND(HWND window, WPARAM wParam) {
    try {
        if (lf_onButton(window, wParam) || lf_onCheckBox(window, wParam) || lf_onComboBox(window, wParam))
            return true;
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{} exception {}", "lf_HandleWMCOMMAND", e.what()));
    } catch (...) {
        gf_logWarning(fmt::format("{} exception {}", "lf_HandleWMCOMMAND", "unknown"));
    }
    try {
        lf_repaintControlsArea();
    } catch (...) {
    }
    return false;
}

} // namespace ovd
