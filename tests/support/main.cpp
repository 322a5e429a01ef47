#include "platform/win32/environment.h"
#include "platform/win32/shell.h"
#include "support/test_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

// Leaks of the system libraries under the desktop window (the font configuration
// that FLTK's text drawing loads once and keeps); not ours to mend.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libXft.so\nleak:libX11.so\n";
}

// Every test program runs in a folder of its own below the system's temp folder, so
// that no test touches the real settings of the person running it
// (support/test_process.h).
int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path base = ovd::test::prepareTestProcess(argv);
    // Nobody is there to answer the program's message boxes.
    ovd::platform::startTestShell();
    fs::current_path(base);
    // Child processes of the tests prepare their own.
    ovd::platform::setEnvironmentVariable("OVD_TEST_FOLDER", std::nullopt);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    std::error_code ec;
    fs::remove_all(base, ec);
    return rc;
}
