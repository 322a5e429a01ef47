// Opens arbitrary bytes as a zip archive, lists its entries and reads each, as the
// updater does with a downloaded archive. Whatever comes in, a read either fails with
// an error or gives at most the bytes its entry states, and nothing crashes.
#include "foundation/zip_archive.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <streambuf>
#include <string>

namespace {

// Counts what is written and keeps nothing.
class CountingBuffer : public std::streambuf {
  public:
    uint64_t count = 0;

  protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        count += static_cast<uint64_t>(n);
        return n;
    }
    int_type overflow(int_type c) override {
        ++count;
        return traits_type::not_eof(c);
    }
};

const std::string& archivePath() {
    // One file per process, so that parallel fuzzing jobs keep apart.
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("fuzz_zip_archive_" + std::to_string(std::random_device{}()) + ".zip"))
                                        .string();
    return path;
}

void readAll(bool checkConsistency) {
    ovd::ZipArchive archive(archivePath());
    if (!archive.open(ovd::ZipArchive::ReadOnly, checkConsistency))
        return;
    for (const ovd::ZipEntry& entry : archive.getEntries()) {
        (void)ovd::ZipArchive::isSafeEntryName(entry.getName());
        CountingBuffer buffer;
        std::ostream out(&buffer);
        if (entry.readContent(out, 4096) == 0 && buffer.count != entry.getSize())
            std::abort();
        try {
            const std::string content = entry.readContent(1024 * 1024);
            if (content.size() != entry.getSize())
                std::abort();
        } catch (const ovd::ZipError&) {
        }
    }
    archive.close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream file(archivePath(), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    readAll(false);
    readAll(true);
    std::remove(archivePath().c_str());
    return 0;
}
