#include "foundation/parameters.h"

#include "foundation/sync_string.h"
#include "platform/win32/unicode.h"
#include "platform/win32/windows.h"
#include "support/log_reader.h"
#include "support/main_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ovd {
namespace {

// ---- The parameter table -------------------------------------------------------------

enum class Kind { boolean, checkBox, integer, combo, floatCombo, text, edit, comboList };

enum class Registry {
    boolParameters,
    checkBoxParameters,
    intParameters,
    comboParameters,
    stringParameters,
    editParameters
};

struct Row {
    const Parameter* object;
    std::string key;
    Kind kind;
    std::string defaultValue; // as text: "true", "40", "24.0", "10747"
    int32_t minimum = 0;
    int32_t maximum = 0;
    std::vector<int32_t> choices; // integer combos
    uint16_t controlId = 0;       // 0: hidden
    int32_t y = 0;
    std::vector<std::pair<Registry, int>> registries; // 1-based positions
};

using R = Registry;
const std::vector<int32_t> heights{2000, 4000, 6000, 8000, 10000, 12000, 14000, 16000, 18000, 36000, 48000};
const std::vector<int32_t> sel{0, 10, 25, 50, 75, 100, 500};
const std::vector<int32_t> ranges{2, 3, 4, 5, 6, 8, 10, 12, 14, 16, 18, 20, 25, 30, 35, 40, 50, 65, 80, 100};
const std::vector<int32_t> arHeights{18000, 21000, 24000, 27000, 30000, 33000,
                                     36000, 39000, 42000, 45000, 48000};
const std::vector<int32_t> percentages{0,  5,  10, 15, 20, 25, 30, 35, 40, 45, 50,
                                       55, 60, 65, 70, 75, 80, 85, 90, 95, 100};

Row cb(const Parameter& p, const char* key, bool def, uint16_t id, int32_t y, int position) {
    return Row{&p,
               key,
               Kind::checkBox,
               def ? "true" : "false",
               0,
               0,
               {},
               id,
               y,
               {{R::checkBoxParameters, position}}};
}
Row str(const Parameter& p, const char* key, const char* def, int position) {
    return Row{&p, key, Kind::text, def, 0, 0, {}, 0, 0, {{R::stringParameters, position}}};
}

const std::vector<Row>& parameterTable() {
    static const std::vector<Row> rows = [] {
        std::vector<Row> t{
            {&RANDOM, "RANDOM", Kind::boolean, "true", 0, 0, {}, 0, 0, {{R::boolParameters, 1}}},
            cb(ALWAYS_ON_TOP, "ALWAYS_ON_TOP", false, 32771, 147, 1),
            cb(NAV_LIGHTS_WHILE_PARKED, "NAV_LIGHTS_WHILE_PARKED", true, 32774, 175, 2),
            cb(AEROWINX, "AEROWINX", false, 32776, 203, 3),
            cb(GUID_CHANGES, "GUID_CHANGES", true, 32773, 203, 4),
            cb(SCAN_LIVERIES, "SCAN_LIVERIES", true, 32798, 147, 5),
            cb(LIG_PRIORITIZE, "LIG_PRIORITIZE", true, 32800, 147, 6),
            cb(SCAN_AIRPORTS, "SCAN_AIRPORTS", true, 32802, 175, 7),
            cb(LIGHT_AIRCRAFT, "LIGHT_AIRCRAFT", true, 32809, 203, 8),
            cb(HELICOPTERS, "HELICOPTERS", true, 32810, 203, 9),
            cb(HIGH_PERF_AIRCRAFT, "HIGH_PERF_AIRCRAFT", true, 32811, 203, 10),
            cb(AUTO_RANGE, "AUTO_RANGE", true, 32819, 231, 11),
            cb(AIRBORNE_ONLY, "AIRBORNE_ONLY", false, 32821, 231, 12),
            cb(COLLISION_USER_GND, "COLLISION_USER_GND", true, 32834, 287, 13),
            cb(COLLISION_USER_AIR, "COLLISION_USER_AIR", true, 32833, 287, 14),
            cb(COLLISION_LIVE_PARKED_GND, "COLLISION_LIVE_PARKED_GND", false, 32835, 287, 15),
            cb(STRAIGHT_PBS_ONLY, "STRAIGHT_PBS_ONLY", false, 32855, 315, 16),
            cb(INITIAL_LOAD_ONLY, "INITIAL_LOAD_ONLY", false, 32851, 371, 17),
            cb(WEEK, "WEEK", false, 32853, 371, 18),
            cb(PARK_SOFT, "PARK_SOFT", false, 32852, 371, 19),

            {&MAIN_WINDOW_X,
             "MAIN_WINDOW_X",
             Kind::integer,
             "400",
             -30000,
             30000,
             {},
             0,
             0,
             {{R::intParameters, 1}}},
            {&MAIN_WINDOW_Y,
             "MAIN_WINDOW_Y",
             Kind::integer,
             "20",
             -30000,
             30000,
             {},
             0,
             0,
             {{R::intParameters, 2}}},
            {&LAST_EPOCH_TIME,
             "LAST_EPOCH_TIME:",
             Kind::integer,
             "0",
             0,
             2147483647,
             {},
             0,
             0,
             {{R::intParameters, 3}}},
            {&CUSTOM_PARKING_PERCENTAGE,
             "CUSTOM_PARKING_PERCENTAGE",
             Kind::integer,
             "-1",
             -1,
             100,
             {},
             0,
             0,
             {{R::intParameters, 4}}},
            {&HOLDING_THRESHOLD_METERS,
             "HOLDING_THRESHOLD_METERS",
             Kind::integer,
             "250",
             10,
             4000,
             {},
             0,
             0,
             {{R::intParameters, 5}}},
            {&MAX_HOLDING_MINUTES,
             "MAX_HOLDING_MINUTES",
             Kind::integer,
             "20",
             1,
             60,
             {},
             0,
             0,
             {{R::intParameters, 6}}},
            {&AIRP_HEIGHT,
             "AIRP_HEIGHT",
             Kind::combo,
             "18000",
             2000,
             48000,
             heights,
             32841,
             343,
             {{R::intParameters, 7}, {R::comboParameters, 7}}},
            {&MAX_FIT, "MAX_FIT", Kind::integer, "47", 0, 47, {}, 0, 0, {{R::intParameters, 8}}},
            {&P3D_VERSION, "P3D_VERSION", Kind::integer, "5", 5, 6, {}, 0, 0, {{R::intParameters, 9}}},
            {&MATCHING_DEPTH,
             "MATCHING_DEPTH",
             Kind::combo,
             "4",
             1,
             4,
             {1, 2, 3, 4},
             32808,
             203,
             {{R::comboParameters, 1}}},
            {&RANGE, "RANGE", Kind::combo, "40", 2, 100, ranges, 32818, 231, {{R::comboParameters, 2}}},
            {&AR_ABOVE_HEIGHT,
             "AR_ABOVE_HEIGHT",
             Kind::combo,
             "48000",
             18000,
             48000,
             arHeights,
             32820,
             231,
             {{R::comboParameters, 3}}},
            {&MAX_PARK_SEL,
             "MAX_PARK_SEL",
             Kind::combo,
             "500",
             0,
             500,
             sel,
             32848,
             315,
             {{R::comboParameters, 4}}},
            {&MAX_LIVE_SEL,
             "MAX_LIVE_SEL",
             Kind::combo,
             "500",
             0,
             500,
             sel,
             32849,
             315,
             {{R::comboParameters, 5}}},
            {&AIRP_RANGE,
             "AIRP_RANGE",
             Kind::combo,
             "20",
             5,
             30,
             {5, 10, 15, 20, 25, 30},
             32840,
             343,
             {{R::comboParameters, 6}}},
            {&parking_percentage,
             "parking_percentage",
             Kind::combo,
             "30",
             0,
             100,
             percentages,
             32850,
             371,
             {}},
            {&AMAX_FIT_FL, "AMAX_FIT_FL", Kind::floatCombo, "24.0", 0, 0, {}, 32854, 371, {}},

            str(PROGRAM_VERSION, "PROGRAM_VERSION", "", 1),
            str(SIM_INSTALL_PATH, "SIM_INSTALL_PATH", "", 2),
            str(PORT_NUMBER, "PORT_NUMBER", "10747", 3),
        };
        for (int i = 0; i < 10; ++i)
            t.push_back(str(*lfolders[i], ("lfolder" + std::to_string(i)).c_str(), "", 4 + i));
        for (int i = 0; i < 10; ++i)
            t.push_back(str(*afolders[i], ("afolder" + std::to_string(i)).c_str(), "", 14 + i));
        t.push_back(str(AIG_VERSION, "AIG_VERSION", "", 24));
        t.push_back(str(DBASE_VERSION, "DBASE_VERSION", "", 25));
        t.push_back(str(AIRPORTS_VERSION, "AIRPORTS_VERSION", "", 26));
        t.push_back(str(LIV_SCAN_VERSION, "LIV_SCAN_VERSION", "", 27));
        t.push_back(str(ADDONS_SCAN_VERSION, "ADDONS_SCAN_VERSION", "", 28));
        t.push_back(
            {&DESTINATION, "DESTINATION", Kind::edit, "", 0, 0, {}, 32839, 343, {{R::stringParameters, 29}}});
        t.push_back(str(UPDATE_SERVER_HOST, "UPDATE_SERVER_HOST", "", 30));
        t.push_back({&BLOCK_CALLSIGN,
                     "BLOCK_CALLSIGN",
                     Kind::edit,
                     "",
                     0,
                     0,
                     {},
                     32828,
                     259,
                     {{R::editParameters, 1}}});
        t.push_back({&ALL_INSTALL_PATH, "ALL_INSTALL_PATH", Kind::edit, "", 0, 0, {}, 32788, 119, {}});
        t.push_back(
            {&CALLSIGN_2_OBJECTID, "CALLSIGN_2_OBJECTID", Kind::comboList, "", 0, 0, {}, 32831, 259, {}});
        return t;
    }();
    return rows;
}

std::string lf_defaultText(const Row& row) {
    if (auto* b = dynamic_cast<const BoolParameter*>(row.object))
        return b->defaultValue ? "true" : "false";
    if (auto* i = dynamic_cast<const IntParameter*>(row.object))
        return std::to_string(i->defaultValue);
    if (auto* f = dynamic_cast<const FloatComboParameter*>(row.object))
        return fmt::format("{:.1f}", f->defaultValue);
    if (auto* s = dynamic_cast<const StringParameter*>(row.object))
        return s->defaultValue.get();
    return "?";
}

bool lf_isKind(const Parameter* p, Kind kind) {
    switch (kind) {
    case Kind::boolean:
        return dynamic_cast<const BoolParameter*>(p) && !dynamic_cast<const ControlBinding*>(p);
    case Kind::checkBox:
        return dynamic_cast<const CheckBoxParameter*>(p) != nullptr;
    case Kind::integer:
        return dynamic_cast<const IntParameter*>(p) && !dynamic_cast<const ControlBinding*>(p);
    case Kind::combo:
        return dynamic_cast<const ComboParameter*>(p) != nullptr;
    case Kind::floatCombo:
        return dynamic_cast<const FloatComboParameter*>(p) != nullptr;
    case Kind::text:
        return dynamic_cast<const StringParameter*>(p) && !dynamic_cast<const ControlBinding*>(p);
    case Kind::edit:
        return dynamic_cast<const EditParameter*>(p) && !dynamic_cast<const ComboListParameter*>(p);
    case Kind::comboList:
        return dynamic_cast<const ComboListParameter*>(p) != nullptr;
    }
    return false;
}

TEST(ParameterTable, EveryParameterHasItsKeyClassDefaultLimitsAndControl) {
    std::set<std::string> keys;
    for (const Row& row : parameterTable()) {
        SCOPED_TRACE(row.key);
        EXPECT_TRUE(keys.insert(row.key).second) << "key twice in the table";
        EXPECT_EQ(row.object->name, row.key);
        EXPECT_TRUE(lf_isKind(row.object, row.kind));
        EXPECT_EQ(lf_defaultText(row), row.defaultValue);

        if (auto* b = dynamic_cast<const BoolParameter*>(row.object)) {
            EXPECT_EQ(b->minimum, b->defaultValue);
            EXPECT_EQ(b->maximum, b->defaultValue);
            EXPECT_EQ(b->value.load(), b->defaultValue);
        }
        if (auto* i = dynamic_cast<const IntParameter*>(row.object)) {
            EXPECT_EQ(i->minimum, row.minimum);
            EXPECT_EQ(i->maximum, row.maximum);
            EXPECT_EQ(i->value.load(), i->defaultValue);
        }
        if (auto* c = dynamic_cast<const ComboParameter*>(row.object)) {
            EXPECT_EQ(c->choices, row.choices);
            EXPECT_EQ(c->minimum, c->choices.front());
            EXPECT_EQ(c->maximum, c->choices.back());
        }
        if (auto* s = dynamic_cast<const StringParameter*>(row.object)) {
            EXPECT_EQ(s->minimum, row.defaultValue);
            EXPECT_EQ(s->maximum, row.defaultValue);
            EXPECT_EQ(s->value.get(), row.defaultValue);
        }
        auto* binding = dynamic_cast<const ControlBinding*>(row.object);
        if (row.controlId == 0) {
            EXPECT_EQ(binding, nullptr) << "a hidden parameter has no control";
        } else {
            ASSERT_NE(binding, nullptr);
            EXPECT_EQ(binding->controlId, row.controlId);
            EXPECT_EQ(binding->y, row.y);
            EXPECT_NE(std::find(controlRows.begin(), controlRows.end(), binding->y), controlRows.end());
            EXPECT_EQ(binding->hwnd.load(), nullptr);
            EXPECT_EQ(binding->oldWndProc.load(), nullptr);
        }
    }
}

TEST(ParameterTable, TheMaxFitCombosHoldFloats) {
    const std::vector<float> expected{0.5f, 1, 1.5f, 2, 2.5f, 3,  3.5f, 4,  4.5f, 5,
                                      6,    7, 8,    9, 10,   12, 15,   18, 21,   24};
    EXPECT_EQ(AMAX_FIT_FL.choices, expected);
    EXPECT_EQ(AMAX_FIT_FL.minimum, 0.5f);
    EXPECT_EQ(AMAX_FIT_FL.maximum, 24.0f);
    EXPECT_EQ(AMAX_FIT_FL.value.load(), 24.0f);
    EXPECT_EQ(AMAX_FIT_FL.indexOf(1.5f), 2);
    EXPECT_EQ(AMAX_FIT_FL.indexOf(1.25f), -1);
}

template <typename T> std::vector<const Parameter*> lf_members(const std::vector<T*>& registry) {
    return {registry.begin(), registry.end()};
}

TEST(ParameterTable, RegistriesHoldTheirParametersInTableOrder) {
    const std::map<Registry, std::vector<const Parameter*>> actual{
        {R::boolParameters, lf_members(boolParameters)},
        {R::checkBoxParameters, lf_members(checkBoxParameters)},
        {R::intParameters, lf_members(intParameters)},
        {R::comboParameters, lf_members(comboParameters)},
        {R::stringParameters, lf_members(stringParameters)},
        {R::editParameters, lf_members(editParameters)}};
    std::map<Registry, std::map<int, const Parameter*>> expected;
    for (const Row& row : parameterTable())
        for (const auto& [registry, position] : row.registries)
            EXPECT_TRUE(expected[registry].emplace(position, row.object).second) << row.key;
    for (const auto& [registry, members] : actual) {
        SCOPED_TRACE(static_cast<int>(registry));
        std::vector<const Parameter*> wanted;
        int position = 1;
        for (const auto& [pos, object] : expected[registry]) {
            EXPECT_EQ(pos, position++) << "gap in the table's positions";
            wanted.push_back(object);
        }
        EXPECT_EQ(members, wanted);
    }
}

TEST(ParameterTable, AirpHeightIsOneObjectInTwoRegistries) {
    EXPECT_EQ(intParameters.at(6), static_cast<IntParameter*>(&AIRP_HEIGHT));
    EXPECT_EQ(comboParameters.at(6), &AIRP_HEIGHT);
}

TEST(ParameterTable, TheUpdateHostIsTheLastHiddenText) {
    EXPECT_EQ(stringParameters.back(), &UPDATE_SERVER_HOST);
    EXPECT_EQ(dynamic_cast<ControlBinding*>(stringParameters.back()), nullptr);
}

TEST(ParameterTable, LearnedNamesPointToTheObjectsOwnNames) {
    const std::array<const std::string*, 8> wanted{
        &RANGE.name,   &AUTO_RANGE.name, &INITIAL_LOAD_ONLY.name, &PARK_SOFT.name, &parking_percentage.name,
        &MAX_FIT.name, &WEEK.name,       &MAX_LIVE_SEL.name};
    EXPECT_EQ(learnedParameterNames, wanted);
    EXPECT_EQ(*learnedParameterNames[4], "parking_percentage");
}

TEST(ParameterTable, TheRangeIsAlsoKeptInNauticalMilesAndMetres) {
    EXPECT_EQ(rangeNm.load(), 40.0);
    EXPECT_EQ(rangeMeters.load(), 74080);
}

TEST(ParameterTable, ControlRows) {
    EXPECT_EQ(controlRows, (std::array<int32_t, 10>{119, 147, 175, 203, 231, 259, 287, 315, 343, 371}));
}

TEST(ParameterTable, IntegersClampToTheirLimits) {
    EXPECT_EQ(MAX_HOLDING_MINUTES.clamped(500), 60);
    EXPECT_EQ(MAX_HOLDING_MINUTES.clamped(-5), 1);
    EXPECT_EQ(MAX_HOLDING_MINUTES.clamped(30), 30);
    // Between two choices a combo value stays as it is.
    EXPECT_EQ(RANGE.clamped(7), 7);
    EXPECT_EQ(RANGE.clamped(1000), 100);
}

// ---- Control operations ----------------------------------------------------------------

ovd::wide_string W(const std::string& text) {
    return utf8_to_wide(text);
}

// A main window with no controls yet; each test adds the ones it needs. Every binding
// and value a test touches goes back at the end.
class ControlOperations : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::resetWindowModel();
        ASSERT_NE(test::registerPlainClass(TEXT("NimbTest")), 0);
        main_ = test::createMainWindow(TEXT("NimbTest"));
        ASSERT_NE(main_, nullptr);
        lookupWindow = main_;
    }
    void TearDown() override {
        controls_.unbindAll();
        lookupWindow = nullptr;
        RANGE.value = RANGE.defaultValue;
        AMAX_FIT_FL.value = AMAX_FIT_FL.defaultValue;
        BLOCK_CALLSIGN.value = "";
        DESTINATION.value = "";
        AIRBORNE_ONLY.value = AIRBORNE_ONLY.defaultValue;
        CALLSIGN_2_OBJECTID.setListAndValue({""}, "");
        platform::resetWindowModel();
    }

    HWND create(ControlBinding& binding, const WCHAR* className, DWORD style) {
        return controls_.create(main_, binding, className, style);
    }
    static platform::WindowState state(HWND h) { return platform::windowState(h).value(); }

    HWND main_ = nullptr;
    test::BoundControls controls_;
};

