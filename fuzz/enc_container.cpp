// Hostile bytes as an enciphered data file (.enc) for gf_streamDecrypt, with a fixed
// key: no crash and no exception; a failure leaves no plain file behind, a success
// leaves one no larger than the chunks could carry.

#include "fuzz_folder.h"
#include "refdata/decipher.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

// The key the kept inputs were enciphered with (see corpus/enc_container/README).
constexpr const char* fuzzKeyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\n";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ovd::fuzz::WorkFolder folder("enc-container");
    static const bool keyReady = [] {
        std::ofstream("data.key", std::ios::binary) << fuzzKeyHex;
        return true;
    }();
    (void)keyReady;
    {
        std::ofstream out("data.enc", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const bool deciphered = ovd::gf_streamDecrypt("data.enc", "data.xml", "data.key");
    std::error_code ec;
    const bool plainThere = fs::exists("data.xml", ec);
    if (deciphered != plainThere)
        std::abort();
    if (deciphered) {
        const size_t chunks =
            size > ovd::streamHeaderBytes
                ? (size - ovd::streamHeaderBytes + ovd::cipherChunkBytes - 1) / ovd::cipherChunkBytes
                : 0;
        if (fs::file_size("data.xml") > chunks * ovd::plainChunkBytes)
            std::abort();
        fs::remove("data.xml", ec);
    }
    return 0;
}
