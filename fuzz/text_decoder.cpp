// Feeds arbitrary bytes through the text-file decoder: detection, line splitting,
// UTF-16 decoding and the ANSI conversion. Whatever the bytes, the decoder must not
// crash, every line must be free of line feeds, and every line it hands out as
// decoded text must be valid UTF-8 (all but UTF-8 with a mark, which is trusted, and
// UTF-8 whose invalid bytes lie beyond the probed head).

#include "foundation/text_files.h"
#include "platform/win32/codepage.h"
#include "platform/win32/unicode.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

void lf_check(bool condition) {
    if (!condition)
        std::abort();
}

void lf_checkLines(const std::vector<std::string>& lines, bool mustBeUtf8) {
    for (const auto& line : lines) {
        lf_check(line.find('\n') == std::string::npos);
        if (mustBeUtf8) {
            try {
                (void)ovd::utf8_to_wide(line);
            } catch (const std::runtime_error&) {
                std::abort();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using ovd::Charset;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Charset charset = ovd::gf_detectCharsetOf(bytes);
    lf_check(charset != Charset::none_found);
    (void)ovd::gf_charsetName(charset);

    std::vector<std::string> lines;
    switch (charset) {
    case Charset::Unicode:
    case Charset::Unicode_big_endian:
        try {
            ovd::gf_decodeUtf16Lines(bytes, lines);
            lf_checkLines(lines, true);
        } catch (const std::runtime_error&) {
            // Refused content: no mark, odd size or broken UTF-16.
        }
        break;
    case Charset::UTF8_with_BOM:
    case Charset::UTF8_without_BOM:
        ovd::gf_splitLines(bytes, lines);
        // Only a probed head without mark is known to be UTF-8 (a mark is trusted).
        lf_checkLines(lines, charset == Charset::UTF8_without_BOM && bytes.size() <= ovd::charsetProbeSize);
        break;
    case Charset::ANSI:
        ovd::gf_splitLines(bytes, lines);
        for (auto& line : lines) {
            const std::string converted = ovd::gf_ansiToUtf8(line);
            lf_check(ovd::utf8_to_ansi(converted) == line);
            line = converted;
        }
        lf_checkLines(lines, true);
        break;
    case Charset::none_found:
        break;
    }
    return 0;
}
