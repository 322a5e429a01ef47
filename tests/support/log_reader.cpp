#include "support/log_reader.h"

#include "foundation/log.h"
#include "support/scoped_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <optional>

namespace ovd::test {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path>& lf_testFolder() {
    static std::optional<fs::path> folder;
    return folder;
}

// Notes the working folder once the test program's main has set it, before the first test.
class TestFolderEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { lf_testFolder() = fs::current_path(); }
};

[[maybe_unused]] ::testing::Environment* const testFolderEnvironment =
    ::testing::AddGlobalTestEnvironment(new TestFolderEnvironment);

} // namespace

const fs::path& testFolder() {
    auto& folder = lf_testFolder();
    if (!folder)
        folder = fs::current_path();
    return *folder;
}

void ensureLogOpen() {
    bool open = false;
    {
        std::lock_guard lock(logMutex);
        open = logStream.is_open();
    }
    if (!open)
        reopenLog();
}

void reopenLog() {
    ScopedWorkingFolder inside(testFolder());
    gf_openLog();
}

void flushLog() {
    gf_flushLog();
}

std::vector<std::string> readLogLines() {
    flushLog();
    std::vector<std::string> lines;
    std::ifstream in(testFolder() / logFileName, std::ios::binary);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

LogMark::LogMark() {
    ensureLogOpen();
    lineCount_ = readLogLines().size();
}

std::vector<std::string> LogMark::lines() const {
    std::vector<std::string> all = readLogLines();
    if (all.size() < lineCount_)
        return all;
    return {all.begin() + static_cast<std::ptrdiff_t>(lineCount_), all.end()};
}

bool LogMark::contains(std::string_view text) const {
    return count(text) > 0;
}

size_t LogMark::count(std::string_view text) const {
    const auto all = lines();
    return static_cast<size_t>(std::count_if(all.begin(), all.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    }));
}

bool LogMark::hasLine(std::string_view line) const {
    const auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
}

} // namespace ovd::test
