#pragma once

// Every setting of the program is a named, process-wide parameter object with a
// default value, built before main runs and alive until the process ends. The
// registries below list the parameters that parameters.xml keeps; a parameter that
// the main window shows carries a control binding and writes its value into that
// control.
//
// Threads: the UI thread and the start-up/main-loop thread write values, the reader
// threads and the simulator thread read them. Booleans and integers are atomics;
// texts are SyncStrings (their own lock). Read a value with `RANGE.value` (or
// `.load()`), `AIRBORNE_ONLY.value`, `DESTINATION.value.get()`; write with
// `RANGE.value = 20`, `DESTINATION.value = "EHAM"`.

#include "foundation/sync_string.h"
#include "platform/win32/windows.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pugi {
class xml_document;
class xml_node;
} // namespace pugi

namespace ovd {

class Parameter {
  public:
    explicit Parameter(std::string name) : name(std::move(name)) {}
    virtual ~Parameter() = default;
    Parameter(const Parameter&) = delete;
    Parameter& operator=(const Parameter&) = delete;

    // The key in parameters.xml; a push button's caption.
    const std::string name;
};

class BoolParameter : public Parameter {
  public:
    BoolParameter(std::string name, bool defaultValue)
        : Parameter(std::move(name)), defaultValue(defaultValue), minimum(defaultValue),
          maximum(defaultValue), value(defaultValue) {}

    const bool defaultValue;
    const bool minimum;
    const bool maximum;
    std::atomic<bool> value;

    // parameters.xml (defined with the settings file code).
    bool loadFrom(const pugi::xml_document& document);
    bool appendTo(pugi::xml_node parameters, bool writeDefaults);
    void logValue() const;
    void saveParameter();
};

class IntParameter : public Parameter {
  public:
    IntParameter(std::string name, int32_t defaultValue, int32_t minimum, int32_t maximum)
        : Parameter(std::move(name)), defaultValue(defaultValue), minimum(minimum), maximum(maximum),
          value(defaultValue) {}

    const int32_t defaultValue;
    const int32_t minimum;
    const int32_t maximum;
    std::atomic<int32_t> value;

    int32_t clamped(int32_t number) const {
        return number < minimum ? minimum : number > maximum ? maximum : number;
    }

    // parameters.xml (defined with the settings file code).
    bool appendTo(pugi::xml_node parameters, bool writeDefaults);
    void logValue() const;
    void saveParameter();
};

class StringParameter : public Parameter {
  public:
    StringParameter(std::string name, const std::string& defaultValue)
        : Parameter(std::move(name)), defaultValue(defaultValue), minimum(defaultValue),
          maximum(defaultValue), value(defaultValue) {}

    // Changes once, for PROGRAM_VERSION, when the file is written with defaults.
    SyncString defaultValue;
    const std::string minimum;
    const std::string maximum;
    SyncString value;

    // parameters.xml (defined with the settings file code).
    bool loadFrom(const pugi::xml_document& document);
    bool appendTo(pugi::xml_node parameters, bool writeDefaults);
    void logValue() const;
    void saveParameter();
    void setAndSave(std::string text);
};

// The tie between a parameter and its child control of the main window.
class ControlBinding {
  public:
    ControlBinding(uint16_t controlId, int32_t y) : controlId(controlId), y(y) {}
    virtual ~ControlBinding() = default;
    ControlBinding(const ControlBinding&) = delete;
    ControlBinding& operator=(const ControlBinding&) = delete;

    const uint16_t controlId;
    // Row position in pixels; x and width belong to the window code.
    const int32_t y;
    // Set by the window code when it creates the control (any thread may read it).
    std::atomic<HWND> hwnd{nullptr};
    // The edit control's own procedure, kept when the window code subclasses it.
    std::atomic<WNDPROC> oldWndProc{nullptr};

    // EnableWindow(hwnd, TRUE).
    void enableControl() const;
};

class CheckBoxParameter : public BoolParameter, public ControlBinding {
  public:
    CheckBoxParameter(std::string name, bool defaultValue, uint16_t controlId, int32_t y)
        : BoolParameter(std::move(name), defaultValue), ControlBinding(controlId, y) {}

