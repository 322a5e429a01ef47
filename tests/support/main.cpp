#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

// Every test program runs in a folder of its own below the system's temp folder,
// with the per-user application-data folder pointed there too, so that no test
// touches the real settings of the person running it.
int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path base = fs::temp_directory_path() / ("ovd-test-" + std::to_string(::getpid()));
    fs::create_directories(base / "appdata");
    ::setenv("APPDATA", (base / "appdata").c_str(), 1);
    fs::current_path(base);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    std::error_code ec;
    fs::remove_all(base, ec);
    return rc;
}
