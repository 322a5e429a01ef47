#include "platform/win32/windows.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

namespace {

using ovd::platform::ControlKind;
using ovd::platform::InvalidArea;
using ovd::platform::WindowHost;
using ovd::platform::WindowState;

// What windowState shows of a window, and what the model keeps besides.
struct Window : WindowState {
    bool destroying = false;
    WNDPROC procedure = nullptr;
    LONG_PTR userData = 0;
    std::vector<InvalidArea> invalid;
    std::vector<InvalidArea> painting;
    uint64_t invalidateCount = 0;
};

struct RegisteredClass {
    WNDPROC procedure = nullptr;
    UINT style = 0;
};

struct Model {
    std::mutex mutex;
    std::condition_variable wake;
    // Handles only grow, so the map's order is the creation order and a handle of a
    // destroyed window never names a new one.
    std::map<HWND, Window> windows;
    std::map<ovd::wide_string, RegisteredClass> classes;
    std::deque<MSG> queue;
    std::optional<int> quit;
    std::vector<ovd::platform::MonitorArea> monitors{{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1080}}};
    uintptr_t nextHandle = 0x10000;
    ATOM nextAtom = 0xC000;
};

// Never destroyed: detached threads may still post while the process ends.
Model& lf_model() {
    static Model* model = new Model;
    return *model;
}

std::atomic<WindowHost*> windowHost{nullptr};

// A message the model posts to a combo box for the user's pick of an entry.
constexpr UINT lf_pickMessage = WM_USER + 0x3F0;

// After every change, outside the lock: wakes a waiting message loop and the host.
void lf_changed() {
    lf_model().wake.notify_all();
    if (WindowHost* host = windowHost.load())
        host->modelChanged();
}

Window* lf_find(Model& m, HWND handle) {
    if (handle == nullptr)
        return nullptr;
    const auto it = m.windows.find(handle);
    return it == m.windows.end() ? nullptr : &it->second;
}

WCHAR lf_fold(WCHAR c) {
    if (c >= TEXT('A') && c <= TEXT('Z'))
        return static_cast<WCHAR>(c - TEXT('A') + TEXT('a'));
    // Latin-1 capitals, without the multiplication sign.
    if (c >= 0x00C0 && c <= 0x00DE && c != 0x00D7)
        return static_cast<WCHAR>(c + 0x20);
    return c;
}

bool lf_startsWithFolded(const ovd::wide_string& text, const ovd::wide_string& prefix) {
    if (prefix.size() > text.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (lf_fold(text[i]) != lf_fold(prefix[i]))
            return false;
    return true;
}

bool lf_equalsFolded(const ovd::wide_string& a, const ovd::wide_string& b) {
    return a.size() == b.size() && lf_startsWithFolded(a, b);
}

ovd::wide_string lf_copy(const WCHAR* text) {
    return text ? ovd::wide_string(text) : ovd::wide_string();
}

// The combo box search: from the entry after `start` to the end, then from the top up
// to `start`; start -1 searches the whole list from the top.
int lf_search(const std::vector<ovd::wide_string>& items, WPARAM start, const ovd::wide_string& text,
              bool exact) {
    const int count = static_cast<int>(items.size());
    if (count == 0)
        return -1;
    int first = static_cast<int>(static_cast<intptr_t>(start)) + 1;
    if (first < 0 || first >= count)
        first = 0;
    for (int n = 0; n < count; ++n) {
        const int i = (first + n) % count;
        if (exact ? lf_equalsFolded(items[i], text) : lf_startsWithFolded(items[i], text))
            return i;
    }
    return -1;
}

bool lf_contains(const RECT& outer, const RECT& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

// The caption and frame of a top-level window with a caption: left, top, right, bottom.
constexpr RECT lf_captionFrame{3, 26, 3, 3};

RECT lf_frameOf(const WindowState& w) {
    if (w.parent == nullptr && (w.style & WS_CAPTION) == WS_CAPTION)
        return lf_captionFrame;
    return RECT{0, 0, 0, 0};
}

// The client area in the window's parent's coordinates (the screen's for a top-level one).
RECT lf_clientArea(const WindowState& w) {
    const RECT f = lf_frameOf(w);
    const LONG left = w.rect.left + f.left;
    const LONG top = w.rect.top + f.top;
    return RECT{left, top, std::max(left, w.rect.right - f.right), std::max(top, w.rect.bottom - f.bottom)};
}

RECT lf_clientRect(const Window& w) {
    const RECT c = lf_clientArea(w);
    return RECT{0, 0, c.right - c.left, c.bottom - c.top};
}

bool lf_matches(const MSG& msg, HWND filter, UINT filterMin, UINT filterMax) {
    if (filter != nullptr && msg.hwnd != filter)
        return false;
    if (filterMin == 0 && filterMax == 0)
        return true;
    return msg.message >= filterMin && msg.message <= filterMax;
}

DWORD lf_tickCount() {
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count());
}

// Takes (or, without `remove`, looks at) the next message under the lock held by the caller.
bool lf_nextMessage(Model& m, MSG* out, HWND filter, UINT filterMin, UINT filterMax, bool remove) {
    for (auto it = m.queue.begin(); it != m.queue.end(); ++it) {
        if (lf_matches(*it, filter, filterMin, filterMax)) {
            *out = *it;
            if (remove)
                m.queue.erase(it);
            return true;
        }
    }
    if (m.quit && ((filterMin == 0 && filterMax == 0) || (WM_QUIT >= filterMin && WM_QUIT <= filterMax))) {
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(*m.quit), 0, lf_tickCount(), {}};
        if (remove)
            m.quit.reset();
        return true;
    }
    if ((filterMin == 0 && filterMax == 0) || (WM_PAINT >= filterMin && WM_PAINT <= filterMax)) {
        for (auto& [handle, w] : m.windows) {
            if (w.invalid.empty() || (filter != nullptr && handle != filter))
                continue;
            *out = MSG{handle, WM_PAINT, 0, 0, lf_tickCount(), {}};
            if (remove) {
                // The paint now owns these areas; what is invalidated while it runs
                // makes the next WM_PAINT.
                w.painting = std::move(w.invalid);
                w.invalid.clear();
            }
            return true;
        }
    }
    return false;
}