TEST_F(ControlOperations, FillComboBoxListsEveryChoiceAndSelectsTheValue) {
    const HWND combo = create(RANGE, TEXT("ComboBox"), CBS_DROPDOWNLIST);
    std::vector<ovd::wide_string> wanted;
    for (int32_t choice : RANGE.choices)
        wanted.push_back(W(std::to_string(choice)));

    RANGE.value = 7; // no choice
    RANGE.fillComboBox();
    EXPECT_EQ(state(combo).items, wanted);
    EXPECT_EQ(state(combo).selection, -1);

    RANGE.value = 40;
    RANGE.fillComboBox(); // filling again replaces the entries
    EXPECT_EQ(state(combo).items.size(), 20u);
    EXPECT_EQ(state(combo).selection, 15);
}

TEST_F(ControlOperations, FillComboBoxWithoutALiveControlDoesNothing) {
    RANGE.fillComboBox(); // no handle yet
    const HWND combo = create(RANGE, TEXT("ComboBox"), CBS_DROPDOWNLIST);
    DestroyWindow(combo);
    RANGE.fillComboBox(); // handle of a destroyed control
    EXPECT_FALSE(IsWindow(combo));
}

TEST_F(ControlOperations, TheFloatComboListsOneDecimal) {
    const HWND combo = create(AMAX_FIT_FL, TEXT("ComboBox"), CBS_DROPDOWNLIST);
    AMAX_FIT_FL.value = 1.5f;
    AMAX_FIT_FL.fillComboBox();
    const auto s = state(combo);
    ASSERT_EQ(s.items.size(), 20u);
    EXPECT_EQ(s.items.front(), TEXT("0.5"));
    EXPECT_EQ(s.items.back(), TEXT("24.0"));
    EXPECT_EQ(s.selection, 2);
}

