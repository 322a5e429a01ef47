#pragma once

// The process entry and the application run: a single instance, Log.txt, the command
// line, the window class and the main window, and the message loop on the UI thread
// until the program quits. Every run of the program (the first one and each internal
// restart) is a start-up thread that the window procedure starts on WM_APP_START.

#include "platform/win32/windows.h"

#include <optional>
#include <string>
#include <vector>

namespace ovd {

// A new start-up thread begins a run (posted by the application run and by a restart).
inline constexpr UINT WM_APP_START = WM_APP + 1;
// The last run is over: the window position is saved and the message loop quits.
inline constexpr UINT WM_APP_QUIT = WM_APP + 2;

// The named mutex that keeps the program to one instance.
inline constexpr const WCHAR* singleInstanceMutexName = TEXT("Local\\$NIMB_P3D$");
// The string resource of the window title (also the window class name).
inline constexpr UINT titleResourceId = 101;
inline constexpr UINT iconResourceId = 100;

// The production option of the command line (the program name first): "--production"
// and "/production" switch it on, "--no-production" and "/no-production" off, compared
// without regard to case; the last one given wins; nothing when none is given.
std::optional<bool> lf_productionOption(const std::vector<ovd::wide_string>& arguments);

// The Windows GUI entry: -1 when another instance runs (nothing else done), else the
// result of runApplication; exitCodeNoLog when Log.txt cannot be opened.
int wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);
// The process exit code (app/closing.h): exitCodeStartFailed when the title, the
// window class, the application-data folder or the window cannot be had (logged, no
// run started), else the code the last run ended with. Returns only when no thread of
// any run is left.
int runApplication(HINSTANCE instance);
LRESULT wndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace ovd