void lf_endPaint(HWND handle) {
    Model& m = lf_model();
    std::lock_guard lock(m.mutex);
    if (Window* w = lf_find(m, handle))
        w->painting.clear();
}

// WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH on the window's own text. A drop-down
// list combo box reads as its selected entry.
bool lf_textMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (message != WM_SETTEXT && message != WM_GETTEXT && message != WM_GETTEXTLENGTH)
        return false;
    Model& m = lf_model();
    std::unique_lock lock(m.mutex);
    Window* w = lf_find(m, handle);
    if (w == nullptr) {
        result = 0;
        return true;
    }
    if (message == WM_SETTEXT) {
        w->text = lf_copy(reinterpret_cast<const WCHAR*>(lParam));
        w->caret = static_cast<int>(w->text.size());
        lock.unlock();
        lf_changed();
        result = TRUE;
        return true;
    }
    const ovd::wide_string& text = (w->kind == ControlKind::comboBox && w->selection >= 0 &&
                                    w->selection < static_cast<int>(w->items.size()))
                                       ? w->items[static_cast<size_t>(w->selection)]
                                       : w->text;
    if (message == WM_GETTEXTLENGTH) {
        result = static_cast<LRESULT>(text.size());
        return true;
    }
    auto* buffer = reinterpret_cast<WCHAR*>(lParam);
    const size_t capacity = static_cast<size_t>(wParam);
    if (buffer == nullptr || capacity == 0) {
        result = 0;
        return true;
    }
    const size_t n = std::min(text.size(), capacity - 1);
    std::copy_n(text.begin(), n, buffer);
    buffer[n] = TEXT('\0');
    result = static_cast<LRESULT>(n);
    return true;
}

// The caret of an edit box, kept within its text.
size_t lf_caretOf(const Window& w) {
    return std::min<size_t>(static_cast<size_t>(std::max(w.caret, 0)), w.text.size());
}
// The place one character before or after `at`: a surrogate pair is one character.
size_t lf_stepBack(const ovd::wide_string& text, size_t at) {
    if (at == 0)
        return 0;
    --at;
    if (at > 0 && text[at] >= 0xDC00 && text[at] <= 0xDFFF && text[at - 1] >= 0xD800 &&
        text[at - 1] <= 0xDBFF)
        --at;
    return at;
}
size_t lf_stepOn(const ovd::wide_string& text, size_t at) {
    if (at >= text.size())
        return text.size();
    ++at;
    if (at < text.size() && text[at] >= 0xDC00 && text[at] <= 0xDFFF && text[at - 1] >= 0xD800 &&
        text[at - 1] <= 0xDBFF)
        ++at;
    return at;
}

