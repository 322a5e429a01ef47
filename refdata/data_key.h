#pragma once

#include <array>
#include <cstddef>
#include <filesystem>

namespace ovd {

// Initialises libsodium once per process, from whichever thread comes first.
// Throws std::runtime_error when the library cannot be set up.
void gf_sodiumInit();

// The secret key of the enciphered data files. It belongs to the installation, not
// to the program: it is read from the key file (input/data.key), which holds the 32
// key bytes as 64 hexadecimal digits, optionally surrounded by blanks or line ends.
// The bytes are wiped when the object goes; the object is neither copied nor moved,
// so no second copy of the key is left behind in memory. Its bytes are never logged.
class DataKey {
  public:
    static constexpr std::size_t size = 32;

    DataKey() = default;
    ~DataKey();
    DataKey(const DataKey&) = delete;
    DataKey& operator=(const DataKey&) = delete;

    // Reads the key file. Throws std::runtime_error with a text that names the file
    // but shows nothing of its content: "Could not open key file: {}" or
    // "Invalid key file {}: expected 64 hexadecimal digits".
    void readFrom(const std::filesystem::path& keyFile);
    // A fresh random key.
    void generate();
    // Writes the key as 64 hexadecimal digits and a line feed into a new file that only
    // its owner may read. Refuses an existing file. Throws std::runtime_error.
    void writeNewFile(const std::filesystem::path& keyFile) const;

    const unsigned char* data() const { return bytes_.data(); }

  private:
    std::array<unsigned char, size> bytes_{};
};

} // namespace ovd
