#include "support/test_process.h"

#include "platform/win32/environment.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace ovd::test {

namespace fs = std::filesystem;

fs::path prepareTestProcess(char** argv) {
    if (const auto prepared = platform::environmentVariable("OVD_TEST_FOLDER");
        prepared && !prepared->empty())
        return *prepared;
    const fs::path base =
        fs::temp_directory_path() / ("ovd-test-" + std::to_string(platform::currentProcessId()));
    fs::create_directories(base / "appdata");
    platform::setEnvironmentVariable("APPDATA", (base / "appdata").string());
    platform::setEnvironmentVariable("OVD_TEST_FOLDER", base.string());
    ::execv("/proc/self/exe", argv);
    std::perror("execv");
    std::exit(2);
}

} // namespace ovd::test
