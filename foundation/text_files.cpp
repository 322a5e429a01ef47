#include "foundation/text_files.h"

#include "foundation/status_line.h"
#include "foundation/strings.h"
#include "platform/win32/codepage.h"
#include "platform/win32/unicode.h"

#include <array>
#include <fmt/format.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace ovd {

namespace {

constexpr std::string_view utf8Bom = "\xEF\xBB\xBF";

// Windows cannot open a folder as a file; neither do we.
bool lf_openBinary(const fs::path& path, std::ifstream& in) {
    // The error-code form does not throw when the path cannot be examined; the open below then
    // decides.
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return false;
    in.open(path, std::ios::in | std::ios::binary);
    return in.is_open();
}

// The rest of the stream in one read of its size. False when the read came back short.
bool lf_readRest(std::istream& in, std::string& buffer) {
    buffer.clear();
    // The size is measured from the current position, not from the start of the file, so bytes
    // already consumed are not read again.
    const std::streampos start = in.tellg();
    in.seekg(0, std::ios::end);
    const std::streampos end = in.tellg();
    if (start < 0 || end < 0) {
        // A stream that cannot seek is read to its end instead.
        in.clear();
        buffer.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return !in.bad();
    }
    const std::streamoff size = end - start;
    in.seekg(start);
    // Nothing left to read is a success with an empty buffer, not a short read.
    if (size <= 0) {
        in.clear();
        return true;
    }
    buffer.resize(static_cast<size_t>(size));
    in.read(buffer.data(), size);
    // The count of bytes that really arrived decides, so a file that shrank after its size was
    // taken is reported as a failure.
    return in.gcount() == size;
}

// The rest of the stream; an error when it could not be read to its end.
std::string lf_readRestOrThrow(std::istream& in) {
    std::string buffer;
    if (!lf_readRest(in, buffer))
        throw std::runtime_error("the file could not be read to its end");
    return buffer;
}

// The line rules without the byte-order mark rule.
void lf_splitRaw(std::string_view buffer, std::vector<std::string>& lines) {
    size_t start = 0;
    while (start < buffer.size()) {
        const size_t lf = buffer.find('\n', start);
        const size_t stop = lf == std::string_view::npos ? buffer.size() : lf;
        std::string_view line = buffer.substr(start, stop - start);
        // One CR goes, also on a last line that has no LF. "a\r\n\nb" gives "a", "" and "b", while
        // "a\r\r\n" keeps one CR in its line.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        if (lf == std::string_view::npos)
            break;
        start = lf + 1;
    }
}

} // namespace

// The tests run from the surest evidence to the weakest: byte-order marks, then the position of
// zero bytes, then whether the whole head is valid UTF-8. ANSI is what remains when none of them
// fits.
Charset gf_detectCharsetOf(std::string_view head) {
    if (head.size() > charsetProbeSize)
        head = head.substr(0, charsetProbeSize);
    // Marks and zero bytes are looked for in the first four bytes only; the UTF-8 check uses the
    // whole head.
    const size_t n = std::min<size_t>(head.size(), 4);
    const auto b = [&](size_t i) { return static_cast<unsigned char>(head[i]); };
    if (n >= 3 && head.starts_with(utf8Bom))
        return Charset::UTF8_with_BOM;
    if (n >= 2) {
        if (b(0) == 0xFF && b(1) == 0xFE)
            return Charset::Unicode;
        if (b(0) == 0xFE && b(1) == 0xFF)
            return Charset::Unicode_big_endian;
        // Latin text in UTF-16 has a zero in every other byte: "Hi" is 48 00 69 00 in little
        // endian and 00 48 00 69 in big endian. With only two or three bytes, the first pair
        // decides alone. This finds files without a mark, which gf_decodeUtf16Lines still refuses.
        if (b(1) == 0 && (n < 4 || b(3) == 0))
            return Charset::Unicode;
        if (b(0) == 0 && (n < 4 || b(2) == 0))
            return Charset::Unicode_big_endian;
    }
    return is_utf8(head) ? Charset::UTF8_without_BOM : Charset::ANSI;
}

Charset detectCharset(const fs::path& path) {
    std::ifstream in;
    if (!lf_openBinary(path, in))
        return Charset::none_found;
    std::array<char, charsetProbeSize> head;
    in.read(head.data(), head.size());
    // A file smaller than the buffer leaves the stream in a failed state, which is normal here;
    // only the bytes counted by gcount may be looked at.
    const auto got = static_cast<size_t>(in.gcount());
    return gf_detectCharsetOf(std::string_view(head.data(), got));
}

std::string_view gf_charsetName(Charset charset) {
    switch (charset) {
    case Charset::ANSI:
        return "ANSI";
    case Charset::Unicode:
        return "Unicode";
    case Charset::Unicode_big_endian:
        return "Unicode_big_endian";
    case Charset::UTF8_with_BOM:
        return "UTF8_with_BOM";
    case Charset::UTF8_without_BOM:
        return "UTF8_without_BOM";
    case Charset::none_found:
        return "none_found";
    }
    // The text readers have always seen for a charset outside the table.
    throw std::out_of_range("invalid map<K, T> key");
}

