#include "platform/win32/registry.h"

#include "platform/win32/process.h"
#include "platform/win32/shell.h"
#include "platform/win32/unicode.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

// An open key: a copy of its values at the time it was opened.
struct OpenKey {
    ovd::win32::RegistryKey key;
};

std::mutex reportLock;
std::string lastReported; // the content whose error was last printed

std::string lf_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string_view lf_trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Separators of a key path: either slash, several in a row count as one.
std::string lf_normalKeyPath(std::string_view path) {
    std::string out;
    for (const char c : path) {
        const char s = c == '/' ? '\\' : c;
        if (s == '\\' && (out.empty() || out.back() == '\\'))
            continue;
        out += s;
    }
    while (!out.empty() && out.back() == '\\')
        out.pop_back();
    return lf_upper(out);
}

std::optional<ovd::win32::RegistryContent> lf_readRegistry() {
    const std::string path = ovd::win32::registryFilePath();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return ovd::win32::RegistryContent{};
    std::ostringstream text;
    text << in.rdbuf();
    std::string error;
    auto content = ovd::win32::parseRegistryText(text.str(), error);
    if (!content) {
        std::lock_guard lock(reportLock);
        if (lastReported != text.str()) {
            lastReported = text.str();
            std::fprintf(stderr, "registry stand-in: %s: %s (every key counts as absent)\n", path.c_str(),
                         error.c_str());
        }
    }
    return content;
}

} // namespace

namespace ovd::win32 {

std::string registryFilePath() {
    if (const char* file = std::getenv("OVD_REGISTRY_FILE"); file != nullptr && *file != '\0')
        return file;
    const auto appData = ovd::platform::roamingAppDataFolder();
    if (!appData)
        return {};
    try {
        return ovd::wide_to_utf8(*appData) + "/Nimbara_P3D/registry.txt";
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<RegistryContent> parseRegistryText(std::string_view text, std::string& error) {
    RegistryContent content;
    RegistryKey* current = nullptr;
    int lineNumber = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = lf_trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 3) {
                error = "line " + std::to_string(lineNumber) + ": a key must be written as [path]";
                return std::nullopt;
            }
            const std::string path = lf_normalKeyPath(lf_trim(line.substr(1, line.size() - 2)));
            if (path.empty()) {
                error = "line " + std::to_string(lineNumber) + ": empty key path";
                return std::nullopt;
            }
            current = &content[path];
            current->path = path;
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos || current == nullptr) {
            error = "line " + std::to_string(lineNumber) +
                    (current == nullptr ? ": a value before the first [key]" : ": expected name = value");
            return std::nullopt;
        }
        const std::string_view name = lf_trim(line.substr(0, equals));
        const std::string_view value = lf_trim(line.substr(equals + 1));
        if (name.empty() || !ovd::is_utf8(value) || !ovd::is_utf8(name)) {
            error =
                "line " + std::to_string(lineNumber) + (name.empty() ? ": empty value name" : ": not UTF-8");
            return std::nullopt;
        }
        current->values[lf_upper(name)] = std::string(value);
    }
    return content;
}

} // namespace ovd::win32

LONG RegOpenKeyExW(HKEY root, const WCHAR* subKey, DWORD /*options*/, REGSAM /*access*/, HKEY* result) {
    if (result == nullptr)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (root != HKEY_LOCAL_MACHINE || subKey == nullptr)
        return ERROR_FILE_NOT_FOUND;
    std::string path;
    try {
        path = lf_normalKeyPath("HKEY_LOCAL_MACHINE\\" + ovd::wide_to_utf8(subKey));
    } catch (const std::exception&) {
        return ERROR_FILE_NOT_FOUND;
    }
    const auto content = lf_readRegistry();
    if (!content)
        return ERROR_FILE_NOT_FOUND;
    const auto found = content->find(path);
    if (found == content->end())
        return ERROR_FILE_NOT_FOUND;
    *result = reinterpret_cast<HKEY>(new OpenKey{found->second});
    return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, const WCHAR* valueName, DWORD* /*reserved*/, DWORD* type, BYTE* data,
                      DWORD* dataBytes) {
    if (key == nullptr || key == HKEY_LOCAL_MACHINE)
        return ERROR_INVALID_HANDLE;
    const auto* open = reinterpret_cast<const OpenKey*>(key);
    std::string name;
    try {
        name = lf_upper(valueName == nullptr ? std::string() : ovd::wide_to_utf8(valueName));
    } catch (const std::exception&) {
        return ERROR_FILE_NOT_FOUND;
    }
    const auto found = open->key.values.find(name);
    if (found == open->key.values.end())
        return ERROR_FILE_NOT_FOUND;
    const ovd::wide_string wide = ovd::utf8_to_wide(found->second); // checked when parsed
    const DWORD needed = static_cast<DWORD>((wide.size() + 1) * sizeof(WCHAR));
    if (type != nullptr)
        *type = REG_SZ;
    if (data == nullptr) {
        if (dataBytes != nullptr)
            *dataBytes = needed;
        return ERROR_SUCCESS;
    }
    if (dataBytes == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (*dataBytes < needed) {
        *dataBytes = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, wide.c_str(), needed);
    *dataBytes = needed;
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    if (key == nullptr || key == HKEY_LOCAL_MACHINE)
        return ERROR_INVALID_HANDLE;
    delete reinterpret_cast<OpenKey*>(key);
    return ERROR_SUCCESS;
}
