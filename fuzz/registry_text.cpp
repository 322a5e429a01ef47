// Feeds arbitrary bytes to the registry stand-in's file reader. Whatever comes in, the
// reader gives either a reason or keys whose paths and value names are upper case and
// whose values are valid UTF-8 without line ends.
#include "platform/win32/registry.h"
#include "platform/win32/unicode.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    const auto content =
        ovd::win32::parseRegistryText(std::string_view(reinterpret_cast<const char*>(data), size), error);
    if (!content) {
        if (error.empty())
            std::abort();
        return 0;
    }
    for (const auto& [path, key] : *content) {
        if (path != key.path || path.empty())
            std::abort();
        for (const char c : path)
            if (std::islower(static_cast<unsigned char>(c)))
                std::abort();
        for (const auto& [name, value] : key.values)
            if (name.empty() || !ovd::is_utf8(value) || value.find('\n') != std::string::npos)
                std::abort();
    }
    return 0;
}
