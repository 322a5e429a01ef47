// ovd-installgen: lays out a seeded installation at the size of a real one (see
// installation.h): a SimObjects tree of 20,000 aircraft folders, a dbase of 500,000
// registrations, the airport table, 3,000 airport files and a LiveriesScanned.xml of
// 100,000 liveries.
//
//   ovd-installgen [--seed N] [--quick] FOLDER
//
// FOLDER must not exist yet, or be empty, and lie outside the source tree; --quick makes
// one a hundredth of the size.

#include "tools/installgen/installation.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

int lf_usage() {
    std::fputs("usage: ovd-installgen [--seed N] [--quick] FOLDER\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    uint32_t seed = 1;
    bool quick = false;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--seed" && i + 1 < argc)
            seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--quick")
            quick = true;
        else if (!arg.starts_with("--") && folder.empty())
            folder = arg;
        else
            return lf_usage();
    }
    if (folder.empty())
        return lf_usage();
    try {
        const fs::path root = fs::absolute(folder).lexically_normal();
        const fs::path source = fs::path(OVD_SOURCE_DIR).lexically_normal();
        const auto [end, rest] = std::mismatch(source.begin(), source.end(), root.begin(), root.end());
        if (end == source.end()) {
            std::fprintf(stderr, "ovd-installgen: %s lies inside the source tree\n", root.c_str());
            return 2;
        }
        if (fs::exists(root) && !fs::is_empty(root)) {
            std::fprintf(stderr, "ovd-installgen: %s is not empty\n", root.c_str());
            return 2;
        }
        ovd::gf_clearCodeTables();
        ovd::gf_airlineIndex("");
        ovd::gf_modelIndex("");
        const ovd::installgen::Sizes sizes = quick ? ovd::installgen::quickSizes() : ovd::installgen::Sizes{};
        ovd::installgen::writeInstallation(root, source, sizes, seed);
        std::printf("installation laid out in %s: %zu aircraft folders, %zu liveries, %zu registrations, %zu "
                    "airport files\n",
                    root.c_str(), sizes.aircraftFolders, sizes.liveries, sizes.registrations,
                    sizes.airportFiles);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ovd-installgen: %s\n", e.what());
        return 1;
    }
}
