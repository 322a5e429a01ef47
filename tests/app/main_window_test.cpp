#include "app/main_window.h"
#include "engine/park_airport_handling.h"
#include "engine/static_selection.h"

#include "app/main_loop_requests.h"
#include "engine/engine_state.h"
#include "foundation/status_line.h"
#include "links/realtraffic/rt_status.h"
#include "links/simconnect/sim_state.h"
#include "links/simconnect/sim_status.h"
#include "liveries/livery_tables.h"
#include "platform/win32/desktop_window.h"
#include "stands/park_airport.h"
#include "support/settings_file.h"

#include "support/desktop_pump.h"

#include <gtest/gtest.h>

#include "platform/win32/win_types.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace ovd {
namespace {

using namespace std::chrono_literals;
using platform::Image;

int lf_count(const Image& image, RECT area, COLORREF colour) {
    int n = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            n += image.pixel(x, y) == colour ? 1 : 0;
    return n;
}

// What lf_drawText draws of `text` at the top left of a fresh bitmap of the given size;
// the text colour the context had before is back afterwards.
Image lf_drawnText(std::string_view text, int width, int height) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SetTextColor(dc, 0x123456);
    lf_drawText(dc, 0, 0, text, colourLime);
    EXPECT_EQ(GetTextColor(dc), 0x123456u) << "the previous text colour is back";
    auto image = platform::contextImage(dc).value_or(Image{});
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return image;
}

// The window procedure the tests give the main window: the paint and the status-line
// message as the program's has them, and a check box click as the controls handle it.
LRESULT lf_testWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        lf_paintWindow(dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_APP_STATUS:
        InvalidateRect(window, &statusLineRect, FALSE);
        return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, colourLightBlue);
        return reinterpret_cast<LRESULT>(GetStockObject(DC_BRUSH));
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == LIGHT_AIRCRAFT.controlId && HIWORD(wParam) == BN_CLICKED) {
            const bool wasChecked = IsDlgButtonChecked(window, LIGHT_AIRCRAFT.controlId) == BST_CHECKED;
            CheckDlgButton(window, LIGHT_AIRCRAFT.controlId, wasChecked ? BST_UNCHECKED : BST_CHECKED);
            LIGHT_AIRCRAFT.value = !wasChecked;
            LIGHT_AIRCRAFT.saveParameter();
        }
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Every display value the paint reads, back to how a run starts.
void lf_resetDisplay() {
    gf_resetWindowDisplayValues();
    simLight = false;
    flightRunningMark = false;
    simulatorText = "";
    userStandText = "";
    userAcTitle = "";
    userModelKnown = true;
    scannedLiveryCount = 0;
    rtLight = false;
    trafficReaderLight = readerLightStopped;
    qnhReaderLight = readerLightStopped;
    qnhShown = 0;
    rtEditionText = "";
    parkingBusy = false;
    parkingMinutesShown = 0;
    standsLoaded = false;
    gf_resetStatusLine();
    liveAircraft.clear();
    staticAircraft.clear();
}

class MainWindowTest : public test::SettingsFileTest {
  protected:
    void SetUp() override {
        test::SettingsFileTest::SetUp();
        lf_resetDisplay();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &lf_testWndProc;
        wc.lpszClassName = TEXT("Nimbara_P3D");
        ASSERT_NE(RegisterClassExW(&wc), 0);
    }
    void TearDown() override {
        LIGHT_AIRCRAFT.hwnd = nullptr;
        mainWindow = nullptr;
        lf_resetDisplay();
        test::SettingsFileTest::TearDown();
    }

    HWND open() {
        EXPECT_TRUE(initInstance(nullptr, TEXT("Nimbara_P3D"), SW_SHOW));
        return mainWindow.load();
    }

    // The window painted as it is now.
    Image paint() {
        InvalidateRect(mainWindow.load(), nullptr, TRUE);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        return platform::windowImage(mainWindow.load()).value_or(Image{});
    }

    void writeSettings(const test::SettingsEntries& entries) {
        std::ofstream(parametersXmlPath) << test::settingsFileText(entries);
    }
};