// The procedure of every built-in control class. It takes the model's lock only for
// its own state and sends notifications to the parent after letting it go.
LRESULT lf_controlProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (lf_textMessage(handle, message, wParam, lParam, result))
        return result;

    Model& m = lf_model();
    std::unique_lock lock(m.mutex);
    Window* w = lf_find(m, handle);
    if (w == nullptr)
        return 0;
    const bool isButton = w->kind == ControlKind::button || w->kind == ControlKind::checkBox;
    const bool isCombo = w->kind == ControlKind::comboBox;
    bool changed = false;
    HWND notifyParent = nullptr;
    WPARAM notifyWParam = 0;

    switch (message) {
    case BM_GETCHECK:
        result = isButton ? static_cast<LRESULT>(w->check) : 0;
        break;
    case BM_SETCHECK:
        if (isButton && w->kind == ControlKind::checkBox) {
            w->check = static_cast<UINT>(wParam);
            changed = true;
        }
        break;
    case BM_CLICK:
        if (isButton && w->enabled) {
            if ((w->style & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
                w->check = w->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
                changed = true;
            }
            notifyParent = w->parent;
            notifyWParam = MAKEWPARAM(static_cast<WORD>(w->id), BN_CLICKED);
        }
        break;
    case CB_RESETCONTENT:
        if (isCombo) {
            w->items.clear();
            w->selection = -1;
            changed = true;
        }
        break;
    case CB_ADDSTRING:
        if (isCombo) {
            w->items.push_back(lf_copy(reinterpret_cast<const WCHAR*>(lParam)));
            result = static_cast<LRESULT>(w->items.size() - 1);
            changed = true;
        } else {
            result = CB_ERR;
        }
        break;
    case CB_GETCOUNT:
        result = isCombo ? static_cast<LRESULT>(w->items.size()) : CB_ERR;
        break;
    case CB_GETCURSEL:
        result = isCombo && w->selection >= 0 ? w->selection : CB_ERR;
        break;
    case CB_SETCURSEL: {
        result = CB_ERR;
        if (!isCombo)
            break;
        const auto index = static_cast<intptr_t>(wParam);
        if (index == -1) {
            w->selection = -1;
            changed = true;
        } else if (index >= 0 && index < static_cast<intptr_t>(w->items.size())) {
            w->selection = static_cast<int>(index);
            result = index;
            changed = true;
        }
        break;
    }
    case CB_GETLBTEXTLEN: {
        const auto index = static_cast<intptr_t>(wParam);
        result = isCombo && index >= 0 && index < static_cast<intptr_t>(w->items.size())
                     ? static_cast<LRESULT>(w->items[static_cast<size_t>(index)].size())
                     : CB_ERR;
        break;
    }
    case CB_GETLBTEXT: {
        // As with the system's combo box the buffer must hold the entry and its
        // terminator (ask CB_GETLBTEXTLEN first).
        const auto index = static_cast<intptr_t>(wParam);
        auto* buffer = reinterpret_cast<WCHAR*>(lParam);
        if (!isCombo || buffer == nullptr || index < 0 || index >= static_cast<intptr_t>(w->items.size())) {
            result = CB_ERR;
            break;
        }
        const ovd::wide_string& item = w->items[static_cast<size_t>(index)];
        std::copy(item.begin(), item.end(), buffer);
        buffer[item.size()] = TEXT('\0');
        result = static_cast<LRESULT>(item.size());
        break;
    }
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
    case CB_SELECTSTRING: {
        if (!isCombo) {
            result = CB_ERR;
            break;
        }
        const int index = lf_search(w->items, wParam, lf_copy(reinterpret_cast<const WCHAR*>(lParam)),
                                    message == CB_FINDSTRINGEXACT);
        result = index >= 0 ? index : CB_ERR;
        // A search that finds nothing leaves the selection as it was.
        if (message == CB_SELECTSTRING && index >= 0) {
            w->selection = index;
            changed = true;
        }
        break;
    }
    case lf_pickMessage: {
        const auto index = static_cast<intptr_t>(wParam);
        if (isCombo && w->enabled && index >= 0 && index < static_cast<intptr_t>(w->items.size())) {
            w->selection = static_cast<int>(index);
            changed = true;
            notifyParent = w->parent;
            notifyWParam = MAKEWPARAM(static_cast<WORD>(w->id), CBN_SELCHANGE);
        }
        break;
    }
    case WM_CHAR:
        if (w->kind == ControlKind::edit && w->enabled) {
            const auto c = static_cast<WCHAR>(wParam);
            size_t at = lf_caretOf(*w);
            if (c == 8) {
                if (at > 0) {
                    const size_t from = lf_stepBack(w->text, at);
                    w->text.erase(from, at - from);
                    w->caret = static_cast<int>(from);
                    changed = true;
                }
            } else if (c >= 32 && !(c >= 0x7F && c <= 0x9F)) {
                w->text.insert(at++, 1, c);
                w->caret = static_cast<int>(at);
                changed = true;
            }
        }
        break;
    case WM_KEYDOWN:
        if (w->kind == ControlKind::edit && w->enabled) {
            const size_t at = lf_caretOf(*w);
            size_t to = at;
            switch (wParam) {
            case VK_LEFT:
                to = lf_stepBack(w->text, at);
                break;
            case VK_RIGHT:
                to = lf_stepOn(w->text, at);
                break;
            case VK_HOME:
                to = 0;
                break;
            case VK_END:
                to = w->text.size();
                break;
            case VK_DELETE:
                if (at < w->text.size()) {
                    w->text.erase(at, lf_stepOn(w->text, at) - at);
                    changed = true;
                }
                break;
            default:
                break;
            }
            if (static_cast<int>(to) != w->caret) {
                w->caret = static_cast<int>(to);
                changed = true;
            }
        }
        break;
    case EM_GETSEL:
        if (w->kind == ControlKind::edit) {
            const auto at = static_cast<DWORD>(lf_caretOf(*w));
            if (wParam != 0)
                *reinterpret_cast<DWORD*>(wParam) = at;
            if (lParam != 0)
                *reinterpret_cast<DWORD*>(lParam) = at;
            result = static_cast<LRESULT>(MAKELPARAM(static_cast<WORD>(at), static_cast<WORD>(at)));
        }
        break;
    case EM_SETSEL:
        if (w->kind == ControlKind::edit) {
            // Only a caret: the selection's end; -1 is the end of the text.
            const auto end = static_cast<intptr_t>(lParam);
            const size_t size = w->text.size();
            size_t to = end < 0 || static_cast<size_t>(end) > size ? size : static_cast<size_t>(end);
            // Never between the two halves of a surrogate pair.
            if (to > 0 && to < size && w->text[to] >= 0xDC00 && w->text[to] <= 0xDFFF)
                --to;
            w->caret = static_cast<int>(to);
            changed = true;
        }
        break;
    case WM_ERASEBKGND:
        result = 1;
        break;
    default:
        break;
    }
    lock.unlock();
    if (changed)
        lf_changed();
    if (notifyParent != nullptr)
        SendMessageW(notifyParent, WM_COMMAND, notifyWParam, reinterpret_cast<LPARAM>(handle));
    return result;
}

