#include "platform/win32/windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using ovd::platform::InvalidArea;
using ovd::platform::windowState;

// What the test window procedure was called with.
struct Call {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::mutex callsMutex;
std::vector<Call> calls;

std::vector<Call> lf_calls(UINT message) {
    std::lock_guard lock(callsMutex);
    std::vector<Call> out;
    for (const Call& c : calls)
        if (c.message == message)
            out.push_back(c);
    return out;
}

// A child the main window makes while it handles WM_CREATE, as the program does.
constexpr int createdChildId = 4711;
HWND lastPaintWindow = nullptr;
std::vector<InvalidArea> lastPaintAreas;

LRESULT lf_mainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    {
        std::lock_guard lock(callsMutex);
        calls.push_back({window, message, wParam, lParam});
    }
    switch (message) {
    case WM_CREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        EXPECT_EQ(ovd::wide_string(create->lpszName), TEXT("Main"));
        // The model's lock is free while the window procedure runs.
        EXPECT_NE(CreateWindowExW(0, TEXT("Static"), TEXT("made in WM_CREATE"), WS_CHILD | WS_VISIBLE, 0, 0,
                                  10, 10, window,
                                  reinterpret_cast<HMENU>(static_cast<uintptr_t>(createdChildId)), nullptr,
                                  nullptr),
                  nullptr);
        return 0;
    }
    case WM_COMMAND: {
        // A check box handler as the program writes it: read the mark, set it.
        const int id = LOWORD(wParam);
        if (HIWORD(wParam) == BN_CLICKED && IsDlgButtonChecked(window, id) == BST_UNCHECKED)
            CheckDlgButton(window, id, BST_CHECKED);
        return 0;
    }
    case WM_PAINT:
        lastPaintWindow = window;
        lastPaintAreas = ovd::platform::currentPaintAreas(window);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

HMENU lf_id(int id) {
    return reinterpret_cast<HMENU>(static_cast<uintptr_t>(id));
}

class WindowModel : public ::testing::Test {
  protected:
    void SetUp() override {
        ovd::platform::resetWindowModel();
        {
            std::lock_guard lock(callsMutex);
            calls.clear();
        }
        lastPaintWindow = nullptr;
        lastPaintAreas.clear();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &lf_mainProc;
        wc.lpszClassName = TEXT("ModelTest");
        ASSERT_NE(RegisterClassExW(&wc), 0);
    }
    void TearDown() override {
        ovd::platform::setWindowHost(nullptr);
        ovd::platform::resetWindowModel();
    }

    HWND createMain() {
        return CreateWindowExW(0, TEXT("ModelTest"), TEXT("Main"), WS_CAPTION | WS_SYSMENU, 400, 20, 880, 516,
                               nullptr, nullptr, nullptr, nullptr);
    }
    HWND createCombo(HWND parent, int id, std::vector<ovd::wide_string> items) {
        const HWND combo = CreateWindowExW(WS_EX_LEFT, TEXT("ComboBox"), nullptr,
                                           WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, 217, 226,
                                           50, 200, parent, lf_id(id), nullptr, nullptr);
        for (const auto& item : items)
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
        return combo;
    }
    // Dispatches what is ready now, as the message loop would.
    static int pump() {
        int n = 0;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            ++n;
        }
        return n;
    }
};

// ---- Windows and controls ----------------------------------------------------------------

TEST_F(WindowModel, CreatingTheMainWindowRunsWmCreate) {
    const HWND main = createMain();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(lf_calls(WM_CREATE).size(), 1u);
    EXPECT_NE(GetDlgItem(main, createdChildId), nullptr);
    EXPECT_EQ(ovd::platform::topLevelWindows(), std::vector<HWND>{main});
    const auto s = windowState(main).value();
    EXPECT_EQ(s.text, TEXT("Main"));
    EXPECT_EQ(s.rect, (RECT{400, 20, 1280, 536}));
}