TEST_F(MainWindowTest, BandsLinesAndGridAreInTheirColours) {
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(platform::windowPaintCount(mainWindow.load()), 1u) << "shown and updated: painted at once";
    EXPECT_TRUE(platform::invalidatedAreas(mainWindow.load()).empty());
    const Image image = paint();
    // The outer size is 880 x 516, as on Windows: the client area is what the caption and
    // the frame leave, and below the status line (its fill reaches row 476) 10 rows stay.
    ASSERT_EQ(image.width, 874);
    ASSERT_EQ(image.height, 487);
    EXPECT_EQ(lf_count(image, RECT{0, 477, 874, 487}, colourBlack), 874 * 10) << "below the status line";
    struct Probe {
        int x, y;
        COLORREF colour;
        const char* what;
    };
    const Probe probes[] = {
        {870, 5, colourBlack, "title band"},          {870, 100, colourBlack, "status block"},
        {870, 125, colourLightBlue, "controls"},      {700, 180, colourLightBlue, "right of the grid"},
        {870, 420, colourBlack, "parking panel"},     {870, 460, colourLime, "status line"},
        {500, 28, colourWhite, "white line 28"},      {500, 113, colourWhite, "white line 113"},
        {500, 392, colourWhite, "white line 392"},    {870, 140, colourBlack, "grid 140"},
        {600, 168, colourBlack, "grid 168"},          {600, 280, colourBlack, "grid 280"},
        {870, 308, colourBlack, "grid 308"},          {642, 200, colourBlack, "grid vertical"},
        {425, 50, colourBlack, "between the lights"},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(image.pixel(p.x, p.y), p.colour) << p.what;
    EXPECT_GT(lf_count(image, RECT{3, 7, 120, 23}, colourLime), 30) << "the version text";
    EXPECT_GT(lf_count(image, RECT{390, 7, 480, 23}, colourLime), 30) << "the program name";
}

TEST_F(MainWindowTest, SimLightFollowsConnectionRunningFlightAndTitle) {
    ASSERT_NE(open(), nullptr);
    struct Case {
        bool sim, running;
        const char* title;
        COLORREF light;
    };
    const Case cases[] = {
        {false, false, "", colourRed},  {false, true, "B738", colourRed},    {true, false, "", colourYellow},
        {true, true, "", colourYellow}, {true, false, "B738", colourYellow}, {true, true, "B738", colourLime},
    };
    for (const Case& c : cases) {
        simLight = c.sim;
        flightRunningMark = c.running;
        userAcTitle = c.title;
        simulatorText = "Prepar3D v5";
        const Image image = paint();
        EXPECT_EQ(image.pixel(410, 100), c.light) << c.sim << c.running << c.title;
        const int line1 = lf_count(image, RECT{5, 35, 200, 51}, c.light);
        if (c.sim)
            EXPECT_GT(line1, 20) << "the simulator text in the light's colour";
        else
            EXPECT_EQ(lf_count(image, RECT{5, 35, 390, 51}, colourBlack), 385 * 16)
                << "nothing without the link";
    }
    // An unknown model shows the title in yellow while the light is lime.
    userModelKnown = false;
    const Image image = paint();
    EXPECT_EQ(image.pixel(410, 100), colourLime);
    EXPECT_GT(lf_count(image, RECT{5, 63, 200, 79}, colourYellow), 10);
    EXPECT_EQ(lf_count(image, RECT{5, 63, 200, 79}, colourLime), 0);
}

TEST_F(MainWindowTest, RtLightHasFourStates) {
    ASSERT_NE(open(), nullptr);
    struct Case {
        bool stopped, rt;
        uint32_t traffic;
        COLORREF light;
    };
    const Case cases[] = {
        {true, true, readerLightFlowing, colourBlack},
        {false, true, readerLightFlowing, colourLime},
        {false, true, readerLightIdle, colourYellow},
        {false, false, readerLightFlowing, colourRed},
    };
    for (const Case& c : cases) {
        rtStoppedMark = c.stopped;
        rtLight = c.rt;
        trafficReaderLight = c.traffic;
        const Image image = paint();
        EXPECT_EQ(image.pixel(440, 100), c.light) << c.stopped << c.rt << c.traffic;
        EXPECT_GT(lf_count(image, RECT{430, 63, 452, 79}, colourLime), 5) << "\"RT\" in every state";
    }
    // With the link on and traffic flowing: the live count; the QNH only once one came.
    rtStoppedMark = false;
    rtLight = true;
    liveCountShown = 23;
    qnhReaderLight = readerLightFlowing;
    Image image = paint();
    EXPECT_GT(lf_count(image, RECT{642, 91, 720, 107}, colourLime), 20);
    EXPECT_EQ(lf_count(image, RECT{642, 63, 720, 79}, colourLime), 0);
    qnhShown = 1013;
    image = paint();
    EXPECT_GT(lf_count(image, RECT{642, 63, 720, 79}, colourLime), 20);
}

TEST_F(MainWindowTest, ErrorTextTurnsTheStatusLineRedUntilCleared) {
    ASSERT_NE(open(), nullptr);
    gf_setInfoText("an info", false);
    Image image = paint();
    EXPECT_EQ(image.pixel(870, 460), colourLime);
    EXPECT_GT(lf_count(image, RECT{3, 455, 100, 471}, colourYellow), 10);

    gf_setErrorText("151: something is wrong");
    gf_setInfoText("an info that must not replace the error", false);
    image = paint();
    EXPECT_EQ(image.pixel(870, 460), colourRed);
    EXPECT_EQ(image.pixel(874 - 1, 476), colourRed) << "the red band reaches one pixel lower";
    const int errorPixels = lf_count(image, RECT{3, 455, 300, 471}, colourYellow);
    EXPECT_GT(errorPixels, 20);

    gf_clearErrorText();
    gf_clearInfoText();
    image = paint();
    EXPECT_EQ(image.pixel(870, 460), colourLime);
    EXPECT_EQ(lf_count(image, RECT{3, 455, 300, 471}, colourYellow), 0);
}

TEST_F(MainWindowTest, LabelsTakeTheirColourFromControlsAndValues) {
    const HWND window = open();
    ASSERT_NE(window, nullptr);
    const HWND light = CreateWindowExW(
        0, TEXT("Button"), TEXT(""), WS_CHILD | WS_VISIBLE | BS_CHECKBOX | WS_DISABLED, 323,
        LIGHT_AIRCRAFT.y + 2, 12, 12, window,
        reinterpret_cast<HMENU>(static_cast<uintptr_t>(LIGHT_AIRCRAFT.controlId)), nullptr, nullptr);
    LIGHT_AIRCRAFT.hwnd = light;
    const RECT label{343, LIGHT_AIRCRAFT.y, 430, LIGHT_AIRCRAFT.y + 16};
    Image image = paint();
    EXPECT_GT(lf_count(image, label, colourGrey), 20) << "disabled: grey";
    EXPECT_EQ(lf_count(image, label, colourBlack), 0);
    EnableWindow(light, TRUE);
    image = paint();
    EXPECT_EQ(lf_count(image, label, colourGrey), 0);
    EXPECT_GT(lf_count(image, label, colourBlack), 20) << "enabled: black";

    // Max park and max live: red when both are 0, yellow for the one that is 0.
    const RECT park{171, MAX_PARK_SEL.y, 323, MAX_PARK_SEL.y + 16};
    const RECT live{401, MAX_LIVE_SEL.y, 536, MAX_LIVE_SEL.y + 16};
    struct Case {
        int32_t park, live;
        COLORREF parkColour, liveColour;
    };
    for (const Case& c : {Case{0, 0, colourRed, colourRed}, Case{0, 5, colourYellow, colourBlack},
                          Case{5, 0, colourBlack, colourYellow}, Case{5, 5, colourBlack, colourBlack}}) {
        MAX_PARK_SEL.value = c.park;
        MAX_LIVE_SEL.value = c.live;
        image = paint();
        EXPECT_GT(lf_count(image, park, c.parkColour), 30) << c.park << "/" << c.live;
        EXPECT_GT(lf_count(image, live, c.liveColour), 30) << c.park << "/" << c.live;
    }
}

TEST_F(MainWindowTest, ParkingPanelStaysEmptyWithoutAParkAirport) {
    ASSERT_NE(open(), nullptr);
    const RECT panel{0, 393, 874, 448};
    Image image = paint();
    EXPECT_EQ(lf_count(image, panel, colourBlack), 874 * 55);

    parkAirportCodeText = "EHAM";
    image = paint();
    EXPECT_GT(lf_count(image, RECT{5, 399, 45, 415}, colourYellow), 20) << "the code, file not yet read";
    EXPECT_EQ(lf_count(image, panel, colourLime), 0);

    airportFileOk = true;
    parkAirportNameText = "Schiphol";
    wantedParkedShown = 40;
    wantedPercentShown = 30;
    placementCountShown = 3;
    reservedStandText = "D7";
    reservedStandKnown = false;
    image = paint();
    EXPECT_GT(lf_count(image, RECT{5, 399, 45, 415}, colourLime), 20);
    EXPECT_GT(lf_count(image, RECT{708, 427, 880, 443}, colourLime), 50) << "max park";
    EXPECT_GT(lf_count(image, RECT{500, 427, 560, 443}, colourYellow), 5) << "placements waiting";
    EXPECT_GT(lf_count(image, RECT{571, 399, 740, 415}, colourRed), 20) << "an invalid reserved stand";
}

TEST_F(MainWindowTest, DrawTextShowsInvalidUtf8AsReplacementCharacters) {
    ASSERT_NE(open(), nullptr);
    auto draw = [](std::string_view text) { return lf_drawnText(text, 80, 16).rgb; };
    // A title cut to 48 bytes in the middle of a character, and a stray byte.
    EXPECT_EQ(draw("A\xC3"), draw("A\xEF\xBF\xBD"));
    EXPECT_EQ(draw("\xFF"
                   "B"),
              draw("\xEF\xBF\xBD"
                   "B"));
    EXPECT_NE(draw("AB"), draw("A\xEF\xBF\xBD"));
}

TEST_F(MainWindowTest, DrawTextBreaksTheLineAtALineFeedAndDropsOtherControlCharacters) {
    ASSERT_NE(open(), nullptr);
    auto draw = [](std::string_view text) { return lf_drawnText(text, 400, 40); };
    // The static-parking note ends its line: nothing shows for the line end.
    const std::string note = "Parking adjustments: 3 to be removed, 5 to be added";
    EXPECT_EQ(draw(note + "\n").rgb, draw(note).rgb);
    EXPECT_EQ(draw(note + "\r\n").rgb, draw(note).rgb);
    // Other control characters are left out.
    EXPECT_EQ(draw("AB\x01\x7f\t").rgb, draw("AB").rgb);
    EXPECT_EQ(draw("A\xC2\x85"
                   "B")
                  .rgb,
              draw("AB").rgb)
        << "a C1 control (NEL)";
    // A line feed inside a text starts the next line below the first.
    const Image two = draw("AB\nCD");
    SIZE cell{};
    HDC probe = CreateCompatibleDC(nullptr);
    GetTextExtentPoint32W(probe, TEXT("Ag"), 2, &cell);
    DeleteDC(probe);
    ASSERT_GT(cell.cy, 0);
    EXPECT_GT(lf_count(two, RECT{0, 0, 40, cell.cy}, colourLime), 10) << "AB on the first line";
    EXPECT_GT(lf_count(two, RECT{0, cell.cy, 40, 2 * cell.cy}, colourLime), 10) << "CD on the second";
    const Image ab = draw("AB");
    EXPECT_EQ(lf_count(two, RECT{0, 0, 400, cell.cy}, colourLime),
              lf_count(ab, RECT{0, 0, 400, cell.cy}, colourLime));
}

// ---- Placement --------------------------------------------------------------------------

TEST_F(MainWindowTest, SavedPositionAtItsLimitOpensAtTheDefault) {
    writeSettings({{"MAIN_WINDOW_X", "30000"}, {"MAIN_WINDOW_Y", "77"}});
    const HWND window = open();
    ASSERT_NE(window, nullptr);
    RECT r{};
    GetWindowRect(window, &r);
    EXPECT_EQ(r.left, 400);
    EXPECT_EQ(r.top, 77);
    EXPECT_EQ(r.right - r.left, 880);
    EXPECT_EQ(r.bottom - r.top, 516);
    pugi::xml_document saved;
    ASSERT_TRUE(saved.load_file(parametersXmlPath.c_str()));
    EXPECT_EQ(gf_readIntParameter(saved, "MAIN_WINDOW_X"), 400);
}

TEST_F(MainWindowTest, PositionOnAMonitorThatIsGoneIsPulledBack) {
    const auto before = platform::monitors();
    platform::setMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}}});
    struct Case {
        int x, y, wantX, wantY;
    };
    for (const Case& c : {Case{2500, 300, 1872, 300}, Case{-3000, 20, -832, 20}, Case{100, 5000, 100, 992},
                          Case{300, 200, 300, 200}}) {
        writeSettings({{"MAIN_WINDOW_X", std::to_string(c.x)}, {"MAIN_WINDOW_Y", std::to_string(c.y)}});
        const HWND window = open();
        ASSERT_NE(window, nullptr);
        RECT r{};
        GetWindowRect(window, &r);
        EXPECT_EQ(r.left, c.wantX) << c.x;
        EXPECT_EQ(r.top, c.wantY) << c.y;
        pugi::xml_document saved;
        ASSERT_TRUE(saved.load_file(parametersXmlPath.c_str()));
        EXPECT_EQ(gf_readIntParameter(saved, "MAIN_WINDOW_X"), c.wantX) << "the corrected place is kept";
        DestroyWindow(window);
        mainWindow = nullptr;
    }
    // Once the window exists its size counts: 48 pixels of it stay inside.
    writeSettings({{"MAIN_WINDOW_X", "400"}, {"MAIN_WINDOW_Y", "20"}});
    const HWND window = open();
    MAIN_WINDOW_X.value = -2000;
    lf_keepWindowOnScreen(400, 20);
    RECT r{};
    GetWindowRect(window, &r);
    EXPECT_EQ(r.right, 48);
    platform::setMonitors(before);
}

