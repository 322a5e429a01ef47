#include "refdata/decipher.h"

#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/strings.h"

#include <array>
#include <cstdio>
#include <fmt/format.h>
#include <fstream>
#include <sodium.h>
#include <stdexcept>
#include <system_error>

namespace ovd {

static_assert(streamHeaderBytes == crypto_secretstream_xchacha20poly1305_HEADERBYTES);
static_assert(chunkOverheadBytes == crypto_secretstream_xchacha20poly1305_ABYTES);

namespace {

// The plain copy is a file of our own making; a folder of that name is the user's and
// stays.
void lf_removePlain(const fs::path& plainPath) {
    std::error_code ec;
    if (fs::is_directory(plainPath, ec))
        return;
    removeFileWarn(plainPath);
}

// The plain data is as private as the key file: the plain file is made anew and
// owner-only before a byte of it is written (an earlier copy may have other rights).
// Anything else of that name (a folder, a device) is left to the open that follows.
void lf_createPrivateFile(const fs::path& path, const std::string& name) {
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(path, ec)))
        fs::remove(path, ec);
    if (fs::exists(fs::symlink_status(path, ec)))
        return;
    // "x": fails when the file appeared in the meantime instead of taking it over.
    std::FILE* file = open_file(path, "wbx");
    if (file == nullptr)
        throw std::runtime_error("Could not open output file: " + name);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    std::fclose(file);
    if (ec) {
        fs::remove(path, ec);
        throw std::runtime_error("Could not open output file: " + name);
    }
}

class WipeState {
  public:
    explicit WipeState(crypto_secretstream_xchacha20poly1305_state& state) : state_(state) {}
    ~WipeState() { sodium_memzero(&state_, sizeof state_); }
    WipeState(const WipeState&) = delete;
    WipeState& operator=(const WipeState&) = delete;

  private:
    crypto_secretstream_xchacha20poly1305_state& state_;
};

} // namespace

void lf_decryptStream(const DataKey& key, const fs::path& encPath, const fs::path& plainPath) {
    gf_sodiumInit();
    const std::string encName = gf_pathToUtf8(encPath);
    const std::string plainName = gf_pathToUtf8(plainPath);

    std::ifstream in(encPath, std::ios::in | std::ios::binary);
    if (!in.is_open())
        throw std::runtime_error("Could not open input file: " + encName);
    lf_createPrivateFile(plainPath, plainName);
    std::ofstream out(plainPath, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        throw std::runtime_error("Could not open output file: " + plainName);

    const auto readFailed = [&] { return std::runtime_error("Could not read input file: " + encName); };
    const auto writeFailed = [&] { return std::runtime_error("Could not write output file: " + plainName); };

    std::array<unsigned char, streamHeaderBytes> header{};
    in.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()));
    if (in.bad())
        throw readFailed();
    // A file too short for its header is a truncated download, not a wrong key.
    if (static_cast<std::size_t>(in.gcount()) != header.size())
        throw std::runtime_error("Incomplete header in input file: " + encName);

    crypto_secretstream_xchacha20poly1305_state state;
    const WipeState wipeState(state);
    if (crypto_secretstream_xchacha20poly1305_init_pull(&state, header.data(), key.data()) != 0)
        throw std::runtime_error("Invalid header or key");

    std::array<unsigned char, cipherChunkBytes> chunk{};
    std::array<unsigned char, plainChunkBytes> plain{};
    bool finalSeen = false;
    for (;;) {
        in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
        if (in.bad())
            throw readFailed();
        const auto got = static_cast<unsigned long long>(in.gcount());
        if (got == 0)
            break;
        unsigned long long plainLength = 0;
        unsigned char tag = 0;
        if (crypto_secretstream_xchacha20poly1305_pull(&state, plain.data(), &plainLength, &tag, chunk.data(),
                                                       got, nullptr, 0) != 0)
            throw std::runtime_error("Decryption failed");
        out.write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plainLength));
        if (!out)
            throw writeFailed();
        if (tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL) {
            finalSeen = true;
            break;
        }
    }
    // Only the final tag proves the stream complete: without it the file was cut short
    // at a chunk boundary, and the part read would pass for the whole data.
    if (!finalSeen)
        throw std::runtime_error("Incomplete stream, final chunk missing in: " + encName);
    // Whatever follows the final chunk is not part of the stream and is not read.

    out.close();
    if (out.fail())
        throw writeFailed();
}

bool gf_streamDecrypt(const fs::path& encPath, const fs::path& plainPath, const fs::path& keyFile) {
    try {
        // The key comes first: without it no data file is opened at all.
        DataKey key;
        key.readFrom(keyFile);
        lf_decryptStream(key, encPath, plainPath);
        return true;
    } catch (const std::exception& error) {
        try {
            gf_log(fmt::format("{} exception: {}", "gf_streamDecrypt", error.what()));
            lf_removePlain(plainPath);
        } catch (...) {
        }
    } catch (...) {
        try {
            gf_log(fmt::format("{} exception: {}", "gf_streamDecrypt", "unknown exception"));
            lf_removePlain(plainPath);
        } catch (...) {
        }
    }
    return false;
}

bool gf_streamDecrypt(const fs::path& encPath, const fs::path& plainPath) {
    return gf_streamDecrypt(encPath, plainPath, dataKeyPath);
}

void PlainFileGuard::removeNow() noexcept {
    if (!armed_)
        return;
    armed_ = false;
    try {
        lf_removePlain(path_);
    } catch (...) {
    }
}

} // namespace ovd