TEST_F(WindowModel, CreationFailsForUnknownClassesAndOrphanChildren) {
    EXPECT_EQ(
        CreateWindowExW(0, TEXT("NoSuchClass"), TEXT(""), 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_EQ(
        CreateWindowExW(0, TEXT("Edit"), TEXT(""), WS_CHILD, 0, 0, 1, 1, nullptr, lf_id(1), nullptr, nullptr),
        nullptr);
    WNDCLASSEXW again{};
    again.cbSize = sizeof(again);
    again.lpfnWndProc = &lf_mainProc;
    again.lpszClassName = TEXT("MODELTEST"); // class names are case-blind
    EXPECT_EQ(RegisterClassExW(&again), 0);
    // As Windows does, a class whose size field was not set is refused.
    WNDCLASSEXW unsized{};
    unsized.lpfnWndProc = &lf_mainProc;
    unsized.lpszClassName = TEXT("UnsizedClass");
    EXPECT_EQ(RegisterClassExW(&unsized), 0);
    unsized.cbSize = sizeof(unsized);
    EXPECT_NE(RegisterClassExW(&unsized), 0);
}

TEST_F(WindowModel, GetDlgItemIsNullWithoutAWindowOrForAnUnknownId) {
    EXPECT_EQ(GetDlgItem(nullptr, 32828), nullptr);
    const HWND main = createMain();
    const HWND edit = CreateWindowExW(WS_EX_LEFT, TEXT("Edit"), TEXT(""), WS_CHILD | WS_VISIBLE | WS_BORDER,
                                      107, 259, 100, 16, main, lf_id(32828), nullptr, nullptr);
    EXPECT_EQ(GetDlgItem(main, 32828), edit);
    EXPECT_EQ(GetDlgItem(main, 32829), nullptr);
    EXPECT_EQ(GetDlgItem(edit, 32828), nullptr); // only the parent's own children count
    EXPECT_EQ(GetDlgCtrlID(edit), 32828);

    EXPECT_TRUE(DestroyWindow(main));
    EXPECT_FALSE(IsWindow(main));
    EXPECT_FALSE(IsWindow(edit)); // children go with their parent
    EXPECT_EQ(GetDlgItem(main, 32828), nullptr);
    EXPECT_EQ(lf_calls(WM_DESTROY).size(), 1u);
    EXPECT_FALSE(DestroyWindow(main));
}

TEST_F(WindowModel, ControlKindsFollowClassAndStyle) {
    const HWND main = createMain();
    struct Case {
        const WCHAR* className;
        DWORD style;
        ovd::platform::ControlKind kind;
    };
    using K = ovd::platform::ControlKind;
    const Case cases[] = {
        {TEXT("button"), BS_DEFPUSHBUTTON, K::button},     {TEXT("BUTTON"), BS_CHECKBOX, K::checkBox},
        {TEXT("Button"), BS_AUTOCHECKBOX, K::checkBox},    {TEXT("Edit"), WS_BORDER, K::edit},
        {TEXT("ComboBox"), CBS_DROPDOWNLIST, K::comboBox}, {TEXT("static"), 0, K::staticText}};
    int id = 100;
    for (const Case& c : cases) {
        const HWND h = CreateWindowExW(0, c.className, TEXT(""), WS_CHILD | c.style, 0, 0, 1, 1, main,
                                       lf_id(++id), nullptr, nullptr);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(windowState(h)->kind, c.kind) << id;
    }
    EXPECT_EQ(ovd::platform::childWindows(main).size(), 7u); // with the one made in WM_CREATE
}

TEST_F(WindowModel, EnabledStateTextAndCheckMark) {
    const HWND main = createMain();
    const HWND button = CreateWindowExW(WS_EX_LEFT, TEXT("button"), TEXT("Unblock"),
                                        WS_CHILD | WS_DISABLED | BS_DEFPUSHBUTTON, 223, 257, 60, 20, main,
                                        lf_id(32829), nullptr, nullptr);
    EXPECT_FALSE(IsWindowEnabled(button));
    EXPECT_TRUE(EnableWindow(button, TRUE)); // it was disabled
    EXPECT_TRUE(IsWindowEnabled(button));
    EXPECT_FALSE(EnableWindow(button, FALSE));
    EXPECT_FALSE(IsWindowEnabled(button));

    WCHAR buffer[5];
    EXPECT_EQ(GetWindowTextW(button, buffer, 5), 4); // room for four and the terminator
    EXPECT_EQ(ovd::wide_string(buffer), TEXT("Unbl"));
    EXPECT_EQ(GetWindowTextLengthW(button), 7);
    EXPECT_TRUE(SetWindowTextW(button, TEXT("Block")));
    EXPECT_EQ(windowState(button)->text, TEXT("Block"));

    const HWND box = CreateWindowExW(WS_EX_LEFT, TEXT("button"), TEXT(""), WS_CHILD | BS_CHECKBOX, 5, 149, 12,
                                     12, main, lf_id(32798), nullptr, nullptr);
    EXPECT_EQ(IsDlgButtonChecked(main, 32798), BST_UNCHECKED);
    EXPECT_TRUE(CheckDlgButton(main, 32798, BST_CHECKED));
    EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
    EXPECT_FALSE(CheckDlgButton(main, 1, BST_CHECKED)); // no such control
    EXPECT_EQ(IsDlgButtonChecked(nullptr, 32798), 0u);
}

TEST_F(WindowModel, TopmostFollowsSetWindowPosWithoutMovingTheWindow) {
    const HWND main = createMain();
    EXPECT_TRUE(SetWindowPos(main, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_TRUE(windowState(main)->topmost);
    EXPECT_EQ(windowState(main)->rect, (RECT{400, 20, 1280, 536}));
    SetWindowPos(main, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_FALSE(windowState(main)->topmost);
}

TEST_F(WindowModel, AWindowWithACaptionHasItsClientAreaInsideTheFrame) {
    // As Windows gives it: the size asked for is the outer size; the caption (23) and a
    // fixed frame of 3 pixels on every side take their share of it.
    const HWND main = createMain();
    RECT outer{};
    ASSERT_TRUE(GetWindowRect(main, &outer));
    EXPECT_EQ(outer, (RECT{400, 20, 1280, 536}));
    RECT client{};
    ASSERT_TRUE(GetClientRect(main, &client));
    EXPECT_EQ(client, (RECT{0, 0, 874, 487}));
    EXPECT_EQ(windowState(main)->client, (RECT{403, 46, 1277, 533}));
    // A child's place is counted from the client area's corner.
    const HWND box = CreateWindowExW(WS_EX_LEFT, TEXT("button"), TEXT(""), WS_CHILD | BS_CHECKBOX, 5, 149, 12,
                                     12, main, lf_id(32798), nullptr, nullptr);
    RECT child{};
    ASSERT_TRUE(GetWindowRect(box, &child));
    EXPECT_EQ(child, (RECT{408, 195, 420, 207}));
    EXPECT_EQ(windowState(box)->client, (RECT{5, 149, 17, 161}));
    // Moved, the client area follows; a window without a caption is all client area.
    SetWindowPos(main, nullptr, 100, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(windowState(main)->client, (RECT{103, 76, 977, 563}));
    const HWND bare = CreateWindowExW(0, TEXT("ModelTest"), TEXT("Main"), 0, 10, 10, 200, 100, nullptr,
                                      nullptr, nullptr, nullptr);
    ASSERT_TRUE(GetClientRect(bare, &client));
    EXPECT_EQ(client, (RECT{0, 0, 200, 100}));
}

// ---- Combo boxes ---------------------------------------------------------------------------

TEST_F(WindowModel, ComboBoxMessages) {
    const HWND main = createMain();
    const HWND combo = createCombo(main, 32818, {TEXT("2"), TEXT("3"), TEXT("4")});
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 7, 0), CB_ERR); // out of range: unchanged
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    WCHAR buffer[8];
    EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXTLEN, 2, 0), 1);
    EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(buffer)), 1);
    EXPECT_EQ(ovd::wide_string(buffer), TEXT("4"));
    EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXT, 3, reinterpret_cast<LPARAM>(buffer)), CB_ERR);
    EXPECT_EQ(GetWindowTextLengthW(combo), 1); // a drop-down list reads as its selection
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_RESETCONTENT, 0, 0), 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 0);
}