TEST_F(MainWindowTest, UnreadableSettingsFileIsKeptAsBackupAndRemoved) {
    std::ofstream(parametersXmlPath) << "<root><parameters><parameter name=";
    test::LogMark mark;
    const HWND window = open();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(mark.contains("failed to load (")) << "the warning with the parser's reason";
    EXPECT_TRUE(mark.contains("Saved as 0.xml and removed."));
    EXPECT_FALSE(std::filesystem::exists(parametersXmlPath));
    ASSERT_TRUE(std::filesystem::exists(test::settingsBackup(1)));
    std::ifstream in(test::settingsBackup(1));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "<root><parameters><parameter name=")
        << "nothing of the user's file is lost";
    RECT r{};
    GetWindowRect(window, &r);
    EXPECT_EQ(r.left, MAIN_WINDOW_X.defaultValue);
}

// ---- Counts ------------------------------------------------------------------------------

TEST_F(MainWindowTest, DisplayCountsInvalidateOnlyWhatChanged) {
    const HWND window = open();
    ASSERT_NE(window, nullptr);
    paint();
    auto live = [](SimState state, AcPhase phase) {
        LiveAc ac;
        ac.simState = state;
        ac.phase = phase;
        return ac;
    };
    liveAircraft.push_back(live(SimState::active, AcPhase::flying));
    liveAircraft.push_back(live(SimState::active, AcPhase::taxi));
    liveAircraft.push_back(live(SimState::active, AcPhase::parked));
    liveAircraft.push_back(live(SimState::adding2sim, AcPhase::flying));
    AcRecord statics;
    statics.simState = SimState::active;
    staticAircraft.push_back(statics);
    staticAircraft.push_back(AcRecord{});

    lf_updateDisplayCounts();
    EXPECT_EQ(liveCountShown.load(), 2);
    EXPECT_EQ(parkedLiveCountShown.load(), 1);
    EXPECT_EQ(staticCountShown.load(), 1);
    const auto areas = platform::invalidatedAreas(window);
    ASSERT_EQ(areas.size(), 2u);
    const auto invalidated = [&](const RECT& band) {
        return std::any_of(areas.begin(), areas.end(), [&](const auto& a) { return a.rect == band; });
    };
    EXPECT_TRUE(invalidated(statusBlockRect));
    EXPECT_TRUE(invalidated(parkingPanelRect));

    paint();
    lf_updateDisplayCounts();
    EXPECT_TRUE(platform::invalidatedAreas(window).empty()) << "nothing changed, nothing to repaint";
}