TEST_F(ControlOperations, ShowInControlBeforeTheWindowExistsLogsAndKeepsTheValue) {
    lookupWindow = nullptr;
    BLOCK_CALLSIGN.value = "KLM123";
    test::LogMark mark;
    BLOCK_CALLSIGN.showInControl();
    EXPECT_TRUE(mark.hasLine("GetDlgItem failed for ID 32828"));
    EXPECT_EQ(BLOCK_CALLSIGN.value.get(), "KLM123");
}

TEST_F(ControlOperations, ShowInControlOfAControlNotCreatedLogsItsId) {
    test::LogMark mark;
    RANGE.showInControl();
    gf_refreshEditControl(DESTINATION);
    EXPECT_TRUE(mark.hasLine("GetDlgItem failed for ID 32818"));
    EXPECT_TRUE(mark.hasLine("GetDlgItem failed for ID 32839"));
    EXPECT_TRUE(platform::invalidatedAreas(main_).empty());
}

TEST_F(ControlOperations, ShowInControlWritesTheValueAndRepaintsTheControlsArea) {
    const HWND edit = create(DESTINATION, TEXT("Edit"), WS_BORDER);
    const HWND combo = create(RANGE, TEXT("ComboBox"), CBS_DROPDOWNLIST);
    DESTINATION.value = "EHAM \xc3\xa9";
    DESTINATION.showInControl();
    RANGE.value = 25;
    RANGE.showInControl();
    EXPECT_EQ(state(edit).text, TEXT("EHAM \u00e9"));
    EXPECT_EQ(state(combo).text, TEXT("25"));
    const std::vector<platform::InvalidArea> wanted{{RECT{0, 112, 880, 392}, true}};
    EXPECT_EQ(platform::invalidatedAreas(main_), wanted);
}