TEST_F(WindowModel, SelectStringIsACaseBlindPrefixSearch) {
    const HWND main = createMain();
    const HWND combo = createCombo(
        main, 32831, {TEXT("AAL12"), TEXT("KLM123"), TEXT("klm456"), TEXT("KLM7"), TEXT("\u00c9ZY1")});
    struct Case {
        intptr_t start;
        ovd::wide_string text;
        LRESULT found;
    };
    const Case cases[] = {
        {-1, TEXT("klm"), 1},
        {-1, TEXT("KLM4"), 2},
        {1, TEXT("klm"), 2}, // after entry 1
        {3, TEXT("klm"), 1}, // wraps round to the top
        {-1, TEXT(""), 0},
        {-1, TEXT("\u00e9z"), 4}, // Latin-1 letters fold too
        {-1, TEXT("KLM1234"), CB_ERR},
        {-1, TEXT("XYZ"), CB_ERR},
    };
    for (const Case& c : cases) {
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
        EXPECT_EQ(SendMessageW(combo, CB_SELECTSTRING, static_cast<WPARAM>(c.start),
                               reinterpret_cast<LPARAM>(c.text.c_str())),
                  c.found)
            << c.start;
        // A search that finds nothing leaves the selection where it was.
        EXPECT_EQ(windowState(combo)->selection, c.found == CB_ERR ? 0 : c.found);
    }
    EXPECT_EQ(SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                           reinterpret_cast<LPARAM>(TEXT("klm7"))),
              3);
    EXPECT_EQ(SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                           reinterpret_cast<LPARAM>(TEXT("klm"))),
              CB_ERR);
}

