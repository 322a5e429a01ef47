#pragma once

// The Windows shell calls the program uses: the roaming application-data folder,
// opening a folder or document in the file explorer, and message boxes.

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

// Opens `file` with the desktop's opener (xdg-open). Gives a value above 32 on
// success, as the shell does. In record-only mode (tests) the call is recorded and
// nothing is started.
intptr_t ShellExecuteW(HWND owner, const char16_t* verb, const char16_t* file, const char16_t* parameters,
                       const char16_t* directory, int showCommand);

// Shows a message box. Until the main window shows them, the stand-in writes the
// box to standard error and records it.
int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, UINT type);

namespace ovd::platform {

// The user's roaming application-data folder: $APPDATA when set, else
// $XDG_CONFIG_HOME, else ~/.config; nothing when none of them is known.
std::optional<std::u16string> roamingAppDataFolder();

struct ShellCall {
    std::u16string verb;
    std::u16string file;
};
struct MessageBoxCall {
    std::u16string text;
    std::u16string caption;
    UINT type = 0;
};

// Test hooks: record shell calls instead of running them, and read what was called.
void setShellRecordOnly(bool recordOnly);
std::vector<ShellCall> recordedShellCalls();
std::vector<MessageBoxCall> recordedMessageBoxes();
void clearShellRecords();

// Lets the window layer take over the showing of message boxes.
using MessageBoxHandler = int (*)(HWND owner, const std::u16string& text, const std::u16string& caption,
                                  UINT type);
void setMessageBoxHandler(MessageBoxHandler handler);

} // namespace ovd::platform
