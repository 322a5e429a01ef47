#pragma once

// The known-folder call of the shell (SHGetKnownFolderPath) for the two folders the
// program asks for: Program Files and Program Files (x86). There are no such folders
// here, so each has a settable path; the defaults are the usual Windows ones.

#ifdef _WIN32

// The real interface of the system.
#include "platform/win32/win_types.h"

#include <shlobj.h>

#else

#include "platform/win32/win_types.h"

#include <optional>
#include <string>

struct KNOWNFOLDERID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using REFKNOWNFOLDERID = const KNOWNFOLDERID&;
using PWSTR = WCHAR*;

inline constexpr KNOWNFOLDERID FOLDERID_ProgramFiles{
    0x905e63b6, 0xc1bf, 0x494e, {0xb2, 0x9c, 0x65, 0xb7, 0x32, 0xd3, 0xd2, 0x1a}};
inline constexpr KNOWNFOLDERID FOLDERID_ProgramFilesX86{
    0x7c5a40ef, 0xa0fb, 0x4bfc, {0x87, 0x4a, 0xc0, 0xf2, 0xe0, 0xb9, 0xfa, 0x8e}};

// S_OK with *path set to a copy the caller frees with CoTaskMemFree; E_FAIL (and
// *path null) for an unknown folder or one set to fail.
HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE token, PWSTR* path);
void CoTaskMemFree(void* memory);

namespace ovd::platform {

// Test hooks: the path the call gives for a folder (nothing: the call fails), and
// back to the defaults ("C:\Program Files", "C:\Program Files (x86)").
void setKnownFolderPath(REFKNOWNFOLDERID id, std::optional<ovd::wide_string> path);
void resetKnownFolders();

} // namespace ovd::platform

#endif // _WIN32
