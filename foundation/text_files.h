#pragma once

// Text files of the simulator and the user come in whatever encoding their editor
// used; they are read into UTF-8 lines here. The program's own text files are always
// written as UTF-8 without byte-order mark, each line ended by a single line feed.

#include <cstdint>
#include <filesystem>
#include <istream>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ovd {

namespace fs = std::filesystem;

// The detected encoding. The names (gf_charsetName) appear in messages.
enum class Charset : int32_t {
    ANSI = 0,               // the system's ANSI code page
    Unicode = 1,            // UTF-16 little endian
    Unicode_big_endian = 2, // UTF-16 big endian
    UTF8_with_BOM = 3,
    UTF8_without_BOM = 4, // also pure ASCII
    none_found = 5,       // the file could not be opened
};

// Only this many bytes from the start of a file decide its encoding.
inline constexpr size_t charsetProbeSize = 4096;

// none_found when the file cannot be opened (a folder cannot be opened either).
// Reads at most the first charsetProbeSize bytes.
Charset detectCharset(const fs::path& path);
// The same decision on bytes already read: the first bytes of a file, cut to at most
// charsetProbeSize by the caller (a longer text is cut here).
Charset gf_detectCharsetOf(std::string_view head);

// "ANSI", "Unicode", ...; a value outside the table throws std::out_of_range
// "invalid map<K, T> key".
std::string_view gf_charsetName(Charset charset);

// Empties `lines` and fills them from the file. False without a message when the file
// does not open; false with "Read failed for '{}': {}" on the status line (and in the
// log) when reading or decoding fails, UTF-16 without byte-order mark or of odd size
// included. Callers reserve room in `lines` before the call.
bool gf_readTextFileLines(Charset charset, const fs::path& path, std::vector<std::string>& lines);

// Text in the ANSI code page to UTF-8 (every byte has a character there).
std::string gf_ansiToUtf8(std::string_view text);

// Appends the lines of the rest of the stream (one read of its whole size; a leading
// UTF-8 byte-order mark is skipped). Nothing when the stream is not good or empty.
// Throws std::runtime_error when the read comes back short.
void gf_readStreamLines(std::istream& in, std::vector<std::string>& lines);

// Appends the lines of `buffer`: a leading UTF-8 byte-order mark is skipped; lines end
// at each LF, one CR before it is dropped, a final LF makes no extra empty line.
void gf_splitLines(std::string_view buffer, std::vector<std::string>& lines);

// Appends the lines of UTF-16 content that begins with its byte-order mark (FF FE or
// FE FF). Throws std::runtime_error for content without a mark, of odd size, or with
// invalid UTF-16; empty content adds no line.
void gf_readUtf16Lines(std::istream& in, std::vector<std::string>& lines);
// The same on the content already in memory.
void gf_decodeUtf16Lines(std::string_view content, std::vector<std::string>& lines);

// The outcome of TextFile::readLines: the lines (a view of the record's list), or an
// error text ("open_failed", "read_failed").
struct TextFileLines {
    std::span<const std::string> lines;
    std::string error;
    explicit operator bool() const { return error.empty(); }
};

// A file read as raw UTF-8 bytes (a UTF-8 byte-order mark is skipped).
struct TextFile {
    fs::path path;
    std::vector<std::string> lines;

    TextFileLines readLines(size_t reserve);
};

// Writes `content` as it is to `path` (truncating, binary). True only when the file was
// opened and every byte reached it (the stream is checked after flush and close).
bool gf_writeText(std::string_view content, const fs::path& path);

// The text and one LF.
bool gf_writeLine(std::string_view text, const fs::path& path);

// Each text followed by LF; no byte-order mark.
template <std::ranges::input_range Lines>
requires std::convertible_to<std::ranges::range_reference_t<Lines>, std::string_view>
bool gf_writeLines(const Lines& texts, const fs::path& path) {
    std::string content;
    for (const auto& text : texts) {
        content += std::string_view(text);
        content += '\n';
    }
    return gf_writeText(content, path);
}

} // namespace ovd
