#pragma once

// The record of shell calls and message boxes behind the test hooks of shell.h, kept
// alike by the Linux stand-ins of ShellExecuteW and MessageBoxW and by the recorders the
// Windows test shell redirects them to.

#include "platform/win32/shell.h"

#include <string>

namespace ovd::platform {

// Records a call of ShellExecuteW; true in record-only mode, where the call goes no further.
bool recordShellCall(const WCHAR* verb, const WCHAR* file);

// Records a message box.
void recordMessageBox(const WCHAR* text, const WCHAR* caption, UINT type);

// Writes a message box to standard error as "[caption] text".
void writeMessageBox(const WCHAR* text, const WCHAR* caption);

// A text handed to the shell interfaces, empty for none.
ovd::wide_string shellText(const WCHAR* text);

// A text for the desktop or standard error; one that does not convert is shown as "?"
// rather than failing the call.
std::string shellTextUtf8(const ovd::wide_string& text);

} // namespace ovd::platform