std::optional<ControlKind> lf_builtInKind(const ovd::wide_string& foldedClass, DWORD style) {
    if (foldedClass == TEXT("button")) {
        const DWORD type = style & BS_TYPEMASK;
        return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX ? ControlKind::checkBox : ControlKind::button;
    }
    if (foldedClass == TEXT("edit"))
        return ControlKind::edit;
    if (foldedClass == TEXT("combobox"))
        return ControlKind::comboBox;
    if (foldedClass == TEXT("static"))
        return ControlKind::staticText;
    return std::nullopt;
}

ovd::wide_string lf_folded(ovd::wide_string text) {
    for (WCHAR& c : text)
        c = lf_fold(c);
    return text;
}

// What `read` gives of a window, under the lock; `fallback` when there is no such window.
template <typename T, typename Read> T lf_read(HWND handle, T fallback, Read read) {
    Model& m = lf_model();
    std::lock_guard lock(m.mutex);
    const Window* w = lf_find(m, handle);
    return w != nullptr ? T(read(*w)) : fallback;
}

// Sets one on/off state of a window and gives the one it had; nothing when there is no
// such window.
std::optional<bool> lf_exchangeFlag(HWND handle, bool WindowState::*flag, bool value) {
    Model& m = lf_model();
    bool previous = false;
    {
        std::lock_guard lock(m.mutex);
        Window* w = lf_find(m, handle);
        if (w == nullptr)
            return std::nullopt;
        previous = w->*flag;
        w->*flag = value;
    }
    lf_changed();
    return previous;
}

// The window and all its descendants, parents before children, under the caller's lock.
void lf_collectTree(Model& m, HWND handle, std::vector<HWND>& out) {
    out.push_back(handle);
    for (const auto& [child, w] : m.windows)
        if (w.parent == handle)
            lf_collectTree(m, child, out);
}

} // namespace

// ---- Classes and windows ---------------------------------------------------------------

ATOM RegisterClassExW(const WNDCLASSEXW* windowClass) {
    if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXW) ||
        windowClass->lpfnWndProc == nullptr || windowClass->lpszClassName == nullptr ||
        windowClass->lpszClassName[0] == TEXT('\0'))
        return 0;
    const ovd::wide_string key = lf_folded(windowClass->lpszClassName);
    if (lf_builtInKind(key, 0))
        return 0;
    Model& m = lf_model();
    std::lock_guard lock(m.mutex);
    if (m.classes.count(key) != 0)
        return 0;
    m.classes[key] = RegisteredClass{windowClass->lpfnWndProc, windowClass->style};
    return m.nextAtom++;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    if (className == nullptr)
        return nullptr;
    const ovd::wide_string key = lf_folded(className);
    Model& m = lf_model();
    HWND handle = nullptr;
    WNDPROC procedure = nullptr;
    bool registered = false;
    {
        std::lock_guard lock(m.mutex);
        Window w;
        if (const auto kind = lf_builtInKind(key, style)) {
            w.kind = *kind;
            w.procedure = &lf_controlProc;
        } else if (const auto it = m.classes.find(key); it != m.classes.end()) {
            w.kind = ControlKind::window;
            w.procedure = it->second.procedure;
            registered = true;
        } else {
            return nullptr;
        }
        if (parent != nullptr && lf_find(m, parent) == nullptr)
            return nullptr;
        if ((style & WS_CHILD) != 0 && parent == nullptr)
            return nullptr;
        handle = reinterpret_cast<HWND>(m.nextHandle);
        m.nextHandle += 4;
        w.handle = handle;
        w.parent = parent;
        w.id = (style & WS_CHILD) != 0 ? static_cast<int>(reinterpret_cast<uintptr_t>(menu)) : 0;
        w.className = className;
        w.style = style;
        w.exStyle = exStyle;
        w.text = lf_copy(windowName);
        w.enabled = (style & WS_DISABLED) == 0;
        w.visible = (style & WS_VISIBLE) != 0;
        w.topmost = (exStyle & WS_EX_TOPMOST) != 0;
        const int left = x == CW_USEDEFAULT ? 0 : x;
        const int top = y == CW_USEDEFAULT ? 0 : y;
        const int cx = width == CW_USEDEFAULT ? 0 : std::max(width, 0);
        const int cy = height == CW_USEDEFAULT ? 0 : std::max(height, 0);
        w.rect = RECT{left, top, left + cx, top + cy};
        procedure = w.procedure;
        m.windows.emplace(handle, std::move(w));
    }
    lf_changed();
    if (registered) {
        CREATESTRUCTW create{};
        create.lpCreateParams = param;
        create.hInstance = instance;
        create.hMenu = menu;
        create.hwndParent = parent;
        create.cx = width;
        create.cy = height;
        create.x = x;
        create.y = y;
        create.style = static_cast<LONG>(style);
        create.lpszName = windowName;
        create.lpszClass = className;
        create.dwExStyle = exStyle;
        if (procedure(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
            DestroyWindow(handle);
            return nullptr;
        }
    }
    return handle;
}

