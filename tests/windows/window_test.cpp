// The main window of the running program as Windows has it: the 39 controls found by
// their ids with their classes, styles and places; a click on a check box and text typed
// into an edit box with Enter, given to the X window Wine made for it (xdotool), reach
// parameters.xml.

#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/parameters.h"
#include "platform/win32/unicode.h"
#include "platform/win32/windows.h"
#include "windows/program_run.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cwctype>
#include <memory>
#include <string>
#include <vector>

namespace ovd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

enum class Kind { edit, checkBox, comboBox, button };

// The controls area as the window's design has it: id, kind, x, width and row (or y for
// push buttons); the caption of each push button.
struct ControlRow {
    int id;
    Kind kind;
    int x;
    int width;
    int row;
    const wchar_t* caption = L"";
    int dropHeight = 0; // combo boxes: the height with the list dropped down
};

const std::vector<ControlRow>& lf_controls() {
    static const std::vector<ControlRow> rows = {
        {32788, Kind::edit, 111, 1200, 119},
        {32798, Kind::checkBox, 5, 12, 147},
        {32800, Kind::checkBox, 536, 12, 147},
        {32771, Kind::checkBox, 748, 12, 147},
        {32802, Kind::checkBox, 5, 12, 175},
        {32804, Kind::button, 217, 80, 175, L"tblo.zip"},
        {32774, Kind::checkBox, 748, 12, 175},
        {32808, Kind::comboBox, 217, 40, 203, L"", 120},
        {32809, Kind::checkBox, 323, 12, 203},
        {32810, Kind::checkBox, 430, 12, 203},
        {32811, Kind::checkBox, 536, 12, 203},
        {32776, Kind::checkBox, 652, 12, 203},
        {32773, Kind::checkBox, 748, 12, 203},
        {32818, Kind::comboBox, 217, 50, 231, L"", 200},
        {32819, Kind::checkBox, 323, 12, 231},
        {32820, Kind::comboBox, 455, 70, 231, L"", 230},
        {32821, Kind::checkBox, 572, 12, 231},
        {32834, Kind::checkBox, 217, 12, 287},
        {32833, Kind::checkBox, 323, 12, 287},
        {32835, Kind::checkBox, 430, 12, 287},
        {32828, Kind::edit, 107, 100, 259},
        {32829, Kind::button, 223, 60, 257, L"Unblock"},
        {32830, Kind::button, 305, 60, 257, L"cs->oid:"},
        {32831, Kind::comboBox, 375, 100, 259, L"", 300},
        {32832, Kind::button, 576, 60, 257, L"Block"},
        {32847, Kind::button, 111, 45, 313, L"Now"},
        {32848, Kind::comboBox, 323, 55, 315, L"", 144},
        {32849, Kind::comboBox, 536, 55, 315, L"", 144},
        {32839, Kind::edit, 217, 50, 343},
        {32840, Kind::comboBox, 353, 45, 343, L"", 144},
        {32841, Kind::comboBox, 566, 70, 343, L"", 230},
        {32855, Kind::checkBox, 652, 12, 315},
        {32851, Kind::checkBox, 5, 12, 371},
        {32853, Kind::checkBox, 71, 12, 371},
        {32852, Kind::checkBox, 151, 12, 371},
        {32850, Kind::comboBox, 323, 50, 371, L"", 200},
        {32854, Kind::comboBox, 566, 60, 371, L"", 300},
        {32838, Kind::button, 758, 90, 341, L"Re-read"},
        {32857, Kind::button, 758, 90, 369, L"Flush static"},
    };
    return rows;
}

// Where the control stands in the main window's client area: check boxes 12 x 12 two
// pixels below their row, combo boxes five above it, edit boxes 16 high on it, push
// buttons 20 high at their y. (A closed combo box is as high as the system makes it.)
RECT lf_expectedPlace(const ControlRow& c) {
    switch (c.kind) {
    case Kind::checkBox:
        return {c.x, c.row + 2, c.x + 12, c.row + 14};
    case Kind::comboBox:
        return {c.x, c.row - 5, c.x + c.width, 0};
    case Kind::edit:
        return {c.x, c.row, c.x + c.width, c.row + 16};
    case Kind::button:
        break;
    }
    return {c.x, c.row, c.x + c.width, c.row + 20};
}

