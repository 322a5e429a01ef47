#pragma once

// Reading back what the program wrote to Log.txt.
//
// The log of a test program is Log.txt in the folder the test program runs its tests
// in (testFolder()), also while a test has made another folder the working folder. A
// LogMark taken before the code under test runs gives the lines written after it:
//
//     ovd::test::LogMark mark;
//     codeUnderTest();
//     EXPECT_TRUE(mark.contains("VersionData exception: invalid version format"));
//
// A test that opens the log itself in another folder (gf_openLog there) calls
// reopenLog() before it ends, so that the log is back in testFolder().

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ovd::test {

// The working folder of the test program when its tests began.
const std::filesystem::path& testFolder();

// Opens Log.txt in testFolder() with gf_openLog when no log is open.
void ensureLogOpen();

// Opens the log again in testFolder() (as the program's next start would: the backup
// generations there move on).
void reopenLog();

// Writes what the log stream holds to the file, without adding a line.
void flushLog();

// Every line of the log in testFolder(), without line ends (flushed first).
std::vector<std::string> readLogLines();

// A place in the log. Taking a mark opens the log when it is not open.
class LogMark {
  public:
    LogMark();

    // The lines written after the mark. When the log was opened again since (so the
    // file is shorter than at the mark), all its lines.
    std::vector<std::string> lines() const;
    // Whether a line written after the mark contains the text.
    bool contains(std::string_view text) const;
    // How many lines written after the mark contain the text.
    size_t count(std::string_view text) const;
    // Whether a line written after the mark is exactly the text.
    bool hasLine(std::string_view line) const;

  private:
    size_t lineCount_ = 0;
};

} // namespace ovd::test
