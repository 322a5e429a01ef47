#pragma once

#include "refdata/data_key.h"

#include <cstddef>
#include <filesystem>
#include <utility>

namespace ovd {

// Layout of an enciphered data file: a 24-byte stream header, then chunks of up to
// 4096 plain bytes plus 17 bytes of overhead each; only the last chunk is tagged final.
inline constexpr std::size_t streamHeaderBytes = 24;
inline constexpr std::size_t plainChunkBytes = 4096;
inline constexpr std::size_t chunkOverheadBytes = 17;
inline constexpr std::size_t cipherChunkBytes = plainChunkBytes + chunkOverheadBytes;

// Deciphers an enciphered data file into a plain file with the installation's key
// (dataKeyPath, or the key file given). True only when the whole stream, up to and
// including its final chunk, was deciphered and written; bytes after the final chunk
// are ignored. Never throws: a failure is logged as "gf_streamDecrypt exception: {}",
// the plain file is removed and the result is false. A missing or malformed key file
// fails before any data file is opened.
bool gf_streamDecrypt(const std::filesystem::path& encPath, const std::filesystem::path& plainPath);
bool gf_streamDecrypt(const std::filesystem::path& encPath, const std::filesystem::path& plainPath,
                      const std::filesystem::path& keyFile);

// Does the work of gf_streamDecrypt; throws std::runtime_error on every failure and
// leaves any partly written plain file for the caller to remove.
void lf_decryptStream(const DataKey& key, const std::filesystem::path& encPath,
                      const std::filesystem::path& plainPath);

// Removes the short-lived plain copy of a data file when it goes out of scope, so the
// deciphered data is gone again whichever way its reader leaves: declare it before
// deciphering,
//     const PlainFileGuard plainGuard(dbaseXmlPath);
//     if (!gf_streamDecrypt(dbaseEncPath, dbaseXmlPath)) throw ...;
//     ... parse dbaseXmlPath ...
// A removal that fails is logged as a warning (removeFileWarn).
class PlainFileGuard {
  public:
    explicit PlainFileGuard(std::filesystem::path plainPath) : path_(std::move(plainPath)) {}
    ~PlainFileGuard() { removeNow(); }
    PlainFileGuard(const PlainFileGuard&) = delete;
    PlainFileGuard& operator=(const PlainFileGuard&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Removes the file at once (for a reader that is done before the guard goes); the
    // guard then has nothing left to do.
    void removeNow() noexcept;

  private:
    std::filesystem::path path_;
    bool armed_ = true;
};

} // namespace ovd
