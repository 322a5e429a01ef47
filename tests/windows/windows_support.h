#pragma once

// Helpers of the Windows cases: files and folders, Windows programs started and waited
// for, Linux programs started from under Wine (openssl, xdotool), the installation a
// started program runs in, and the parameters.xml it writes.

#include "foundation/parameters.h"
#include "platform/win32/windows.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovd::wintest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The folder the test program runs its tests in (made by main.cpp, removed at the end).
const fs::path& testFolder();
// The folder of test_windows.exe: Nimbara_P3D.exe, SimConnect.dll and windows_data/ are there.
fs::path programFolder();
// A data file copied beside the test program (windows_data/NAME).
fs::path dataFile(std::string_view name);

// The name Windows gives a folder of a user named Jürgen, and the roaming
// application-data folder of such a user, which main.cpp makes the test program's.
inline constexpr const wchar_t* nonAsciiUser = L"J\u00fcrgen";

// Whether the program runs under Wine (its ntdll says so) rather than on Windows.
bool underWine();

// Writes `content` as the whole file, binary, creating its folders; throws on failure.
void writeFile(const fs::path& path, std::string_view content);
// The whole file, binary; nothing when it cannot be read.
std::optional<std::string> readFile(const fs::path& path);

// A fresh folder below the test folder, removed at the end.
class TempFolder {
  public:
    explicit TempFolder(const fs::path& name);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& relative) const { return path_ / relative; }

  private:
    fs::path path_;
};

// The working folder for a scope.
class ScopedWorkingFolder {
  public:
    explicit ScopedWorkingFolder(const fs::path& folder);
    ~ScopedWorkingFolder();
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

  private:
    fs::path previous_;
};

// Asks `condition` every few milliseconds until it holds or the time is up.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);

// A Windows program started with CreateProcessW; ended with TerminateProcess when it
// still runs at the end of the object.
class Process {
  public:
    // `arguments` are quoted by the system's rules; `environment` adds to (or replaces
    // in) the test program's own. Its output goes to `output` when one is given.
    Process(const fs::path& program, const std::vector<std::wstring>& arguments,
            const fs::path& workingFolder, const std::map<std::wstring, std::wstring>& environment = {},
            const fs::path& output = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return process_ != nullptr; }
    DWORD startError() const { return startError_; }
    DWORD id() const { return id_; }
    // The exit code once the program has ended within the time; nothing otherwise.
    std::optional<DWORD> waitExit(std::chrono::milliseconds timeout);
    bool running() const;
    void terminate();

  private:
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
    DWORD startError_ = 0;
};

// The Linux path of a Windows path under Wine; empty on Windows.
std::string unixPath(const fs::path& path);

// A shell command of the Linux machine under Wine (/bin/sh -c), run in `folder`; its
// output goes to `folder`/NAME.out. Wine gives no handle to a Linux process, so its end
// and exit code come through a file it writes last.
class UnixCommand {
  public:
    UnixCommand(const fs::path& folder, std::string name, std::string_view script);
    ~UnixCommand();
    UnixCommand(const UnixCommand&) = delete;
    UnixCommand& operator=(const UnixCommand&) = delete;

    bool started() const { return started_; }
    // The exit code once the command has ended within the time.
    std::optional<int> waitExit(std::chrono::milliseconds timeout);
    // What it printed so far.
    std::string output() const;
    // Ends the command (SIGTERM to its process) unless it has ended.
    void stop();

  private:
    fs::path folder_;
    std::string name_;
    bool started_ = false;
    bool ended_ = false;
};

// Runs a shell command to its end; its exit code (nothing on a time-out) and output.
struct UnixResult {
    std::optional<int> code;
    std::string output;
};
UnixResult runUnix(const fs::path& folder, std::string_view script, std::chrono::milliseconds timeout = 60s);

// Quotes a text for /bin/sh.
std::string shellQuoted(std::string_view text);

// Lays out a program folder as the installation has it: docs/, input/ with a new key file
// and the three data files enciphered with it, airports/ with EHAM's stands, output/.
void layOutProgramFolder(const fs::path& folder);

// A settings file with these parameters, in the current form.
std::string settingsText(const std::vector<std::pair<std::string, std::string>>& parameters);

// The value of one parameter in a parameters.xml; nothing when the file or the entry
// is missing.
std::optional<std::string> storedParameter(const fs::path& file, const std::string& name);

// The values of every registered parameter, put back when the snapshot goes: the
// parameter objects are process-wide.
class ParameterSnapshot {
  public:
    ParameterSnapshot();
    ~ParameterSnapshot();
    ParameterSnapshot(const ParameterSnapshot&) = delete;
    ParameterSnapshot& operator=(const ParameterSnapshot&) = delete;

  private:
    std::vector<std::pair<BoolParameter*, bool>> bools_;
    std::vector<std::pair<IntParameter*, int32_t>> ints_;
    std::vector<std::pair<StringParameter*, std::string>> texts_;
};

// A place in the test program's Log.txt (in the test folder); the text written after it.
class LogMark {
  public:
    LogMark();
    std::string text() const;
    bool contains(std::string_view part) const { return text().find(part) != std::string::npos; }

  private:
    size_t size_ = 0;
};

// parameters.xml, its replacement being written and its backups, gone.
void removeSettingsFiles();

} // namespace ovd::wintest