TEST_F(ControlOperations, ATextThatIsNoUtf8IsNotShownAndStays) {
    const HWND edit = create(DESTINATION, TEXT("Edit"), WS_BORDER);
    SetWindowTextW(edit, TEXT("old"));
    DESTINATION.value = std::string("bad \xff");
    test::LogMark mark;
    EXPECT_NO_THROW(DESTINATION.showInControl());
    EXPECT_TRUE(mark.contains("showInControl exception: utf8_to_wide: invalid UTF-8"));
    EXPECT_EQ(state(edit).text, TEXT("old"));
    EXPECT_EQ(DESTINATION.value.get(), "bad \xff");
}

TEST_F(ControlOperations, CheckBoxesShowTheirValueAndIgnoreAMissingControl) {
    AIRBORNE_ONLY.showInControl(); // not created: nothing happens
    const HWND box = create(AIRBORNE_ONLY, TEXT("button"), BS_CHECKBOX);
    AIRBORNE_ONLY.value = true;
    AIRBORNE_ONLY.showInControl();
    EXPECT_EQ(state(box).check, BST_CHECKED);
    AIRBORNE_ONLY.value = false;
    AIRBORNE_ONLY.showInControl();
    EXPECT_EQ(state(box).check, BST_UNCHECKED);
}