TEST_F(MainWindowTest, TheParkingAveragesFollowEverySampleAndRepaintThePanel) {
    const HWND window = open();
    ASSERT_NE(window, nullptr);
    weekPassUsed = false;
    weekNow = WeekSlot{3, 20};
    LiveAc parked;
    parked.simState = SimState::active;
    parked.phase = AcPhase::parked;
    parked.weekSlot = WeekSlot{3, 16}; // parked two hours ago
    liveAircraft.push_back(parked);
    AcRecord standing;
    standing.simState = SimState::active;
    standing.weekSlot = WeekSlot{3, 14};
    staticAircraft.push_back(standing);
    AcRecord leaving = standing; // still in the simulator while its removal is under way
    leaving.simState = SimState::removingfromsim;
    leaving.weekSlot = WeekSlot{3, 18};
    staticAircraft.push_back(leaving);
    paint();

    struct Step {
        WeekSlot now;
        float parkedHours, fitHours;
    };
    // Half-hours since each arrived, halved, plus half an hour.
    for (const Step& step : {Step{WeekSlot{3, 20}, 2.5F, 2.5F}, Step{WeekSlot{3, 22}, 3.5F, 3.5F}}) {
        SCOPED_TRACE(step.now.halfHour);
        weekNow = step.now;
        lf_updateDisplayCounts();
        EXPECT_EQ(averageParkedHours.load(), step.parkedHours);
        EXPECT_EQ(averageFitShown.load(), step.fitHours);
        EXPECT_EQ(staticCountShown.load(), 2) << "a static aircraft being removed still stands there";
        EXPECT_EQ(parkedLiveCountShown.load(), 1);
        const auto areas = platform::invalidatedAreas(window);
        ASSERT_EQ(areas.size(), 1u) << "the averages show in the parking panel, not in the status block";
        EXPECT_EQ(areas[0].rect, parkingPanelRect);
        paint();
    }
    staticAircraft.clear();
    weekNow = WeekSlot{};
}