    // Sets the check mark to `value` (BM_SETCHECK); a control not yet created is left alone.
    void showInControl() const;
};

class ComboParameter : public IntParameter, public ControlBinding {
  public:
    // The minimum is the first choice and the maximum the last; the list may not be empty.
    ComboParameter(std::string name, int32_t defaultValue, const std::vector<int32_t>& choices,
                   uint16_t controlId, int32_t y);

    const std::vector<int32_t> choices;

    // Writes `value` as decimal text into the control (found by id) and repaints the
    // controls area; logs "GetDlgItem failed for ID {}" when the control does not exist.
    void showInControl() const;
    // Lists every choice and selects `value` when it is one of them; nothing while the
    // control is no live window.
    void fillComboBox() const;
    // Index of `number` among the choices, or -1.
    int indexOf(int32_t number) const;
};

// A combo box parameter whose values and choices are floats (the maximum fit in
// hours). Entries are written "{:.1f}".
class FloatComboParameter : public Parameter, public ControlBinding {
  public:
    FloatComboParameter(std::string name, float defaultValue, const std::vector<float>& choices,
                        uint16_t controlId, int32_t y);

    const float defaultValue;
    const float minimum;
    const float maximum;
    std::atomic<float> value;
    const std::vector<float> choices;

    void showInControl() const;
    void fillComboBox() const;
    int indexOf(float number) const;
};

class EditParameter : public StringParameter, public ControlBinding {
  public:
    EditParameter(std::string name, const std::string& defaultValue, uint16_t controlId, int32_t y)
        : StringParameter(std::move(name), defaultValue), ControlBinding(controlId, y) {}

    // Writes `value` into the edit box (found by id) and repaints the controls area;
    // logs "GetDlgItem failed for ID {}" when the control does not exist.
    void showInControl() const;
};

// The callsign list beside the block edit box: the entries of its combo box and, as
// `value`, the callsign picked.
//
// `list` is published as whole immutable snapshots (SyncTextList), so the window
// code and the main loop may each hold one while the other publishes a new list.
// `changeMutex` makes a change of list and value, and a refill of the combo box,
// one step each: setListAndValue and gf_fillCallsignCombo take it. The combo box
// is only ever sent the built-in combo messages while it is held, which call no
// program code; its control must not be subclassed with a procedure that takes it.
class ComboListParameter : public EditParameter {
  public:
    ComboListParameter(std::string name, const std::string& defaultValue, uint16_t controlId, int32_t y)
        : EditParameter(std::move(name), defaultValue, controlId, y),
          list(SyncTextList::Texts{std::string()}) {}

    SyncTextList list;
    std::mutex changeMutex;