BOOL DestroyWindow(HWND window) {
    Model& m = lf_model();
    std::vector<HWND> tree;
    {
        std::lock_guard lock(m.mutex);
        Window* w = lf_find(m, window);
        if (w == nullptr || w->destroying)
            return FALSE;
        lf_collectTree(m, window, tree);
        for (HWND h : tree)
            m.windows.at(h).destroying = true;
    }
    for (HWND h : tree)
        SendMessageW(h, WM_DESTROY, 0, 0);
    {
        std::lock_guard lock(m.mutex);
        for (HWND h : tree)
            m.windows.erase(h);
        std::erase_if(m.queue, [&](const MSG& msg) {
            return std::find(tree.begin(), tree.end(), msg.hwnd) != tree.end();
        });
    }
    lf_changed();
    return TRUE;
}

BOOL IsWindow(HWND window) {
    return lf_read(window, FALSE, [](const Window&) { return TRUE; });
}

HWND GetDlgItem(HWND parent, int id) {
    Model& m = lf_model();
    std::lock_guard lock(m.mutex);
    if (lf_find(m, parent) == nullptr)
        return nullptr;
    for (const auto& [handle, w] : m.windows)
        if (w.parent == parent && w.id == id && !w.destroying)
            return handle;
    return nullptr;
}

int GetDlgCtrlID(HWND window) {
    return lf_read(window, 0, [](const Window& w) { return w.id; });
}

HWND GetParent(HWND window) {
    return lf_read(window, HWND{nullptr}, [](const Window& w) { return w.parent; });
}

BOOL EnableWindow(HWND window, BOOL enable) {
    const std::optional<bool> wasEnabled = lf_exchangeFlag(window, &Window::enabled, enable != FALSE);
    return wasEnabled && !*wasEnabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) {
    return lf_read(window, FALSE, [](const Window& w) { return w.enabled ? TRUE : FALSE; });
}

BOOL ShowWindow(HWND window, int command) {
    const auto wasVisible = lf_exchangeFlag(window, &Window::visible, command != SW_HIDE);
    // A top-level window that appears needs its first paint.
    if (wasVisible && !*wasVisible && command != SW_HIDE && GetParent(window) == nullptr)
        InvalidateRect(window, nullptr, TRUE);
    return wasVisible.value_or(false) ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND window) {
    Model& m = lf_model();
    bool paint = false;
    {
        std::lock_guard lock(m.mutex);
        Window* w = lf_find(m, window);
        if (w == nullptr)
            return FALSE;
        if (!w->invalid.empty()) {
            w->painting = std::move(w->invalid);
            w->invalid.clear();
            paint = true;
        }
    }
    if (paint) {
        SendMessageW(window, WM_PAINT, 0, 0);
        lf_endPaint(window);
    }
    return TRUE;
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
    if (!IsWindow(window))
        return FALSE;
    return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0 ? TRUE : FALSE;
}

