// The Nimbara_P3D executable.
//
// On Windows it is the desktop program's wWinMain. On this machine's Linux build the
// process entry stands in for it: the window is shown through the desktop layer, and a
// termination request of the system (Ctrl-C in the terminal, SIGTERM from a script) is
// the same as the window's close button: the run ends, every aircraft leaves the
// simulator and the program exits with its usual code.

#include "app/entry.h"
#include "app/startup.h"
#include "engine/engine_state.h"
#include "foundation/status_line.h"

#ifdef _WIN32

#include "platform/win32/windows.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int showCommand) {
    ovd::gf_installAppHooks();
    ovd::gf_installEngineHooks();
    return ovd::wWinMain(instance, previous, commandLine, showCommand);
}

#else

#include "platform/win32/desktop_window.h"
#include "platform/win32/process.h"

#include <cstdio>

// Leaks of the system libraries under the desktop window (the font configuration that
// FLTK's text drawing loads once and keeps); not ours to mend. Read by the leak checker
// of sanitizer builds only.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libXft.so\nleak:libX11.so\n";
}

namespace {

// False while there is no window to close yet: the request waits for it.
bool lf_closeMainWindow() {
    const HWND window = ovd::mainWindow.load();
    return window != nullptr && PostMessageW(window, WM_CLOSE, 0, 0) != FALSE;
}

} // namespace

int main(int argc, char** argv) {
    ovd::win32::setCommandLine(argc, argv);
    ovd::gf_installAppHooks();
    ovd::gf_installEngineHooks();
    const ovd::win32::TerminationWatch termination(&lf_closeMainWindow);
    // The window shows on the display when there is one; without one the program runs on
    // the window model alone.
    const bool shown = ovd::platform::startDesktopWindows();
    if (!shown)
        std::fputs("Nimbara_P3D: no display, the window is not shown\n", stderr);
    const int code = ovd::wWinMain(nullptr, nullptr, nullptr, 1);
    if (shown)
        ovd::platform::stopDesktopWindows();
    return code;
}

#endif
