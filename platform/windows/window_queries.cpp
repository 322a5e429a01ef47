// Reading back the windows and posting input on Windows: the real windows and
// message queue of the calling thread, read back in the terms of the window model.

#include "platform/win32/windows.h"

#include <algorithm>

namespace ovd::platform {

namespace {

ovd::wide_string lf_className(HWND window) {
    WCHAR name[256] = {};
    const int length = GetClassNameW(window, name, static_cast<int>(std::size(name)));
    return ovd::wide_string(name, length > 0 ? static_cast<size_t>(length) : 0);
}

ovd::wide_string lf_text(HWND window) {
    const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    ovd::wide_string text(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
    const LRESULT copied = SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(text.size()),
                                        reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(std::max<LRESULT>(copied, 0)));
    return text;
}

bool lf_sameClass(const ovd::wide_string& name, const WCHAR* system) {
    return CompareStringOrdinal(name.c_str(), static_cast<int>(name.size()), system, -1, TRUE) == CSTR_EQUAL;
}

ControlKind lf_kind(const ovd::wide_string& className, DWORD style) {
    if (lf_sameClass(className, L"Button")) {
        switch (style & BS_TYPEMASK) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE:
            return ControlKind::checkBox;
        default:
            return ControlKind::button;
        }
    }
    if (lf_sameClass(className, L"Edit"))
        return ControlKind::edit;
    if (lf_sameClass(className, L"ComboBox"))
        return ControlKind::comboBox;
    if (lf_sameClass(className, L"Static"))
        return ControlKind::staticText;
    return ControlKind::window;
}

BOOL CALLBACK lf_collect(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

} // namespace

std::optional<WindowState> windowState(HWND window) {
    if (window == nullptr || !IsWindow(window))
        return std::nullopt;
    WindowState state;
    state.handle = window;
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    state.parent = (style & WS_CHILD) != 0 ? GetParent(window) : nullptr;
    state.id = (style & WS_CHILD) != 0 ? GetDlgCtrlID(window) : 0;
    state.className = lf_className(window);
    state.style = style;
    state.exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    state.kind = lf_kind(state.className, style);
    state.text = lf_text(window);
    state.enabled = IsWindowEnabled(window) != FALSE;
    state.visible = IsWindowVisible(window) != FALSE;
    state.topmost = (state.exStyle & WS_EX_TOPMOST) != 0;
    if (state.kind == ControlKind::checkBox || state.kind == ControlKind::button)
        state.check = static_cast<UINT>(SendMessageW(window, BM_GETCHECK, 0, 0));
    if (state.kind == ControlKind::comboBox) {
        const LRESULT count = SendMessageW(window, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            const LRESULT length = SendMessageW(window, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
            ovd::wide_string item(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
            const LRESULT copied = SendMessageW(window, CB_GETLBTEXT, static_cast<WPARAM>(i),
                                                reinterpret_cast<LPARAM>(item.data()));
            item.resize(static_cast<size_t>(std::max<LRESULT>(copied, 0)));
            state.items.push_back(item);
        }
        state.selection = static_cast<int>(SendMessageW(window, CB_GETCURSEL, 0, 0));
    }
    if (state.kind == ControlKind::edit) {
        DWORD start = 0;
        SendMessageW(window, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
        state.caret = static_cast<int>(start);
    }
    RECT rect{};
    GetWindowRect(window, &rect);
    if (state.parent != nullptr) {
        MapWindowPoints(HWND_DESKTOP, state.parent, reinterpret_cast<POINT*>(&rect), 2);
        state.client = rect;
    } else {
        RECT client{};
        GetClientRect(window, &client);
        MapWindowPoints(window, HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
        state.client = client;
    }
    state.rect = rect;
    return state;
}

std::vector<HWND> topLevelWindows() {
    std::vector<HWND> windows;
    EnumThreadWindows(GetCurrentThreadId(), &lf_collect, reinterpret_cast<LPARAM>(&windows));
    // The system lists them front to back; the newest is in front.
    std::reverse(windows.begin(), windows.end());
    return windows;
}

std::vector<HWND> childWindows(HWND parent) {
    std::vector<HWND> children;
    if (parent == nullptr || !IsWindow(parent))
        return children;
    // A new child goes to the top of its siblings' order: the last in the order is the
    // first made.
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    std::reverse(children.begin(), children.end());
    return children;
}

std::vector<MSG> postedMessages() {
    std::vector<MSG> messages;
    std::optional<int> quit;
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_POSTMESSAGE)) {
        if (message.message == WM_QUIT) {
            quit = static_cast<int>(message.wParam);
            break;
        }
        // Timers come again by themselves; they are no posted message.
        if (message.message == WM_TIMER || message.message == WM_HOTKEY)
            continue;
        messages.push_back(message);
    }
    for (const MSG& m : messages) {
        if (m.hwnd != nullptr)
            PostMessageW(m.hwnd, m.message, m.wParam, m.lParam);
        else
            PostThreadMessageW(GetCurrentThreadId(), m.message, m.wParam, m.lParam);
    }
    if (quit)
        PostQuitMessage(*quit);
    return messages;
}

std::optional<int> pendingQuit() {
    MSG message{};
    // With WM_QUIT alone in the filter, the posted messages before it do not hide it.
    if (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE))
        return static_cast<int>(message.wParam);
    return std::nullopt;
}

BOOL postClickInput(HWND control) {
    if (control == nullptr || !IsWindow(control))
        return FALSE;
    if (!IsWindowEnabled(control))
        return TRUE;
    return PostMessageW(control, BM_CLICK, 0, 0);
}

BOOL postComboPickInput(HWND combo, int index) {
    if (combo == nullptr || !IsWindow(combo))
        return FALSE;
    if (!IsWindowEnabled(combo))
        return TRUE;
    // As the user's pick: the entry is selected, then the parent is told.
    if (!PostMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0))
        return FALSE;
    return PostMessageW(GetParent(combo), WM_COMMAND,
                        MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(combo)), CBN_SELCHANGE),
                        reinterpret_cast<LPARAM>(combo));
}

