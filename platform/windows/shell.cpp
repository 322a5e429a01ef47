// The shell's known folders and the work area on Windows.

#include "platform/win32/shell.h"
#include "platform/win32/placement.h"

#include <shlobj.h>

namespace ovd::platform {

std::optional<ovd::wide_string> roamingAppDataFolder() {
    PWSTR path = nullptr;
    std::optional<ovd::wide_string> folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path)) && path != nullptr)
        folder = ovd::wide_string(path);
    CoTaskMemFree(path);
    return folder;
}

} // namespace ovd::platform

namespace ovd::win32 {

RECT workArea() {
    RECT area{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0))
        area = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return area;
}

} // namespace ovd::win32
