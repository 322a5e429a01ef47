#include "app/edit_boxes.h"
#include "app/main_loop.h"

#include "app/controls_fixture.h"
#include "engine/park_airports.h"
#include "refdata/airports.h"
#include "support/log_reader.h"
#include "support/scoped_folder.h"

#include <gtest/gtest.h>

#include "platform/win32/win_types.h"
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace ovd {
namespace {

class EditBoxesTest : public test::ControlsTest {
  protected:
    void SetUp() override {
        ControlsTest::SetUp();
        lf_enableControls();
        for (const ControlBinding* edit : {&ALL_INSTALL_PATH, &BLOCK_CALLSIGN, &DESTINATION})
            enable(*edit);
        savedAirports_ = airportTable;
        airportTable = {
            AirportData{AirportCode("EDDF"), RouteCode("FRA"), 50.0333, 8.5706, 364.0F, 0},
            AirportData{AirportCode("EHAM"), RouteCode("AMS"), 52.3086, 4.7639, -11.0F, 3},
        };
        parkAirportList.clear();
    }
    void TearDown() override {
        airportTable = savedAirports_;
        parkAirportList.clear();
        ControlsTest::TearDown();
    }

    static std::vector<ovd::wide_string> comboItems() { return state(CALLSIGN_2_OBJECTID).items; }

  private:
    std::vector<AirportData> savedAirports_;
};

LiveAc liveAircraftWith(const std::string& callsign, SimState simState, AcPhase phase) {
    LiveAc aircraft;
    aircraft.callsign = callsign;
    aircraft.simState = simState;
    aircraft.phase = phase;
    return aircraft;
}

// ---- Block callsign -------------------------------------------------------------------------

TEST_F(EditBoxesTest, ACallsignTypedIntoTheBlockBoxIsStoredUpperCasedAndBlocked) {
    test::LogMark mark;
    typeAndEnter(BLOCK_CALLSIGN, TEXT("klm123"));
    EXPECT_EQ(BLOCK_CALLSIGN.value.get(), "KLM123");
    EXPECT_EQ(stored("BLOCK_CALLSIGN"), "KLM123");
    EXPECT_EQ(text(BLOCK_CALLSIGN), "KLM123");
    EXPECT_TRUE(enabled(unblockButton));
    EXPECT_TRUE(blockRequested.exchange(false));

    typeAndEnter(BLOCK_CALLSIGN, TEXT("klm123"));
    EXPECT_EQ(info(), "callsign 'KLM123' was already set ...");
    EXPECT_TRUE(mark.contains("callsign 'KLM123' was already set ..."));
    EXPECT_FALSE(blockRequested.load());

    // Lengths are counted in characters: four letters of eight UTF-8 bytes are a
    // callsign, and they are upper-cased as characters.
    typeAndEnter(BLOCK_CALLSIGN, TEXT("\u00e4\u00f6\u00fc\u00e9"));
    EXPECT_EQ(BLOCK_CALLSIGN.value.get(), "\u00c4\u00d6\u00dc\u00c9");
}

TEST_F(EditBoxesTest, ACallsignOfTheWrongLengthIsRefusedAndTheBoxShowsTheStoredOne) {
    lf_blockCallsign("KLM123");
    blockRequested = false;
    for (const ovd::wide_string typed :
         {TEXT("AB"), TEXT("ABCDEFGHI"), TEXT("\u00e4\u00f6\u00fc\u00e9\u00e4\u00f6\u00fc\u00e9\u00e4")}) {
        SCOPED_TRACE(wide_to_utf8(typed));
        typeAndEnter(BLOCK_CALLSIGN, typed);
        EXPECT_EQ(info(), "callsign '" + wide_to_utf8(typed) + "' is not valid");
        EXPECT_EQ(BLOCK_CALLSIGN.value.get(), "KLM123");
        EXPECT_EQ(stored("BLOCK_CALLSIGN"), "KLM123");
        EXPECT_EQ(text(BLOCK_CALLSIGN), "KLM123");
        EXPECT_FALSE(blockRequested.load());
    }
}

// Text with control characters (the Delete key's 0x7F, a tab or control pasted in) is
// refused in every box: the notes show them as escapes, and nothing of it is stored or
// logged as it came.
TEST_F(EditBoxesTest, ControlCharactersAreRefusedInEveryBoxAndNeverStored) {
    const auto enter = [this](const ControlBinding& box, ovd::wide_string_view text) {
        SetWindowTextW(box.hwnd.load(), ovd::wide_string(text).c_str());
        ASSERT_TRUE(platform::postCharInput(box.hwnd.load(), 13));
        pump();
    };
    const auto rawControlLogged = [](const test::LogMark& mark) {
        for (const std::string& line : mark.lines())
            for (const char c : line)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                    return true;
        return false;
    };
    lf_blockCallsign("KLM123");
    blockRequested = false;
    {
        test::LogMark mark;
        enter(BLOCK_CALLSIGN, TEXT("TRA5642\x7f"));
        EXPECT_EQ(info(), "callsign 'TRA5642\\x7F' is not valid");
        EXPECT_EQ(BLOCK_CALLSIGN.value.get(), "KLM123");
        EXPECT_EQ(stored("BLOCK_CALLSIGN"), "KLM123");
        EXPECT_EQ(text(BLOCK_CALLSIGN), "KLM123");
        EXPECT_FALSE(blockRequested.load());
        EXPECT_FALSE(rawControlLogged(mark));
    }
    {
        test::LogMark mark;
        enter(DESTINATION, TEXT("EH\tM"));
        EXPECT_EQ(info(), "destination 'EH\\x09M' is not valid");
        EXPECT_EQ(DESTINATION.value.get(), "");
        EXPECT_FALSE(rawControlLogged(mark));
    }
    {
        test::TempFolder sim("sim-control");
        SIM_INSTALL_PATH.setAndSave("/old/path");
        test::LogMark mark;
        enter(ALL_INSTALL_PATH, utf8_to_wide(sim.path().string()) + TEXT("\x01"));
        EXPECT_EQ(info(), "Cannot access install path '" + sim.path().string() +
                              "\\x01': " + std::make_error_code(std::errc::invalid_argument).message());
        EXPECT_EQ(stored("SIM_INSTALL_PATH"), "/old/path");
        EXPECT_FALSE(stopRequested.load());
        EXPECT_FALSE(rawControlLogged(mark));
    }
}

TEST_F(EditBoxesTest, AnEmptyBlockBoxLiftsTheBlock) {
    // No block set: nothing happens.
    typeAndEnter(BLOCK_CALLSIGN, TEXT(""));
    EXPECT_FALSE(blockRequested.load());
    EXPECT_EQ(info(), "");

    lf_blockCallsign("DLH4");
    blockRequested = false;
    test::LogMark mark;
    typeAndEnter(BLOCK_CALLSIGN, TEXT(""));
    EXPECT_EQ(BLOCK_CALLSIGN.value.get(), "");
    EXPECT_EQ(stored("BLOCK_CALLSIGN"), "");
    EXPECT_FALSE(enabled(unblockButton));
    EXPECT_EQ(info(), "no more blocking of live aircraft 'DLH4'");
    EXPECT_TRUE(mark.contains("no more blocking of live aircraft 'DLH4'"));
    EXPECT_TRUE(blockRequested.load());
}

TEST_F(EditBoxesTest, OtherKeysReachTheEditBoxAndEnterIsSwallowed) {
    const HWND box = BLOCK_CALLSIGN.hwnd.load();
    SetWindowTextW(box, TEXT(""));
    for (const WCHAR c : ovd::wide_string(TEXT("abcx")))
        platform::postCharInput(box, c);
    platform::postCharInput(box, 8); // backspace
    pump();
    EXPECT_EQ(text(BLOCK_CALLSIGN), "abc");
    platform::postCharInput(box, TEXT('d'));
    platform::postCharInput(box, 13);
    pump();
    EXPECT_EQ(BLOCK_CALLSIGN.value.get(), "ABCD"); // no line end went into the text
    EXPECT_EQ(text(BLOCK_CALLSIGN), "ABCD");
}

// ---- Callsign list ----------------------------------------------------------------------------

TEST_F(EditBoxesTest, TheCallsignListHoldsTheFlyingAircraftAndBlockBlocksThePickedOne) {
    liveAircraft = {
        liveAircraftWith("KLM643", SimState::active, AcPhase::flying),
        liveAircraftWith("BAW12", SimState::active, AcPhase::taxi),
        liveAircraftWith("DLH400", SimState::active, AcPhase::parked),
        liveAircraftWith("AFR7", SimState::adding2sim, AcPhase::flying),
        liveAircraftWith("EZY8", SimState::active, AcPhase::take_off),
    };
    // The list is collected on the main loop; the combo box fills on the UI thread.
    bool any = false;
    std::thread mainLoop([&any] { any = gf_fillCallsignList(); });
    mainLoop.join();
    EXPECT_TRUE(any);
    EXPECT_TRUE(comboItems().empty());
    pump();
    EXPECT_EQ(comboItems(), (std::vector<ovd::wide_string>{TEXT("BAW12"), TEXT("EZY8"), TEXT("KLM643")}));
    EXPECT_EQ(state(CALLSIGN_2_OBJECTID).selection, 0);
    EXPECT_EQ(CALLSIGN_2_OBJECTID.value.get(), "BAW12");
    EXPECT_TRUE(enabled(CALLSIGN_2_OBJECTID));
    EXPECT_TRUE(enabled(blockButton));

    // Picking the one already picked changes nothing; another one becomes the value.
    pick(CALLSIGN_2_OBJECTID, 0);
    EXPECT_EQ(CALLSIGN_2_OBJECTID.value.get(), "BAW12");
    pick(CALLSIGN_2_OBJECTID, 2);
    EXPECT_EQ(CALLSIGN_2_OBJECTID.value.get(), "KLM643");
    EXPECT_EQ(stored("CALLSIGN_2_OBJECTID"), std::nullopt);

    click(blockButton);
    EXPECT_EQ(BLOCK_CALLSIGN.value.get(), "KLM643");
    EXPECT_EQ(stored("BLOCK_CALLSIGN"), "KLM643");
    EXPECT_TRUE(blockRequested.load());
    EXPECT_TRUE(enabled(unblockButton));
    EXPECT_EQ(comboItems(), (std::vector<ovd::wide_string>{TEXT("")}));
    EXPECT_EQ(CALLSIGN_2_OBJECTID.value.get(), "");
    EXPECT_FALSE(enabled(CALLSIGN_2_OBJECTID));
    EXPECT_FALSE(enabled(blockButton));
}

TEST_F(EditBoxesTest, WithNothingFlyingTheCallsignListIsEmptyAndDisabled) {
    liveAircraft = {liveAircraftWith("DLH400", SimState::active, AcPhase::parked)};
    EnableWindow(CALLSIGN_2_OBJECTID.hwnd.load(), TRUE);
    EnableWindow(blockButton.hwnd.load(), TRUE);
    EXPECT_FALSE(gf_fillCallsignList());
    pump();
    EXPECT_TRUE(comboItems().empty());
    EXPECT_FALSE(enabled(CALLSIGN_2_OBJECTID));
    EXPECT_FALSE(enabled(blockButton));
}

TEST_F(EditBoxesTest, TypingThePickedCallsignEmptiesTheList) {
    liveAircraft = {liveAircraftWith("KLM643", SimState::active, AcPhase::flying)};
    gf_fillCallsignList();
    pump();
    typeAndEnter(BLOCK_CALLSIGN, TEXT("klm643"));
    EXPECT_EQ(BLOCK_CALLSIGN.value.get(), "KLM643");
    EXPECT_EQ(comboItems(), (std::vector<ovd::wide_string>{TEXT("")}));
    EXPECT_FALSE(enabled(CALLSIGN_2_OBJECTID));
}

// The main loop refills the list while the user works the block controls: the combo box
// is only ever sent messages by the UI thread, so neither waits for the other.
TEST_F(EditBoxesTest, RefillsFromTheMainLoopAndClearsOnTheUiThreadRunSideBySide) {
    liveAircraft = {liveAircraftWith("KLM643", SimState::active, AcPhase::flying),
                    liveAircraftWith("BAW12", SimState::active, AcPhase::flying)};
    std::atomic<bool> done{false};
    std::thread mainLoop([&done] {
        for (int i = 0; i < 300; ++i) {
            gf_fillCallsignList();
            gf_setInfoText("main loop " + std::to_string(i), false);
        }
        done = true;
    });
    while (!done.load()) {
        gf_clearCallsignList();
        lf_getTextFromId(BLOCK_CALLSIGN.controlId);
        pump();
    }
    mainLoop.join();
    pump();
    // Whichever came last, the combo box shows the list as it is.
    const auto list = CALLSIGN_2_OBJECTID.list.get();
    std::vector<ovd::wide_string> expected;
    for (const std::string& callsign : *list)
        expected.push_back(utf8_to_wide(callsign));
    EXPECT_EQ(comboItems(), expected);
    EXPECT_EQ(enabled(CALLSIGN_2_OBJECTID), expected.size() == 2u);

    gf_fillCallsignList();
    pump();
    EXPECT_EQ(comboItems(), (std::vector<ovd::wide_string>{TEXT("BAW12"), TEXT("KLM643")}));
    EXPECT_TRUE(enabled(CALLSIGN_2_OBJECTID));
}

// Which thread sent the callsign combo box a message that changes its entries.
std::mutex comboSendersMutex;
std::vector<std::thread::id> comboSenders;
WNDPROC comboBefore = nullptr;

LRESULT lf_recordingComboProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == CB_RESETCONTENT || message == CB_ADDSTRING || message == CB_SELECTSTRING) {
        std::lock_guard lock(comboSendersMutex);
        comboSenders.push_back(std::this_thread::get_id());
    }
    return CallWindowProcW(comboBefore, window, message, wParam, lParam);
}

