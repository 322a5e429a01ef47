#pragma once

// Windows and controls as the program uses them: a top-level window of a registered
// class with child controls (push buttons, check boxes, edit boxes, drop-down combo
// boxes, static texts), the messages the program sends them, invalidation and a
// posted-message queue with a message loop.
//
// This is our own model of that windowing. It keeps every window's state (text,
// enabled, checked, combo entries and selection, invalidated areas) in memory under
// one lock, so any thread may call it. It never calls a window procedure or any other
// program code while it holds that lock. A host that shows the model on screen (the
// desktop window layer) reads the state through ovd::platform, turns the user's
// input into posted messages (post...Input below) and lets GetMessageW wait in its
// own event loop (WindowHost).
//
// Window procedures run on the thread that sends or dispatches the message. The
// built-in control procedures may be called from any thread; the program's own
// window procedure gets its messages from the UI thread's message loop.

#ifdef _WIN32

// The real interface of the system.
#include "platform/win32/win_types.h"

#else

#include "platform/win32/win_types.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// ---- Base types of the windowing -------------------------------------------------

struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
struct HMENU__;
using HMENU = HMENU__*;
struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;

using LONG_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using ATOM = WORD;
using LPCWSTR = const WCHAR*;
using LPWSTR = WCHAR*;

// Calling-convention markers of the system's headers; nothing to say here.
#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef WINAPI
#define WINAPI
#endif

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// The system's structures carry no default values (as the real headers): a caller
// initialises them (= {}, a size field set) as Windows requires.

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
    friend bool operator==(const RECT&, const RECT&) = default;
};

struct POINT {
    LONG x;
    LONG y;
    friend bool operator==(const POINT&, const POINT&) = default;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

// cbSize must be sizeof(WNDCLASSEXW): RegisterClassExW refuses the class otherwise.
struct WNDCLASSEXW {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
};

// Handed to the window procedure with WM_CREATE (as its LPARAM).
struct CREATESTRUCTW {
    void* lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};

constexpr WORD LOWORD(uintptr_t value) {
    return static_cast<WORD>(value & 0xFFFF);
}
constexpr WORD HIWORD(uintptr_t value) {
    return static_cast<WORD>((value >> 16) & 0xFFFF);
}
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) {
    return static_cast<WPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}
constexpr LPARAM MAKELPARAM(WORD low, WORD high) {
    return static_cast<LPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}

// ---- Messages ----------------------------------------------------------------------

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_KEYDOWN = 0x0100;
// Keys an edit box acts on (WM_KEYDOWN's WPARAM).
inline constexpr WPARAM VK_TAB = 0x09;
inline constexpr WPARAM VK_END = 0x23;
inline constexpr WPARAM VK_HOME = 0x24;
inline constexpr WPARAM VK_LEFT = 0x25;
inline constexpr WPARAM VK_RIGHT = 0x27;
inline constexpr WPARAM VK_DELETE = 0x2E;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_CTLCOLOREDIT = 0x0133;
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

// Edit box messages: the selection, here only ever empty, is the caret (UTF-16 units).
inline constexpr UINT EM_GETSEL = 0x00B0;
inline constexpr UINT EM_SETSEL = 0x00B1;

// Button messages and notifications.
inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_CLICK = 0x00F5;
inline constexpr WPARAM BST_UNCHECKED = 0;
inline constexpr WPARAM BST_CHECKED = 1;
inline constexpr WORD BN_CLICKED = 0;

// Combo box messages and notifications.
inline constexpr UINT CB_ADDSTRING = 0x0143;
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_GETLBTEXT = 0x0148;
inline constexpr UINT CB_GETLBTEXTLEN = 0x0149;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
inline constexpr UINT CB_FINDSTRING = 0x014C;
inline constexpr UINT CB_SELECTSTRING = 0x014D;
inline constexpr UINT CB_SETCURSEL = 0x014E;
inline constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
inline constexpr LRESULT CB_ERR = -1;
inline constexpr WORD CBN_SELCHANGE = 1;

// ---- Styles ------------------------------------------------------------------------

inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_EX_LEFT = 0x00000000;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008;

inline constexpr DWORD BS_PUSHBUTTON = 0x0;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
inline constexpr DWORD BS_CHECKBOX = 0x2;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x3;
inline constexpr DWORD BS_TYPEMASK = 0xF;
inline constexpr DWORD CBS_DROPDOWNLIST = 0x3;

inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;

inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;

// SetWindowPos: the insert-after pseudo handles and the flags.
inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-2));
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;

// Window longs.
inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWLP_USERDATA = -21;

// PeekMessageW removal flags.
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

