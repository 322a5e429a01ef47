// Deciphering a data file of dbase size: the whole file path (read, pull, write the
// plain file) against libsodium's pull alone over the same bytes in memory, into one
// reused 4 KiB buffer. The ratio of the two is what the file handling costs on top of
// the cipher.

#include "refdata/data_key.h"
#include "refdata/decipher.h"
#include "refdata/encipher.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sodium.h>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr size_t plainSize = 20 * 1024 * 1024;

struct Fixture {
    fs::path folder;
    fs::path plainSource;
    fs::path encPath;
    fs::path plainPath;
    fs::path keyPath;
    std::string encBytes;
    ovd::DataKey key;

    Fixture() {
        ovd::gf_sodiumInit();
        folder = fs::temp_directory_path() / ("ovd-bench-decipher-" + std::to_string(randombytes_random()));
        fs::create_directories(folder);
        plainSource = folder / "source.xml";
        encPath = folder / "data.enc";
        plainPath = folder / "data.xml";
        keyPath = folder / "data.key";
        {
            // XML-like text, as the data files are.
            std::ofstream out(plainSource, std::ios::binary);
            const std::string line = "  <d r=\"D-AIUA\" a=\"DLH\" o=\"DLH\" m=\"A320\" c=\"false\"/>\n";
            for (size_t written = 0; written < plainSize; written += line.size())
                out.write(line.data(),
                          static_cast<std::streamsize>(std::min(line.size(), plainSize - written)));
        }
        key.generate();
        key.writeNewFile(keyPath);
        ovd::gf_encipherFile(plainSource, encPath, key);
        std::ifstream in(encPath, std::ios::binary);
        encBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

Fixture& lf_fixture() {
    static Fixture fixture;
    return fixture;
}

// The project's deciphering from file to file (lf_decryptStream, key in memory).
void BM_ProjectDecryptFileToFile(benchmark::State& state) {
    Fixture& f = lf_fixture();
    for (auto _ : state)
        ovd::lf_decryptStream(f.key, f.encPath, f.plainPath);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(plainSize));
}
BENCHMARK(BM_ProjectDecryptFileToFile)->Unit(benchmark::kMillisecond);

// What a reader pays: the key file read, the deciphering, and the failure handling
// around it.
void BM_ProjectStreamDecryptWithKeyFile(benchmark::State& state) {
    Fixture& f = lf_fixture();
    for (auto _ : state) {
        if (!ovd::gf_streamDecrypt(f.encPath, f.plainPath, f.keyPath))
            state.SkipWithError("deciphering failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(plainSize));
}
BENCHMARK(BM_ProjectStreamDecryptWithKeyFile)->Unit(benchmark::kMillisecond);

// libsodium alone: every chunk pulled into one reused 4 KiB buffer, so nothing of the
// plain text is kept; the cipher's own cost.
void BM_LibsodiumPullInto4KiBBuffer(benchmark::State& state) {
    Fixture& f = lf_fixture();
    const auto* bytes = reinterpret_cast<const unsigned char*>(f.encBytes.data());
    std::array<unsigned char, ovd::plainChunkBytes> plain{};
    for (auto _ : state) {
        crypto_secretstream_xchacha20poly1305_state pullState;
        if (crypto_secretstream_xchacha20poly1305_init_pull(&pullState, bytes, f.key.data()) != 0)
            state.SkipWithError("init_pull failed");
        size_t offset = ovd::streamHeaderBytes;
        while (offset < f.encBytes.size()) {
            const size_t length = std::min(ovd::cipherChunkBytes, f.encBytes.size() - offset);
            unsigned long long plainLength = 0;
            unsigned char tag = 0;
            if (crypto_secretstream_xchacha20poly1305_pull(&pullState, plain.data(), &plainLength, &tag,
                                                           bytes + offset, length, nullptr, 0) != 0) {
                state.SkipWithError("pull failed");
                break;
            }
            benchmark::DoNotOptimize(plain.data());
            offset += length;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(plainSize));
}
BENCHMARK(BM_LibsodiumPullInto4KiBBuffer)->Unit(benchmark::kMillisecond);

} // namespace