TEST_F(EditBoxesTest, TheMainLoopsStartLeavesTheCallsignComboToTheUiThread) {
    if (platform::isWindows)
        GTEST_SKIP() << "on Windows the loop's EnableWindow waits for the windows' thread, which here "
                        "joins the loop without taking messages";
    const HWND combo = CALLSIGN_2_OBJECTID.hwnd.load();
    comboBefore = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(combo, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&lf_recordingComboProc)));
    {
        std::lock_guard lock(comboSendersMutex);
        comboSenders.clear();
    }
    CALLSIGN_2_OBJECTID.setListAndValue(SyncTextList::Texts{"DLH4", "KLM123"}, "KLM123");
    // The loop starts, fills what it fills, and ends at its first tick.
    stopRequested = true;
    std::thread::id loopThread;
    std::thread loop([&loopThread] {
        loopThread = std::this_thread::get_id();
        lf_mainLoop();
    });
    loop.join();
    {
        std::lock_guard lock(comboSendersMutex);
        EXPECT_EQ(std::count(comboSenders.begin(), comboSenders.end(), loopThread), 0)
            << "the main loop sent the combo box its entries itself";
    }
    pump();
    EXPECT_EQ(comboItems(), (std::vector<ovd::wide_string>{TEXT("DLH4"), TEXT("KLM123")}));
    EXPECT_EQ(state(CALLSIGN_2_OBJECTID).selection, 1);
    SetWindowLongPtrW(combo, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(comboBefore));
    stopRequested = false;
}

