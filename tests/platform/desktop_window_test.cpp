// The desktop window layer on a real X display (Xvfb in the test runs), with input
// sent by xdotool as a user's would arrive.

#include "platform/win32/desktop_window.h"
#include "platform/win32/gdi.h"
#include "platform/win32/unicode.h"

#include "support/scoped_folder.h"

#include "support/desktop_pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::mutex seenMutex;
std::vector<MSG> seen; // WM_COMMAND and the edit box's WM_CHAR, as the procedures got them
WNDPROC editDefault = nullptr;
std::atomic<bool> picked{false};
std::atomic<int> paintedBeforePick{0};

void lf_note(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard lock(seenMutex);
    seen.push_back(MSG{window, message, wParam, lParam, 0, {}});
}

std::vector<MSG> lf_seen(UINT message) {
    std::lock_guard lock(seenMutex);
    std::vector<MSG> out;
    for (const MSG& m : seen)
        if (m.message == message)
            out.push_back(m);
    return out;
}

LRESULT lf_editProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CHAR) {
        lf_note(window, message, wParam, lParam);
        if (wParam == 13)
            return 0; // Enter is the program's, as the main window's edit boxes have it
    }
    return CallWindowProcW(editDefault, window, message, wParam, lParam);
}

// Paints a black band over a light-blue area; a check box toggles itself as the
// program's handlers do.
LRESULT lf_windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        if (!picked.load())
            ++paintedBeforePick;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        HBRUSH black = CreateSolidBrush(0x000000);
        HBRUSH blue = CreateSolidBrush(0xFFCC99);
        const RECT top{0, 0, 400, 28}, rest{0, 28, 400, 200};
        FillRect(dc, &top, black);
        FillRect(dc, &rest, blue);
        DeleteObject(black);
        DeleteObject(blue);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_COMMAND:
        if (HIWORD(wParam) == CBN_SELCHANGE)
            picked = true;
        lf_note(window, message, wParam, lParam);
        if (LOWORD(wParam) == 10)
            CheckDlgButton(window, 10,
                           IsDlgButtonChecked(window, 10) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
        return 0;
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetBkColor(dc, 0xFFCC99);
        return reinterpret_cast<LRESULT>(GetStockObject(DC_BRUSH));
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// xdotool on another thread, so that this one keeps the loop running meanwhile.
class Xdotool {
  public:
    void run(const std::string& arguments) { runRaw("xdotool " + arguments + " >/dev/null 2>&1"); }
    void runRaw(const std::string& command) {
        done_ = false;
        thread_ = std::thread([this, command] {
            result_ = std::system(command.c_str());
            done_ = true;
        });
    }
    bool finish() {
        const bool ok = ovd::test::pumpUntil([this] { return done_.load(); });
        if (thread_.joinable())
            thread_.join();
        return ok && result_ == 0;
    }

  private:
    std::thread thread_;
    std::atomic<bool> done_{true};
    int result_ = -1;
};

class DesktopWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0')
            GTEST_SKIP() << "no X display (scripts/test starts Xvfb)";
        ovd::platform::resetWindowModel();
        {
            std::lock_guard lock(seenMutex);
            seen.clear();
        }
        ASSERT_TRUE(ovd::platform::startDesktopWindows());
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &lf_windowProc;
        wc.lpszClassName = TEXT("DesktopTest");
        ASSERT_NE(RegisterClassExW(&wc), 0);
        window = CreateWindowExW(0, TEXT("DesktopTest"), TEXT("Desktop test"), WS_CAPTION | WS_SYSMENU, 137,
                                 91, 400, 200, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        check = lf_child(TEXT("Button"), BS_CHECKBOX, 10, 20, 60, 12, 12);
        button = lf_child(TEXT("Button"), BS_PUSHBUTTON, 11, 60, 50, 80, 20);
        SetWindowTextW(button, TEXT("Press"));
        edit = lf_child(TEXT("Edit"), WS_BORDER, 12, 20, 100, 120, 16);
        editDefault = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&lf_editProc)));
        combo = lf_child(TEXT("ComboBox"), CBS_DROPDOWNLIST, 13, 200, 95, 100, 200);
        for (const WCHAR* item : {TEXT("one"), TEXT("two/three"), TEXT("four")})
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
        ShowWindow(window, SW_SHOW);
        InvalidateRect(window, nullptr, TRUE);
        ASSERT_TRUE(ovd::test::pumpUntil([&] {
            return ovd::platform::windowPaintCount(window) > 0 &&
                   ovd::platform::shownWindow(window).has_value();
        }));
        // A moment for the server to map the window before input is sent to it.
        ASSERT_TRUE(ovd::test::pumpUntil([] { return false; }, 300ms) == false);
    }
    void TearDown() override {
        ovd::platform::stopDesktopWindows();
        ovd::platform::resetWindowModel();
    }

    HWND lf_child(const WCHAR* cls, DWORD style, int id, int x, int y, int w, int h) {
        return CreateWindowExW(0, cls, TEXT(""), WS_CHILD | WS_VISIBLE | style, x, y, w, h, window,
                               reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
    }

    // Sends a click at a client position of the window.
    bool click(int x, int y, const std::string& then = "") {
        const auto shown = ovd::platform::shownWindow(window);
        if (!shown)
            return false;
        Xdotool tool;
        // No --sync: it would wait for ever when the pointer is there already.
        tool.run("mousemove " + std::to_string(shown->x + x) + " " + std::to_string(shown->y + y) +
                 " sleep 0.1 click 1" + then);
        return tool.finish();
    }

    HWND window = nullptr, check = nullptr, button = nullptr, edit = nullptr, combo = nullptr;
};

