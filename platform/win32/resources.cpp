#include "platform/win32/resources.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

std::mutex resourceLock;

const std::map<UINT, ovd::wide_string>& builtInStrings() {
    static const auto* table = new std::map<UINT, ovd::wide_string>{{101, TEXT("Nimbara_P3D")}};
    return *table;
}

std::map<UINT, ovd::wide_string>& strings() {
    static auto* table = new std::map<UINT, ovd::wide_string>(builtInStrings());
    return *table;
}

// Distinct non-null handles; nothing is behind them.
HICON lf_iconHandle(uintptr_t id) {
    return reinterpret_cast<HICON>(0x10000 + id);
}

} // namespace

int LoadStringW(HINSTANCE /*instance*/, UINT id, WCHAR* buffer, int maxCount) {
    if (buffer == nullptr || maxCount < 1)
        return 0;
    std::lock_guard lock(resourceLock);
    const auto found = strings().find(id);
    if (found == strings().end() || found->second.empty()) {
        buffer[0] = TEXT('\0');
        return 0;
    }
    const size_t units = std::min(found->second.size(), static_cast<size_t>(maxCount - 1));
    std::memcpy(buffer, found->second.data(), units * sizeof(WCHAR));
    buffer[units] = TEXT('\0');
    return static_cast<int>(units);
}

HICON LoadIconW(HINSTANCE /*instance*/, const WCHAR* name) {
    const auto id = reinterpret_cast<uintptr_t>(name);
    return id == 100 ? lf_iconHandle(id) : nullptr;
}

HCURSOR LoadCursorW(HINSTANCE /*instance*/, const WCHAR* name) {
    const auto id = reinterpret_cast<uintptr_t>(name);
    return id == 32512 ? lf_iconHandle(id) : nullptr;
}

namespace ovd::win32 {

void setStringResource(UINT id, const ovd::wide_string& text) {
    std::lock_guard lock(resourceLock);
    strings()[id] = text;
}

void resetStringResources() {
    std::lock_guard lock(resourceLock);
    strings() = builtInStrings();
}

} // namespace ovd::win32
