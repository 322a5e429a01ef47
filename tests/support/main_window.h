#pragma once

// The program's main window and the controls bound to its parameters, made in our
// window model for tests of code that shows values in them or posts to the window.

#include "foundation/parameters.h"
#include "platform/win32/windows.h"

#include <cstdint>
#include <vector>

namespace ovd::test {

// A window procedure that leaves every message to DefWindowProcW.
inline LRESULT plainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// Registers `className` with plainWindowProc; the class atom, 0 when it could not be
// registered.
inline ATOM registerPlainClass(const WCHAR* className) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &plainWindowProc;
    wc.lpszClassName = className;
    return RegisterClassExW(&wc);
}

// A top-level window of the registered `className`, with the main window's title,
// place and size.
inline HWND createMainWindow(const WCHAR* className) {
    return CreateWindowExW(0, className, TEXT("Nimbara_P3D"), WS_CAPTION | WS_SYSMENU, 400, 20, 880, 516,
                           nullptr, nullptr, nullptr, nullptr);
}

// Child controls made for parameters' bindings (their id and row) and bound to them;
// unbindAll() puts every binding made back to no window.
class BoundControls {
  public:
    HWND create(HWND parent, ControlBinding& binding, const WCHAR* className, DWORD style) {
        const HWND h = CreateWindowExW(
            WS_EX_LEFT, className, TEXT(""), WS_CHILD | WS_VISIBLE | style, 5, binding.y, 50, 20, parent,
            reinterpret_cast<HMENU>(static_cast<uintptr_t>(binding.controlId)), nullptr, nullptr);
        binding.hwnd = h;
        bound_.push_back(&binding);
        return h;
    }

    void unbindAll() {
        for (ControlBinding* b : bound_)
            b->hwnd = nullptr;
        bound_.clear();
    }

  private:
    std::vector<ControlBinding*> bound_;
};

} // namespace ovd::test