BOOL postCharInput(HWND control, WCHAR character) {
    if (control == nullptr || !IsWindow(control))
        return FALSE;
    if (!IsWindowEnabled(control))
        return TRUE;
    return PostMessageW(control, WM_CHAR, static_cast<WPARAM>(character), 1);
}

BOOL postKeyInput(HWND control, WPARAM virtualKey) {
    if (control == nullptr || !IsWindow(control))
        return FALSE;
    if (!IsWindowEnabled(control))
        return TRUE;
    return PostMessageW(control, WM_KEYDOWN, virtualKey, 1);
}

BOOL postCaretInput(HWND edit, int caret) {
    if (edit == nullptr || !IsWindow(edit))
        return FALSE;
    if (!IsWindowEnabled(edit))
        return TRUE;
    return PostMessageW(edit, EM_SETSEL, static_cast<WPARAM>(caret), static_cast<LPARAM>(caret));
}

void resetWindowModel() {
    // Windows that have an owner (a combo box's list among them) go with it; only the
    // classes the program registered are forgotten, never the system's.
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    std::vector<ovd::wide_string> classes;
    for (HWND window : topLevelWindows()) {
        if (!IsWindow(window) || GetWindow(window, GW_OWNER) != nullptr)
            continue;
        const auto module = reinterpret_cast<HINSTANCE>(GetClassLongPtrW(window, GCLP_HMODULE));
        if (module == instance || module == nullptr)
            classes.push_back(lf_className(window));
        DestroyWindow(window);
    }
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    for (const ovd::wide_string& name : classes)
        UnregisterClassW(name.c_str(), instance);
}

} // namespace ovd::platform