TEST_F(DesktopWindow, OpensAtTheModelsPositionAndShowsItsBuffer) {
    // The X window is the client area: inside the caption and the frame of the window
    // placed at (137, 91) with the outer size 400 x 200.
    const auto shown = ovd::platform::shownWindow(window);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->x, 140);
    EXPECT_EQ(shown->y, 117);
    EXPECT_EQ(shown->width, 394);
    EXPECT_EQ(shown->height, 171);
    // What X reports for the window, from outside the program.
    Xdotool tool;
    ovd::test::TempFolder folder("geometry");
    const std::string out = (folder / "geometry.txt").string();
    tool.runRaw("xdotool getwindowgeometry " + std::to_string(shown->xid) + " > " + out + " 2>&1");
    ASSERT_TRUE(tool.finish());
    std::ifstream in(out);
    const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(report.find("Position: 140,117"), std::string::npos) << report;
    EXPECT_NE(report.find("Geometry: 394x171"), std::string::npos) << report;

    // F12 in the window writes its screenshot where $OVD_SCREENSHOT says.
    const std::filesystem::path shotPath = folder / "f12.png";
    ::setenv("OVD_SCREENSHOT", shotPath.c_str(), 1);
    Xdotool f12;
    f12.run("mousemove " + std::to_string(shown->x + 300) + " " + std::to_string(shown->y + 150) +
            " sleep 0.1 click 1 sleep 0.1 key F12");
    ASSERT_TRUE(f12.finish());
    EXPECT_TRUE(ovd::test::pumpUntil([&] { return std::filesystem::exists(shotPath); }));
    ::unsetenv("OVD_SCREENSHOT");
    if (const auto shot = ovd::platform::readPng(shotPath.string()))
        EXPECT_EQ(shot->pixel(300, 150), 0xFFCC99u);
    else
        ADD_FAILURE() << "no PNG written";

    // Into the top-most band and out again, as "Stay on top" asks: the window stays put.
    for (HWND band : {HWND_TOPMOST, HWND_NOTOPMOST}) {
        SetWindowPos(window, band, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        ovd::test::pumpUntil([] { return false; }, 100ms);
        const auto after = ovd::platform::shownWindow(window);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->x, 140);
        EXPECT_EQ(after->y, 117);
    }
}

TEST_F(DesktopWindow, ClicksPicksAndTypingBecomeTheModelsMessages) {
    // Check box: WM_COMMAND with BN_CLICKED; the procedure's check mark shows.
    ASSERT_TRUE(click(26, 66));
    ASSERT_TRUE(ovd::test::pumpUntil([] { return !lf_seen(WM_COMMAND).empty(); }));
    MSG first = lf_seen(WM_COMMAND).front();
    EXPECT_EQ(first.wParam, MAKEWPARAM(10, BN_CLICKED));
    EXPECT_EQ(IsDlgButtonChecked(window, 10), BST_CHECKED);

    // A disabled button ignores the click; an enabled one reports it.
    EnableWindow(button, FALSE);
    ASSERT_TRUE(ovd::test::pumpUntil([] { return false; }, 100ms) == false);
    ASSERT_TRUE(click(100, 60));
    ovd::test::pumpUntil([] { return false; }, 200ms);
    EXPECT_EQ(lf_seen(WM_COMMAND).size(), 1u);
    EnableWindow(button, TRUE);
    ovd::test::pumpUntil([] { return false; }, 100ms);
    ASSERT_TRUE(click(100, 60));
    ASSERT_TRUE(ovd::test::pumpUntil([] { return lf_seen(WM_COMMAND).size() == 2; }));
    EXPECT_EQ(lf_seen(WM_COMMAND)[1].wParam, MAKEWPARAM(11, BN_CLICKED));

    // Typing and Enter in the edit box: the text is the model's, Enter reaches the procedure.
    ASSERT_TRUE(click(60, 108));
    Xdotool type;
    type.run("type --delay 20 'klm/12'");
    ASSERT_TRUE(type.finish());
    Xdotool enter;
    enter.run("key Return");
    ASSERT_TRUE(enter.finish());
    ASSERT_TRUE(ovd::test::pumpUntil([] {
        for (const MSG& m : lf_seen(WM_CHAR))
            if (m.wParam == 13)
                return true;
        return false;
    }));
    ovd::wide_string text(64, TEXT('\0'));
    text.resize(static_cast<size_t>(GetWindowTextW(edit, text.data(), 64)));
    EXPECT_EQ(text, TEXT("klm/12"));

    // A pick in the combo box: open the list, go down one, take it.
    // One run of the tool: the open list holds the UI thread in its own loop until it
    // closes. Meanwhile another thread asks for a repaint: it is painted before the
    // pick is handled, so the loop went on while the list was open.
    picked = false;
    paintedBeforePick = 0;
    std::thread repaint([this] {
        std::this_thread::sleep_for(500ms);
        InvalidateRect(window, nullptr, TRUE);
    });
    ASSERT_TRUE(click(250, 100, " sleep 1.0 key Down Return"));
    repaint.join();
    ASSERT_TRUE(ovd::test::pumpUntil([] {
        for (const MSG& m : lf_seen(WM_COMMAND))
            if (HIWORD(m.wParam) == CBN_SELCHANGE)
                return true;
        return false;
    }));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1) << "the entry with a slash in it";
    EXPECT_GE(paintedBeforePick.load(), 1) << "painted while the list was open";
}

