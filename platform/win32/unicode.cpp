#include "platform/win32/unicode.h"

#include <stdexcept>

namespace ovd {

namespace {

// The code point of the UTF-8 sequence at s[i] and its length in bytes; length 0 for a
// sequence that is invalid (a continuation byte or F5..FF as lead, an overlong form,
// an encoded surrogate, a value above U+10FFFF) or cut off by the end at n.
size_t lf_decodeUtf8(const unsigned char* s, size_t n, size_t i, char32_t& cp) {
    const unsigned char c = s[i];
    size_t len;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        cp = c & 0x1F;
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        cp = c & 0x0F;
        len = 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
        cp = c & 0x07;
        len = 4;
    } else {
        return 0; // continuation byte, overlong lead C0/C1, or F5..FF
    }
    if (i + len > n)
        return 0;
    for (size_t k = 1; k < len; ++k) {
        const unsigned char cc = s[i + k];
        if ((cc & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

bool is_utf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    char32_t cp = 0;
    for (size_t i = 0; i < n;) {
        const size_t len = lf_decodeUtf8(s, n, i, cp);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

ovd::wide_string utf8_to_wide(std::string_view text) {
    static const std::runtime_error invalid("utf8_to_wide: invalid UTF-8");
    ovd::wide_string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        char32_t cp = 0;
        const size_t len = lf_decodeUtf8(s, n, i, cp);
        if (len == 0)
            throw invalid;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<WCHAR>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<WCHAR>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<WCHAR>(cp));
        }
        i += len;
    }
    return out;
}

std::string wide_to_utf8(ovd::wide_string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                throw std::runtime_error("wide_to_utf8: invalid UTF-16");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            throw std::runtime_error("wide_to_utf8: invalid UTF-16");
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

} // namespace ovd

namespace ovd {

std::filesystem::path path_from_utf8(std::string_view text) {
#ifdef _WIN32
    return std::filesystem::path(utf8_to_wide(text));
#else
    return std::filesystem::path(std::string(text));
#endif
}

std::string path_to_utf8(const std::filesystem::path& path) {
#ifdef _WIN32
    return wide_to_utf8(path.native());
#else
    // Paths are UTF-8 natively here. A path is valid text only when it also has a UTF-16
    // form, so it goes through one; a name that has none is reported the way a Windows
    // path with a broken UTF-16 name is.
    ovd::wide_string wide;
    try {
        wide = utf8_to_wide(path.native());
    } catch (const std::runtime_error&) {
        throw std::runtime_error("wide_to_utf8: invalid UTF-16");
    }
    return wide_to_utf8(wide);
#endif
}

ovd::wide_string path_to_wide(const std::filesystem::path& path) {
#ifdef _WIN32
    return path.native();
#else
    return utf8_to_wide(path_to_utf8(path));
#endif
}

} // namespace ovd

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace ovd {

std::string path_display_text(const std::filesystem::path& path) {
#ifdef _WIN32
    std::wstring units = path.native();
    for (size_t i = 0; i < units.size(); ++i) {
        const wchar_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF)
            ++i;
        else if (c >= 0xD800 && c <= 0xDFFF)
            units[i] = 0xFFFD;
    }
    return wide_to_utf8(units);
#else
    return path.native();
#endif
}

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
    const std::string_view text(mode);
    if (!text.empty() && text.back() == 'x') {
        // The system's C library of this build has no 'x': the file is made with
        // CREATE_NEW, which fails when it exists, and opened as a stream.
        const HANDLE handle =
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            errno = GetLastError() == ERROR_FILE_EXISTS ? EEXIST : EACCES;
            return nullptr;
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_WRONLY);
        if (fd < 0) {
            CloseHandle(handle);
            return nullptr;
        }
        std::FILE* file = _fdopen(fd, "wb");
        if (file == nullptr)
            _close(fd);
        return file;
    }
    return _wfopen(path.c_str(), utf8_to_wide(mode).c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

} // namespace ovd
