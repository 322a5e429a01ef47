#include "support/test_process.h"

#include "platform/win32/environment.h"
#include "platform/win32/unicode.h"

#include <string>

namespace ovd::test {

namespace fs = std::filesystem;

// Windows takes the application-data folder from the user's profile, not from the
// environment, so it cannot be moved from here. scripts/test-windows runs every test
// program in a Wine prefix of its own whose application-data folder lies in the test
// folder it names by OVD_TEST_FOLDER. Elsewhere the tests that write the settings file
// refuse to run (support/settings_file.h): that file would be the user's own.
fs::path prepareTestProcess(char** /*argv*/) {
    if (const auto given = platform::environmentVariable("OVD_TEST_FOLDER"); given && !given->empty()) {
        const fs::path base = ovd::path_from_utf8(*given);
        fs::create_directories(base);
        return base;
    }
    const fs::path base =
        fs::temp_directory_path() / ("ovd-test-" + std::to_string(platform::currentProcessId()));
    fs::create_directories(base);
    return base;
}

} // namespace ovd::test