std::wstring lf_lower(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

std::wstring lf_className(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// The control's text as the control has it (GetWindowTextW gives only the caption of a
// window of another process, not what was typed into an edit box).
std::wstring lf_text(HWND window) {
    std::wstring text(static_cast<size_t>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
    text.resize(static_cast<size_t>(
        SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return text;
}

RECT lf_clientRect(HWND main, HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The screen point at the middle of a control.
POINT lf_middle(HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The window with the keyboard focus in the thread of `window`.
HWND lf_focus(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) ? info.hwndFocus : nullptr;
}

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!wintest::haveDesktop())
            GTEST_SKIP() << "no display for Wine to show the program's window on (run under Xvfb)";
        liveries_ = std::make_unique<wintest::TempFolder>(L"F\u00e4hre \u03a9");
        const fs::path aircraft = liveries_->path() / "A320";
        fs::create_directories(aircraft / "model.a");
        fs::create_directories(aircraft / "texture.dlh");
        wintest::writeFile(aircraft / "a320.air", "air");
        wintest::writeFile(aircraft / "aircraft.cfg",
                           "[General]\natc_model=A320\n\n[fltsim.0]\ntitle=Airbus A320 Lufthansa\nsim=a320\n"
                           "model=a\ntexture=dlh\natc_parking_codes=DLH\n");
        wintest::ProgramOptions options;
        options.parameters = {{"lfolder0", path_to_utf8(liveries_->path())},
                              {"SCAN_LIVERIES", "true"},
                              {"SCAN_AIRPORTS", "false"}};
        program_ = std::make_unique<wintest::ProgramRun>(options);
        ASSERT_TRUE(program_->start());
        main_ = program_->waitForMainWindow();
        ASSERT_NE(main_, nullptr) << program_->log();
        // The run has put the controls into their working state once the combo boxes
        // are filled.
        HWND depth = nullptr;
        ASSERT_TRUE(wintest::waitFor([&] { return (depth = GetDlgItem(main_, 32808)) != nullptr; }, 30s))
            << program_->log();
        ASSERT_TRUE(wintest::waitFor([&] { return SendMessageW(depth, CB_GETCOUNT, 0, 0) > 0; }, 60s))
            << program_->log();
        // And once the liveries scan is over (SCAN_LIVERIES is stored as off).
        ASSERT_TRUE(wintest::waitFor(
            [&] { return wintest::storedParameter(parametersXmlPath, "SCAN_LIVERIES") == "false"; }, 60s))
            << program_->log();
    }
    void TearDown() override {
        if (program_) {
            const std::optional<DWORD> code = program_->close();
            EXPECT_TRUE(code.has_value()) << "the program did not end after WM_CLOSE";
        }
        program_.reset();
        liveries_.reset();
    }

    // xdotool on the display Wine draws on; false (with its output in the test's) on failure.
    static bool xdotool(const std::string& arguments) {
        const wintest::UnixResult result =
            wintest::runUnix(wintest::testFolder(), "xdotool " + arguments, 30s);
        EXPECT_EQ(result.code, std::optional<int>(0)) << "xdotool " << arguments << ": " << result.output;
        return result.code == 0;
    }
    static bool haveXdotool() {
        return wintest::runUnix(wintest::testFolder(), "command -v xdotool", 30s).code == 0;
    }
    // A left click at the middle of the control, as the user's pointer gives it.
    static bool click(HWND control) {
        const POINT p = lf_middle(control);
        return xdotool(fmt::format("mousemove --sync {} {} click 1", p.x, p.y));
    }

    std::unique_ptr<wintest::TempFolder> liveries_;
    std::unique_ptr<wintest::ProgramRun> program_;
    HWND main_ = nullptr;
};

TEST_F(WindowTest, ControlsAreFoundByTheirIdsWithTheirClassesStylesAndPlaces) {
    std::vector<HWND> children;
    for (HWND child = FindWindowExW(main_, nullptr, nullptr, nullptr); child != nullptr;
         child = FindWindowExW(main_, child, nullptr, nullptr))
        children.push_back(child);
    EXPECT_EQ(children.size(), lf_controls().size());

    for (const ControlRow& c : lf_controls()) {
        SCOPED_TRACE(c.id);
        const HWND h = GetDlgItem(main_, c.id);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(GetParent(h), main_);
        EXPECT_EQ(GetDlgCtrlID(h), c.id);
        const LONG_PTR style = GetWindowLongPtrW(h, GWL_STYLE);
        const LONG_PTR exStyle = GetWindowLongPtrW(h, GWL_EXSTYLE);
        EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE | WS_TABSTOP), WS_CHILD | WS_VISIBLE | WS_TABSTOP);
        // WS_EX_LEFT is no bit: the text reads left to right, with no right-to-left bits.
        EXPECT_EQ(exStyle & (WS_EX_RIGHT | WS_EX_RTLREADING | WS_EX_LEFTSCROLLBAR), 0);
        const std::wstring className = lf_lower(lf_className(h));
        const RECT place = lf_clientRect(main_, h);
        const RECT expected = lf_expectedPlace(c);
        EXPECT_EQ(place.left, expected.left);
        EXPECT_EQ(place.top, expected.top);
        EXPECT_EQ(place.right, expected.right);
        switch (c.kind) {
        case Kind::checkBox:
            EXPECT_EQ(className, L"button");
            EXPECT_EQ(style & BS_TYPEMASK, BS_CHECKBOX);
            EXPECT_EQ(lf_text(h), L"");
            EXPECT_EQ(place.bottom, expected.bottom);
            break;
        case Kind::button:
            EXPECT_EQ(className, L"button");
            EXPECT_EQ(style & BS_TYPEMASK, BS_DEFPUSHBUTTON);
            EXPECT_EQ(lf_text(h), c.caption);
            EXPECT_EQ(place.bottom, expected.bottom);
            break;
        case Kind::comboBox:
            EXPECT_EQ(className, L"combobox");
            EXPECT_EQ(style & 0x3, CBS_DROPDOWNLIST);
            {
                // The drop-down height is the box with its list dropped down. Windows
                // gives that whole rectangle; Wine's is shorter by the closed box (and
                // Wine answers 0 where Windows answers 1, so the answer is not looked at).
                RECT dropped{};
                RECT closed{};
                SendMessageW(h, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
                GetWindowRect(h, &closed);
                const LONG height = dropped.bottom - dropped.top;
                const LONG box = closed.bottom - closed.top;
                EXPECT_TRUE(height == c.dropHeight || (wintest::underWine() && height + box == c.dropHeight))
                    << "dropped " << height << " high, the closed box " << box;
            }
            break;
        case Kind::edit:
            EXPECT_EQ(className, L"edit");
            // The edit control takes WS_BORDER over and draws that border itself, as
            // Windows' does, so the box keeps its height with a frame around it.
            EXPECT_EQ(place.bottom, expected.bottom);
            break;
        }
    }
    // A combo box hands WS_VSCROLL to its drop-down list, a ComboLBox window among the
    // desktop's windows of the program's thread, as Windows' does; the list shows the
    // scroll bar (and so the style bit) only while its entries overflow it, so only the
    // lists themselves are counted here.
    std::vector<HWND> lists;
    EnumThreadWindows(
        GetWindowThreadProcessId(main_, nullptr),
        [](HWND window, LPARAM found) -> BOOL {
            if (lf_lower(lf_className(window)) == L"combolbox")
                reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&lists));
    EXPECT_EQ(lists.size(), 10u);

    // AFG_AUTOMATIC has an id but no control.
    EXPECT_EQ(GetDlgItem(main_, 32803), nullptr);

    // The working state of a run that waits for the simulator.
    struct State {
        int id;
        bool enabled;
    };
    for (const State s : {State{32804, false}, State{32832, false}, State{32830, false}, State{32831, false},
                          State{32850, false}, State{32854, false}, State{32798, true}, State{32771, true},
                          State{32808, true}, State{32828, true}, State{32848, true}, State{32851, true},
                          State{32788, true}}) {
        SCOPED_TRACE(s.id);
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(main_, s.id)) != FALSE, s.enabled);
    }
}