int GetWindowTextW(HWND window, LPWSTR buffer, int maxCount) {
    if (buffer == nullptr || maxCount <= 0)
        return 0;
    buffer[0] = TEXT('\0');
    return static_cast<int>(
        SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND window) {
    return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    const HWND control = GetDlgItem(dialog, id);
    if (control == nullptr)
        return FALSE;
    SendMessageW(control, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    const HWND control = GetDlgItem(dialog, id);
    if (control == nullptr)
        return 0;
    return static_cast<UINT>(SendMessageW(control, BM_GETCHECK, 0, 0));
}

namespace {

// A rectangle of the window, read under the model's lock; FALSE for no window or no room.
template <class Compute> BOOL lf_readRect(HWND window, RECT* rect, Compute compute) {
    if (rect == nullptr)
        return FALSE;
    const auto r = lf_read(window, std::optional<RECT>(),
                           [&](const Window& w) { return std::optional<RECT>(compute(w)); });
    if (!r)
        return FALSE;
    *rect = *r;
    return TRUE;
}

} // namespace

BOOL GetWindowRect(HWND window, RECT* rect) {
    return lf_readRect(window, rect, [](const Window& w) {
        Model& m = lf_model(); // its lock is held
        RECT r = w.rect;
        // A child's position is relative to its parent's client area.
        for (const Window* p = lf_find(m, w.parent); p != nullptr; p = lf_find(m, p->parent)) {
            const RECT client = lf_clientArea(*p);
            r.left += client.left;
            r.right += client.left;
            r.top += client.top;
            r.bottom += client.top;
        }
        return r;
    });
}

BOOL GetClientRect(HWND window, RECT* rect) {
    return lf_readRect(window, rect, [](const Window& w) { return lf_clientRect(w); });
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    Model& m = lf_model();
    {
        std::lock_guard lock(m.mutex);
        Window* w = lf_find(m, window);
        if (w == nullptr)
            return FALSE;
        const LONG cx = w->rect.right - w->rect.left;
        const LONG cy = w->rect.bottom - w->rect.top;
        if ((flags & SWP_NOMOVE) == 0) {
            w->rect = RECT{x, y, x + cx, y + cy};
        }
        if ((flags & SWP_NOSIZE) == 0) {
            w->rect.right = w->rect.left + std::max(width, 0);
            w->rect.bottom = w->rect.top + std::max(height, 0);
        }
        if ((flags & SWP_NOZORDER) == 0) {
            if (insertAfter == HWND_TOPMOST)
                w->topmost = true;
            else if (insertAfter == HWND_NOTOPMOST)
                w->topmost = false;
        }
    }
    lf_changed();
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    if (!SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE))
        return FALSE;
    if (repaint)
        InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}

// ---- Painting ----------------------------------------------------------------------------

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    Model& m = lf_model();
    {
        std::lock_guard lock(m.mutex);
        Window* w = lf_find(m, window);
        if (w == nullptr)
            return FALSE;
        ++w->invalidateCount;
        const RECT client = lf_clientRect(*w);
        const RECT r = rect ? *rect : client;
        if (r.right <= r.left || r.bottom <= r.top)
            return TRUE;
        // What lies outside the client area is never painted: coverage is judged within it.
        const auto inClient = [&client](const RECT& a) {
            return RECT{std::max(a.left, client.left), std::max(a.top, client.top),
                        std::min(a.right, client.right), std::min(a.bottom, client.bottom)};
        };
        const auto contains = [&](const RECT& outer, const RECT& inner) {
            return lf_contains(inClient(outer), inClient(inner));
        };
        bool eraseAll = erase != FALSE;
        bool covered = false;
        for (InvalidArea& a : w->invalid) {
            if (contains(a.rect, r)) {
                a.erase = a.erase || eraseAll;
                covered = true;
                break;
            }
        }
        if (!covered) {
            std::erase_if(w->invalid, [&](const InvalidArea& a) {
                if (!contains(r, a.rect))
                    return false;
                eraseAll = eraseAll || a.erase;
                return true;
            });
            w->invalid.push_back(InvalidArea{r, eraseAll});
        }
    }
    lf_changed();
    return TRUE;
}

BOOL ValidateRect(HWND window, const RECT* rect) {
    Model& m = lf_model();
    {
        std::lock_guard lock(m.mutex);
        Window* w = lf_find(m, window);
        if (w == nullptr)
            return FALSE;
        if (rect == nullptr)
            w->invalid.clear();
        else
            std::erase_if(w->invalid, [&](const InvalidArea& a) { return lf_contains(*rect, a.rect); });
    }
    lf_changed();
    return TRUE;
}

BOOL GetUpdateRect(HWND window, RECT* rect, BOOL) {
    Model& m = lf_model();
    std::lock_guard lock(m.mutex);
    const Window* w = lf_find(m, window);
    if (w == nullptr || w->invalid.empty()) {
        if (rect)
            *rect = RECT{};
        return FALSE;
    }
    RECT box = w->invalid.front().rect;
    for (const InvalidArea& a : w->invalid) {
        box.left = std::min(box.left, a.rect.left);
        box.top = std::min(box.top, a.rect.top);
        box.right = std::max(box.right, a.rect.right);
        box.bottom = std::max(box.bottom, a.rect.bottom);
    }
    if (rect)
        *rect = box;
    return TRUE;
}

