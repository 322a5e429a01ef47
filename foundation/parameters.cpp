#include "foundation/parameters.h"

#include "foundation/log.h"
#include "platform/win32/unicode.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include <fmt/format.h>

namespace ovd {

namespace {

// Every parameter object below is built during static initialisation, in the order of
// this file: the choice lists come before the combo parameters that take their limits
// from them, and rangeNm and rangeMeters after RANGE.

template <typename T> const T& lf_firstChoice(const std::vector<T>& choices, const std::string& name) {
    if (choices.empty())
        throw std::invalid_argument(fmt::format("{}: a combo parameter needs at least one choice", name));
    return choices.front();
}

std::vector<int32_t> lf_steps(int32_t from, int32_t to, int32_t step) {
    std::vector<int32_t> steps;
    for (int32_t v = from; v <= to; v += step)
        steps.push_back(v);
    return steps;
}

// Writes `text` into the child control `controlId` of the main window and repaints the
// controls area. A control that does not exist is logged and nothing changes.
void lf_showTextInControl(uint16_t controlId, const std::string& text) {
    const HWND parent = lookupWindow.load();
    const HWND control = GetDlgItem(parent, controlId);
    if (control == nullptr) {
        gf_log(fmt::format("GetDlgItem failed for ID {}", controlId));
        return;
    }
    try {
        const ovd::wide_string wide = utf8_to_wide(text);
        SetWindowTextW(control, wide.c_str());
    } catch (const std::exception& e) {
        // A stored text that is no valid UTF-8 cannot be shown; the value stays as it is.
        gf_log(fmt::format("showInControl exception: {}", e.what()));
        return;
    }
    InvalidateRect(parent, &controlsAreaRect, TRUE);
}

// Empties a combo box and lists the texts; selects `selected` when it is an index.
void lf_fillCombo(HWND combo, const std::vector<std::string>& texts, int selected) {
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    for (const std::string& text : texts) {
        const ovd::wide_string wide = utf8_to_wide(text);
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    }
    if (selected >= 0)
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

std::string lf_floatText(float value) {
    return fmt::format("{:.1f}", value);
}

// A combo parameter's fillComboBox: lists every choice as `text` writes it and selects
// `selected` when it is an index; nothing while the control is no live window.
template <typename T, typename Text>
void lf_fillChoices(HWND combo, const std::vector<T>& choices, Text text, int selected) {
    if (!IsWindow(combo))
        return;
    std::vector<std::string> texts;
    texts.reserve(choices.size());
    for (const T& choice : choices)
        texts.push_back(text(choice));
    lf_fillCombo(combo, texts, selected);
}

} // namespace

// ---- Classes ---------------------------------------------------------------------

void ControlBinding::enableControl() const {
    EnableWindow(hwnd.load(), TRUE);
}

void CheckBoxParameter::showInControl() const {
    const HWND control = hwnd.load();
    if (!IsWindow(control))
        return;
    SendMessageW(control, BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED, 0);
}

ComboParameter::ComboParameter(std::string name, int32_t defaultValue, const std::vector<int32_t>& choices,
                               uint16_t controlId, int32_t y)
    : IntParameter(name, defaultValue, lf_firstChoice(choices, name), choices.back()),
      ControlBinding(controlId, y), choices(choices) {}

void ComboParameter::showInControl() const {
    lf_showTextInControl(controlId, std::to_string(value.load()));
}

int ComboParameter::indexOf(int32_t number) const {
    const auto it = std::find(choices.begin(), choices.end(), number);
    return it == choices.end() ? -1 : static_cast<int>(it - choices.begin());
}

void ComboParameter::fillComboBox() const {
    lf_fillChoices(
        hwnd.load(), choices, [](int32_t choice) { return std::to_string(choice); }, indexOf(value.load()));
}

FloatComboParameter::FloatComboParameter(std::string name, float defaultValue,
                                         const std::vector<float>& choices, uint16_t controlId, int32_t y)
    : Parameter(name), ControlBinding(controlId, y), defaultValue(defaultValue),
      minimum(lf_firstChoice(choices, name)), maximum(choices.back()), value(defaultValue), choices(choices) {
}

void FloatComboParameter::showInControl() const {
    lf_showTextInControl(controlId, lf_floatText(value.load()));
}

int FloatComboParameter::indexOf(float number) const {
    // Choices and values are written with one decimal; entries that show the same
    // text are the same entry.
    const std::string wanted = lf_floatText(number);
    for (size_t i = 0; i < choices.size(); ++i)
        if (lf_floatText(choices[i]) == wanted)
            return static_cast<int>(i);
    return -1;
}

void FloatComboParameter::fillComboBox() const {
    lf_fillChoices(hwnd.load(), choices, &lf_floatText, indexOf(value.load()));
}

void EditParameter::showInControl() const {
    lf_showTextInControl(controlId, value.get());
}

void ComboListParameter::setListAndValue(SyncTextList::Texts texts, std::string picked) {
    std::lock_guard lock(changeMutex);
    list.set(std::move(texts));
    value.set(std::move(picked));
}

void gf_refreshEditControl(const EditParameter& parameter) {
    parameter.showInControl();
}

void gf_fillCallsignCombo() {
    ComboListParameter& p = CALLSIGN_2_OBJECTID;
    std::lock_guard lock(p.changeMutex);
    const HWND combo = p.hwnd.load();
    if (!IsWindow(combo))
        return;
    const auto texts = p.list.get();
    const std::string picked = p.value.get();
    try {
        lf_fillCombo(combo, *texts, -1);
        const ovd::wide_string wide = utf8_to_wide(picked);
        SendMessageW(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(wide.c_str()));
    } catch (const std::exception& e) {
        gf_log(fmt::format("gf_fillCallsignCombo exception: {}", e.what()));
    }
}

std::atomic<HWND> lookupWindow{nullptr};

// ---- Booleans ----------------------------------------------------------------------

BoolParameter RANDOM("RANDOM", true);
CheckBoxParameter ALWAYS_ON_TOP("ALWAYS_ON_TOP", false, 32771, 147);
CheckBoxParameter NAV_LIGHTS_WHILE_PARKED("NAV_LIGHTS_WHILE_PARKED", true, 32774, 175);
CheckBoxParameter AEROWINX("AEROWINX", false, 32776, 203);
CheckBoxParameter GUID_CHANGES("GUID_CHANGES", true, 32773, 203);
CheckBoxParameter SCAN_LIVERIES("SCAN_LIVERIES", true, 32798, 147);
CheckBoxParameter LIG_PRIORITIZE("LIG_PRIORITIZE", true, 32800, 147);
CheckBoxParameter SCAN_AIRPORTS("SCAN_AIRPORTS", true, 32802, 175);
CheckBoxParameter LIGHT_AIRCRAFT("LIGHT_AIRCRAFT", true, 32809, 203);
CheckBoxParameter HELICOPTERS("HELICOPTERS", true, 32810, 203);
CheckBoxParameter HIGH_PERF_AIRCRAFT("HIGH_PERF_AIRCRAFT", true, 32811, 203);
CheckBoxParameter AUTO_RANGE("AUTO_RANGE", true, 32819, 231);
CheckBoxParameter AIRBORNE_ONLY("AIRBORNE_ONLY", false, 32821, 231);
CheckBoxParameter COLLISION_USER_GND("COLLISION_USER_GND", true, 32834, 287);
CheckBoxParameter COLLISION_USER_AIR("COLLISION_USER_AIR", true, 32833, 287);
CheckBoxParameter COLLISION_LIVE_PARKED_GND("COLLISION_LIVE_PARKED_GND", false, 32835, 287);
CheckBoxParameter STRAIGHT_PBS_ONLY("STRAIGHT_PBS_ONLY", false, 32855, 315);
CheckBoxParameter INITIAL_LOAD_ONLY("INITIAL_LOAD_ONLY", false, 32851, 371);
CheckBoxParameter WEEK("WEEK", false, 32853, 371);
CheckBoxParameter PARK_SOFT("PARK_SOFT", false, 32852, 371);

// ---- Integers ----------------------------------------------------------------------

namespace {
const std::vector<int32_t> airpHeightChoices{2000,  4000,  6000,  8000,  10000, 12000,
                                             14000, 16000, 18000, 36000, 48000};
const std::vector<int32_t> matchingDepthChoices{1, 2, 3, 4};
constexpr int32_t lf_rangeDefault = 40;
const std::vector<int32_t> rangeChoices{2,  3,  4,  5,  6,  8,  10, 12, 14, 16,
                                        18, 20, 25, 30, 35, 40, 50, 65, 80, 100};
const std::vector<int32_t> arAboveHeightChoices = lf_steps(18000, 48000, 3000);
const std::vector<int32_t> maxSelChoices{0, 10, 25, 50, 75, 100, 500};
const std::vector<int32_t> airpRangeChoices{5, 10, 15, 20, 25, 30};
const std::vector<int32_t> parkingPercentageChoices = lf_steps(0, 100, 5);
const std::vector<float> maxFitHoursChoices{0.5f, 1.0f, 1.5f, 2.0f, 2.5f,  3.0f,  3.5f,  4.0f,  4.5f,  5.0f,
                                            6.0f, 7.0f, 8.0f, 9.0f, 10.0f, 12.0f, 15.0f, 18.0f, 21.0f, 24.0f};
} // namespace

IntParameter MAIN_WINDOW_X("MAIN_WINDOW_X", 400, -30000, 30000);
IntParameter MAIN_WINDOW_Y("MAIN_WINDOW_Y", 20, -30000, 30000);
IntParameter LAST_EPOCH_TIME("LAST_EPOCH_TIME:", 0, 0, 2147483647);
IntParameter CUSTOM_PARKING_PERCENTAGE("CUSTOM_PARKING_PERCENTAGE", -1, -1, 100);
IntParameter HOLDING_THRESHOLD_METERS("HOLDING_THRESHOLD_METERS", 250, 10, 4000);
IntParameter MAX_HOLDING_MINUTES("MAX_HOLDING_MINUTES", 20, 1, 60);
ComboParameter AIRP_HEIGHT("AIRP_HEIGHT", 18000, airpHeightChoices, 32841, 343);
IntParameter MAX_FIT("MAX_FIT", 47, 0, 47);
IntParameter P3D_VERSION("P3D_VERSION", 5, 5, 6);
ComboParameter MATCHING_DEPTH("MATCHING_DEPTH", 4, matchingDepthChoices, 32808, 203);
ComboParameter RANGE("RANGE", lf_rangeDefault, rangeChoices, 32818, 231);
ComboParameter AR_ABOVE_HEIGHT("AR_ABOVE_HEIGHT", 48000, arAboveHeightChoices, 32820, 231);
ComboParameter MAX_PARK_SEL("MAX_PARK_SEL", 500, maxSelChoices, 32848, 315);
ComboParameter MAX_LIVE_SEL("MAX_LIVE_SEL", 500, maxSelChoices, 32849, 315);
ComboParameter AIRP_RANGE("AIRP_RANGE", 20, airpRangeChoices, 32840, 343);
ComboParameter parking_percentage("parking_percentage", 30, parkingPercentageChoices, 32850, 371);
FloatComboParameter AMAX_FIT_FL("AMAX_FIT_FL", 24.0f, maxFitHoursChoices, 32854, 371);

// Set from RANGE's start value. Both are worked out at compile time from the same
// constant, so they hold it even for code that reads them before this file's objects
// are built.
std::atomic<double> rangeNm{static_cast<double>(lf_rangeDefault)};
std::atomic<int32_t> rangeMeters{lf_rangeDefault * 1852};

// ---- Texts -------------------------------------------------------------------------

StringParameter PROGRAM_VERSION("PROGRAM_VERSION", "");
StringParameter SIM_INSTALL_PATH("SIM_INSTALL_PATH", "");
StringParameter PORT_NUMBER("PORT_NUMBER", "10747");
StringParameter lfolder0("lfolder0", "");
StringParameter lfolder1("lfolder1", "");
StringParameter lfolder2("lfolder2", "");
StringParameter lfolder3("lfolder3", "");
StringParameter lfolder4("lfolder4", "");
StringParameter lfolder5("lfolder5", "");
StringParameter lfolder6("lfolder6", "");
StringParameter lfolder7("lfolder7", "");
StringParameter lfolder8("lfolder8", "");
StringParameter lfolder9("lfolder9", "");
StringParameter afolder0("afolder0", "");
StringParameter afolder1("afolder1", "");
StringParameter afolder2("afolder2", "");
StringParameter afolder3("afolder3", "");
StringParameter afolder4("afolder4", "");
StringParameter afolder5("afolder5", "");
StringParameter afolder6("afolder6", "");
StringParameter afolder7("afolder7", "");
StringParameter afolder8("afolder8", "");
StringParameter afolder9("afolder9", "");
StringParameter AIG_VERSION("AIG_VERSION", "");
StringParameter DBASE_VERSION("DBASE_VERSION", "");
StringParameter AIRPORTS_VERSION("AIRPORTS_VERSION", "");
StringParameter LIV_SCAN_VERSION("LIV_SCAN_VERSION", "");
StringParameter ADDONS_SCAN_VERSION("ADDONS_SCAN_VERSION", "");
EditParameter DESTINATION("DESTINATION", "", 32839, 343);
EditParameter BLOCK_CALLSIGN("BLOCK_CALLSIGN", "", 32828, 259);
EditParameter ALL_INSTALL_PATH("ALL_INSTALL_PATH", "", 32788, 119);
ComboListParameter CALLSIGN_2_OBJECTID("CALLSIGN_2_OBJECTID", "", 32831, 259);
StringParameter UPDATE_SERVER_HOST("UPDATE_SERVER_HOST", "");

const std::array<StringParameter*, 10> lfolders{&lfolder0, &lfolder1, &lfolder2, &lfolder3, &lfolder4,
                                                &lfolder5, &lfolder6, &lfolder7, &lfolder8, &lfolder9};
const std::array<StringParameter*, 10> afolders{&afolder0, &afolder1, &afolder2, &afolder3, &afolder4,
                                                &afolder5, &afolder6, &afolder7, &afolder8, &afolder9};

// ---- Registries --------------------------------------------------------------------

const std::vector<BoolParameter*> boolParameters{&RANDOM};

const std::vector<CheckBoxParameter*> checkBoxParameters{&ALWAYS_ON_TOP,
                                                         &NAV_LIGHTS_WHILE_PARKED,
                                                         &AEROWINX,
                                                         &GUID_CHANGES,
                                                         &SCAN_LIVERIES,
                                                         &LIG_PRIORITIZE,
                                                         &SCAN_AIRPORTS,
                                                         &LIGHT_AIRCRAFT,
                                                         &HELICOPTERS,
                                                         &HIGH_PERF_AIRCRAFT,
                                                         &AUTO_RANGE,
                                                         &AIRBORNE_ONLY,
                                                         &COLLISION_USER_GND,
                                                         &COLLISION_USER_AIR,
                                                         &COLLISION_LIVE_PARKED_GND,
                                                         &STRAIGHT_PBS_ONLY,
                                                         &INITIAL_LOAD_ONLY,
                                                         &WEEK,
                                                         &PARK_SOFT};

const std::vector<IntParameter*> intParameters{&MAIN_WINDOW_X,
                                               &MAIN_WINDOW_Y,
                                               &LAST_EPOCH_TIME,
                                               &CUSTOM_PARKING_PERCENTAGE,
                                               &HOLDING_THRESHOLD_METERS,
                                               &MAX_HOLDING_MINUTES,
                                               &AIRP_HEIGHT,
                                               &MAX_FIT,
                                               &P3D_VERSION};

const std::vector<ComboParameter*> comboParameters{
    &MATCHING_DEPTH, &RANGE, &AR_ABOVE_HEIGHT, &MAX_PARK_SEL, &MAX_LIVE_SEL, &AIRP_RANGE, &AIRP_HEIGHT};

// UPDATE_SERVER_HOST comes last: files written before it existed keep their order
// and simply gain it at the end.
const std::vector<StringParameter*> stringParameters{
    &PROGRAM_VERSION, &SIM_INSTALL_PATH,  &PORT_NUMBER,      &lfolder0,
    &lfolder1,        &lfolder2,          &lfolder3,         &lfolder4,
    &lfolder5,        &lfolder6,          &lfolder7,         &lfolder8,
    &lfolder9,        &afolder0,          &afolder1,         &afolder2,
    &afolder3,        &afolder4,          &afolder5,         &afolder6,
    &afolder7,        &afolder8,          &afolder9,         &AIG_VERSION,
    &DBASE_VERSION,   &AIRPORTS_VERSION,  &LIV_SCAN_VERSION, &ADDONS_SCAN_VERSION,
    &DESTINATION,     &UPDATE_SERVER_HOST};

const std::vector<EditParameter*> editParameters{&BLOCK_CALLSIGN};

const std::array<const std::string*, 8> learnedParameterNames{
    &RANGE.name,   &AUTO_RANGE.name, &INITIAL_LOAD_ONLY.name, &PARK_SOFT.name, &parking_percentage.name,
    &MAX_FIT.name, &WEEK.name,       &MAX_LIVE_SEL.name};

} // namespace ovd
