#pragma once

// The Windows program started as a user starts it: Nimbara_P3D.exe in an installation
// folder of its own (with a non-ASCII name), its settings in the user's roaming folder,
// optionally the stand-in simulator as SimConnect.dll beside it and the mark of
// RealTraffic installed on this PC.

#include "windows/windows_support.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovd::wintest {

struct ProgramOptions {
    // Parameters written to parameters.xml before the start (PROGRAM_VERSION comes first).
    std::vector<std::pair<std::string, std::string>> parameters;
    // SimConnect.dll (the stand-in) beside the program, with a world file.
    bool simConnect = false;
    // RealTraffic.jar in the roaming folder: the program then serves the TCP link.
    bool realTraffic = false;
};

class ProgramRun {
  public:
    explicit ProgramRun(ProgramOptions options = {});
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // The installation folder (Nimbara_P3D.exe, docs, input, Log.txt, ...).
    const fs::path& folder() const { return folder_->path(); }
    fs::path logFile() const { return folder() / "Log.txt"; }
    std::string log() const { return readFile(logFile()).value_or(""); }
    // What the program wrote to its standard output and error (beside the folder).
    fs::path outputFile() const;

    // Starts the program; false (with the reason in the test's output) when it did not.
    bool start();
    Process* process() { return process_.get(); }
    // The program's main window once it exists (by its class, in this desktop).
    HWND waitForMainWindow(std::chrono::milliseconds timeout = 60s);
    // Steers the stand-in simulator inside the running program through its steering
    // file (platform/simconnect/steering_file.h): true once the lines have run.
    bool steerSimulator(const std::string& lines, std::chrono::milliseconds timeout = 10s);
    // Asks the program to close as the system does (WM_CLOSE) and waits for its end.
    std::optional<DWORD> close(std::chrono::milliseconds timeout = 60s);

  private:
    ProgramOptions options_;
    std::unique_ptr<TempFolder> folder_;
    std::unique_ptr<Process> process_;
};

// Whether Wine can show windows here: under Wine a display is needed (Xvfb, say).
bool haveDesktop();

// The main window of the program, by its class; null when there is none.
HWND findMainWindow();

} // namespace ovd::wintest
