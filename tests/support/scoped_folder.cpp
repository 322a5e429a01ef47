#include "support/scoped_folder.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace ovd::test {

namespace fs = std::filesystem;

TempFolder::TempFolder(std::string_view prefix) {
    static std::atomic<unsigned> counter{0};
    const fs::path base = fs::absolute(fs::current_path());
    for (;;) {
        path_ = base / (std::string(prefix) + "-" + std::to_string(counter.fetch_add(1)));
        if (fs::create_directories(path_))
            break;
    }
}

TempFolder::~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

ScopedWorkingFolder::ScopedWorkingFolder(const fs::path& folder) : previous_(fs::current_path()) {
    fs::create_directories(folder);
    fs::current_path(folder);
}

ScopedWorkingFolder::~ScopedWorkingFolder() {
    std::error_code ec;
    fs::current_path(previous_, ec);
}

std::string nativePath(std::string_view slashed) {
    std::string text(slashed);
    std::replace(text.begin(), text.end(), '/', static_cast<char>(fs::path::preferred_separator));
    return text;
}

std::string nativePaths(std::string_view text) {
    static const std::regex relativePath(R"(\b(input|output|airports|docs|tblo|new_version)(/[^\s'",:;]+)+)");
    std::string result;
    auto from = text.begin();
    for (std::cregex_iterator it(text.data(), text.data() + text.size(), relativePath), end; it != end;
         ++it) {
        const auto& match = *it;
        result.append(from, text.begin() + match.position(0));
        result += nativePath(match.str(0));
        from = text.begin() + match.position(0) + match.length(0);
    }
    result.append(from, text.end());
    return result;
}

bool isInside(const fs::path& path, const fs::path& folder) {
    const fs::path below = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !below.empty() && *below.begin() != ".." && !below.is_absolute();
}

void writeFile(const fs::path& path, std::string_view content) {
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("writeFile: cannot open " + path.string());
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace ovd::test
