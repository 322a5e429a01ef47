#include "platform/win32/environment.h"

#include <cstdlib>

#include <unistd.h>

namespace ovd::platform {

std::optional<std::string> environmentVariable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

bool setEnvironmentVariable(std::string_view name, const std::optional<std::string>& value) {
    const std::string key(name);
    return (value ? ::setenv(key.c_str(), value->c_str(), 1) : ::unsetenv(key.c_str())) == 0;
}

unsigned long currentProcessId() {
    return static_cast<unsigned long>(::getpid());
}

} // namespace ovd::platform