// ---- Monitors ------------------------------------------------------------------------

struct HMONITOR__;
using HMONITOR = HMONITOR__*;

// cbSize must be sizeof(MONITORINFO): GetMonitorInfoW fails otherwise.
struct MONITORINFO {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};

inline constexpr DWORD MONITOR_DEFAULTTONULL = 0;
inline constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
inline constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
inline constexpr DWORD MONITORINFOF_PRIMARY = 1;

// The monitor with the largest overlap with the rectangle; without overlap, by the
// flags: none, the primary (the first), or the one nearest to the rectangle.
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
// FALSE for an unknown monitor or a cbSize other than sizeof(MONITORINFO).
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info);

// ---- Functions -----------------------------------------------------------------------

// 0 for a cbSize other than sizeof(WNDCLASSEXW), no procedure or class name, a
// built-in class name or one registered already.
ATOM RegisterClassExW(const WNDCLASSEXW* windowClass);

// A top-level window with a caption (WS_CAPTION) has the frame Windows gives it at 96
// DPI: a caption of 23 pixels and a fixed frame of 3 on every side, inside the outer
// size asked for; its client area is what they leave. Other windows are client area
// only.
//
// Creates a top-level window of a registered class, or a child control of one of the
// built-in classes "Button", "Edit", "ComboBox" and "Static" (compared without regard
// to case). For a child, `menu` carries its id. A window of a registered class gets
// WM_CREATE before the call returns; a result of -1 from it destroys the window again
// and the call gives null. Null too for an unknown class or a parent that is no live
// window.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
// Sends WM_DESTROY to the window and then to its children, and removes them all.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);

// The live child of `parent` with that id; null for an unknown id or while `parent`
// is no live window.
HWND GetDlgItem(HWND parent, int id);
int GetDlgCtrlID(HWND window);
HWND GetParent(HWND window);

// Gives nonzero when the window was disabled before the call.
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
// Gives nonzero when the window was visible before. A top-level window that becomes
// visible is invalidated whole, so that its first paint follows.
BOOL ShowWindow(HWND window, int command);
// Sends WM_PAINT at once when the window has an invalidated area.
BOOL UpdateWindow(HWND window);

BOOL SetWindowTextW(HWND window, LPCWSTR text);
// Copies at most maxCount - 1 units and a terminating zero; gives the units copied.
int GetWindowTextW(HWND window, LPWSTR buffer, int maxCount);
int GetWindowTextLengthW(HWND window);

BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);

BOOL GetWindowRect(HWND window, RECT* rect);
BOOL GetClientRect(HWND window, RECT* rect);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);

// Adds the rectangle (the whole client area for null) to the window's invalidated
// areas. Areas are coalesced: a rectangle inside one already waiting adds nothing
// (its erase request joins that one), and one that covers waiting ones replaces them.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
// Removes the waiting areas that lie inside the rectangle (all of them for null).
BOOL ValidateRect(HWND window, const RECT* rect);
// The bounding rectangle of the waiting areas; zero when nothing waits.
BOOL GetUpdateRect(HWND window, RECT* rect, BOOL erase);

// Calls the window's procedure on the calling thread and gives its result; 0 for a
// window that is not live.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Appends the message to the queue (any thread may post). FALSE, and nothing queued,
// when the window is no live window, so posting before the window exists does nothing.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// Waits for the next message: posted messages first, in the order they were posted;
// then WM_QUIT once PostQuitMessage was called (result 0); then WM_PAINT for a window
// with invalidated areas, which hands those areas to the paint (currentPaintAreas)
// and clears them. With a window filter only that window's messages count; a message
// range of 0, 0 means every message. Gives -1 for a filter that is no live window.
BOOL GetMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax);
// As GetMessageW without waiting: FALSE when no message is ready.
BOOL PeekMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
// Nothing to translate: keyboard input reaches the model as WM_CHAR already.
BOOL TranslateMessage(const MSG* message);
// Calls the procedure of the message's window; 0 when the window is gone.
LRESULT DispatchMessageW(const MSG* message);

// The default handling: WM_CLOSE destroys the window; WM_SETTEXT, WM_GETTEXT and
// WM_GETTEXTLENGTH keep the window's text; WM_ERASEBKGND gives 1; the rest gives 0.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// GWLP_WNDPROC replaces the window's procedure (subclassing) and gives the previous
// one; GWLP_USERDATA keeps a value for the program. 0 for a window that is not live.
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrW(HWND window, int index);

// ---- Reading back, input and hosting ----------------------------------------------