std::string gf_ansiToUtf8(std::string_view text) {
    if (text.empty())
        return {};
    return ansi_to_utf8(text);
}

void gf_splitLines(std::string_view buffer, std::vector<std::string>& lines) {
    if (buffer.size() > 2 && buffer.starts_with(utf8Bom))
        buffer.remove_prefix(utf8Bom.size());
    lf_splitRaw(buffer, lines);
}

void gf_readStreamLines(std::istream& in, std::vector<std::string>& lines) {
    if (!in.good())
        return;
    // The temporary string lives until the end of this statement, so the view passed on stays
    // valid while the lines are copied out.
    gf_splitLines(lf_readRestOrThrow(in), lines);
}

void gf_decodeUtf16Lines(std::string_view content, std::vector<std::string>& lines) {
    if (content.empty())
        return;
    if (content.size() % 2 != 0)
        throw std::runtime_error(fmt::format("UTF-16 text of odd size {}", content.size()));
    const auto b0 = static_cast<unsigned char>(content[0]);
    const auto b1 = static_cast<unsigned char>(content[1]);
    const bool little = b0 == 0xFF && b1 == 0xFE;
    const bool big = b0 == 0xFE && b1 == 0xFF;
    if (!little && !big)
        throw std::runtime_error("UTF-16 text without byte-order mark");
    ovd::wide_string units;
    units.reserve(content.size() / 2 - 1);
    for (size_t i = 2; i + 1 < content.size(); i += 2) {
        const auto lo = static_cast<unsigned char>(content[little ? i : i + 1]);
        const auto hi = static_cast<unsigned char>(content[little ? i + 1 : i]);
        units.push_back(static_cast<WCHAR>(hi << 8 | lo));
    }
    // The mark was the byte-order mark; a second one would be text, so it is not
    // skipped again.
    lf_splitRaw(wide_to_utf8(units), lines);
}

void gf_readUtf16Lines(std::istream& in, std::vector<std::string>& lines) {
    if (!in.good())
        return;
    gf_decodeUtf16Lines(lf_readRestOrThrow(in), lines);
}

bool gf_readTextFileLines(Charset charset, const fs::path& path, std::vector<std::string>& lines) {
    lines.clear();
    try {
        std::ifstream in;
        switch (charset) {
        case Charset::Unicode:
        case Charset::Unicode_big_endian:
            if (!lf_openBinary(path, in))
                return false;
            gf_readUtf16Lines(in, lines);
            return true;
        case Charset::UTF8_with_BOM:
        case Charset::UTF8_without_BOM:
            // The mark is skipped once by the split; a second mark is part of the text.
            if (!lf_openBinary(path, in))
                return false;
            gf_readStreamLines(in, lines);
            return true;
        case Charset::ANSI: {
            if (!lf_openBinary(path, in))
                return false;
            if (lines.capacity() < 2048)
                lines.reserve(2048);
            lf_splitRaw(lf_readRestOrThrow(in), lines);
            for (auto& line : lines)
                line = gf_ansiToUtf8(line);
            return true;
        }
        default:
            throw std::runtime_error(
                fmt::format("file {} has unknown charset: {}", gf_pathToUtf8(path), gf_charsetName(charset)));
        }
    } catch (const std::exception& e) {
        lines.clear();
        std::string pathText;
        try {
            pathText = gf_pathToUtf8(path);
        } catch (const std::exception&) {
            pathText = gf_pathText(path);
        }
        // Shown to the user, who can mend the file, and logged.
        gf_setInfoText(fmt::format("Read failed for '{}': {}", pathText, e.what()), true);
        return false;
    }
}

TextFileLines TextFile::readLines(size_t reserve) {
    lines.clear();
    std::ifstream in;
    if (!lf_openBinary(path, in))
        return {{}, "open_failed"};
    if (lines.capacity() < reserve)
        lines.reserve(reserve);
    try {
        gf_readStreamLines(in, lines);
    } catch (const std::exception&) {
        lines.clear();
        return {{}, "read_failed"};
    }
    // The span points into this record's own list, so it holds only until the next readLines, a
    // change to the list or the end of the record.
    return {lines, {}};
}

bool gf_writeText(std::string_view content, const fs::path& path) {
    // Opening empties an existing file at once, so its old content is gone even if a later step
    // fails.
    std::ofstream out(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out.is_open())
        return false;
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.flush();
    out.close();
    // Stream errors stay set, so this one check covers the write, the flush and the close.
    return !out.fail();
}

bool gf_writeLine(std::string_view text, const fs::path& path) {
    // Text and line feed are joined first, so both go out in a single write.
    std::string content(text);
    content += '\n';
    return gf_writeText(content, path);
}

} // namespace ovd
