#pragma once

// The kernel's file-handle calls the program uses for a write test (CreateFileW,
// WriteFile, CloseHandle) and the per-thread GetLastError, over POSIX files. Only
// what the write test needs is modelled: write access, CREATE_ALWAYS, no sharing,
// FILE_FLAG_DELETE_ON_CLOSE. CloseHandle also closes the process and token handles
// of platform/win32/process_token.h.
//
// Tests run as whichever user they run as (often root, who may write anywhere), so a
// folder can be marked read-only for these calls.

#ifdef _WIN32

// The real interface of the system.
#include "platform/win32/win_types.h"

#else

#include "platform/win32/win_types.h"

#include <filesystem>
#include <vector>

using LPCVOID = const void*;
using LPDWORD = DWORD*;
struct SECURITY_ATTRIBUTES;
struct OVERLAPPED;

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
inline constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;

inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;

// A handle, or INVALID_HANDLE_VALUE with GetLastError set. Only GENERIC_WRITE with
// CREATE_ALWAYS is supported (else ERROR_INVALID_PARAMETER).
HANDLE CreateFileW(const WCHAR* fileName, DWORD desiredAccess, DWORD shareMode,
                   SECURITY_ATTRIBUTES* securityAttributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, OVERLAPPED* overlapped);
// Closes any handle of the stand-ins; a file made with FILE_FLAG_DELETE_ON_CLOSE goes.
BOOL CloseHandle(HANDLE handle);
DWORD GetLastError();
void SetLastError(DWORD error);

namespace ovd::platform {

// Test hook: CreateFileW fails with ERROR_ACCESS_DENIED for every file in these
// folders (compared as given, after making them absolute). Empty: none.
void setReadOnlyFolders(std::vector<std::filesystem::path> folders);

} // namespace ovd::platform

#endif // _WIN32
