// The environment on Windows: the C library's wide environment, which also passes its
// changes on to the system's (and so to the processes started from here).

#include "platform/win32/environment.h"
#include "platform/win32/unicode.h"
#include "platform/win32/win_types.h"

#include <cstdlib>
#include <stdexcept>

namespace ovd::platform {

std::optional<std::string> environmentVariable(std::string_view name) {
    const wchar_t* value = _wgetenv(ovd::utf8_to_wide(name).c_str());
    if (value == nullptr)
        return std::nullopt;
    return ovd::wide_to_utf8(ovd::wide_string(value));
}

bool setEnvironmentVariable(std::string_view name, const std::optional<std::string>& value) {
    try {
        const ovd::wide_string key = ovd::utf8_to_wide(name);
        const ovd::wide_string text = value ? ovd::utf8_to_wide(*value) : ovd::wide_string();
        // An empty value removes the variable: Windows has no empty variables.
        return _wputenv_s(key.c_str(), text.c_str()) == 0;
    } catch (const std::runtime_error&) {
        return false;
    }
}

unsigned long currentProcessId() {
    return GetCurrentProcessId();
}

} // namespace ovd::platform