TEST_F(WindowTest, ClickOnACheckBoxIsStoredInTheSettingsFile) {
    if (!haveXdotool())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    const HWND box = GetDlgItem(main_, WEEK.controlId);
    ASSERT_NE(box, nullptr);
    const LRESULT before = SendMessageW(box, BM_GETCHECK, 0, 0);
    const std::optional<std::string> stored = wintest::storedParameter(parametersXmlPath, "WEEK");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored == "true", before == BST_CHECKED);
    const std::string flipped = *stored == "true" ? "false" : "true";

    ASSERT_TRUE(click(box));
    EXPECT_TRUE(
        wintest::waitFor([&] { return wintest::storedParameter(parametersXmlPath, "WEEK") == flipped; }, 10s))
        << program_->log();
    EXPECT_NE(SendMessageW(box, BM_GETCHECK, 0, 0), before);
}

TEST_F(WindowTest, EnterInTheBlockBoxBlocksTheCallsign) {
    if (!haveXdotool())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    const HWND box = GetDlgItem(main_, BLOCK_CALLSIGN.controlId);
    const HWND unblock = GetDlgItem(main_, 32829);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(IsWindowEnabled(unblock));
    ASSERT_TRUE(click(box));
    EXPECT_TRUE(wintest::waitFor([&] { return lf_focus(main_) == box; }, 5s))
        << "the click left the focus elsewhere";
    ASSERT_TRUE(xdotool("type --delay 50 dlh123"));
    // Typing alone changes nothing.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(lf_text(box), L"dlh123");
    EXPECT_NE(wintest::storedParameter(parametersXmlPath, "BLOCK_CALLSIGN"), "DLH123");
    ASSERT_TRUE(xdotool("key Return"));
    EXPECT_TRUE(wintest::waitFor(
        [&] { return wintest::storedParameter(parametersXmlPath, "BLOCK_CALLSIGN") == "DLH123"; }, 10s))
        << program_->log();
    EXPECT_TRUE(wintest::waitFor([&] { return IsWindowEnabled(unblock) != FALSE; }, 5s));
}

// The install path box with a folder of a non-ASCII name, put in as the user's paste
// would, then Enter: the program takes the folder and restarts.
TEST_F(WindowTest, EnterInTheInstallPathBoxTakesANonAsciiFolder) {
    if (!haveXdotool())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    wintest::TempFolder simulator(L"Prepar3D v5 F\u00e4hre \u03a9");
    const HWND box = GetDlgItem(main_, ALL_INSTALL_PATH.controlId);
    ASSERT_NE(box, nullptr);
    const std::wstring path = simulator.path().wstring();
    ASSERT_TRUE(SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str())));
    ASSERT_TRUE(click(box));
    ASSERT_TRUE(xdotool("key End Return"));
    const std::string expected = path_to_utf8(simulator.path());
    EXPECT_TRUE(wintest::waitFor(
        [&] { return wintest::storedParameter(parametersXmlPath, "SIM_INSTALL_PATH") == expected; }, 10s))
        << program_->log();
    EXPECT_TRUE(wintest::waitFor(
        [&] {
            return program_->log().find("Install path exists, Nimbara_P3D will restart") != std::string::npos;
        },
        10s))
        << program_->log();
}

} // namespace
} // namespace ovd
