// ovd-encipher: makes the enciphered data files (input/dbase.enc, input/airports.enc,
// input/AIG-regcodes.enc) from their plain XML, and the key file they are read with.
//
//   ovd-encipher --new-key KEYFILE            writes a fresh random key file
//   ovd-encipher --key KEYFILE PLAIN OUTPUT   enciphers PLAIN into OUTPUT
//
// The key itself is never printed.

#include "refdata/data_key.h"
#include "refdata/encipher.h"

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

namespace {

constexpr int exitUsage = 2;
constexpr int exitFailed = 1;

int lf_usage() {
    std::fputs("usage: ovd-encipher --new-key KEYFILE\n"
               "       ovd-encipher --key KEYFILE PLAIN OUTPUT\n",
               stderr);
    return exitUsage;
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view command = argc > 1 ? argv[1] : "";
    try {
        if (command == "--new-key" && argc == 3) {
            ovd::DataKey key;
            key.generate();
            key.writeNewFile(argv[2]);
            std::printf("new key written to %s\n", argv[2]);
            return 0;
        }
        if (command == "--key" && argc == 5) {
            ovd::DataKey key;
            key.readFrom(argv[2]);
            ovd::gf_encipherFile(argv[3], argv[4], key);
            std::printf("%s enciphered into %s\n", argv[3], argv[4]);
            return 0;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ovd-encipher: %s\n", error.what());
        return exitFailed;
    }
    return lf_usage();
}
