#include "refdata/encipher.h"

#include "foundation/strings.h"
#include "refdata/decipher.h"

#include <array>
#include <fstream>
#include <sodium.h>
#include <stdexcept>
#include <system_error>

namespace ovd {

namespace fs = std::filesystem;

namespace {

// Writes to partPath; texts name the target file, encName.
void lf_encipher(const fs::path& plainPath, const fs::path& partPath, const std::string& encName,
                 const DataKey& key) {
    const std::string plainName = gf_pathToUtf8(plainPath);

    std::ifstream in(plainPath, std::ios::in | std::ios::binary);
    if (!in.is_open())
        throw std::runtime_error("Could not open input file: " + plainName);
    std::ofstream out(partPath, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        throw std::runtime_error("Could not open output file: " + encName);
    const auto readFailed = [&] { return std::runtime_error("Could not read input file: " + plainName); };
    const auto writeFailed = [&] { return std::runtime_error("Could not write output file: " + encName); };

    struct State {
        crypto_secretstream_xchacha20poly1305_state value;
        ~State() { sodium_memzero(&value, sizeof value); }
    } stateHolder;
    auto& state = stateHolder.value;
    std::array<unsigned char, streamHeaderBytes> header{};
    crypto_secretstream_xchacha20poly1305_init_push(&state, header.data(), key.data());
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));

    // One chunk read ahead, so that the last chunk is known when it is pushed; a file
    // whose size is a multiple of 4096 thus ends with a full chunk tagged final, and an
    // empty file is one final chunk of no plain bytes.
    std::array<unsigned char, plainChunkBytes> current{};
    std::array<unsigned char, plainChunkBytes> next{};
    std::array<unsigned char, cipherChunkBytes> chunk{};
    const auto readChunk = [&](std::array<unsigned char, plainChunkBytes>& buffer) {
        in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
        if (in.bad())
            throw readFailed();
        return static_cast<std::size_t>(in.gcount());
    };
    std::size_t currentLength = readChunk(current);
    bool last = false;
    while (!last) {
        const std::size_t nextLength = currentLength == plainChunkBytes ? readChunk(next) : 0;
        last = nextLength == 0;
        unsigned long long chunkLength = 0;
        crypto_secretstream_xchacha20poly1305_push(&state, chunk.data(), &chunkLength, current.data(),
                                                   currentLength, nullptr, 0,
                                                   last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL
                                                        : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunkLength));
        if (!out)
            throw writeFailed();
        current.swap(next);
        currentLength = nextLength;
    }
    out.close();
    if (out.fail())
        throw writeFailed();
}

} // namespace

void gf_encipherFile(const fs::path& plainPath, const fs::path& encPath, const DataKey& key) {
    gf_sodiumInit();
    std::error_code ec;
    // Opening the output truncates it: the same file on both sides would be lost.
    if (fs::equivalent(plainPath, encPath, ec))
        throw std::runtime_error("Input and output are the same file: " + gf_pathToUtf8(plainPath));
    // Written beside the target and renamed over it when complete, so a failure leaves
    // an earlier file of that name as it was.
    fs::path partPath = encPath;
    partPath += ".part";
    try {
        lf_encipher(plainPath, partPath, gf_pathToUtf8(encPath), key);
        fs::rename(partPath, encPath);
    } catch (const fs::filesystem_error& error) {
        fs::remove(partPath, ec);
        throw std::runtime_error("Could not write output file: " + gf_pathToUtf8(encPath) + ": " +
                                 error.code().message());
    } catch (...) {
        fs::remove(partPath, ec);
        throw;
    }
}

} // namespace ovd
