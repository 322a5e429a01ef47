#include "app/controls.h"

#include "app/auto_range.h"
#include "app/controls_fixture.h"
#include "app/main_loop_requests.h"
#include "engine/removal.h"
#include "foundation/files.h"
#include "foundation/xml.h"
#include "links/simconnect/sim_state.h"
#include "liveries/livery_tables.h"
#include "support/log_reader.h"
#include "support/scoped_folder.h"

#include <gtest/gtest.h>

#include "platform/win32/win_types.h"
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace ovd {
namespace {

using test::ControlsTest;

// ---- Creation ---------------------------------------------------------------------------

TEST_F(ControlsTest, CreatesTheThirtyNineControlsInOrderWithTheirKindsAndStartStates) {
    const std::vector<HWND> children = platform::childWindows(main_);
    ASSERT_EQ(children.size(), 39u);
    ASSERT_EQ(controlPlaces().size(), 39u);
    std::set<int> ids;
    int buttons = 0, checkBoxes = 0, combos = 0, edits = 0;
    for (size_t i = 0; i < children.size(); ++i) {
        const ControlPlace& place = controlPlaces()[i];
        const platform::WindowState s = platform::windowState(children[i]).value();
        SCOPED_TRACE(place.binding->controlId);
        EXPECT_EQ(children[i], place.binding->hwnd.load());
        EXPECT_EQ(s.id, place.binding->controlId);
        ids.insert(s.id);
        EXPECT_TRUE(s.visible);
        EXPECT_NE(s.style & WS_TABSTOP, 0u);
        switch (place.type) {
        case ControlType::button:
            ++buttons;
            EXPECT_EQ(s.kind, platform::ControlKind::button);
            EXPECT_EQ(s.style & BS_TYPEMASK, BS_DEFPUSHBUTTON);
            EXPECT_EQ(wide_to_utf8(s.text), static_cast<const CommandButton*>(place.binding)->name);
            EXPECT_FALSE(s.enabled);
            break;
        case ControlType::checkBox: {
            ++checkBoxes;
            const auto* box = static_cast<const CheckBoxParameter*>(place.binding);
            EXPECT_EQ(s.kind, platform::ControlKind::checkBox);
            EXPECT_EQ(s.style & BS_TYPEMASK, BS_CHECKBOX); // the handler sets the mark itself
            EXPECT_TRUE(s.text.empty());
            EXPECT_TRUE(s.enabled);
            EXPECT_EQ(s.check, box->value.load() ? BST_CHECKED : BST_UNCHECKED);
            break;
        }
        case ControlType::comboBox:
            ++combos;
            EXPECT_EQ(s.kind, platform::ControlKind::comboBox);
            EXPECT_NE(s.style & WS_VSCROLL, 0u);
            EXPECT_TRUE(s.items.empty());
            EXPECT_TRUE(s.enabled);
            break;
        case ControlType::edit:
            ++edits;
            EXPECT_EQ(s.kind, platform::ControlKind::edit);
            EXPECT_NE(s.style & WS_BORDER, 0u);
            EXPECT_FALSE(s.enabled);
            EXPECT_NE(place.binding->oldWndProc.load(), nullptr); // the edit procedure is installed
            break;
        }
    }
    EXPECT_EQ(ids.size(), 39u);
    EXPECT_EQ(buttons, 7);
    EXPECT_EQ(checkBoxes, 19);
    EXPECT_EQ(combos, 10);
    EXPECT_EQ(edits, 3);
    EXPECT_EQ(GetDlgItem(main_, afgAutomaticControlId), nullptr);
    // Every check box of the parameter table has its control.
    for (const CheckBoxParameter* box : checkBoxParameters)
        EXPECT_NE(box->hwnd.load(), nullptr) << box->name;
    // Then the controls area is repainted with erasing.
    const auto areas = platform::invalidatedAreas(main_);
    EXPECT_NE(std::find(areas.begin(), areas.end(), platform::InvalidArea{controlsAreaRect, true}),
              areas.end());
}

TEST_F(ControlsTest, ControlsStandWhereTheirRowsPutThem) {
    struct Case {
        const ControlBinding* binding;
        RECT rect;
    };
    const Case cases[] = {
        {&ALL_INSTALL_PATH, {111, 119, 1311, 135}},   // edit: (x, row), height 16
        {&SCAN_LIVERIES, {5, 149, 17, 161}},          // check box: (x, row + 2), 12 x 12
        {&MATCHING_DEPTH, {217, 198, 257, 318}},      // combo: (x, row - 5), drop-down height
        {&CALLSIGN_2_OBJECTID, {375, 254, 475, 554}}, //
        {&blockButton, {576, 257, 636, 277}},         // button: (x, y), height 20
        {&nowButton, {111, 313, 156, 333}},           //
        {&flushStaticButton, {758, 369, 848, 389}},   //
        {&STRAIGHT_PBS_ONLY, {652, 317, 664, 329}},   //
        {&AMAX_FIT_FL, {566, 366, 626, 666}},         //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.binding->controlId);
        EXPECT_EQ(state(*c.binding).rect, c.rect);
    }
}

// ---- Working state -----------------------------------------------------------------------

TEST_F(ControlsTest, EnableControlsPutsEveryControlIntoItsWorkingState) {
    for (const bool autoRange : {true, false}) {
        SCOPED_TRACE(autoRange);
        AUTO_RANGE.value = autoRange;
        BLOCK_CALLSIGN.value = autoRange ? "KLM123" : "";
        MAX_LIVE_SEL.value = 25;
        MAX_FIT.value = 47;
        parking_percentage.value = 75;
        simNumber = 0;
        lf_enableControls();

        EXPECT_EQ(enabled(RANGE), !autoRange);
        EXPECT_EQ(enabled(AR_ABOVE_HEIGHT), autoRange);
        EXPECT_EQ(enabled(unblockButton), autoRange); // exactly when a callsign is blocked
        for (const ControlBinding* off : std::initializer_list<const ControlBinding*>{
                 &tbloZipButton, &blockButton, &nowButton, &csOidButton, &CALLSIGN_2_OBJECTID, &DESTINATION,
                 &rereadButton, &parking_percentage, &AMAX_FIT_FL, &flushStaticButton})
            EXPECT_FALSE(enabled(*off)) << off->controlId;
        for (const ControlBinding* on : std::initializer_list<const ControlBinding*>{
                 &MATCHING_DEPTH, &BLOCK_CALLSIGN, &MAX_PARK_SEL, &MAX_LIVE_SEL, &AIRP_RANGE, &AIRP_HEIGHT,
                 &INITIAL_LOAD_ONLY, &WEEK, &PARK_SOFT, &STRAIGHT_PBS_ONLY, &AUTO_RANGE})
            EXPECT_TRUE(enabled(*on)) << on->controlId;
        EXPECT_TRUE(controlsReady.load());
        EXPECT_EQ(simNumber.load(), 3);

        const auto live = state(MAX_LIVE_SEL);
        ASSERT_EQ(live.items.size(), MAX_LIVE_SEL.choices.size());
        EXPECT_EQ(live.selection, MAX_LIVE_SEL.indexOf(25));
        // The parking percentage always starts a run at 30.
        EXPECT_EQ(parking_percentage.value.load(), 30);
        EXPECT_EQ(state(parking_percentage).selection, parking_percentage.indexOf(30));
        const auto fit = state(AMAX_FIT_FL);
        ASSERT_EQ(fit.items.size(), AMAX_FIT_FL.choices.size());
        EXPECT_EQ(fit.items.front(), TEXT("0.5"));
        EXPECT_EQ(fit.items.back(), TEXT("24.0"));
        EXPECT_EQ(fit.selection, static_cast<int>(AMAX_FIT_FL.choices.size()) - 1); // 47 half hours = 24 h
    }
}

TEST_F(ControlsTest, ParkingControlsBracketAnUpdate) {
    lf_enableControls();
    INITIAL_LOAD_ONLY.value = false;
    const ControlBinding* parking[] = {&parking_percentage, &WEEK,         &PARK_SOFT,
                                       &AMAX_FIT_FL,        &MAX_PARK_SEL, &MAX_LIVE_SEL,
                                       &flushStaticButton,  &nowButton,    &rereadButton};
    gf_enableParkingControls();
    EXPECT_FALSE(parkingBusy.load());
    for (const ControlBinding* b : parking)
        EXPECT_TRUE(enabled(*b)) << b->controlId;
    gf_disableParkingControls();
    EXPECT_TRUE(parkingBusy.load());
    for (const ControlBinding* b : parking)
        EXPECT_FALSE(enabled(*b)) << b->controlId;

    // With INITIAL_LOAD_ONLY on, "Now" keeps its state through the bracket.
    INITIAL_LOAD_ONLY.value = true;
    EnableWindow(nowButton.hwnd.load(), TRUE);
    gf_disableParkingControls();
    EXPECT_TRUE(enabled(nowButton));
    EnableWindow(nowButton.hwnd.load(), FALSE);
    parkingMinutesShown = 3;
    gf_enableParkingControls();
    EXPECT_FALSE(enabled(nowButton));
    EXPECT_EQ(parkingMinutesShown.load(), 20);
}

// ---- Check boxes ---------------------------------------------------------------------------

struct CheckBoxCase {
    CheckBoxParameter* box;
    const char* infoOn;  // info text after switching on; "" cleared, nullptr untouched
    const char* infoOff; // the same after switching off
};

TEST_F(ControlsTest, EveryCheckBoxTogglesItsValueStoresItAndShowsItsNote) {
    const char* untouched = nullptr;
    const CheckBoxCase cases[] = {
        {&LIG_PRIORITIZE,
         "Liveries, for airl+model, in lower lfolders that are already available will be skipped", ""},
        {&COLLISION_LIVE_PARKED_GND, "",
         "Be aware, live aircraft may collide with (run through) static parked on the ground"},
        {&COLLISION_USER_GND, "",
         "Be aware, user aircraft may collide with (run through) live aircraft and static parked on the "
         "ground"},
        {&COLLISION_USER_AIR, "",
         "Be aware, user aircraft may collide with (run through) live aircraft in the air"},
        {&INITIAL_LOAD_ONLY,
         "Initial Load Only: static parked aircraft are generated once, no renewal every 20 minutes", ""},
        {&ALWAYS_ON_TOP, "Nimbara_P3D's window will remain visible", ""},
        {&GUID_CHANGES, "",
         "Be aware, no more livery updates: you miss correct data for Learn, LittleNavMap, etc!"},
        {&AEROWINX, "AEROWINX mode is only for users of the Aerowinx simulator, please restart Nimbara_P3D",
         ""},
        {&AUTO_RANGE, untouched, untouched},
        {&SCAN_LIVERIES, "Your liveries will be scanned at the next start of Nimbara_P3D", ""},
        {&SCAN_AIRPORTS, "Your airports will be scanned at the next start of Nimbara_P3D", ""},
        {&PARK_SOFT, untouched, untouched},
        {&WEEK, untouched, untouched},
        {&NAV_LIGHTS_WHILE_PARKED, untouched, untouched},
        {&STRAIGHT_PBS_ONLY, untouched, untouched},
        {&LIGHT_AIRCRAFT, untouched, untouched},
        {&HELICOPTERS, untouched, untouched},
        {&HIGH_PERF_AIRCRAFT, untouched, untouched},
        {&AIRBORNE_ONLY, "Be aware, airborne live traffic only!  (greater than 150 ft above ground ...)", ""},
    };
    ASSERT_EQ(std::size(cases), checkBoxParameters.size());
    for (const CheckBoxCase& c : cases) {
        for (const bool from : {false, true}) {
            SCOPED_TRACE(c.box->name + (from ? " on->off" : " off->on"));
            c.box->value = from;
            c.box->showInControl();
            gf_setInfoText("before", false);
            click(*c.box);
            EXPECT_EQ(c.box->value.load(), !from);
            EXPECT_EQ(state(*c.box).check, from ? BST_UNCHECKED : BST_CHECKED);
            EXPECT_EQ(stored(c.box->name), from ? "false" : "true");
            const char* expected = from ? c.infoOff : c.infoOn;
            EXPECT_EQ(info(), expected == nullptr ? "before" : expected);
        }
    }
    EXPECT_FALSE(stopRequested.load()); // connected to RealTraffic: scans wait for the next start
}

TEST_F(ControlsTest, CheckBoxesWithEffectsOnOtherControlsAndTheMainLoop) {
    lf_enableControls();
    // AUTO_RANGE off enables RANGE and disables AR_ABOVE_HEIGHT; on, the other way.
    AUTO_RANGE.value = true;
    AUTO_RANGE.showInControl();
    click(AUTO_RANGE);
    EXPECT_TRUE(enabled(RANGE));
    EXPECT_FALSE(enabled(AR_ABOVE_HEIGHT));
    EXPECT_TRUE(autoRangeRequested.exchange(false));
    click(AUTO_RANGE);
    EXPECT_FALSE(enabled(RANGE));
    EXPECT_TRUE(enabled(AR_ABOVE_HEIGHT));

    // "Now" follows INITIAL_LOAD_ONLY: disabled when on, else as controlsReady says.
    INITIAL_LOAD_ONLY.value = false;
    INITIAL_LOAD_ONLY.showInControl();
    click(INITIAL_LOAD_ONLY);
    EXPECT_FALSE(enabled(nowButton));
    click(INITIAL_LOAD_ONLY);
    EXPECT_TRUE(enabled(nowButton));

    // ALWAYS_ON_TOP moves the window into the top-most band and out, nowhere else.
    const RECT before = platform::windowState(main_)->rect;
    ALWAYS_ON_TOP.value = false;
    ALWAYS_ON_TOP.showInControl();
    click(ALWAYS_ON_TOP);
    EXPECT_TRUE(platform::windowState(main_)->topmost);
    click(ALWAYS_ON_TOP);
    EXPECT_FALSE(platform::windowState(main_)->topmost);
    EXPECT_EQ(platform::windowState(main_)->rect, before);

    click(NAV_LIGHTS_WHILE_PARKED);
    EXPECT_TRUE(navLightsRequested.load());
}

TEST_F(ControlsTest, ScanSwitchedOnBeforeRealTrafficConnectedRestartsWithNewSettings) {
    for (CheckBoxParameter* box : {&SCAN_LIVERIES, &SCAN_AIRPORTS}) {
        SCOPED_TRACE(box->name);
        stopRequested = false;
        exitReason = ExitReason::notYetSet;
        restartDelay = 0;
        liveryTablesResetRequested = false;
        rtNotYetConnected = true;
        box->value = false;
        box->showInControl();
        test::LogMark mark;
        click(*box);
        const bool liveries = box == &SCAN_LIVERIES;
        const std::string note = liveries ? "Your liveries will be scanned" : "Your airports will be scanned";
        EXPECT_EQ(info(), note);
        EXPECT_TRUE(mark.contains(note));
        EXPECT_TRUE(stopRequested.load());
        EXPECT_EQ(exitReason.load(), ExitReason::newSettings);
        EXPECT_EQ(restartDelay.load(), 2);
        EXPECT_EQ(liveryTablesResetRequested.load(), liveries);
        EXPECT_EQ(stored(box->name), "true");
    }
    // A second request while one is pending keeps the first reason and delay.
    stopRequested = true;
    exitReason = ExitReason::readerError;
    restartDelay = 15;
    SCAN_AIRPORTS.value = false;
    SCAN_AIRPORTS.showInControl();
    click(SCAN_AIRPORTS);
    EXPECT_EQ(exitReason.load(), ExitReason::readerError);
    EXPECT_EQ(restartDelay.load(), 15);
}

// ---- Combo boxes ----------------------------------------------------------------------------

TEST_F(ControlsTest, MaxFitPickedInHoursStoresHalfHours) {
    lf_enableControls();
    EnableWindow(AMAX_FIT_FL.hwnd.load(), TRUE);
    struct Case {
        float hours;
        int32_t maxFit;
    };
    for (const Case c : {Case{1.5F, 2}, Case{24.0F, 47}, Case{0.5F, 0}, Case{10.0F, 19}}) {
        SCOPED_TRACE(c.hours);
        const auto at = std::find(AMAX_FIT_FL.choices.begin(), AMAX_FIT_FL.choices.end(), c.hours);
        ASSERT_NE(at, AMAX_FIT_FL.choices.end());
        pick(AMAX_FIT_FL, static_cast<int>(at - AMAX_FIT_FL.choices.begin()));
        EXPECT_EQ(MAX_FIT.value.load(), c.maxFit);
        EXPECT_EQ(stored("MAX_FIT"), std::to_string(c.maxFit));
        EXPECT_FLOAT_EQ(AMAX_FIT_FL.value.load(), c.hours);
        EXPECT_EQ(stored("AMAX_FIT_FL"), std::nullopt); // the hours themselves are not kept
    }
}

TEST_F(ControlsTest, RaisingTheMatchingDepthAsksForAnotherTryOfTheSetAside) {
    lf_enableControls();
    struct Case {
        int32_t from, to;
        bool raised;
    };
    for (const Case c : {Case{2, 4, true}, Case{4, 2, false}, Case{3, 3, false}}) {
        SCOPED_TRACE(std::to_string(c.from) + "->" + std::to_string(c.to));
        MATCHING_DEPTH.value = c.from;
        depthRaised = false;
        pick(MATCHING_DEPTH, indexOf(MATCHING_DEPTH, c.to));
        EXPECT_EQ(MATCHING_DEPTH.value.load(), c.to);
        EXPECT_EQ(stored("MATCHING_DEPTH"), std::to_string(c.to));
        EXPECT_EQ(depthRaised.load(), c.raised);
    }
}

TEST_F(ControlsTest, IntegerCombosStoreTheirChoice) {
    lf_enableControls();
    AUTO_RANGE.value = false;
    EnableWindow(parking_percentage.hwnd.load(), TRUE);
    EnableWindow(RANGE.hwnd.load(), TRUE);
    EnableWindow(AR_ABOVE_HEIGHT.hwnd.load(), TRUE);
    struct Case {
        ComboParameter* combo;
        int32_t choice;
    };
    for (const Case c : {Case{&MAX_PARK_SEL, 75}, Case{&parking_percentage, 55}, Case{&RANGE, 12},
                         Case{&AIRP_RANGE, 25}, Case{&AR_ABOVE_HEIGHT, 30000}, Case{&AIRP_HEIGHT, 36000}}) {
        SCOPED_TRACE(c.combo->name);
        pick(*c.combo, indexOf(*c.combo, c.choice));
        EXPECT_EQ(c.combo->value.load(), c.choice);
        EXPECT_EQ(stored(c.combo->name), std::to_string(c.choice));
    }
    EXPECT_DOUBLE_EQ(rangeNm.load(), 12.0);
    EXPECT_EQ(rangeMeters.load(), 12 * 1852);
}

LiveAc activeLiveAt(uint32_t hexid, double lat, AcPhase phase = AcPhase::flying) {
    LiveAc aircraft;
    aircraft.hexid = hexid;
    aircraft.objectId = hexid + 1;
    aircraft.callsign = "T" + std::to_string(hexid);
    aircraft.simState = SimState::active;
    aircraft.phase = phase;
    aircraft.simPos.lat = lat;
    aircraft.simPos.lon = 0.0;
    return aircraft;
}

TEST_F(ControlsTest, LoweringTheLiveLimitRemovesTheFarthestThroughTheMainLoop) {
    lf_enableControls();
    struct Case {
        int active;
        int32_t limit;
        int removed;
    };
    for (const Case c : {Case{25, 10, 15}, Case{8, 10, 0}, Case{25, 0, 25}}) {
        SCOPED_TRACE(std::to_string(c.active) + " to " + std::to_string(c.limit));
        liveAircraft.clear();
        removeBacklog.clear();
        gf_resetRemovals(); // each object may be removed once: the cases reuse the ids
        MAX_LIVE_SEL.value = 500;
        // Aircraft i stands i/10 degrees north of the user; a buffered one far away does
        // not count.
        for (int i = 1; i <= c.active; ++i)
            liveAircraft.push_back(activeLiveAt(10000 + static_cast<uint32_t>(i), i / 10.0));
        LiveAc buffered = activeLiveAt(20000, 60.0);
        buffered.simState = SimState::buffer;
        liveAircraft.push_back(buffered);

        pick(MAX_LIVE_SEL, indexOf(MAX_LIVE_SEL, c.limit));
        EXPECT_EQ(stored("MAX_LIVE_SEL"), std::to_string(c.limit));
        // Nothing is removed on the UI thread.
        EXPECT_TRUE(removeBacklog.empty());
        gf_actOnControlRequests();
        EXPECT_EQ(removeBacklog.size(), static_cast<size_t>(c.removed));
        for (const LiveAc& aircraft : liveAircraft) {
            const bool farthest = aircraft.hexid > 10000u + static_cast<uint32_t>(c.active - c.removed) &&
                                  aircraft.hexid != 20000u;
            EXPECT_EQ(aircraft.simState == SimState::removingfromsim, farthest) << aircraft.hexid;
        }
    }
}

TEST_F(ControlsTest, NavLightsReachEveryParkedAircraftThroughTheMainLoop) {
    NAV_LIGHTS_WHILE_PARKED.value = false;
    NAV_LIGHTS_WHILE_PARKED.showInControl();
    AcRecord parkedStatic;
    parkedStatic.objectId = 7;
    parkedStatic.simState = SimState::active;
    AcRecord comingStatic;
    comingStatic.objectId = 8;
    comingStatic.simState = SimState::adding2sim;
    staticAircraft = {parkedStatic, comingStatic};
    liveAircraft = {activeLiveAt(10001, 0.1, AcPhase::parked), activeLiveAt(10002, 0.2, AcPhase::taxi)};

    click(NAV_LIGHTS_WHILE_PARKED);
    {
        std::lock_guard lock(simConnectMutex);
        EXPECT_TRUE(eventQueue.empty());
    }
    gf_actOnControlRequests();
    std::lock_guard lock(simConnectMutex);
    std::vector<std::pair<uint32_t, uint32_t>> sent;
    for (const AiEventCommand& e : eventQueue)
        sent.emplace_back(e.objectId, e.value);
    EXPECT_EQ(sent, (std::vector<std::pair<uint32_t, uint32_t>>{{7, 1}, {10002, 1}}));
}

TEST_F(ControlsTest, AutoRangeIsChosenByTheMainLoop) {
    lf_enableControls();
    gf_forgetRememberedRange();
    AUTO_RANGE.value = false;
    AUTO_RANGE.showInControl();
    RANGE.value = 25;
    userOnGround = true; // on the ground the automatic range is 10
    click(AUTO_RANGE);
    EXPECT_EQ(RANGE.value.load(), 25);
    gf_actOnControlRequests();
    EXPECT_EQ(RANGE.value.load(), 10);
    click(AUTO_RANGE);
    gf_actOnControlRequests();
    EXPECT_EQ(RANGE.value.load(), 25); // the range from before comes back
    userOnGround = false;
    gf_forgetRememberedRange();
}

TEST_F(ControlsTest, ComboSelectionIsReadWholeAndOnlyForItsOwnCommand) {
    const HWND combo = CALLSIGN_2_OBJECTID.hwnd.load();
    const ovd::wide_string longText(1000, TEXT('W'));
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(TEXT("KLM1")));
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(longText.c_str()));
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    const int id = CALLSIGN_2_OBJECTID.controlId;
    const auto whole = lf_getComboSelection(main_, id, MAKEWPARAM(static_cast<WORD>(id), CBN_SELCHANGE));
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->first, 1);
    EXPECT_EQ(whole->second, std::string(1000, 'W'));

    EXPECT_FALSE(lf_getComboSelection(main_, id, MAKEWPARAM(static_cast<WORD>(id), 2)).has_value());
    EXPECT_FALSE(
        lf_getComboSelection(main_, id, MAKEWPARAM(MATCHING_DEPTH.controlId, CBN_SELCHANGE)).has_value());
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    EXPECT_FALSE(
        lf_getComboSelection(main_, id, MAKEWPARAM(static_cast<WORD>(id), CBN_SELCHANGE)).has_value());
    EXPECT_FALSE(
        lf_getComboSelection(main_, afgAutomaticControlId, MAKEWPARAM(afgAutomaticControlId, CBN_SELCHANGE))
            .has_value());
}

