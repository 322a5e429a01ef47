#pragma once

// The Windows shell calls the program uses: the roaming application-data folder,
// opening a folder or document in the file explorer, and message boxes.

#ifdef _WIN32

// The real interface of the system.
#include "platform/win32/win_types.h"

#include <shellapi.h>

#include <optional>
#include <string>

namespace ovd::platform {

// The user's roaming application-data folder (the known folder RoamingAppData);
// nothing when the system does not know it.
std::optional<ovd::wide_string> roamingAppDataFolder();

} // namespace ovd::platform

#else

#include "platform/win32/win_types.h"

#include <optional>
#include <string>
#include <vector>

inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr int IDOK = 1;

// Opens `file` with the desktop's opener (xdg-open), which is started and not waited
// for (as the shell does). Gives a value above 32 when the opener was started, 31 when
// there is none. In record-only mode (tests) the call is recorded and nothing is started.
intptr_t ShellExecuteW(HWND owner, const WCHAR* verb, const WCHAR* file, const WCHAR* parameters,
                       const WCHAR* directory, int showCommand);

// Shows a message box. Until the main window shows them, the stand-in writes the
// box to standard error and records it.
int MessageBoxW(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type);

namespace ovd::platform {

// The user's roaming application-data folder: $APPDATA when set, else
// $XDG_CONFIG_HOME, else ~/.config; nothing when none of them is known.
std::optional<ovd::wide_string> roamingAppDataFolder();

// Lets the window layer take over the showing of message boxes.
using MessageBoxHandler = int (*)(HWND owner, const ovd::wide_string& text, const ovd::wide_string& caption,
                                  UINT type);
void setMessageBoxHandler(MessageBoxHandler handler);

} // namespace ovd::platform

#endif // _WIN32

#include <vector>

namespace ovd::platform {

// For test programs, which nobody watches: from now on the process's message boxes are
// answered at once with their default button (IDOK), as a user pressing Enter would,
// written to standard error and recorded. Windows: the program's calls of MessageBoxW
// and ShellExecuteW are redirected to recorders (as the stand-ins of Linux always are),
// and a thread answers any other message box of the process. Linux: nothing to do.
void startTestShell();

struct ShellCall {
    ovd::wide_string verb;
    ovd::wide_string file;
};
struct MessageBoxCall {
    ovd::wide_string text;
    ovd::wide_string caption;
    UINT type = 0;
};

// Test hooks: record shell calls instead of running them, and read what was called
// (Windows: since startTestShell).
void setShellRecordOnly(bool recordOnly);
std::vector<ShellCall> recordedShellCalls();
std::vector<MessageBoxCall> recordedMessageBoxes();
void clearShellRecords();

} // namespace ovd::platform