// ---- Invalidation and painting ---------------------------------------------------------------

TEST_F(WindowModel, InvalidateRectCoalescesTheAreas) {
    EXPECT_FALSE(InvalidateRect(nullptr, nullptr, TRUE)); // no window: nothing recorded
    const HWND main = createMain();
    const RECT controls{0, 112, 880, 392};
    const RECT status{0, 448, 880, 476};
    const RECT insideControls{10, 120, 100, 140};

    InvalidateRect(main, &status, FALSE);
    InvalidateRect(main, &status, FALSE);
    InvalidateRect(main, &controls, TRUE);
    InvalidateRect(main, &controls, TRUE);
    InvalidateRect(main, &insideControls, FALSE);
    EXPECT_EQ(ovd::platform::invalidatedAreas(main),
              (std::vector<InvalidArea>{{status, false}, {controls, true}}));
    EXPECT_EQ(ovd::platform::invalidateCount(main), 5u);

    // An inner rectangle asking for erasing passes that on to the area around it.
    InvalidateRect(main, &status, TRUE);
    EXPECT_TRUE(ovd::platform::invalidatedAreas(main).front().erase);

    // A rectangle that covers waiting ones takes their place: the whole client area
    // covers the bands, also where they reach past it on the right.
    InvalidateRect(main, nullptr, FALSE);
    EXPECT_EQ(ovd::platform::invalidatedAreas(main),
              (std::vector<InvalidArea>{{RECT{0, 0, 874, 487}, true}}));
    RECT box;
    EXPECT_TRUE(GetUpdateRect(main, &box, FALSE));
    EXPECT_EQ(box, (RECT{0, 0, 874, 487}));
    EXPECT_TRUE(ValidateRect(main, nullptr));
    EXPECT_FALSE(GetUpdateRect(main, &box, FALSE));
}

