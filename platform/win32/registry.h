#pragma once

// The registry calls the program uses: opening a key below HKEY_LOCAL_MACHINE and
// reading a string value of it.
//
// There is no registry here. The stand-in answers from a small text file, named by the
// environment variable OVD_REGISTRY_FILE, else "registry.txt" in the application-data
// folder of the program ($APPDATA/Nimbara_P3D, as the shell stand-in finds $APPDATA).
// Without the file every key is absent, as on a PC where nothing is installed. The
// file is read at each RegOpenKeyExW, so a test may change it between calls.
//
//     # a comment
//     [HKEY_LOCAL_MACHINE\SOFTWARE\Lockheed Martin\Prepar3D v5]
//     SetupPath = /opt/sims/Prepar3D v5/
//
// Key paths and value names compare without regard to case, as the system's do; a
// value is the rest of the line after the first "=", blanks around it removed. A line
// that is neither blank, a comment, a key nor "name = value" makes the whole file count
// as absent; the stand-in says why on standard error (file and line), once per change
// of the file's content.

#ifdef _WIN32

// The real interface of the system.
#include "platform/win32/win_types.h"

#else

#include "platform/win32/process.h"
#include "platform/win32/win_types.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

struct HKEY__;
using HKEY = HKEY__*;
using REGSAM = DWORD;

inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u));

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr DWORD REG_SZ = 1;

// ERROR_SUCCESS, or ERROR_FILE_NOT_FOUND when the key is not there (also for another
// root than HKEY_LOCAL_MACHINE), ERROR_INVALID_PARAMETER for a null out pointer.
LONG RegOpenKeyExW(HKEY root, const WCHAR* subKey, DWORD options, REGSAM access, HKEY* result);
// The value as REG_SZ: its UTF-16 units with a terminating zero. With `data` null only
// the size in bytes is given; ERROR_MORE_DATA (and the size needed) when `dataBytes` is
// too small; ERROR_FILE_NOT_FOUND for an absent value.
LONG RegQueryValueExW(HKEY key, const WCHAR* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* dataBytes);
LONG RegCloseKey(HKEY key);

namespace ovd::win32 {

// Keys (their path from the root, upper-cased) with their values (name upper-cased).
struct RegistryKey {
    std::string path;
    std::map<std::string, std::string> values;
};
using RegistryContent = std::map<std::string, RegistryKey>;

// Reads the file's text; nothing, with the reason in `error`, for a wrong line.
std::optional<RegistryContent> parseRegistryText(std::string_view text, std::string& error);

// The file the stand-in reads.
std::string registryFilePath();

} // namespace ovd::win32

#endif // _WIN32
