// A link file's target from any bytes: either nothing, or a relative path ending in
// ".xml" (any case) with no ".." step between either separator.

#include "fuzz_folder.h"
#include "stands/airport_locator.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ovd::fuzz::WorkFolder folder("link-file");
    const std::filesystem::path link = "EHAM.lnk";
    {
        std::ofstream out(link, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::optional<std::string> target = ovd::readLinkFile(link);
    if (!target)
        return 0;
    std::string lower = *target;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".xml") != 0)
        std::abort();
    if (target->front() == '/' || target->front() == '\\')
        std::abort();
    // Either separator may stand between the steps.
    size_t begin = 0;
    while (begin <= target->size()) {
        const size_t end = std::min(target->find_first_of("/\\", begin), target->size());
        if (target->compare(begin, end - begin, "..") == 0)
            std::abort();
        begin = end + 1;
    }
    return 0;
}