TEST_F(WindowModel, WmPaintComesAfterPostedMessagesAndTakesTheAreas) {
    const HWND main = createMain();
    const RECT status{0, 448, 880, 476};
    InvalidateRect(main, &status, FALSE);
    PostMessageW(main, WM_APP + 1, 0, 0);
    MSG msg;
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_APP + 1u);
    DispatchMessageW(&msg);
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_PAINT);
    EXPECT_TRUE(ovd::platform::invalidatedAreas(main).empty());
    DispatchMessageW(&msg);
    EXPECT_EQ(lastPaintWindow, main);
    EXPECT_EQ(lastPaintAreas, (std::vector<InvalidArea>{{status, false}}));
    EXPECT_TRUE(ovd::platform::currentPaintAreas(main).empty()); // the paint is over
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));  // painted once
}

TEST_F(WindowModel, UpdateWindowPaintsAtOnce) {
    const HWND main = createMain();
    EXPECT_TRUE(UpdateWindow(main));
    EXPECT_TRUE(lf_calls(WM_PAINT).empty()); // nothing invalid
    InvalidateRect(main, nullptr, TRUE);
    UpdateWindow(main);
    EXPECT_EQ(lf_calls(WM_PAINT).size(), 1u);
    EXPECT_TRUE(ovd::platform::invalidatedAreas(main).empty());
}

// ---- Posting and the message loop -----------------------------------------------------------

TEST_F(WindowModel, PostingWithoutAWindowDoesNothing) {
    EXPECT_FALSE(PostMessageW(nullptr, WM_APP + 0x60, 0, 0));
    const HWND main = createMain();
    DestroyWindow(main);
    EXPECT_FALSE(PostMessageW(main, WM_APP + 0x60, 0, 0));
    EXPECT_TRUE(ovd::platform::postedMessages().empty());
    EXPECT_EQ(SendMessageW(main, WM_APP, 0, 0), 0);
}

TEST_F(WindowModel, MessagesPostedFromSeveralThreadsArriveInTheirOrder) {
    const HWND main = createMain();
    constexpr int threads = 4;
    constexpr int perThread = 250;
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t)
        posters.emplace_back([=] {
            for (int i = 0; i < perThread; ++i)
                EXPECT_TRUE(PostMessageW(main, WM_APP + 0x60, static_cast<WPARAM>(t), i));
        });
    // The loop runs while the posters post; it waits whenever the queue is empty.
    std::vector<int> next(threads, 0);
    int received = 0;
    MSG msg;
    while (received < threads * perThread && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ASSERT_EQ(msg.hwnd, main);
        ASSERT_EQ(msg.message, WM_APP + 0x60u);
        const auto t = static_cast<size_t>(msg.wParam);
        EXPECT_EQ(msg.lParam, next[t]++) << "thread " << t;
        DispatchMessageW(&msg);
        ++received;
    }
    for (auto& p : posters)
        p.join();
    EXPECT_EQ(received, threads * perThread);
    EXPECT_EQ(lf_calls(WM_APP + 0x60).size(), static_cast<size_t>(threads * perThread));
}

TEST_F(WindowModel, TheQuitMessageEndsTheLoopAfterThePostedMessages) {
    const HWND main = createMain();
    std::thread closer([main] {
        PostMessageW(main, WM_APP + 2, 0, 0);
        PostQuitMessage(7);
    });
    std::vector<UINT> seen;
    MSG msg;
    BOOL r;
    while ((r = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
        seen.push_back(msg.message);
        DispatchMessageW(&msg);
    }
    closer.join();
    EXPECT_EQ(r, FALSE);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_EQ(seen, std::vector<UINT>{WM_APP + 2});
    EXPECT_FALSE(ovd::platform::pendingQuit());
}

TEST_F(WindowModel, FiltersAndWmClose) {
    const HWND main = createMain();
    const HWND other = createMain();
    PostMessageW(main, WM_APP + 1, 0, 0);
    PostMessageW(other, WM_APP + 2, 0, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, other, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_APP + 2u);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_APP + 2, WM_APP + 2, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, other);
    EXPECT_EQ(ovd::platform::postedMessages().size(), 1u);
    // The default handling of WM_CLOSE destroys the window; its waiting messages go too.
    SendMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(main));
    EXPECT_TRUE(ovd::platform::postedMessages().empty());
    EXPECT_EQ(GetMessageW(&msg, main, 0, 0), -1);
}

