#pragma once

// A small ZIP archive over libzip: read the entries of an archive (the downloaded
// program update) and write a new archive from data held in memory (the zip of
// generated airport files).
//
// An archive from the web is outside input. Its entry names and sizes are what the
// file claims, nothing more: a caller that makes a path of an entry name checks it
// with isSafeEntryName first, and readContent never allocates by the stated size alone
// (what is really read counts, up to a cap).
//
// One ZipArchive is used by one thread at a time.

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace ovd {

class ZipArchive;

// A failed read of an entry, with a text that names the entry and the reason.
class ZipError : public std::runtime_error {
  public:
    ZipError(const std::string& text, int code) : std::runtime_error(text), code(code) {}
    // libzip's error code (ZIP_ER_...).
    const int code;
};

// Chunk size of a streamed read, bytes.
inline constexpr size_t zipChunkSize = 524288;
// Largest content readContent() returns as one string, bytes.
inline constexpr uint64_t zipMaxContentSize = uint64_t{512} * 1024 * 1024;

// One entry of an open archive. It stays usable while the archive it came from stays
// open; after the archive is closed or opened again, reads fail with a clear error.
class ZipEntry {
  public:
    const std::string& getName() const { return name_; }
    uint64_t getIndex() const { return index_; }
    // The uncompressed size the archive states (not checked until the entry is read).
    uint64_t getSize() const { return size_; }
    uint64_t getCompressedSize() const { return compressedSize_; }
    // A file entry; a name ending in '/' is a folder.
    bool isFile() const { return !isDirectory(); }
    bool isDirectory() const { return !name_.empty() && name_.back() == '/'; }

    // The whole content. Throws ZipError when the entry cannot be read, is damaged
    // (checksum, size other than stated) or is larger than maxSize bytes.
    std::string readContent(uint64_t maxSize = zipMaxContentSize) const;
    // Writes the content to `out` in chunks of chunkSize bytes (0: zipChunkSize).
    // Returns 0 on success, else libzip's error code (ZIP_ER_WRITE when `out` fails).
    // On failure `out` may hold part of the content.
    int readContent(std::ostream& out, size_t chunkSize = zipChunkSize) const;

  private:
    friend class ZipArchive;
    const ZipArchive* archive_ = nullptr;
    uint64_t openCount_ = 0;
    uint64_t index_ = 0;
    std::string name_;
    uint64_t size_ = 0;
    bool sizeKnown_ = false;
    uint64_t compressedSize_ = 0;
};

class ZipArchive {
  public:
    enum OpenMode {
        NotOpen,
        // Reads an existing archive.
        ReadOnly,
        // Opens an existing archive for changes, or starts a new one when the file is missing.
        Write,
        // Starts a new archive; an existing file is replaced when the archive is closed.
        New,
    };

    // UTF-8 path of the archive file.
    explicit ZipArchive(std::string path);
    // An archive still open is discarded: changes not closed are not written.
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    const std::string& getPath() const { return path_; }

    // False with lastError() when the file cannot be opened in that mode (missing,
    // no archive, damaged). checkConsistency makes libzip check the central directory
    // against the local headers as well. An archive already open is discarded first.
    bool open(OpenMode mode = ReadOnly, bool checkConsistency = false);
    bool isOpen() const { return archive_ != nullptr; }
    OpenMode getMode() const { return mode_; }

    // Number of entries; -1 when not open.
    int64_t getNbEntries() const;
    // Every entry in the archive's order; empty when not open. An entry whose header
    // cannot be read is left out (lastError() tells of it).
    std::vector<ZipEntry> getEntries() const;

    // Adds an entry named `name` (UTF-8) with the `size` bytes at `data`. The bytes are
    // not copied: they must stay unchanged until close() or discard(). False with
    // lastError() when the archive is not open for writing, the name is empty, not valid
    // UTF-8 or already in the archive.
    bool addData(const std::string& name, const void* data, uint64_t size);

    // Writes the changes (for Write and New) and closes. False with lastError() when
    // the archive was not open or could not be written; the archive is closed either
    // way. A new archive without entries writes no file.
    bool close();
    // Closes without writing any change.
    void discard();

    const std::string& lastError() const { return lastError_; }

    // Whether an entry name may be joined to a folder to give a path inside it: not
    // empty, no NUL, not absolute ("/x", "\x", "C:x"), no ".." component (with '/'
    // or '\' as separators).
    static bool isSafeEntryName(std::string_view name);

  private:
    friend class ZipEntry;
    void setError(std::string text) const { lastError_ = std::move(text); }

    std::string path_;
    ::zip* archive_ = nullptr;
    OpenMode mode_ = NotOpen;
    // Grows with each open, so entries of an earlier opening are told apart.
    uint64_t openCount_ = 0;
    mutable std::string lastError_;
};

} // namespace ovd
