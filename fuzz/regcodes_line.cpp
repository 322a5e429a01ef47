// The line parser of the user's registration-code lists on any bytes: whatever a line
// holds, what it gives is a well-formed entry or nothing, and every code left out is
// one of a wrong length.

#include "foundation/strings.h"
#include "foundation/text_files.h"
#include "liveries/regcodes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

size_t lf_characters(std::string_view text) {
    return static_cast<size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U; }));
}

bool lf_trimmed(std::string_view text) {
    return ovd::gf_trim(text) == text;
}

void lf_check(std::string_view line) {
    const ovd::RegcodeLine parsed = ovd::lf_parseRegcodeLine(line);
    for (const std::string& code : parsed.wrongLengthCodes) {
        const size_t length = lf_characters(code);
        if (length >= ovd::minRegcodeLength && length <= ovd::maxRegcodeLength)
            std::abort();
    }
    if (!parsed.entry)
        return;
    const ovd::RegcodeEntry& entry = *parsed.entry;
    if (lf_characters(line) < ovd::minRegcodeLineLength)
        std::abort();
    if (entry.title.empty() || !lf_trimmed(entry.title) || entry.title.find(';') != std::string::npos)
        std::abort();
    if (entry.special && entry.regcodes.empty())
        std::abort();
    for (size_t i = 0; i < entry.regcodes.size(); ++i) {
        const std::string& code = entry.regcodes[i];
        const size_t length = lf_characters(code);
        if (length < ovd::minRegcodeLength || length > ovd::maxRegcodeLength || !lf_trimmed(code) ||
            code.find_first_of(",;") != std::string::npos)
            std::abort();
        if (i > 0 && !(entry.regcodes[i - 1] < code))
            std::abort(); // each once, ascending
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    lf_check(input);
    // Also as the lines of a file, as the reader hands them over.
    std::vector<std::string> lines;
    ovd::gf_splitLines(input, lines);
    for (const std::string& line : lines)
        lf_check(line);
    return 0;
}