// ---- User input and subclassing ---------------------------------------------------------------

std::atomic<WNDPROC> editPrevious{nullptr};
std::atomic<int> enterCount{0};

LRESULT lf_editSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CHAR && wParam == 13) {
        ++enterCount;
        return 0;
    }
    return CallWindowProcW(editPrevious.load(), window, message, wParam, lParam);
}

TEST_F(WindowModel, ASubclassedEditSeesEnterAndPassesTheRestOn) {
    const HWND main = createMain();
    const HWND edit = CreateWindowExW(WS_EX_LEFT, TEXT("Edit"), TEXT(""), WS_CHILD | WS_VISIBLE | WS_BORDER,
                                      107, 259, 100, 16, main, lf_id(32828), nullptr, nullptr);
    enterCount = 0;
    editPrevious = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&lf_editSubclass)));
    ASSERT_NE(editPrevious.load(), nullptr);
    EXPECT_EQ(GetWindowLongPtrW(edit, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&lf_editSubclass));
    for (WCHAR c : ovd::wide_string(TEXT("klm1x")))
        EXPECT_TRUE(ovd::platform::postCharInput(edit, c));
    ovd::platform::postCharInput(edit, 8); // backspace
    ovd::platform::postCharInput(edit, 13);
    pump();
    EXPECT_EQ(windowState(edit)->text, TEXT("klm1"));
    EXPECT_EQ(enterCount.load(), 1);
    // Text set by the program goes through the subclass too and lands in the edit.
    SetWindowTextW(edit, TEXT("KLM123"));
    EXPECT_EQ(windowState(edit)->text, TEXT("KLM123"));

    EnableWindow(edit, FALSE);
    EXPECT_FALSE(ovd::platform::postCharInput(edit, TEXT('x'))); // no input while disabled
}

TEST_F(WindowModel, AnEditBoxEditsAtItsCaretAsATextBoxDoes) {
    const HWND main = createMain();
    const HWND edit = CreateWindowExW(WS_EX_LEFT, TEXT("Edit"), TEXT(""), WS_CHILD | WS_VISIBLE | WS_BORDER,
                                      107, 259, 100, 16, main, lf_id(32828), nullptr, nullptr);
    const auto type = [&](ovd::wide_string_view text) {
        for (const WCHAR c : text)
            ovd::platform::postCharInput(edit, c);
        pump();
    };
    const auto key = [&](WPARAM vk) {
        ovd::platform::postKeyInput(edit, vk);
        pump();
    };
    type(TEXT("TRA5642"));
    key(VK_LEFT);
    key(VK_LEFT);
    type(TEXT("x"));
    EXPECT_EQ(windowState(edit)->text, TEXT("TRA56x42")) << "typed at the caret";
    key(VK_DELETE);
    EXPECT_EQ(windowState(edit)->text, TEXT("TRA56x2")) << "Delete takes the character after the caret";
    ovd::platform::postCharInput(edit, 8);
    pump();
    EXPECT_EQ(windowState(edit)->text, TEXT("TRA562")) << "Backspace the one before";
    key(VK_HOME);
    type(TEXT("<"));
    key(VK_END);
    type(TEXT(">"));
    EXPECT_EQ(windowState(edit)->text, TEXT("<TRA562>"));
    key(VK_RIGHT); // at the end already
    EXPECT_EQ(windowState(edit)->caret, 8);
    // Control characters (Delete's own 0x7F, a tab, a C1 control) are never text.
    for (const WCHAR c : {WCHAR(0x7F), WCHAR(0x09), WCHAR(0x01), WCHAR(0x85)})
        ovd::platform::postCharInput(edit, c);
    pump();
    EXPECT_EQ(windowState(edit)->text, TEXT("<TRA562>"));
    // A click into the text puts the caret there; EM_GETSEL reads it back.
    ovd::platform::postCaretInput(edit, 1);
    pump();
    DWORD start = 99, end = 99;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(end, 1u);
    type(TEXT("!"));
    EXPECT_EQ(windowState(edit)->text, TEXT("<!TRA562>"));
    // A pair of UTF-16 halves is one character for the caret and for the keys.
    SetWindowTextW(edit, TEXT("a\U0001F600b"));
    EXPECT_EQ(windowState(edit)->caret, 4) << "text set by the program: the caret at its end";
    key(VK_LEFT);
    key(VK_LEFT);
    EXPECT_EQ(windowState(edit)->caret, 1);
    key(VK_DELETE);
    EXPECT_EQ(windowState(edit)->text, TEXT("ab"));
}