// ---- Destination ------------------------------------------------------------------------------

TEST_F(EditBoxesTest, DestinationCodesAndTheirNotes) {
    struct Case {
        ovd::wide_string typed;
        std::string note;
        std::string destination; // afterwards
    };
    DESTINATION.value = "";
    const Case cases[] = {
        {TEXT("ehAm"), "New destination: EHAM", "EHAM"},
        {TEXT("EHAM"), "destination 'EHAM' was already set ...", "EHAM"},
        {TEXT("zzzz"), "destination 'ZZZZ' is unknown ...", "EHAM"},
        {TEXT("AMS"), "destination 'AMS' is not valid", "EHAM"},
        {TEXT("EH@M"), "destination 'EH@M' is not valid", "EHAM"},
        {TEXT("\u00e9HAM"), "destination '\u00c9HAM' is not valid", "EHAM"},
        {TEXT(""), "destination set to empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(wide_to_utf8(c.typed));
        test::LogMark mark;
        typeAndEnter(DESTINATION, c.typed);
        EXPECT_EQ(info(), c.note);
        EXPECT_TRUE(mark.contains(c.note));
        EXPECT_EQ(DESTINATION.value.get(), c.destination);
        EXPECT_EQ(text(DESTINATION), c.destination); // refused entries show the current one again
    }
    // The accepted one was stored; the empty one lives in memory until the next save.
    EXPECT_EQ(stored("DESTINATION"), "EHAM");
    EXPECT_TRUE(enabled(rereadButton));
}

TEST_F(EditBoxesTest, ANewDestinationGoesToTheFrontOfTheParkAirportsOnTheMainLoop) {
    test::TempFolder folder("dest");
    test::ScopedWorkingFolder inside(folder.path());
    std::filesystem::create_directories("airports");
    ParkAirportEntry eddf;
    eddf.code = AirportCode("EDDF");
    parkAirportList = {eddf};
    EnableWindow(rereadButton.hwnd.load(), TRUE);

    typeAndEnter(DESTINATION, TEXT("eham"));
    EXPECT_FALSE(enabled(rereadButton));
    ASSERT_EQ(parkAirportList.size(), 1u); // not on the UI thread
    gf_actOnControlRequests();
    ASSERT_EQ(parkAirportList.size(), 2u);
    EXPECT_EQ(parkAirportList.front().code, AirportCode("EHAM"));
    EXPECT_DOUBLE_EQ(parkAirportList.front().position.lat, 52.3086);
    EXPECT_FALSE(gf_takeDestinationRequest().has_value());
}

TEST_F(EditBoxesTest, AnEmptyDestinationLeavesAnErrorTextShowing) {
    DESTINATION.value = "EHAM";
    gf_setErrorText("Simulator not found");
    typeAndEnter(DESTINATION, TEXT(""));
    EXPECT_EQ(DESTINATION.value.get(), "");
    EXPECT_EQ(gf_statusTexts().error, "Simulator not found");
    EXPECT_EQ(info(), "");
    EXPECT_TRUE(enabled(rereadButton));
}

TEST_F(EditBoxesTest, SetDestinationRefusesATextThatIsNoAirportCode) {
    DESTINATION.value = "EHAM";
    EXPECT_THROW(lf_setDestination("EH@M", LatLon{1.0, 2.0}), std::invalid_argument);
    EXPECT_EQ(DESTINATION.value.get(), "EHAM");
    EXPECT_FALSE(gf_takeDestinationRequest().has_value());
}

// ---- Install path -----------------------------------------------------------------------------

TEST_F(EditBoxesTest, AnExistingFolderAsInstallPathIsStoredAndRestarts) {
    test::TempFolder sim("sim");
    const std::string path = sim.path().string();
    gf_setErrorText("Prepar3D not found");
    test::LogMark mark;
    typeAndEnter(ALL_INSTALL_PATH, utf8_to_wide(path));
    EXPECT_EQ(SIM_INSTALL_PATH.value.get(), path);
    EXPECT_EQ(stored("SIM_INSTALL_PATH"), path);
    EXPECT_EQ(stored("ALL_INSTALL_PATH"), std::nullopt);
    EXPECT_EQ(gf_statusTexts().error, "");
    EXPECT_EQ(info(), "Install path exists, Nimbara_P3D will restart");
    EXPECT_TRUE(mark.contains("Install path exists, Nimbara_P3D will restart"));
    EXPECT_TRUE(stopRequested.load());
    EXPECT_EQ(exitReason.load(), ExitReason::newSettings);
    EXPECT_EQ(restartDelay.load(), 3);
}

TEST_F(EditBoxesTest, AnInstallPathTypedAfterAStandardExceptionRestartsTheWaitingRun) {
    // A standard exception of the start-up stopped the run with reason 7 (the flag raised
    // with it); the closing steps wait for the user, who now types the path.
    test::TempFolder sim("sim-after-error");
    ASSERT_TRUE(gf_requestStop(ExitReason::systemError, 0));
    gf_setErrorText("reading data files failed!");
    typeAndEnter(ALL_INSTALL_PATH, utf8_to_wide(sim.path().string()));
    EXPECT_EQ(exitReason.load(), ExitReason::newSettings);
    EXPECT_EQ(restartDelay.load(), 3);
    EXPECT_EQ(info(), "Install path exists, Nimbara_P3D will restart");

    // Another stop under way (the user closes): the path is kept, no restart is promised.
    stopRequested = false;
    exitReason = ExitReason::notYetSet;
    gf_resetStatusLine();
    ASSERT_TRUE(gf_requestStop(ExitReason::userClosedSim, 0));
    test::LogMark mark;
    typeAndEnter(ALL_INSTALL_PATH, utf8_to_wide(sim.path().string()));
    EXPECT_EQ(exitReason.load(), ExitReason::userClosedSim);
    EXPECT_EQ(SIM_INSTALL_PATH.value.get(), sim.path().string());
    EXPECT_EQ(info(), "");
    EXPECT_FALSE(mark.contains("will restart"));
}

TEST_F(EditBoxesTest, AFileOrAMissingPathIsRefusedAndChangesNothing) {
    test::TempFolder folder("simfile");
    test::writeFile(folder / "Prepar3D.exe", "MZ");
    SIM_INSTALL_PATH.setAndSave("/old/path");
    struct Case {
        std::string typed;
        std::string note;
    };
    const std::string file = (folder / "Prepar3D.exe").string();
    const std::string missing = (folder / "nothing").string();
    for (const Case& c : {Case{file, "This install path is not a folder: " + file},
                          Case{missing, "This install path does not exist: " + missing}}) {
        SCOPED_TRACE(c.typed);
        test::LogMark mark;
        typeAndEnter(ALL_INSTALL_PATH, utf8_to_wide(c.typed));
        EXPECT_EQ(info(), c.note);
        EXPECT_TRUE(mark.contains(c.note));
        EXPECT_EQ(SIM_INSTALL_PATH.value.get(), "/old/path");
        EXPECT_EQ(stored("SIM_INSTALL_PATH"), "/old/path");
        EXPECT_FALSE(stopRequested.load());
    }
}

TEST_F(EditBoxesTest, APathTheSystemCannotQueryIsReportedWithItsReason) {
    if (platform::isWindows)
        GTEST_SKIP() << "Windows finds a name that is too long missing, not unreadable";
    SIM_INSTALL_PATH.setAndSave("/old/path");
    const std::string tooLong = "/" + std::string(300, 'p');
    test::LogMark mark;
    typeAndEnter(ALL_INSTALL_PATH, utf8_to_wide(tooLong));
    const std::string note = "Cannot access install path '" + tooLong + "': File name too long";
    EXPECT_EQ(info(), note);
    EXPECT_TRUE(mark.contains(note));
    EXPECT_EQ(stored("SIM_INSTALL_PATH"), "/old/path");
    EXPECT_FALSE(stopRequested.load());
}

TEST_F(EditBoxesTest, AnEmptyInstallPathOnlyClearsTheStoredOne) {
    SIM_INSTALL_PATH.setAndSave("/old/path");
    typeAndEnter(ALL_INSTALL_PATH, TEXT(""));
    EXPECT_EQ(SIM_INSTALL_PATH.value.get(), "");
    EXPECT_EQ(stored("SIM_INSTALL_PATH"), "");
    EXPECT_FALSE(stopRequested.load());
}

TEST_F(EditBoxesTest, TextOfAMissingControlIsEmptyAndLogged) {
    test::LogMark mark;
    EXPECT_EQ(lf_getTextFromId(4242), "");
    EXPECT_TRUE(mark.contains("GetDlgItem failed for ID 4242"));
    const ovd::wide_string longText(3000, TEXT('x'));
    SetWindowTextW(ALL_INSTALL_PATH.hwnd.load(), longText.c_str());
    EXPECT_EQ(lf_getTextFromId(ALL_INSTALL_PATH.controlId), std::string(3000, 'x'));
}

} // namespace
} // namespace ovd