// ---- Messages ----------------------------------------------------------------------------

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC procedure = nullptr;
    {
        Model& m = lf_model();
        std::lock_guard lock(m.mutex);
        const Window* w = lf_find(m, window);
        if (w == nullptr)
            return 0;
        procedure = w->procedure;
    }
    return procedure ? procedure(window, message, wParam, lParam)
                     : DefWindowProcW(window, message, wParam, lParam);
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Model& m = lf_model();
    {
        std::lock_guard lock(m.mutex);
        const Window* w = lf_find(m, window);
        if (w == nullptr || w->destroying)
            return FALSE;
        m.queue.push_back(MSG{window, message, wParam, lParam, lf_tickCount(), {}});
    }
    lf_changed();
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    Model& m = lf_model();
    {
        std::lock_guard lock(m.mutex);
        m.quit = exitCode;
    }
    lf_changed();
}

BOOL GetMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax) {
    if (message == nullptr)
        return -1;
    // While messages keep coming, the host still gets its events every 20 ms.
    thread_local auto lastHostTurn = std::chrono::steady_clock::now();
    if (WindowHost* host = windowHost.load();
        host != nullptr && std::chrono::steady_clock::now() - lastHostTurn > std::chrono::milliseconds(20)) {
        host->waitForEvents(std::chrono::milliseconds(0));
        lastHostTurn = std::chrono::steady_clock::now();
    }
    Model& m = lf_model();
    std::unique_lock lock(m.mutex);
    for (;;) {
        if (window != nullptr && lf_find(m, window) == nullptr)
            return -1;
        if (lf_nextMessage(m, message, window, filterMin, filterMax, true))
            return message->message == WM_QUIT ? FALSE : TRUE;
        if (WindowHost* host = windowHost.load()) {
            lock.unlock();
            host->waitForEvents(std::chrono::milliseconds(100));
            lastHostTurn = std::chrono::steady_clock::now();
            lock.lock();
        } else {
            m.wake.wait(lock);
        }
    }
}

BOOL PeekMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (message == nullptr)
        return FALSE;
    Model& m = lf_model();
    std::lock_guard lock(m.mutex);
    return lf_nextMessage(m, message, window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0) ? TRUE
                                                                                                    : FALSE;
}

BOOL TranslateMessage(const MSG*) {
    return FALSE;
}

LRESULT DispatchMessageW(const MSG* message) {
    if (message == nullptr || message->hwnd == nullptr)
        return 0;
    const LRESULT result = SendMessageW(message->hwnd, message->message, message->wParam, message->lParam);
    if (message->message == WM_PAINT)
        lf_endPaint(message->hwnd);
    return result;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (lf_textMessage(window, message, wParam, lParam, result))
        return result;
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        ValidateRect(window, nullptr);
        return 0;
    default:
        return 0;
    }
}

LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
    Model& m = lf_model();
    LONG_PTR previous = 0;
    {
        std::lock_guard lock(m.mutex);
        Window* w = lf_find(m, window);
        if (w == nullptr)
            return 0;
        switch (index) {
        case GWLP_WNDPROC:
            if (value == 0)
                return 0;
            previous = reinterpret_cast<LONG_PTR>(w->procedure);
            w->procedure = reinterpret_cast<WNDPROC>(value);
            break;
        case GWLP_USERDATA:
            previous = w->userData;
            w->userData = value;
            break;
        case GWLP_ID:
            previous = w->id;
            w->id = static_cast<int>(value);
            break;
        default:
            return 0;
        }
    }
    lf_changed();
    return previous;
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
    return lf_read(window, LONG_PTR{0}, [index](const Window& w) -> LONG_PTR {
        switch (index) {
        case GWLP_WNDPROC:
            return reinterpret_cast<LONG_PTR>(w.procedure);
        case GWLP_USERDATA:
            return w.userData;
        case GWLP_ID:
            return w.id;
        default:
            return 0;
        }
    });
}

// ---- Reading back, input and hosting --------------------------------------------------

