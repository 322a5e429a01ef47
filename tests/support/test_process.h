#pragma once

// The preparation of a test program's process: the folder its tests run in, below the
// system's temp folder, with the per-user application-data folder kept away from the
// real settings of the person running the tests.

#include <filesystem>

namespace ovd::test {

// The test folder, made. On Linux the stand-in shell takes the application-data folder
// from $APPDATA, which the program's path constants read before main runs: the first
// start sets it and starts the same program again, and only the second start returns.
std::filesystem::path prepareTestProcess(char** argv);

} // namespace ovd::test
