#pragma once

// The access-token calls the program uses to learn whether it runs elevated
// (OpenProcessToken, GetTokenInformation with TokenElevation). Here a process counts
// as elevated when it runs as root, unless a test sets otherwise. Handles close with
// CloseHandle (platform/win32/file_handles.h).

#ifdef _WIN32

// The real interface of the system.
#include "platform/win32/win_types.h"

#else

#include "platform/win32/win_types.h"

#include <optional>

inline constexpr DWORD TOKEN_QUERY = 0x0008;

enum TOKEN_INFORMATION_CLASS { TokenElevation = 20 };

struct TOKEN_ELEVATION {
    DWORD TokenIsElevated;
};

HANDLE GetCurrentProcess();
// FALSE with GetLastError set when the token cannot be opened (or a test says so).
BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token);
// Only TokenElevation; FALSE with ERROR_INVALID_PARAMETER for anything else or a
// buffer that is too small (returnLength then tells the size needed).
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass, void* information,
                         DWORD informationLength, DWORD* returnLength);

namespace ovd::platform {

// Test hook: the elevation the token reports; nothing: OpenProcessToken fails with
// ERROR_ACCESS_DENIED. resetProcessElevation goes back to "root is elevated".
void setProcessElevation(std::optional<bool> elevated);
void resetProcessElevation();

} // namespace ovd::platform

#endif // _WIN32