TEST_F(ControlOperations, EnableControlEnablesTheWindow) {
    const HWND edit = create(BLOCK_CALLSIGN, TEXT("Edit"), WS_DISABLED);
    EXPECT_FALSE(state(edit).enabled);
    BLOCK_CALLSIGN.enableControl();
    EXPECT_TRUE(state(edit).enabled);
}

TEST_F(ControlOperations, TheCallsignComboSelectsTheFirstCaseBlindPrefixMatch) {
    const HWND combo = create(CALLSIGN_2_OBJECTID, TEXT("ComboBox"), CBS_DROPDOWNLIST);
    const std::vector<std::string> callsigns{"AAL12", "KLM123", "klm456", "KLM7"};
    struct Case {
        std::string value;
        int selection;
    };
    const Case cases[] = {{"klm", 1}, {"KLM4", 2}, {"KLM7", 3}, {"", 0}, {"XYZ", -1}, {"KLM1234", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CALLSIGN_2_OBJECTID.setListAndValue(callsigns, c.value);
        gf_fillCallsignCombo();
        const auto s = state(combo);
        EXPECT_EQ(s.items, (std::vector<ovd::wide_string>{TEXT("AAL12"), TEXT("KLM123"), TEXT("klm456"),
                                                          TEXT("KLM7")}));
        EXPECT_EQ(s.selection, c.selection);
    }
}

TEST_F(ControlOperations, TheCallsignListStartsAsOneEmptyText) {
    const auto list = CALLSIGN_2_OBJECTID.list.get();
    EXPECT_EQ(*list, std::vector<std::string>{""});
    gf_fillCallsignCombo(); // no control: nothing
    const HWND combo = create(CALLSIGN_2_OBJECTID, TEXT("ComboBox"), CBS_DROPDOWNLIST);
    gf_fillCallsignCombo();
    EXPECT_EQ(state(combo).items, std::vector<ovd::wide_string>{TEXT("")});
    EXPECT_EQ(state(combo).selection, 0);
}

// Two threads publish callsign lists and refill the combo box while a third reads the
// list; every refill shows one whole list and the picked callsign is its selection.
TEST_F(ControlOperations, CallsignListChangesAndRefillsFromTwoThreads) {
    const HWND combo = create(CALLSIGN_2_OBJECTID, TEXT("ComboBox"), CBS_DROPDOWNLIST);
    const std::vector<std::vector<std::string>> lists{{"AAA1", "AAA2", "AAA3"}, {"BBB1", "BBB2"}};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            const auto list = CALLSIGN_2_OBJECTID.list.get();
            EXPECT_TRUE(*list == lists[0] || *list == lists[1] || *list == std::vector<std::string>{""});
        }
    });
    std::vector<std::thread> writers;
    for (size_t w = 0; w < 2; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 200; ++i) {
                CALLSIGN_2_OBJECTID.setListAndValue(lists[w], lists[w].back());
                gf_fillCallsignCombo();
            }
        });
    for (auto& t : writers)
        t.join();
    done = true;
    reader.join();
    gf_fillCallsignCombo();
    const auto s = state(combo);
    const auto list = CALLSIGN_2_OBJECTID.list.get();
    ASSERT_EQ(s.items.size(), list->size());
    EXPECT_EQ(s.selection, static_cast<int>(list->size()) - 1);
    EXPECT_EQ(wide_to_utf8(s.items.back()), CALLSIGN_2_OBJECTID.value.get());
}

