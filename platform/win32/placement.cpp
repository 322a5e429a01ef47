#include "platform/win32/placement.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace {

// A minimised or maximised window (shown normally it has no entry).
struct Placement {
    int showCmd = 1;
    RECT normal{}; // screen coordinates
};

std::mutex placementLock;

std::map<HWND, Placement>& placements() {
    static auto* table = new std::map<HWND, Placement>;
    return *table;
}

// The window's entry, forgotten when the handle no longer names a live window.
Placement* lf_find(HWND window) {
    auto& table = placements();
    const auto found = table.find(window);
    if (found == table.end())
        return nullptr;
    if (!IsWindow(window)) {
        table.erase(found);
        return nullptr;
    }
    return &found->second;
}

constexpr int iconicPosition = -32000;
constexpr int iconicWidth = 160;
constexpr int iconicHeight = 28;

} // namespace

BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
    if (placement == nullptr || placement->length != sizeof(WINDOWPLACEMENT) || !IsWindow(window))
        return FALSE;
    RECT normal{};
    int showCmd = 1;
    const RECT area = ovd::win32::workArea();
    {
        std::lock_guard lock(placementLock);
        if (const Placement* p = lf_find(window)) {
            showCmd = p->showCmd;
            normal = p->normal;
        }
    }
    if (showCmd == 1 && !GetWindowRect(window, &normal))
        return FALSE;
    placement->flags = 0;
    placement->showCmd = static_cast<UINT>(showCmd);
    placement->ptMinPosition =
        showCmd == SW_SHOWMINIMIZED ? POINT{iconicPosition, iconicPosition} : POINT{-1, -1};
    placement->ptMaxPosition = POINT{-1, -1};
    placement->rcNormalPosition = RECT{normal.left - area.left, normal.top - area.top,
                                       normal.right - area.left, normal.bottom - area.top};
    return TRUE;
}

BOOL IsIconic(HWND window) {
    std::lock_guard lock(placementLock);
    const Placement* p = lf_find(window);
    return p != nullptr && p->showCmd == SW_SHOWMINIMIZED ? TRUE : FALSE;
}

BOOL IsZoomed(HWND window) {
    std::lock_guard lock(placementLock);
    const Placement* p = lf_find(window);
    return p != nullptr && p->showCmd == SW_SHOWMAXIMIZED ? TRUE : FALSE;
}

BOOL SystemParametersInfoW(UINT action, UINT /*param*/, void* value, UINT /*winIni*/) {
    if (action != SPI_GETWORKAREA || value == nullptr)
        return FALSE;
    *static_cast<RECT*>(value) = ovd::win32::workArea();
    return TRUE;
}

namespace ovd::win32 {

void setWorkArea(const RECT& area) {
    ovd::platform::setMonitors(
        {ovd::platform::MonitorArea{RECT{std::min<LONG>(0, area.left), std::min<LONG>(0, area.top),
                                         std::max<LONG>(1920, area.right), std::max<LONG>(1080, area.bottom)},
                                    area}});
}

RECT workArea() {
    const auto all = ovd::platform::monitors();
    return all.empty() ? RECT{0, 0, 1920, 1040} : all.front().work;
}

BOOL setWindowShowState(HWND window, int command) {
    if (!IsWindow(window) || GetParent(window) != nullptr)
        return FALSE;
    if (command != SW_MINIMIZE && command != SW_SHOWMAXIMIZED && command != SW_RESTORE)
        return FALSE;
    RECT now{};
    GetWindowRect(window, &now);
    RECT target{};
    const RECT area = workArea();
    {
        std::lock_guard lock(placementLock);
        Placement* p = lf_find(window);
        const int state = p != nullptr ? p->showCmd : 1;
        const RECT normal = state == 1 ? now : p->normal;
        const int wanted = command == SW_MINIMIZE  ? SW_SHOWMINIMIZED
                           : command == SW_RESTORE ? 1
                                                   : SW_SHOWMAXIMIZED;
        if (wanted == state)
            return TRUE;
        if (wanted == 1) {
            placements().erase(window);
            target = normal;
        } else {
            placements()[window] = Placement{wanted, normal};
            target = wanted == SW_SHOWMINIMIZED
                         ? RECT{iconicPosition, iconicPosition, iconicPosition + iconicWidth,
                                iconicPosition + iconicHeight}
                         : area;
        }
    }
    // Outside the lock: the model may tell its host.
    MoveWindow(window, target.left, target.top, target.right - target.left, target.bottom - target.top, TRUE);
    return TRUE;
}

void resetPlacements() {
    std::lock_guard lock(placementLock);
    placements().clear();
}

} // namespace ovd::win32