// ---- Threads -----------------------------------------------------------------------------

// Other threads change the texts and invalidate while the UI thread paints.
TEST_F(MainWindowTest, TextsAndInvalidationsFromOtherThreadsWhilePainting) {
    const HWND window = open();
    ASSERT_NE(window, nullptr);
    simLight = true;
    rtLight = true;
    rtStoppedMark = false;
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; !stop.load(); ++i) {
                userAcTitle = fmt::format("Title {} of writer {}", i, t);
                simulatorText = i % 2 ? "Prepar3D v5" : "Prepar3D v6";
                rtEditionText = fmt::format("RT prof edition: {}", i);
                gf_setInfoText(fmt::format("info {}", i), false);
                liveCountShown = i;
                gf_repaintStatusBlock();
                // Posted messages come before paints: a writer that never rests would
                // keep the queue from ever running dry.
                std::this_thread::sleep_for(200us);
            }
        });
    const auto start = std::chrono::steady_clock::now();
    int paints = 0;
    while (std::chrono::steady_clock::now() < start + 300ms ||
           (paints < 3 && std::chrono::steady_clock::now() < start + 5s)) {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
            paints += msg.message == WM_PAINT ? 1 : 0;
        }
    }
    stop = true;
    for (auto& w : writers)
        w.join();
    EXPECT_GT(paints, 0);
    userAcTitle = "Final title";
    flightRunningMark = true;
    const Image image = paint();
    EXPECT_EQ(image.pixel(410, 100), colourLime);
    EXPECT_GT(lf_count(image, RECT{3, 455, 100, 471}, colourYellow), 10) << "the last info text";
}