TEST_F(WindowModel, ClicksAndPicksReachTheParentAsWmCommand) {
    const HWND main = createMain();
    const HWND box = CreateWindowExW(WS_EX_LEFT, TEXT("button"), TEXT(""), WS_CHILD | BS_CHECKBOX, 5, 149, 12,
                                     12, main, lf_id(32798), nullptr, nullptr);
    const HWND combo = createCombo(main, 32818, {TEXT("2"), TEXT("3"), TEXT("4")});
    EXPECT_TRUE(ovd::platform::postClickInput(box));
    EXPECT_TRUE(ovd::platform::postComboPickInput(combo, 2));
    EXPECT_TRUE(ovd::platform::postComboPickInput(combo, 9)); // no such entry: ignored
    pump();
    const auto commands = lf_calls(WM_COMMAND);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].wParam, MAKEWPARAM(32798, BN_CLICKED));
    EXPECT_EQ(commands[0].lParam, reinterpret_cast<LPARAM>(box));
    EXPECT_EQ(commands[1].wParam, MAKEWPARAM(32818, CBN_SELCHANGE));
    // The handler read and set the check mark from inside the notification.
    EXPECT_EQ(windowState(box)->check, BST_CHECKED);
    EXPECT_EQ(windowState(combo)->selection, 2);

    EnableWindow(box, FALSE);
    EXPECT_FALSE(ovd::platform::postClickInput(box));
    SendMessageW(box, BM_CLICK, 0, 0); // a disabled button ignores a click from the program too
    EXPECT_EQ(lf_calls(WM_COMMAND).size(), 2u);
}

// A host that is asked to wait while the queue is empty and is woken by a post.
class TestHost : public ovd::platform::WindowHost {
  public:
    void waitForEvents(std::chrono::milliseconds maxWait) override {
        std::unique_lock lock(mutex_);
        ++waits;
        cv_.wait_for(lock, maxWait, [this] { return woken_; });
        woken_ = false;
    }
    void modelChanged() override {
        {
            std::lock_guard lock(mutex_);
            woken_ = true;
        }
        cv_.notify_all();
    }
    std::atomic<int> waits{0};

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool woken_ = false;
};

TEST_F(WindowModel, AHostWaitsInsideGetMessageUntilTheModelChanges) {
    const HWND main = createMain();
    TestHost host;
    ovd::platform::setWindowHost(&host);
    std::thread poster([&] {
        while (host.waits.load() == 0)
            std::this_thread::yield();
        PostMessageW(main, WM_APP + 1, 0, 0);
    });
    MSG msg;
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    poster.join();
    EXPECT_EQ(msg.message, WM_APP + 1u);
    EXPECT_GE(host.waits.load(), 1);
    ovd::platform::setWindowHost(nullptr);
}

} // namespace