    void setListAndValue(SyncTextList::Texts texts, std::string picked);
};

// A push button of the main window; its caption is the name.
class CommandButton : public Parameter, public ControlBinding {
  public:
    CommandButton(std::string caption, uint16_t controlId, int32_t y)
        : Parameter(std::move(caption)), ControlBinding(controlId, y) {}
};

// ---- The window the controls live in ----------------------------------------------

// The main window whose child controls the parameters write into: the window
// procedure stores the handle it is called for; null until the window exists.
extern std::atomic<HWND> lookupWindow;

// The controls area of the main window, repainted with erasing after a control shows
// a new value.
inline constexpr RECT controlsAreaRect{0, 112, 880, 392};

// Row positions (y, pixels) of the controls area.
inline constexpr std::array<int32_t, 10> controlRows{119, 147, 175, 203, 231, 259, 287, 315, 343, 371};

// ---- The parameter table ---------------------------------------------------------

// Booleans.
extern BoolParameter RANDOM;
extern CheckBoxParameter ALWAYS_ON_TOP;
extern CheckBoxParameter NAV_LIGHTS_WHILE_PARKED;
extern CheckBoxParameter AEROWINX;
extern CheckBoxParameter GUID_CHANGES;
extern CheckBoxParameter SCAN_LIVERIES;
extern CheckBoxParameter LIG_PRIORITIZE;
extern CheckBoxParameter SCAN_AIRPORTS;
extern CheckBoxParameter LIGHT_AIRCRAFT;
extern CheckBoxParameter HELICOPTERS;
extern CheckBoxParameter HIGH_PERF_AIRCRAFT;
extern CheckBoxParameter AUTO_RANGE;
extern CheckBoxParameter AIRBORNE_ONLY;
extern CheckBoxParameter COLLISION_USER_GND;
extern CheckBoxParameter COLLISION_USER_AIR;
extern CheckBoxParameter COLLISION_LIVE_PARKED_GND;
extern CheckBoxParameter STRAIGHT_PBS_ONLY;
extern CheckBoxParameter INITIAL_LOAD_ONLY;
extern CheckBoxParameter WEEK;
extern CheckBoxParameter PARK_SOFT;

// Integers.
extern IntParameter MAIN_WINDOW_X;
extern IntParameter MAIN_WINDOW_Y;
extern IntParameter LAST_EPOCH_TIME; // key "LAST_EPOCH_TIME:"
extern IntParameter CUSTOM_PARKING_PERCENTAGE;
extern IntParameter HOLDING_THRESHOLD_METERS;
extern IntParameter MAX_HOLDING_MINUTES;
extern ComboParameter AIRP_HEIGHT;
extern IntParameter MAX_FIT;
extern IntParameter P3D_VERSION;
extern ComboParameter MATCHING_DEPTH;
extern ComboParameter RANGE;
extern ComboParameter AR_ABOVE_HEIGHT;
extern ComboParameter MAX_PARK_SEL;
extern ComboParameter MAX_LIVE_SEL;
extern ComboParameter AIRP_RANGE;
extern ComboParameter parking_percentage;
extern FloatComboParameter AMAX_FIT_FL;

// Texts.
extern StringParameter PROGRAM_VERSION;
extern StringParameter SIM_INSTALL_PATH;
extern StringParameter PORT_NUMBER;
extern StringParameter lfolder0, lfolder1, lfolder2, lfolder3, lfolder4, lfolder5, lfolder6, lfolder7,
    lfolder8, lfolder9;
extern StringParameter afolder0, afolder1, afolder2, afolder3, afolder4, afolder5, afolder6, afolder7,
    afolder8, afolder9;
extern StringParameter AIG_VERSION;
extern StringParameter DBASE_VERSION;
extern StringParameter AIRPORTS_VERSION;
extern StringParameter LIV_SCAN_VERSION;
extern StringParameter ADDONS_SCAN_VERSION;
extern EditParameter DESTINATION;
extern EditParameter BLOCK_CALLSIGN;
extern EditParameter ALL_INSTALL_PATH;
extern ComboListParameter CALLSIGN_2_OBJECTID;
// Host name of the maker's web server for the update downloads; hidden, empty by
// default (no host is built in).
extern StringParameter UPDATE_SERVER_HOST;

// The liveries folders lfolder0..9 and scenery folders afolder0..9, in order.
extern const std::array<StringParameter*, 10> lfolders;
extern const std::array<StringParameter*, 10> afolders;

// Registries, in the order load and save walk them.
extern const std::vector<BoolParameter*> boolParameters;
extern const std::vector<CheckBoxParameter*> checkBoxParameters;
extern const std::vector<IntParameter*> intParameters;
extern const std::vector<ComboParameter*> comboParameters;
extern const std::vector<StringParameter*> stringParameters;
extern const std::vector<EditParameter*> editParameters;

// The parameters an airport file may override for its airport (their own names).
extern const std::array<const std::string*, 8> learnedParameterNames;

// Derived from RANGE: the range in nautical miles and in metres. Whoever changes
// RANGE updates both.
extern std::atomic<double> rangeNm;
extern std::atomic<int32_t> rangeMeters;

// ---- Control operations ------------------------------------------------------------

// Refills the CALLSIGN_2_OBJECTID combo box with the list and selects the first entry
// that begins with its value (case-blind); nothing while the control is no live window.
void gf_fillCallsignCombo();
// The same as the parameter's showInControl.
void gf_refreshEditControl(const EditParameter& parameter);

} // namespace ovd