// ---- The real window on the display ----------------------------------------------------------

// The build folder: the test program lives in its tests/ folder.
std::filesystem::path lf_buildFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

TEST_F(MainWindowTest, DesktopWindowOpensAtTheSavedPlaceAnswersAClickAndIsPhotographed) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        GTEST_SKIP() << "no X display (scripts/test starts Xvfb)";
    ASSERT_TRUE(platform::startDesktopWindows());
    writeSettings({{"MAIN_WINDOW_X", "123"}, {"MAIN_WINDOW_Y", "45"}, {"LIGHT_AIRCRAFT", "false"}});
    LIGHT_AIRCRAFT.value = false;
    const HWND window = open();
    ASSERT_NE(window, nullptr);
    const HWND box = CreateWindowExW(
        0, TEXT("Button"), TEXT(""), WS_CHILD | WS_VISIBLE | BS_CHECKBOX, 323, LIGHT_AIRCRAFT.y + 2, 12, 12,
        window, reinterpret_cast<HMENU>(static_cast<uintptr_t>(LIGHT_AIRCRAFT.controlId)), nullptr, nullptr);
    LIGHT_AIRCRAFT.hwnd = box;
    // Traffic, as a user sees it.
    simLight = true;
    flightRunningMark = true;
    simulatorText = "Prepar3D v5 (5.4)";
    userStandText = "EHAM D7";
    userAcTitle = "PMDG 737-800 KLM";
    scannedLiveryCount = 1234;
    rtStoppedMark = false;
    rtLight = true;
    trafficReaderLight = readerLightFlowing;
    qnhReaderLight = readerLightFlowing;
    qnhShown = 1013;
    rtEditionText = "RT prof edition: 10.0.210";
    liveCountShown = 23;
    parkAirportCodeText = "EHAM";
    airportFileOk = true;
    parkAirportNameText = "Amsterdam Schiphol";
    wantedParkedShown = 40;
    wantedPercentShown = 30;
    gf_setInfoText("Your liveries will be scanned", false);
    InvalidateRect(window, nullptr, TRUE);

    ASSERT_TRUE(test::pumpUntil(
        [&] { return platform::windowPaintCount(window) > 0 && platform::shownWindow(window).has_value(); }));
    const auto shown = platform::shownWindow(window);
    // The X window is the client area, inside the frame of the window placed at (123, 45).
    EXPECT_EQ(shown->x, 126);
    EXPECT_EQ(shown->y, 71);
    EXPECT_EQ(shown->width, 874);
    EXPECT_EQ(shown->height, 487);
    test::pumpUntil([] { return false; }, 300ms);

    // A click on the check box, from outside the program.
    std::atomic<int> rc{-1};
    std::thread tool([&] {
        rc = std::system(("xdotool mousemove " + std::to_string(shown->x + 329) + " " +
                          std::to_string(shown->y + LIGHT_AIRCRAFT.y + 8) +
                          " sleep 0.1 click 1 >/dev/null 2>&1")
                             .c_str());
    });
    const bool clicked = test::pumpUntil([&] { return LIGHT_AIRCRAFT.value.load(); });
    tool.join();
    ASSERT_EQ(rc.load(), 0);
    ASSERT_TRUE(clicked);
    pugi::xml_document saved;
    ASSERT_TRUE(saved.load_file(parametersXmlPath.c_str()));
    EXPECT_EQ(gf_readBoolParameter(saved, "LIGHT_AIRCRAFT"), true) << "the click is stored at once";

    test::pumpUntil([&] { return platform::invalidatedAreas(window).empty(); });
    const std::filesystem::path shot = lf_buildFolder() / "main_window_traffic.png";
    ASSERT_EQ(platform::saveWindowScreenshot(window, shot.string()), "");
    const auto image = platform::readPng(shot.string());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixel(870, 5), colourBlack);
    EXPECT_EQ(image->pixel(870, 125), colourLightBlue);
    EXPECT_EQ(image->pixel(870, 420), colourBlack);
    EXPECT_EQ(image->pixel(870, 460), colourLime);
    EXPECT_EQ(image->pixel(410, 100), colourLime) << "the Sim light";
    EXPECT_EQ(image->pixel(440, 100), colourLime) << "the RT light";
    EXPECT_GT(lf_count(*image, RECT{324, LIGHT_AIRCRAFT.y + 3, 334, LIGHT_AIRCRAFT.y + 13}, colourBlack), 4)
        << "the check mark";
    platform::stopDesktopWindows();
}

} // namespace
} // namespace ovd