ovd::wide_string lf_text(HWND edit) {
    ovd::wide_string text(64, TEXT('\0'));
    text.resize(static_cast<size_t>(GetWindowTextW(edit, text.data(), 64)));
    return text;
}

TEST_F(DesktopWindow, TheEditBoxEditsAsATextBoxDoesAndTabMovesOn) {
    ASSERT_TRUE(click(60, 108));
    const auto keys = [](const std::string& arguments) {
        Xdotool tool;
        tool.run(arguments);
        return tool.finish();
    };
    ASSERT_TRUE(keys("type --delay 20 'klm12'"));
    ASSERT_TRUE(ovd::test::pumpUntil([&] { return lf_text(edit) == TEXT("klm12"); }));
    ASSERT_TRUE(keys("key --delay 30 Left Left"));
    ASSERT_TRUE(keys("type --delay 20 'X'"));
    ASSERT_TRUE(ovd::test::pumpUntil([&] { return lf_text(edit) == TEXT("klmX12"); }))
        << "typed at the caret";
    ASSERT_TRUE(keys("key --delay 30 Delete"));
    ASSERT_TRUE(ovd::test::pumpUntil([&] { return lf_text(edit) == TEXT("klmX2"); }))
        << "Delete takes the character after the caret";
    ASSERT_TRUE(keys("key --delay 30 Home"));
    ASSERT_TRUE(keys("type --delay 20 'A'"));
    ASSERT_TRUE(keys("key --delay 30 End BackSpace"));
    ASSERT_TRUE(ovd::test::pumpUntil([&] { return lf_text(edit) == TEXT("AklmX"); }))
        << ovd::wide_to_utf8(lf_text(edit));
    for (const MSG& m : lf_seen(WM_CHAR))
        EXPECT_TRUE(m.wParam >= 32 || m.wParam == 8 || m.wParam == 13)
            << "a control character reached the box: " << m.wParam;

    // Tab moves the focus on: what is typed next no longer goes into the box.
    ASSERT_TRUE(keys("key --delay 30 Tab"));
    ASSERT_TRUE(keys("type --delay 20 'z'"));
    ovd::test::pumpUntil([] { return false; }, 300ms);
    EXPECT_EQ(lf_text(edit), TEXT("AklmX"));
}

TEST_F(DesktopWindow, InvalidationsFromManyThreadsMakeFewRepaintsAndAScreenshotShowsTheBands) {
    const uint64_t before = ovd::platform::windowPaintCount(window);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this] {
            for (int i = 0; i < 200; ++i) {
                const RECT r{0, 28, 400, 200};
                InvalidateRect(window, &r, TRUE);
            }
        });
    for (auto& t : threads)
        t.join();
    ASSERT_TRUE(ovd::test::pumpUntil([&] { return ovd::platform::invalidatedAreas(window).empty(); }));
    const uint64_t paints = ovd::platform::windowPaintCount(window) - before;
    EXPECT_GE(paints, 1u);
    EXPECT_LE(paints, 3u) << "800 invalidations waiting together are one paint";

    ovd::test::TempFolder folder("desktop-shot");
    const std::string path = (folder / "window.png").string();
    ASSERT_EQ(ovd::platform::saveWindowScreenshot(window, path), "");
    const auto shot = ovd::platform::readPng(path);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->pixel(300, 10), 0x000000u);
    EXPECT_EQ(shot->pixel(300, 150), 0xFFCC99u);
}

} // namespace
