#pragma once

#include "platform/win32/unicode.h"

#include <cstdint>
#include <filesystem>
#include <list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ovd {

// A condition the user must fix. Its text is "{code}: {message}", or the message
// alone for code 99.
class UserErrorException : public std::exception {
  public:
    UserErrorException(int32_t code, std::string_view message);
    const char* what() const noexcept override { return text_.c_str(); }

  private:
    std::string text_;
};

std::string gf_pathToUtf8(const std::filesystem::path& path);
// The path as UTF-8 text for messages and names, never failing: a name with no UTF-8
// form keeps its bytes here and gets U+FFFD for each broken unit on Windows.
std::string gf_pathText(const std::filesystem::path& path);
// The path named by UTF-8 text (on Windows through the wide names, never the ANSI code page).
std::filesystem::path gf_pathFromUtf8(std::string_view text);

inline constexpr std::string_view whitespaceChars = " \t\n\r";

std::string gf_trim(std::string_view text);
// Trimmed pieces between commas; empty pieces stay.
std::vector<std::string> gf_splitComma(std::string_view text);
// Trimmed pieces between commas; empty pieces are left out.
std::vector<std::string> gf_splitCommaTrimmed(std::string_view text);
std::vector<std::string> gf_splitBy(std::string_view text, char delimiter);
// Trimmed comma pieces, sorted by bytes, without duplicates.
std::list<std::string> gf_splitCommaToList(std::string_view text);
void gf_normalizeCommaList(std::string& text);
bool gf_equalsUpper(std::string_view upper, std::string text);
char gf_toUpperChar(char c);
bool gf_equalsWithStar(std::string_view text, std::string_view other);

const char* gf_plural(int64_t count);
const char* gf_plural(int32_t count);
const char* gf_plural(uint64_t count);

// Cuts a text to at most maxBytes bytes without splitting a UTF-8 sequence.
void gf_cutUtf8(std::string& text, size_t maxBytes);
// The text as valid UTF-8: each byte that does not begin a well-formed sequence (a stray
// continuation byte, a cut sequence, an overlong form, an encoded surrogate, a value
// above U+10FFFF) becomes U+FFFD; well-formed text comes back unchanged.
std::string gf_validUtf8(std::string_view text);
// A control character (C0, DEL or C1): no setting typed into a box holds one, and the
// window draws none.
inline bool gf_isControlCharacter(uint32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The simulator version a path names: "5" or "6" for a mark "v5", "V5", "v6" or "V6"
// that no digit follows (a letter may: "P3Dv6Pro"), searched in the folder names from
// the last one on ('\' and '/' both separate), so the simulator's own folder decides;
// empty when no folder name has one. The start-up's version and the check of the
// connected simulator both use it.
std::string gf_p3dVersionMark(std::string_view path);

int32_t gf_percent(int64_t part, int64_t whole);
std::string gf_formatDecimal(float value);

} // namespace ovd
