// One instance of the program at a time, through the system's named mutex: a second
// start ends at once with exit code -1 and leaves the log of its folder as it was.

#include "app/closing.h"
#include "app/entry.h"
#include "platform/win32/process.h"
#include "platform/win32/windows.h"
#include "windows/program_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>

namespace ovd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A log a first run left, with its line ends; a second start must not touch a byte.
const std::string earlierLog = "Nimbara_P3D 12.5.1 started\r\n\xC3\xA9 line of an earlier run\r\n";

// Every file of a folder tree with its size and a hash of its content.
std::map<std::wstring, std::pair<size_t, size_t>> lf_files(const fs::path& folder) {
    std::map<std::wstring, std::pair<size_t, size_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) {
            const std::string content = wintest::readFile(entry.path()).value_or("?");
            files[fs::relative(entry.path(), folder).wstring()] = {content.size(),
                                                                   std::hash<std::string>{}(content)};
        }
    return files;
}

// The second start, in a folder with a log of its own: -1 soon, and nothing written.
void lf_expectSecondStartRefused(wintest::ProgramRun& second) {
    wintest::writeFile(second.logFile(), earlierLog);
    const auto before = lf_files(second.folder());
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(second.start()) << "CreateProcessW failed: " << second.process()->startError();
    const std::optional<DWORD> code = second.process()->waitExit(20s);
    ASSERT_TRUE(code.has_value()) << "the second start still runs";
    EXPECT_EQ(static_cast<int>(*code), -1);
    // Starting a process under Wine alone takes a second or two.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(wintest::readFile(second.logFile()), earlierLog);
    EXPECT_EQ(lf_files(second.folder()), before);
}

// Another process holds the mutex, as a running first instance does.
TEST(SingleInstance, SecondStartWhileTheMutexIsHeldEndsAtOnce) {
    const HANDLE first = CreateMutexW(nullptr, FALSE, singleInstanceMutexName);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "a program instance runs already";
    {
        wintest::ProgramRun second;
        lf_expectSecondStartRefused(second);
    }
    CloseHandle(first);
}

// The real first instance with its window, then a second start from another folder.
TEST(SingleInstance, SecondStartBesideARunningProgram) {
    if (!wintest::haveDesktop())
        GTEST_SKIP() << "no display for Wine to show the program's window on (run under Xvfb)";
    wintest::ProgramRun first;
    ASSERT_TRUE(first.start());
    ASSERT_NE(first.waitForMainWindow(), nullptr) << first.log();
    {
        wintest::ProgramRun second;
        lf_expectSecondStartRefused(second);
    }
    EXPECT_TRUE(first.process()->running());
    // Once the first has ended, the name is free again. It runs without a simulator
    // installed, so it waits after that error and ends with the code of a run that ended
    // in an error.
    EXPECT_EQ(first.close(), std::optional<DWORD>(static_cast<DWORD>(exitCodeRunError))) << first.log();
    const HANDLE again = CreateMutexW(nullptr, FALSE, singleInstanceMutexName);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(again);
}

} // namespace
} // namespace ovd
