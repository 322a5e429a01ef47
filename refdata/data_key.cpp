#include "refdata/data_key.h"

#include "foundation/strings.h"

#include <cstdio>
#include <fmt/format.h>
#include <fstream>
#include <mutex>
#include <sodium.h>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace ovd {

static_assert(DataKey::size == crypto_secretstream_xchacha20poly1305_KEYBYTES);

namespace {

// A key file is 64 digits and perhaps a line end; anything much longer is not one.
constexpr std::size_t maxKeyFileBytes = 256;
constexpr std::string_view utf8Bom = "\xEF\xBB\xBF";

// Wipes a buffer that held key material when it goes out of scope, on every path.
template <typename Buffer> class WipeOnExit {
  public:
    explicit WipeOnExit(Buffer& buffer) : buffer_(buffer) {}
    ~WipeOnExit() { sodium_memzero(buffer_.data(), buffer_.size()); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

  private:
    Buffer& buffer_;
};

bool lf_isBlank(char c) {
    return whitespaceChars.find(c) != std::string_view::npos;
}

} // namespace

void gf_sodiumInit() {
    static std::once_flag once;
    static int result = -1;
    std::call_once(once, [] { result = sodium_init(); });
    if (result < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

DataKey::~DataKey() {
    sodium_memzero(bytes_.data(), bytes_.size());
}

void DataKey::readFrom(const std::filesystem::path& keyFile) {
    gf_sodiumInit();
    std::array<char, maxKeyFileBytes + 1> text{};
    const WipeOnExit wipeText(text);
    std::size_t length = 0;
    {
        std::ifstream in;
        // Unbuffered, so the stream keeps no copy of the digits of its own.
        in.rdbuf()->pubsetbuf(nullptr, 0);
        in.open(keyFile, std::ios::in | std::ios::binary);
        if (!in.is_open())
            throw std::runtime_error("Could not open key file: " + gf_pathToUtf8(keyFile));
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        if (in.bad())
            throw std::runtime_error("Could not read key file: " + gf_pathToUtf8(keyFile));
        length = static_cast<std::size_t>(in.gcount());
    }
    std::string_view digits(text.data(), length);
    if (digits.substr(0, utf8Bom.size()) == utf8Bom)
        digits.remove_prefix(utf8Bom.size());
    while (!digits.empty() && lf_isBlank(digits.front()))
        digits.remove_prefix(1);
    while (!digits.empty() && lf_isBlank(digits.back()))
        digits.remove_suffix(1);

    std::array<unsigned char, size> bytes{};
    const WipeOnExit wipeBytes(bytes);
    std::size_t decoded = 0;
    const bool valid = length <= maxKeyFileBytes && digits.size() == 2 * size &&
                       sodium_hex2bin(bytes.data(), bytes.size(), digits.data(), digits.size(), nullptr,
                                      &decoded, nullptr) == 0 &&
                       decoded == size;
    if (!valid)
        throw std::runtime_error(
            fmt::format("Invalid key file {}: expected 64 hexadecimal digits", gf_pathToUtf8(keyFile)));
    bytes_ = bytes;
}

void DataKey::generate() {
    gf_sodiumInit();
    crypto_secretstream_xchacha20poly1305_keygen(bytes_.data());
}

void DataKey::writeNewFile(const std::filesystem::path& keyFile) const {
    namespace fs = std::filesystem;
    gf_sodiumInit();
    const std::string name = gf_pathToUtf8(keyFile);
    std::error_code ec;
    if (fs::exists(keyFile, ec) || fs::is_symlink(keyFile, ec))
        throw std::runtime_error("Key file exists already, not overwritten: " + name);
    // "x": fails when the file appeared in the meantime, instead of overwriting it.
    std::FILE* file = open_file(keyFile, "wbx");
    if (file == nullptr)
        throw std::runtime_error("Could not create key file: " + name);
    std::setvbuf(file, nullptr, _IONBF, 0);
    fs::permissions(keyFile, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    bool written = !ec;

    std::array<char, 2 * size + 1> hex{};
    const WipeOnExit wipeHex(hex);
    if (written) {
        sodium_bin2hex(hex.data(), hex.size(), bytes_.data(), bytes_.size());
        hex.back() = '\n'; // the terminator is not written; the line end is
        written = std::fwrite(hex.data(), 1, hex.size(), file) == hex.size();
    }
    written = std::fclose(file) == 0 && written;
    if (!written) {
        fs::remove(keyFile, ec);
        throw std::runtime_error("Could not write key file: " + name);
    }
}

} // namespace ovd
