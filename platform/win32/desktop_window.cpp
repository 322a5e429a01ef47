#include "platform/win32/desktop_window.h"

#include "platform/win32/gdi.h"
#include "platform/win32/unicode.h"

// FLTK and X11 last: their macros would reach into the headers above.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace ovd::platform {

namespace {

std::string lf_utf8(const ovd::wide_string& text) {
    try {
        return wide_to_utf8(text);
    } catch (const std::exception&) {
        // A text with unpaired surrogates still shows, with replacement characters.
        ovd::wide_string cleaned;
        for (size_t i = 0; i < text.size(); ++i) {
            const WCHAR u = text[i];
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                text[i + 1] <= 0xDFFF) {
                cleaned.push_back(u);
                cleaned.push_back(text[++i]);
            } else {
                cleaned.push_back(u >= 0xD800 && u <= 0xDFFF ? WCHAR(0xFFFD) : u);
            }
        }
        return wide_to_utf8(cleaned);
    }
}

// A menu label as FLTK's menus take it: '/', '&', '_' and '\' would mean sub-menus,
// shortcuts and dividers.
std::string lf_menuLabel(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '/' || c == '&' || c == '_' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

Fl_Color lf_colour(COLORREF c) {
    return fl_rgb_color(GetRValue(c), GetGValue(c), GetBValue(c));
}

// The UTF-16 units of the first `bytes` bytes of a UTF-8 text, and back: the model
// counts its caret in the one, FLTK in the other.
int lf_unitsBefore(const char* text, int bytes) {
    int units = 0;
    for (int i = 0; i < bytes && text[i] != '\0'; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80)
            units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}
int lf_bytesBefore(const std::string& text, int units) {
    int i = 0;
    const int size = static_cast<int>(text.size());
    while (i < size && units > 0) {
        const auto byte = static_cast<unsigned char>(text[static_cast<size_t>(i)]);
        units -= byte >= 0xF0 ? 2 : 1;
        for (++i; i < size && (static_cast<unsigned char>(text[static_cast<size_t>(i)]) & 0xC0) == 0x80;
             ++i) {
        }
    }
    return i;
}

bool lf_isControl(WCHAR unit) {
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
}

// An edit box whose text and caret belong to the model: it edits as a text box does,
// each key going to the model (a character as WM_CHAR, Delete and the caret keys as
// WM_KEYDOWN, a click into the text as the caret's new place), and shows what comes
// back. Tab moves on to the next control; control characters are never typed.
class EditWidget : public Fl_Input {
  public:
    EditWidget(HWND control, int x, int y, int w, int h) : Fl_Input(x, y, w, h), control_(control) {}
    int handle(int event) override {
        switch (event) {
        case FL_KEYBOARD:
            return key();
        case FL_PASTE:
            postText(Fl::event_text());
            return 1;
        case FL_PUSH:
        case FL_DRAG:
        case FL_RELEASE: {
            const int used = Fl_Input::handle(event);
            postCaretInput(control_, lf_unitsBefore(value(), position()));
            return used;
        }
        default:
            return Fl_Input::handle(event);
        }
    }

  private:
    int key() {
        const int key = Fl::event_key();
        const int state = Fl::event_state();
        switch (key) {
        case FL_Enter:
        case FL_KP_Enter:
            postCharInput(control_, 13);
            return 1;
        case FL_BackSpace:
            postCharInput(control_, 8);
            return 1;
        case FL_Delete:
            postKeyInput(control_, VK_DELETE);
            return 1;
        case FL_Left:
            postKeyInput(control_, VK_LEFT);
            return 1;
        case FL_Right:
            postKeyInput(control_, VK_RIGHT);
            return 1;
        case FL_Home:
            postKeyInput(control_, VK_HOME);
            return 1;
        case FL_End:
            postKeyInput(control_, VK_END);
            return 1;
        case FL_Tab:
            return 0; // the window moves the focus on
        default:
            break;
        }
        if ((state & FL_CTRL) != 0 && (key == 'v' || key == 'V')) {
            Fl::paste(*this, 1);
            return 1;
        }
        if ((state & FL_CTRL) != 0 && (key == 'c' || key == 'C'))
            return Fl_Input::handle(FL_KEYBOARD); // copies the marked text, changes nothing
        if (Fl::event_length() > 0 && (state & (FL_CTRL | FL_ALT | FL_META)) == 0)
            postText(Fl::event_text());
        // Nothing else may change the text here: it is the model's.
        return 1;
    }
    void postText(const char* text) {
        try {
            for (WCHAR unit : utf8_to_wide(text))
                if (!lf_isControl(unit))
                    postCharInput(control_, unit);
        } catch (const std::exception&) {
            // Input that is no UTF-8 is not typed.
        }
    }
    HWND control_;
};

struct ShownControl {
    std::unique_ptr<Fl_Widget> widget;
    WindowState last;
    bool fresh = true;
};

class HostWindow;

struct ShownTop {
    std::unique_ptr<HostWindow> window;
    std::map<HWND, ShownControl> controls;
    uint64_t paintCount = 0;
    RECT placed{};
    bool shown = false;
    bool topmost = false;
};

// The model's window: its painted picture drawn by the window itself, the controls'
// widgets over it. Each draw that is not only the children's paints the picture first and
// then every child; a child that redraws alone gets the picture under it first, so a
// widget without a box of its own never shows what was there before.
class HostWindow : public Fl_Double_Window {
  public:
    HostWindow(HWND window, int x, int y, int w, int h) : Fl_Double_Window(x, y, w, h), window_(window) {
        box(FL_NO_BOX);
    }
    void setImage(Image image) {
        image_ = std::move(image);
        redraw();
    }
    void draw() override {
        if ((damage() & ~FL_DAMAGE_CHILD) != 0) {
            drawPicture(0, 0, w(), h());
            for (int i = 0; i < children(); ++i)
                draw_child(*child(i));
            return;
        }
        for (int i = 0; i < children(); ++i) {
            Fl_Widget& c = *child(i);
            if (c.damage() == 0 || !c.visible())
                continue;
            drawPicture(c.x(), c.y(), c.w(), c.h());
            update_child(c);
        }
    }
    int handle(int event) override {
        if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && Fl::event_key() == FL_F + 12) {
            const char* path = std::getenv("OVD_SCREENSHOT");
            saveWindowScreenshot(window_, path != nullptr && *path != '\0' ? path : "screenshot.png");
            return 1;
        }
        return Fl_Double_Window::handle(event);
    }
    // The user (or the window manager) moved the window: the model's window follows,
    // its frame around the client area that X shows.
    void resize(int x, int y, int w, int h) override {
        const bool moved = x != this->x() || y != this->y();
        Fl_Double_Window::resize(x, y, w, h);
        if (moved && !placing)
            SetWindowPos(window_, nullptr, x - frameX_, y - frameY_, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    void frameOffset(int x, int y) {
        frameX_ = x;
        frameY_ = y;
    }
    bool placing = false;

  private:
    // The picture within the rectangle; black where it has no pixels.
    void drawPicture(int x, int y, int w, int h) {
        fl_push_clip(x, y, w, h);
        if (image_.width > 0)
            fl_draw_image(image_.rgb.data(), 0, 0, image_.width, image_.height, 3);
        fl_color(FL_BLACK);
        if (image_.width < this->w())
            fl_rectf(image_.width, 0, this->w() - image_.width, this->h());
        if (image_.height < this->h())
            fl_rectf(0, image_.height, image_.width, this->h() - image_.height);
        fl_pop_clip();
    }

    HWND window_;
    Image image_;
    int frameX_ = 0;
    int frameY_ = 0;
};

class DesktopHost : public WindowHost {
  public:
    void waitForEvents(std::chrono::milliseconds maxWait) override {
        if (dirty_.exchange(false))
            sync();
        const auto deadline = std::chrono::steady_clock::now() + maxWait;
        for (;;) {
            const auto left =
                std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
            Fl::wait(left > 0 ? left : 0.0);
            if (dirty_.exchange(false)) {
                sync();
                return;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return;
        }
    }

    void modelChanged() override {
        if (!dirty_.exchange(true))
            Fl::awake();
    }

    void sync();
    void closeAll() { tops_.clear(); }
    // Only the painted buffers, for the time a drop-down list holds the display: its
    // widgets must not change under it.
    void refreshSurfaces() {
        for (auto& [handle, top] : tops_) {
            const uint64_t paints = windowPaintCount(handle);
            if (top.window && paints != top.paintCount) {
                top.paintCount = paints;
                if (auto image = windowImage(handle))
                    top.window->setImage(std::move(*image));
            }
        }
        Fl::flush();
    }
    std::optional<ShownWindow> shown(HWND window) {
        auto it = tops_.find(window);
        if (it == tops_.end() || !it->second.shown || !it->second.window->shown())
            return std::nullopt;
        const HostWindow& w = *it->second.window;
        return ShownWindow{w.x(), w.y(), w.w(), w.h(), static_cast<unsigned long>(fl_xid(&w))};
    }

  private:
    void syncTop(HWND handle, const WindowState& state, ShownTop& top);
    void syncControl(const WindowState& state, ShownControl& shown, ShownTop& top);

    std::atomic<bool> dirty_{true};
    std::map<HWND, ShownTop> tops_;
};

void lf_onClose(Fl_Widget*, void* data) {
    PostMessageW(static_cast<HWND>(data), WM_CLOSE, 0, 0);
}

void lf_onClick(Fl_Widget* widget, void* data) {
    // The model decides the check mark; the widget shows it at the next pass.
    if (auto* check = dynamic_cast<Fl_Check_Button*>(widget))
        check->value(windowState(static_cast<HWND>(data)).value_or(WindowState{}).check == BST_CHECKED);
    postClickInput(static_cast<HWND>(data));
}

void lf_onPick(Fl_Widget* widget, void* data) {
    auto* choice = static_cast<Fl_Choice*>(widget);
    const int picked = choice->value();
    choice->value(windowState(static_cast<HWND>(data)).value_or(WindowState{}).selection);
    if (picked >= 0)
        postComboPickInput(static_cast<HWND>(data), picked);
}

// The top-most band of Windows is the window manager's "above" state on X: asked for
// with the client message of the desktop conventions. Without a window manager (as
// under Xvfb) nobody answers and the window stays as it is.
void lf_askStayOnTop(Fl_Window& window, bool above) {
    const Window xid = fl_xid(&window);
    if (xid == 0)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = XInternAtom(fl_display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = above ? 1 : 0; // add or remove
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(fl_display, "_NET_WM_STATE_ABOVE", False));
    event.xclient.data.l[2] = 0;
    event.xclient.data.l[3] = 1; // from an application
    XSendEvent(fl_display, DefaultRootWindow(fl_display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(fl_display);
}

// A combo box shows one line, whatever height its list may drop to.
constexpr int lf_comboHeight = 21;
// FLTK draws a check box's square 2 pixels in from the widget's left edge: the widget
// starts that much earlier, so the square stands where the model's control is.
constexpr int lf_checkSquareInset = 2;

void DesktopHost::sync() {
    const std::vector<HWND> handles = topLevelWindows();
    for (auto it = tops_.begin(); it != tops_.end();) {
        if (std::find(handles.begin(), handles.end(), it->first) == handles.end())
            it = tops_.erase(it);
        else
            ++it;
    }
    for (HWND handle : handles) {
        const auto state = windowState(handle);
        if (!state || state->kind != ControlKind::window)
            continue;
        syncTop(handle, *state, tops_[handle]);
    }
    Fl::flush();
}

void DesktopHost::syncTop(HWND handle, const WindowState& state, ShownTop& top) {
    // The X window is the client area: the window manager draws a frame of its own.
    const RECT& client = state.client;
    const int width = std::max<int>(client.right - client.left, 1);
    const int height = std::max<int>(client.bottom - client.top, 1);
    if (!top.window) {
        top.window = std::make_unique<HostWindow>(handle, client.left, client.top, width, height);
        top.window->end();
        top.window->callback(&lf_onClose, handle);
        top.placed = client;
    }
    HostWindow& w = *top.window;
    w.frameOffset(state.client.left - state.rect.left, state.client.top - state.rect.top);
    const std::string title = lf_utf8(state.text);
    if (title != (w.label() != nullptr ? w.label() : ""))
        w.copy_label(title.c_str());
    if (client != top.placed) {
        w.placing = true;
        w.resize(client.left, client.top, width, height);
        w.placing = false;
        top.placed = client;
    }
    const uint64_t paints = windowPaintCount(handle);
    if (paints != top.paintCount) {
        top.paintCount = paints;
        if (auto image = windowImage(handle))
            w.setImage(std::move(*image));
    }

    const std::vector<HWND> children = childWindows(handle);
    for (auto it = top.controls.begin(); it != top.controls.end();) {
        if (std::find(children.begin(), children.end(), it->first) == children.end()) {
            w.remove(it->second.widget.get());
            it = top.controls.erase(it);
        } else {
            ++it;
        }
    }
    for (HWND child : children)
        if (const auto s = windowState(child))
            syncControl(*s, top.controls[child], top);

    if (state.visible && !top.shown) {
        w.placing = true;
        w.show();
        w.placing = false;
        top.shown = true;
        top.topmost = false;
    } else if (!state.visible && top.shown) {
        w.hide();
        top.shown = false;
    }
    if (top.shown && w.shown() && state.topmost != top.topmost) {
        lf_askStayOnTop(w, state.topmost);
        top.topmost = state.topmost;
    }
}

void DesktopHost::syncControl(const WindowState& s, ShownControl& shown, ShownTop& top) {
    const RECT& r = s.rect;
    const int inset = s.kind == ControlKind::checkBox ? lf_checkSquareInset : 0;
    const int x = r.left - inset, y = r.top, w = std::max<int>(r.right - r.left, 1) + inset;
    const int h = s.kind == ControlKind::comboBox ? lf_comboHeight : std::max<int>(r.bottom - r.top, 1);
    void* handle = s.handle;
    if (!shown.widget) {
        switch (s.kind) {
        case ControlKind::checkBox: {
            auto* check = new Fl_Check_Button(x, y, w, h);
            check->callback(&lf_onClick, handle);
            check->when(FL_WHEN_CHANGED);
            shown.widget.reset(check);
            break;
        }
        case ControlKind::button: {
            auto* button = new Fl_Button(x, y, w, h);
            button->callback(&lf_onClick, handle);
            shown.widget.reset(button);
            break;
        }
        case ControlKind::edit: {
            auto* edit = new EditWidget(s.handle, x, y, w, h);
            edit->when(FL_WHEN_NEVER);
            shown.widget.reset(edit);
            break;
        }
        case ControlKind::comboBox: {
            auto* choice = new Fl_Choice(x, y, w, h);
            choice->callback(&lf_onPick, handle);
            shown.widget.reset(choice);
            break;
        }
        case ControlKind::staticText:
        case ControlKind::window:
            shown.widget.reset(new Fl_Box(x, y, w, h));
            shown.widget->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
            break;
        }
        shown.widget->labelsize(12);
        top.window->add(shown.widget.get());
    }
    Fl_Widget& widget = *shown.widget;
    const WindowState& last = shown.last;
    const bool fresh = std::exchange(shown.fresh, false);
    if (fresh || s.rect != last.rect)
        widget.resize(x, y, w, h);
    if (fresh || s.enabled != last.enabled)
        s.enabled ? widget.activate() : widget.deactivate();
    if (fresh || s.visible != last.visible)
        s.visible ? widget.show() : widget.hide();
    switch (s.kind) {
    case ControlKind::checkBox:
        static_cast<Fl_Check_Button&>(widget).value(s.check == BST_CHECKED);
        break;
    case ControlKind::button:
    case ControlKind::staticText:
        if (fresh || s.text != last.text)
            widget.copy_label(lf_utf8(s.text).c_str());
        break;
    case ControlKind::edit:
        if (fresh || s.text != last.text || s.caret != last.caret) {
            auto& edit = static_cast<Fl_Input&>(widget);
            const std::string text = lf_utf8(s.text);
            if (fresh || s.text != last.text)
                edit.value(text.c_str());
            const int at = lf_bytesBefore(text, s.caret);
            edit.position(at, at);
        }
        break;
    case ControlKind::comboBox: {
        auto& choice = static_cast<Fl_Choice&>(widget);
        if (fresh || s.items != last.items) {
            choice.clear();
            for (const auto& item : s.items)
                choice.add(lf_menuLabel(lf_utf8(item)).c_str());
        }
        if (choice.value() != s.selection)
            choice.value(s.selection);
        break;
    }
    case ControlKind::window:
        break;
    }
    // The parent's colours for check boxes and edit boxes (WM_CTLCOLOR...).
    if (s.kind == ControlKind::checkBox || s.kind == ControlKind::edit) {
        if (const auto colours = controlColours(s.handle)) {
            const Fl_Color back =
                lf_colour(s.kind == ControlKind::edit ? colours->brush : colours->background);
            if (widget.color() != back) {
                widget.color(back);
                widget.redraw();
            }
        }
    }
    shown.last = s;
}

// Made once and never destroyed: other threads may still call modelChanged after a stop.
DesktopHost* desktopHost = nullptr;
bool desktopActive = false;

// An open drop-down list runs its own event loop until it closes. Meanwhile the
// model's messages go on being handled from here, as a modal loop of Windows does, so
// the status texts and lights keep being painted.
void lf_whileModal(void*) {
    static bool inside = false;
    if (!desktopActive || Fl::grab() == nullptr || inside)
        return;
    inside = true;
    MSG msg;
    for (int i = 0; i < 64 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam)); // for the outer loop to find
            break;
        }
        DispatchMessageW(&msg);
    }
    desktopHost->refreshSurfaces();
    inside = false;
}

} // namespace

bool startDesktopWindows() {
    if (desktopActive)
        return true;
    if (fl_display == nullptr) {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0')
            return false;
        // Opened here and handed over: FLTK's own opening ends the process when the
        // server does not answer. A busy server may refuse a connection for a moment.
        Display* opened = nullptr;
        for (int attempt = 0; attempt < 20 && opened == nullptr; ++attempt) {
            opened = XOpenDisplay(display);
            if (opened == nullptr)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (opened == nullptr)
            return false;
        fl_open_display(opened);
    }
    Fl::lock(); // lets other threads wake the UI thread (Fl::awake)
    Fl::visual(FL_RGB);
    std::vector<MonitorArea> areas;
    for (int i = 0; i < Fl::screen_count(); ++i) {
        int x, y, w, h, wx, wy, ww, wh;
        Fl::screen_xywh(x, y, w, h, i);
        Fl::screen_work_area(wx, wy, ww, wh, i);
        areas.push_back(MonitorArea{RECT{x, y, x + w, y + h}, RECT{wx, wy, wx + ww, wy + wh}});
    }
    setMonitors(areas);
    if (desktopHost == nullptr) {
        desktopHost = new DesktopHost;
        Fl::add_check(&lf_whileModal);
    }
    desktopActive = true;
    setWindowHost(desktopHost);
    notifyModelChanged();
    return true;
}

void stopDesktopWindows() {
    if (!desktopActive)
        return;
    setWindowHost(nullptr);
    desktopHost->closeAll();
    Fl::flush();
    desktopActive = false;
}

std::optional<ShownWindow> shownWindow(HWND window) {
    return desktopActive ? desktopHost->shown(window) : std::nullopt;
}

void runDesktopEvents(std::chrono::milliseconds maxWait) {
    if (desktopActive)
        desktopHost->waitForEvents(maxWait);
}

} // namespace ovd::platform