// ---- SyncString -------------------------------------------------------------------------

TEST(SyncString, ReadsAndWritesAsAText) {
    SyncString s("EHAM");
    const std::string copy = s;
    EXPECT_EQ(copy, "EHAM");
    EXPECT_TRUE(s == "EHAM");
    EXPECT_TRUE(s == std::string("EHAM"));
    EXPECT_FALSE(s.empty());
    s = std::string("KLM123");
    EXPECT_EQ(s.get(), "KLM123");
    EXPECT_EQ(s.exchange(""), "KLM123");
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(fmt::format("[{}]", SyncString("x")), "[x]");
    SyncString t;
    t = SyncString("copied");
    EXPECT_EQ(t.get(), "copied");
}

// Readers must only ever see one of the whole texts that writers put in (run under
// ThreadSanitizer this also shows the value is guarded).
TEST(SyncString, ConcurrentReadersSeeWholeTexts) {
    SyncString value("");
    const std::vector<std::string> texts{std::string(300, 'a'), "short", std::string(1000, 'z'), ""};
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < 3; ++r)
        threads.emplace_back([&] {
            while (!done) {
                const std::string seen = value;
                if (std::find(texts.begin(), texts.end(), seen) == texts.end())
                    ++bad;
            }
        });
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 2000; ++i)
                value = texts[static_cast<size_t>((i + w) % texts.size())];
        });
    for (auto& t : writers)
        t.join();
    done = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(SyncTextList, ASnapshotStaysWhileANewListIsPublished) {
    SyncTextList list(SyncTextList::Texts{"A", "B"});
    const auto before = list.get();
    list.set({"C"});
    EXPECT_EQ(*before, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(*list.get(), std::vector<std::string>{"C"});
}

TEST(Parameters, BooleanAndIntegerValuesAreSharedAcrossThreads) {
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            const int32_t r = RANGE.value.load();
            EXPECT_TRUE(r == 40 || r == 20);
            (void)AIRBORNE_ONLY.value.load();
        }
    });
    for (int i = 0; i < 1000; ++i) {
        RANGE.value = i % 2 ? 20 : 40;
        AIRBORNE_ONLY.value = i % 2 == 0;
    }
    done = true;
    reader.join();
    RANGE.value = RANGE.defaultValue;
    AIRBORNE_ONLY.value = AIRBORNE_ONLY.defaultValue;
}

} // namespace
} // namespace ovd