namespace ovd::platform {

struct InvalidArea {
    RECT rect{};
    bool erase = false;
    friend bool operator==(const InvalidArea&, const InvalidArea&) = default;
};

// The invalidated areas that wait for the next WM_PAINT of the window.
std::vector<InvalidArea> invalidatedAreas(HWND window);
// The areas handed to the WM_PAINT being delivered to the window (what the paint
// must cover); empty outside a paint.
std::vector<InvalidArea> currentPaintAreas(HWND window);
// Number of InvalidateRect calls that reached the window since it was created.
uint64_t invalidateCount(HWND window);

// A host that shows the model on screen.
class WindowHost {
  public:
    virtual ~WindowHost() = default;
    // On the UI thread, inside GetMessageW when no message is ready: runs the host's
    // own event loop for at most `maxWait` and returns; the host turns input into
    // post...Input calls. It must return early once modelChanged was called.
    virtual void waitForEvents(std::chrono::milliseconds maxWait) = 0;
    // From any thread, outside the model's lock, after the model changed (a window's
    // state, an invalidated area, a posted message).
    virtual void modelChanged() = 0;
};
// Null removes the host; GetMessageW then waits on the model alone.
void setWindowHost(WindowHost* host);
// Wakes the message loop and the host after a change the model does not see itself
// (a paint that ended, a window's buffer that changed).
void notifyModelChanged();

// The monitors GetMonitorInfoW and MonitorFromRect answer with: one 1920 x 1080
// monitor at first; the desktop layer sets the real ones. An empty list is ignored.
struct MonitorArea {
    RECT monitor{};
    RECT work{};
};
void setMonitors(const std::vector<MonitorArea>& monitors);
std::vector<MonitorArea> monitors();

} // namespace ovd::platform

#endif // _WIN32

// ---- Reading back and input, on both systems ----------------------------------------
//
// On Windows these read the real windows of the calling thread and post to its queue;
// what the system does not keep (the model's invalidated areas, its paint counts) is
// only in the model above.

#include <optional>
#include <vector>

namespace ovd::platform {

enum class ControlKind { window, button, checkBox, edit, comboBox, staticText };

// A copy of one window's state at one moment.
struct WindowState {
    HWND handle = nullptr;
    HWND parent = nullptr;
    int id = 0;
    ControlKind kind = ControlKind::window;
    ovd::wide_string className;
    DWORD style = 0;
    DWORD exStyle = 0;
    ovd::wide_string text;
    bool enabled = true;
    bool visible = false;
    bool topmost = false;
    UINT check = 0;
    int caret = 0; // an edit box's caret: the number of UTF-16 units before it
    std::vector<ovd::wide_string> items;
    int selection = -1;
    RECT rect{}; // position and size relative to the parent (screen for top-level windows)
    // The client area: inside the caption and the frame of a top-level window with a
    // caption (screen coordinates), the window's rectangle for the others.
    RECT client{};
};

std::optional<WindowState> windowState(HWND window);
// Live top-level windows and the live children of a window, in creation order (Windows:
// the calling thread's top-level windows; children in the order the system keeps them,
// the first made first as long as none was moved in front of another).
std::vector<HWND> topLevelWindows();
std::vector<HWND> childWindows(HWND parent);
// The posted messages not yet taken from the queue, oldest first (Windows: the calling
// thread's queue, whose messages are taken and posted again in their order).
std::vector<MSG> postedMessages();
// Whether PostQuitMessage waits to be delivered, and with which code.
std::optional<int> pendingQuit();

// The user's input, as the model's controls receive it: each is posted to the
// control and takes effect when the message loop dispatches it. A click on a push
// button or check box makes the control send WM_COMMAND (BN_CLICKED) to its parent;
// a pick in a combo box selects the entry and sends WM_COMMAND (CBN_SELCHANGE);
// a character goes to the control's procedure as WM_CHAR, a key as WM_KEYDOWN and a
// click into an edit box's text as EM_SETSEL. An edit control edits as a text box does:
// a character is inserted at the caret (control characters are not), backspace 8
// removes the one before it, VK_DELETE the one after it, VK_LEFT, VK_RIGHT, VK_HOME and
// VK_END move it; WM_SETTEXT puts it at the end. Disabled controls ignore input. FALSE
// when the control is no live window.
BOOL postClickInput(HWND control);
BOOL postComboPickInput(HWND combo, int index);
BOOL postCharInput(HWND control, WCHAR character);
BOOL postKeyInput(HWND control, WPARAM virtualKey);
BOOL postCaretInput(HWND edit, int caret);

// Destroys every window (Windows: of the calling thread, and the classes of those
// windows) and empties the queue: a fresh model for the next test. The model does it
// without messages; Windows sends each window its WM_DESTROY.
void resetWindowModel();

} // namespace ovd::platform