// ---- Push buttons ---------------------------------------------------------------------------

TEST_F(ControlsTest, ButtonsSetTheirRequestsAndDisableThemselves) {
    for (const ControlPlace& place : controlPlaces())
        if (place.type == ControlType::button)
            EnableWindow(place.binding->hwnd.load(), TRUE);
    EnableWindow(DESTINATION.hwnd.load(), TRUE);

    click(csOidButton);
    EXPECT_TRUE(callsignListRequested.load());
    EXPECT_FALSE(enabled(blockButton));

    click(rereadButton);
    EXPECT_TRUE(rereadRequested.load());
    EXPECT_FALSE(enabled(rereadButton));
    EXPECT_FALSE(enabled(DESTINATION));

    click(flushStaticButton);
    EXPECT_TRUE(flushStaticRequested.load());
    EXPECT_FALSE(enabled(flushStaticButton));
    EXPECT_EQ(info(), "All static parked aircraft will be removed ...");

    BLOCK_CALLSIGN.value = "";
    click(unblockButton);
    EXPECT_EQ(info(), "Nothing to block or unblock...");
    EXPECT_FALSE(enabled(blockButton)); // no callsign picked
    EXPECT_FALSE(blockRequested.load());
}

TEST_F(ControlsTest, NowAnnouncesAnUpdateOnlyWithStandsLoaded) {
    EnableWindow(nowButton.hwnd.load(), TRUE);
    INITIAL_LOAD_ONLY.value = false;
    parkingMinutesLeft = 4;
    parkingMinutesShown = 4;
    standsLoaded = false;
    click(nowButton);
    EXPECT_FALSE(parkingAnnounceRequested.load());
    EXPECT_EQ(parkingMinutesLeft.load(), 4);

    standsLoaded = true;
    click(nowButton);
    EXPECT_TRUE(parkingAnnounceRequested.exchange(false));
    EXPECT_EQ(parkingMinutesLeft.load(), 20);
    EXPECT_EQ(parkingMinutesShown.load(), 20);

    INITIAL_LOAD_ONLY.value = true;
    gf_setInfoText("note", false);
    click(nowButton);
    EXPECT_FALSE(parkingAnnounceRequested.load());
    EXPECT_EQ(info(), "");
}