namespace ovd::platform {

std::optional<WindowState> windowState(HWND window) {
    return lf_read(window, std::optional<WindowState>(), [](const Window& w) {
        WindowState state = w;
        state.client = lf_clientArea(w);
        return std::optional<WindowState>(std::move(state));
    });
}

std::vector<HWND> topLevelWindows() {
    Model& m = lf_model();
    std::lock_guard lock(m.mutex);
    std::vector<HWND> out;
    for (const auto& [handle, w] : m.windows)
        if (w.parent == nullptr)
            out.push_back(handle);
    return out;
}

std::vector<HWND> childWindows(HWND parent) {
    Model& m = lf_model();
    std::lock_guard lock(m.mutex);
    std::vector<HWND> out;
    if (lf_find(m, parent) == nullptr)
        return out;
    for (const auto& [handle, w] : m.windows)
        if (w.parent == parent)
            out.push_back(handle);
    return out;
}

std::vector<InvalidArea> invalidatedAreas(HWND window) {
    return lf_read(window, std::vector<InvalidArea>(), [](const Window& w) { return w.invalid; });
}

std::vector<InvalidArea> currentPaintAreas(HWND window) {
    return lf_read(window, std::vector<InvalidArea>(), [](const Window& w) { return w.painting; });
}

uint64_t invalidateCount(HWND window) {
    return lf_read(window, uint64_t{0}, [](const Window& w) { return w.invalidateCount; });
}

std::vector<MSG> postedMessages() {
    Model& m = lf_model();
    std::lock_guard lock(m.mutex);
    return {m.queue.begin(), m.queue.end()};
}

std::optional<int> pendingQuit() {
    Model& m = lf_model();
    std::lock_guard lock(m.mutex);
    return m.quit;
}

namespace {
BOOL lf_postInput(HWND control, UINT message, WPARAM wParam) {
    {
        Model& m = lf_model();
        std::lock_guard lock(m.mutex);
        const Window* w = lf_find(m, control);
        if (w == nullptr || !w->enabled)
            return FALSE;
    }
    return PostMessageW(control, message, wParam, 0);
}
} // namespace

BOOL postClickInput(HWND control) {
    return lf_postInput(control, BM_CLICK, 0);
}
BOOL postComboPickInput(HWND combo, int index) {
    return lf_postInput(combo, lf_pickMessage, static_cast<WPARAM>(index));
}
BOOL postCharInput(HWND control, WCHAR character) {
    return lf_postInput(control, WM_CHAR, character);
}
BOOL postKeyInput(HWND control, WPARAM virtualKey) {
    return lf_postInput(control, WM_KEYDOWN, virtualKey);
}
BOOL postCaretInput(HWND edit, int caret) {
    Model& m = lf_model();
    {
        std::lock_guard lock(m.mutex);
        const Window* w = lf_find(m, edit);
        if (w == nullptr || !w->enabled)
            return FALSE;
    }
    return PostMessageW(edit, EM_SETSEL, static_cast<WPARAM>(caret), static_cast<LPARAM>(caret));
}

void setWindowHost(WindowHost* host) {
    windowHost.store(host);
    lf_model().wake.notify_all();
}

void resetWindowModel() {
    Model& m = lf_model();
    {
        std::lock_guard lock(m.mutex);
        m.windows.clear();
        m.classes.clear();
        m.queue.clear();
        m.quit.reset();
    }
    lf_changed();
}

void notifyModelChanged() {
    lf_changed();
}

void setMonitors(const std::vector<MonitorArea>& list) {
    if (list.empty())
        return;
    Model& m = lf_model();
    std::lock_guard lock(m.mutex);
    m.monitors = list;
}

std::vector<MonitorArea> monitors() {
    Model& m = lf_model();
    std::lock_guard lock(m.mutex);
    return m.monitors;
}

} // namespace ovd::platform

namespace {

// Monitor handles are 1-based positions in the list.
HMONITOR lf_monitorHandle(size_t index) {
    return reinterpret_cast<HMONITOR>(index + 1);
}

LONG lf_gap(LONG aLow, LONG aHigh, LONG bLow, LONG bHigh) {
    if (aHigh <= bLow)
        return bLow - aHigh;
    if (bHigh <= aLow)
        return aLow - bHigh;
    return 0;
}

} // namespace

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
    if (rect == nullptr)
        return nullptr;
    const auto list = ovd::platform::monitors();
    int64_t bestArea = 0;
    std::optional<size_t> best;
    for (size_t i = 0; i < list.size(); ++i) {
        const RECT& r = list[i].monitor;
        const int64_t w = std::min(r.right, rect->right) - std::max(r.left, rect->left);
        const int64_t h = std::min(r.bottom, rect->bottom) - std::max(r.top, rect->top);
        if (w > 0 && h > 0 && w * h > bestArea) {
            bestArea = w * h;
            best = i;
        }
    }
    if (best)
        return lf_monitorHandle(*best);
    if (flags == MONITOR_DEFAULTTOPRIMARY)
        return lf_monitorHandle(0);
    if (flags != MONITOR_DEFAULTTONEAREST)
        return nullptr;
    int64_t bestDistance = INT64_MAX;
    size_t nearest = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const RECT& r = list[i].monitor;
        const int64_t dx = lf_gap(rect->left, rect->right, r.left, r.right);
        const int64_t dy = lf_gap(rect->top, rect->bottom, r.top, r.bottom);
        if (dx * dx + dy * dy < bestDistance) {
            bestDistance = dx * dx + dy * dy;
            nearest = i;
        }
    }
    return lf_monitorHandle(nearest);
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) {
    if (info == nullptr || info->cbSize != sizeof(MONITORINFO))
        return FALSE;
    const auto list = ovd::platform::monitors();
    const auto index = reinterpret_cast<uintptr_t>(monitor);
    if (index == 0 || index > list.size())
        return FALSE;
    info->rcMonitor = list[index - 1].monitor;
    info->rcWork = list[index - 1].work;
    info->dwFlags = index == 1 ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}
