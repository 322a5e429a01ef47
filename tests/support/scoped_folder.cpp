#include "support/scoped_folder.h"

#include <atomic>
#include <fstream>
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