TEST_F(ControlsTest, TbloZipButtonOpensTheFolderOrWarns) {
    test::TempFolder folder("tblo");
    test::ScopedWorkingFolder inside(folder.path());
    EnableWindow(tbloZipButton.hwnd.load(), TRUE);
    const WPARAM command = MAKEWPARAM(tbloZipButton.controlId, BN_CLICKED);

    // No zip yet: a warning box, and the command counts as not taken.
    EXPECT_FALSE(lf_HandleWMCOMMAND(main_, command));
    const auto boxes = platform::recordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, TEXT("Could not open File Explorer at tblo.zip."));
    EXPECT_EQ(boxes[0].caption, TEXT("NIMB"));
    EXPECT_EQ(boxes[0].type, MB_ICONWARNING);
    EXPECT_TRUE(platform::recordedShellCalls().empty());

    test::writeFile(folder / "tblo" / "tblo.zip", "PK");
    EXPECT_TRUE(lf_HandleWMCOMMAND(main_, command));
    const auto calls = platform::recordedShellCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(std::filesystem::path(wide_to_utf8(calls[0].file)), std::filesystem::current_path() / "tblo");
    EXPECT_EQ(platform::recordedMessageBoxes().size(), 1u);
}

TEST_F(ControlsTest, AnUnknownCommandIsNotTakenAndRepaintsTheControls) {
    ValidateRect(main_, nullptr);
    EXPECT_FALSE(lf_HandleWMCOMMAND(main_, MAKEWPARAM(12345, 0)));
    const auto areas = platform::invalidatedAreas(main_);
    EXPECT_EQ(areas, (std::vector<platform::InvalidArea>{{controlsAreaRect, true}}));
}

} // namespace
} // namespace ovd
