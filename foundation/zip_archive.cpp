#include "foundation/zip_archive.h"

#include <zip.h>

#include <algorithm>
#include <fmt/format.h>
#include <ostream>

namespace ovd {

namespace {

std::string lf_errorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// Start size of the buffer of a whole-content read: the stated size, but no more, so
// that a header claiming gigabytes costs nothing until the bytes are really there.
constexpr uint64_t reserveCap = 1024 * 1024;

} // namespace

// ---- ZipEntry -------------------------------------------------------------------------

namespace {

// Reads the entry's bytes into `sink` (called with each chunk; false stops with
// ZIP_ER_WRITE). Returns 0 or libzip's error code, with the reason in `reason`.
template <typename Sink>
int lf_readEntry(::zip* archive, uint64_t index, bool sizeKnown, uint64_t statedSize, size_t chunkSize,
                 Sink&& sink, std::string& reason) {
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (file == nullptr) {
        zip_error_t* error = zip_get_error(archive);
        reason = zip_error_strerror(error);
        const int code = zip_error_code_zip(error);
        return code != ZIP_ER_OK ? code : ZIP_ER_INTERNAL;
    }
    std::vector<char> chunk(chunkSize);
    uint64_t total = 0;
    int code = ZIP_ER_OK;
    for (;;) {
        const zip_int64_t n = zip_fread(file, chunk.data(), chunk.size());
        if (n < 0) {
            zip_error_t* error = zip_file_get_error(file);
            reason = zip_error_strerror(error);
            code = zip_error_code_zip(error);
            if (code == ZIP_ER_OK)
                code = ZIP_ER_INTERNAL;
            break;
        }
        if (n == 0)
            break;
        total += static_cast<uint64_t>(n);
        if (!sink(chunk.data(), static_cast<size_t>(n))) {
            code = ZIP_ER_WRITE;
            reason = "the content could not be stored";
            break;
        }
    }
    const int closeCode = zip_fclose(file);
    if (code == ZIP_ER_OK && closeCode != ZIP_ER_OK) {
        code = closeCode;
        reason = lf_errorText(closeCode);
    }
    // A damaged archive may hold fewer (or more) bytes than its header says.
    if (code == ZIP_ER_OK && sizeKnown && total != statedSize) {
        code = ZIP_ER_INCONS;
        reason = fmt::format("{} bytes read, {} stated", total, statedSize);
    }
    return code;
}

} // namespace

std::string ZipEntry::readContent(uint64_t maxSize) const {
    const auto fail = [this](int code, const std::string& reason) {
        return ZipError(fmt::format("Could not read '{}' from {}: {}", name_,
                                    archive_ != nullptr ? archive_->path_ : std::string("?"), reason),
                        code);
    };
    if (archive_ == nullptr || archive_->archive_ == nullptr || archive_->openCount_ != openCount_)
        throw fail(ZIP_ER_ZIPCLOSED, "the archive is not open");
    if (sizeKnown_ && size_ > maxSize)
        throw fail(ZIP_ER_MEMORY, fmt::format("{} bytes is more than the limit of {}", size_, maxSize));

    std::string content;
    content.reserve(static_cast<size_t>(std::min({size_, maxSize, reserveCap})));
    std::string reason;
    bool tooLarge = false;
    const int code = lf_readEntry(
        archive_->archive_, index_, sizeKnown_, size_, 65536,
        [&](const char* bytes, size_t n) {
            if (content.size() + n > maxSize) {
                tooLarge = true;
                return false;
            }
            content.append(bytes, n);
            return true;
        },
        reason);
    if (tooLarge)
        throw fail(ZIP_ER_MEMORY, fmt::format("more than the limit of {} bytes", maxSize));
    if (code != ZIP_ER_OK)
        throw fail(code, reason);
    return content;
}

int ZipEntry::readContent(std::ostream& out, size_t chunkSize) const {
    if (archive_ == nullptr || archive_->archive_ == nullptr || archive_->openCount_ != openCount_) {
        if (archive_ != nullptr)
            archive_->setError(fmt::format("Could not read '{}': the archive is not open", name_));
        return ZIP_ER_ZIPCLOSED;
    }
    std::string reason;
    const int code = lf_readEntry(
        archive_->archive_, index_, sizeKnown_, size_, chunkSize == 0 ? zipChunkSize : chunkSize,
        [&out](const char* bytes, size_t n) {
            out.write(bytes, static_cast<std::streamsize>(n));
            return static_cast<bool>(out);
        },
        reason);
    if (code != ZIP_ER_OK)
        archive_->setError(fmt::format("Could not read '{}' from {}: {}", name_, archive_->path_, reason));
    return code;
}

// ---- ZipArchive -----------------------------------------------------------------------

ZipArchive::ZipArchive(std::string path) : path_(std::move(path)) {}

ZipArchive::~ZipArchive() {
    discard();
}

bool ZipArchive::open(OpenMode mode, bool checkConsistency) {
    discard();
    int flags = 0;
    switch (mode) {
    case ReadOnly:
        flags = ZIP_RDONLY;
        break;
    case Write:
        flags = ZIP_CREATE;
        break;
    case New:
        flags = ZIP_CREATE | ZIP_TRUNCATE;
        break;
    case NotOpen:
        setError(fmt::format("Could not open {}: no open mode given", path_));
        return false;
    }
    if (checkConsistency)
        flags |= ZIP_CHECKCONS;
    int code = ZIP_ER_OK;
    ::zip* archive = zip_open(path_.c_str(), flags, &code);
    if (archive == nullptr) {
        setError(fmt::format("Could not open {}: {}", path_, lf_errorText(code)));
        return false;
    }
    archive_ = archive;
    mode_ = mode;
    ++openCount_;
    return true;
}

int64_t ZipArchive::getNbEntries() const {
    if (archive_ == nullptr)
        return -1;
    return zip_get_num_entries(archive_, 0);
}

std::vector<ZipEntry> ZipArchive::getEntries() const {
    std::vector<ZipEntry> entries;
    const int64_t count = getNbEntries();
    if (count <= 0)
        return entries;
    // The count is the archive's claim; the entries themselves are what gets stored.
    entries.reserve(static_cast<size_t>(std::min<int64_t>(count, 4096)));
    for (int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<uint64_t>(i);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive_, index, 0, &stat) != 0) {
            // Deleted in this opening, or a header that cannot be read.
            setError(fmt::format("Entry {} of {}: {}", index, path_, zip_strerror(archive_)));
            continue;
        }
        const char* name = zip_get_name(archive_, index, 0);
        if (name == nullptr) {
            setError(fmt::format("Entry {} of {}: {}", index, path_, zip_strerror(archive_)));
            continue;
        }
        ZipEntry entry;
        entry.archive_ = this;
        entry.openCount_ = openCount_;
        entry.index_ = index;
        entry.name_ = name;
        entry.sizeKnown_ = (stat.valid & ZIP_STAT_SIZE) != 0;
        entry.size_ = entry.sizeKnown_ ? stat.size : 0;
        entry.compressedSize_ = (stat.valid & ZIP_STAT_COMP_SIZE) != 0 ? stat.comp_size : 0;
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool ZipArchive::addData(const std::string& name, const void* data, uint64_t size) {
    if (archive_ == nullptr || mode_ == ReadOnly) {
        setError(fmt::format("Could not add '{}' to {}: the archive is not open for writing", name, path_));
        return false;
    }
    if (name.empty() || name.find('\0') != std::string::npos) {
        setError(fmt::format("Could not add an entry to {}: invalid entry name", path_));
        return false;
    }
    // A buffer source needs some address even for no bytes.
    static const char noBytes = 0;
    if (data == nullptr) {
        if (size != 0) {
            setError(fmt::format("Could not add '{}' to {}: no data", name, path_));
            return false;
        }
        data = &noBytes;
    }
    zip_source_t* source = zip_source_buffer(archive_, data, size, 0);
    if (source == nullptr) {
        setError(fmt::format("Could not add '{}' to {}: {}", name, path_, zip_strerror(archive_)));
        return false;
    }
    if (zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
        setError(fmt::format("Could not add '{}' to {}: {}", name, path_, zip_strerror(archive_)));
        zip_source_free(source);
        return false;
    }
    return true;
}

bool ZipArchive::close() {
    if (archive_ == nullptr) {
        setError(fmt::format("Could not close {}: the archive is not open", path_));
        return false;
    }
    if (mode_ == ReadOnly) {
        discard();
        return true;
    }
    if (zip_close(archive_) != 0) {
        setError(fmt::format("Could not write {}: {}", path_, zip_strerror(archive_)));
        discard();
        return false;
    }
    archive_ = nullptr;
    mode_ = NotOpen;
    return true;
}

void ZipArchive::discard() {
    if (archive_ != nullptr)
        zip_discard(archive_);
    archive_ = nullptr;
    mode_ = NotOpen;
}

bool ZipArchive::isSafeEntryName(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos)
        return false;
    if (name.front() == '/' || name.front() == '\\')
        return false;
    const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (name.size() >= 2 && isLetter(name[0]) && name[1] == ':')
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = name.find_first_of("/\\", start);
        const std::string_view part =
            name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part == "..")
            return false;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return true;
}

} // namespace ovd
