#pragma once

// The process's environment variables and its id, the same on both systems. Names and
// values are UTF-8; on Windows they go through the wide environment, so a value with
// characters outside the ANSI code page survives.

#include <optional>
#include <string>
#include <string_view>

namespace ovd::platform {

// The variable's value; nothing when it is not set.
std::optional<std::string> environmentVariable(std::string_view name);
// Sets the variable for this process and the processes it starts; nothing removes it.
// False when the system refused.
bool setEnvironmentVariable(std::string_view name, const std::optional<std::string>& value);
// The id the system gives this process.
unsigned long currentProcessId();

} // namespace ovd::platform
