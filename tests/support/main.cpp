#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

// Leaks of the system libraries under the desktop window (the font configuration
// that FLTK's text drawing loads once and keeps); not ours to mend.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libXft.so\nleak:libX11.so\n";
}

// Every test program runs in a folder of its own below the system's temp folder,
// with the per-user application-data folder pointed there too, so that no test
// touches the real settings of the person running it.
//
// The program's path constants (the settings file among them) are built before
// main runs, from $APPDATA. So the first start only prepares the environment and
// starts the same program again; the second start finds it ready.
int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const char* prepared = std::getenv("OVD_TEST_FOLDER");
    if (prepared == nullptr || *prepared == '\0') {
        const fs::path base = fs::temp_directory_path() / ("ovd-test-" + std::to_string(::getpid()));
        fs::create_directories(base / "appdata");
        ::setenv("APPDATA", (base / "appdata").c_str(), 1);
        ::setenv("OVD_TEST_FOLDER", base.c_str(), 1);
        ::execv("/proc/self/exe", argv);
        std::perror("execv");
        return 2;
    }
    const fs::path base = prepared;
    fs::current_path(base);
    ::unsetenv("OVD_TEST_FOLDER"); // child processes of the tests prepare their own
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    std::error_code ec;
    fs::remove_all(base, ec);
    return rc;
}
