#include "foundation/files.h"
#include "foundation/log.h"
#include "refdata/data_key.h"
#include "refdata/decipher.h"
#include "refdata/encipher.h"
#include "support/scoped_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <functional>
#include <iterator>
#include <sodium.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ovd::DataKey;

std::string lf_readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void lf_writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// Plain bytes that differ from chunk to chunk, so a chunk out of place shows.
std::string lf_plainText(size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>((i * 31 + i / 4096 * 7) % 251);
    return text;
}

std::string lf_keyHex(const DataKey& key) {
    std::array<char, 2 * DataKey::size + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), key.data(), DataKey::size);
    return hex.data();
}

// What an older or broken encipherer writes: the same chunking, but every chunk tagged
// as an ordinary message, so the stream never says that it is complete.
std::string lf_encipherWithoutFinal(const std::string& plain, const DataKey& key) {
    crypto_secretstream_xchacha20poly1305_state state;
    std::string out(ovd::streamHeaderBytes, '\0');
    crypto_secretstream_xchacha20poly1305_init_push(&state, reinterpret_cast<unsigned char*>(out.data()),
                                                    key.data());
    size_t offset = 0;
    do {
        const size_t length = std::min(ovd::plainChunkBytes, plain.size() - offset);
        std::string chunk(length + ovd::chunkOverheadBytes, '\0');
        crypto_secretstream_xchacha20poly1305_push(
            &state, reinterpret_cast<unsigned char*>(chunk.data()), nullptr,
            reinterpret_cast<const unsigned char*>(plain.data() + offset), length, nullptr, 0,
            crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
        out += chunk;
        offset += length;
    } while (offset < plain.size());
    return out;
}

class DecipherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ovd::gf_openLog();
        std::error_code ec;
        fs::remove_all("input", ec);
        fs::create_directories("input");
        key.generate();
        key.writeNewFile(ovd::dataKeyPath);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all("input", ec);
    }

    // Enciphers plain text with the installation's key into input/dbase.enc.
    void encipher(const std::string& plain) {
        lf_writeFile("plain-source.xml", plain);
        ovd::gf_encipherFile("plain-source.xml", ovd::dbaseEncPath, key);
    }

    static std::string logText() {
        ovd::gf_logFlush("");
        return lf_readFile(ovd::logFileName);
    }

    // The failure every case below must end in: false, its text in the log, no plain file.
    void expectFailure(const std::string& expectedText) {
        EXPECT_FALSE(ovd::gf_streamDecrypt(ovd::dbaseEncPath, ovd::dbaseXmlPath));
        EXPECT_FALSE(fs::exists(ovd::dbaseXmlPath)) << "plain file left behind";
        const std::string log = logText();
        EXPECT_NE(log.find("gf_streamDecrypt exception: " + ovd::test::nativePaths(expectedText)),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find(lf_keyHex(key)), std::string::npos) << "key in the log";
    }

    DataKey key;
};

struct RoundTripCase {
    const char* name;
    size_t size;
    bool final;
};

class DecipherRoundTrip : public DecipherTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(DecipherRoundTrip, GivesThePlainTextOnlyForACompleteStream) {
    const RoundTripCase& c = GetParam();
    const std::string plain = lf_plainText(c.size);
    if (c.final) {
        encipher(plain);
        // Only the last chunk may be short; an empty file is one empty final chunk.
        const size_t chunks = std::max<size_t>(1, (c.size + ovd::plainChunkBytes - 1) / ovd::plainChunkBytes);
        EXPECT_EQ(fs::file_size(ovd::dbaseEncPath),
                  ovd::streamHeaderBytes + c.size + chunks * ovd::chunkOverheadBytes);
        ASSERT_TRUE(ovd::gf_streamDecrypt(ovd::dbaseEncPath, ovd::dbaseXmlPath)) << logText();
        EXPECT_EQ(lf_readFile(ovd::dbaseXmlPath), plain);
    } else {
        lf_writeFile(ovd::dbaseEncPath, lf_encipherWithoutFinal(plain, key));
        expectFailure("Incomplete stream, final chunk missing in: input/dbase.enc");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, DecipherRoundTrip,
    ::testing::Values(RoundTripCase{"Empty", 0, true}, RoundTripCase{"EmptyNoFinal", 0, false},
                      RoundTripCase{"OneByte", 1, true}, RoundTripCase{"OneByteNoFinal", 1, false},
                      RoundTripCase{"ChunkLess1", 4095, true},
                      RoundTripCase{"ChunkLess1NoFinal", 4095, false}, RoundTripCase{"Chunk", 4096, true},
                      RoundTripCase{"ChunkNoFinal", 4096, false}, RoundTripCase{"ChunkPlus1", 4097, true},
                      RoundTripCase{"ChunkPlus1NoFinal", 4097, false},
                      RoundTripCase{"ThreeChunksPlus5", 3 * 4096 + 5, true},
                      RoundTripCase{"ThreeChunksPlus5NoFinal", 3 * 4096 + 5, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct DamageCase {
    const char* name;
    size_t plainSize;
    std::function<std::string(std::string)> damage; // applied to a good file of that plain size
    const char* expectedText;
};

class DecipherDamaged : public DecipherTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DecipherDamaged, FailsAndLeavesNoPlainFile) {
    encipher(lf_plainText(GetParam().plainSize));
    lf_writeFile(ovd::dbaseEncPath, GetParam().damage(lf_readFile(ovd::dbaseEncPath)));
    // A leftover of an earlier run must go as well.
    lf_writeFile(ovd::dbaseXmlPath, "<root/>");
    expectFailure(GetParam().expectedText);
}

constexpr size_t chunk2 = ovd::streamHeaderBytes + ovd::cipherChunkBytes;
constexpr size_t shortLast = 3 * 4096 + 5; // four chunks, the final one holds 5 plain bytes
constexpr size_t fullLast = 2 * 4096;      // two chunks, the final one is a full one
constexpr const char* noFinal = "Incomplete stream, final chunk missing in: input/dbase.enc";
constexpr const char* noHeader = "Incomplete header in input file: input/dbase.enc";

std::string lf_flipInChunk2(std::string f) {
    f[chunk2 + 100] = static_cast<char>(f[chunk2 + 100] ^ 0x01);
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Files, DecipherDamaged,
    ::testing::Values(
        DamageCase{"Empty", shortLast, [](std::string) { return std::string(); }, noHeader},
        DamageCase{"TenBytes", shortLast, [](std::string f) { return f.substr(0, 10); }, noHeader},
        DamageCase{"HeaderOnly", shortLast, [](std::string f) { return f.substr(0, 24); }, noFinal},
        // Cut at a chunk boundary: every chunk left is sound, only the final tag is missing.
        DamageCase{"LastChunkDropped", shortLast,
                   [](std::string f) { return f.substr(0, chunk2 + 2 * ovd::cipherChunkBytes); }, noFinal},
        DamageCase{"ByteFlippedInChunk2", shortLast, lf_flipInChunk2, "Decryption failed"},
        DamageCase{"Last5BytesCut", shortLast, [](std::string f) { return f.substr(0, f.size() - 5); },
                   "Decryption failed"},
        // After a short final chunk the extra bytes are read as part of it.
        DamageCase{"BytesAfterShortFinal", shortLast, [](std::string f) { return f + "extra"; },
                   "Decryption failed"}),
    [](const auto& info) { return std::string(info.param.name); });

// The stream ends with its final chunk; what a file holds after a full final chunk is
// never read, so it cannot change the plain text.
TEST_F(DecipherTest, BytesAfterAFullFinalChunkAreIgnored) {
    const std::string plain = lf_plainText(fullLast);
    encipher(plain);
    const std::string good = lf_readFile(ovd::dbaseEncPath);
    for (const std::string& extra : {std::string("extra"), good.substr(chunk2, ovd::cipherChunkBytes)}) {
        lf_writeFile(ovd::dbaseEncPath, good + extra);
        ASSERT_TRUE(ovd::gf_streamDecrypt(ovd::dbaseEncPath, ovd::dbaseXmlPath)) << logText();
        EXPECT_EQ(lf_readFile(ovd::dbaseXmlPath), plain);
    }
}

TEST_F(DecipherTest, WrongKeyFailsOnTheFirstChunk) {
    encipher(lf_plainText(5000));
    DataKey other;
    other.generate();
    fs::remove(ovd::dataKeyPath);
    other.writeNewFile(ovd::dataKeyPath);
    expectFailure("Decryption failed");
    EXPECT_EQ(logText().find(lf_keyHex(other)), std::string::npos);
}

TEST_F(DecipherTest, MissingInputFails) {
    expectFailure("Could not open input file: input/dbase.enc");
}

TEST_F(DecipherTest, UnwritableOutputFailsAndLeavesTheInput) {
    encipher(lf_plainText(100));
    const std::string encBefore = lf_readFile(ovd::dbaseEncPath);
    // The tests run as root, which may write anywhere: a path below a regular file
    // cannot be created by anyone.
    lf_writeFile("input/not-a-folder", "x");
    EXPECT_FALSE(ovd::gf_streamDecrypt(ovd::dbaseEncPath, "input/not-a-folder/dbase.xml"));
    // The path is shown as it was given.
    EXPECT_NE(logText().find(
                  "gf_streamDecrypt exception: Could not open output file: input/not-a-folder/dbase.xml"),
              std::string::npos);
    EXPECT_EQ(lf_readFile("input/not-a-folder"), "x");
    EXPECT_EQ(lf_readFile(ovd::dbaseEncPath), encBefore);
}

TEST_F(DecipherTest, OutputThatIsAFolderFailsAndTheFolderStays) {
    encipher(lf_plainText(100));
    fs::create_directories(ovd::dbaseXmlPath);
    EXPECT_FALSE(ovd::gf_streamDecrypt(ovd::dbaseEncPath, ovd::dbaseXmlPath));
    EXPECT_NE(logText().find(ovd::test::nativePaths(
                  "gf_streamDecrypt exception: Could not open output file: input/dbase.xml")),
              std::string::npos);
    EXPECT_TRUE(fs::is_directory(ovd::dbaseXmlPath));
}

TEST_F(DecipherTest, WriteErrorOfThePlainFileFails) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    encipher(lf_plainText(3 * 4096 + 5));
    // Every write to /dev/full fails as a full disk would. The link is what gets
    // removed afterwards, never the device.
    fs::create_symlink("/dev/full", ovd::dbaseXmlPath);
    expectFailure("Could not write output file: input/dbase.xml");
    EXPECT_FALSE(fs::is_symlink(ovd::dbaseXmlPath));
    EXPECT_TRUE(fs::exists("/dev/full"));
}

TEST_F(DecipherTest, PlainFileIsOwnerOnlyWhileItExists) {
    if (ovd::platform::isWindows)
        GTEST_SKIP() << "Windows keeps no owner and other permission bits: a file's access is its folder's";
    encipher(lf_plainText(100));
    for (const bool leftover : {false, true}) {
        SCOPED_TRACE(leftover);
        if (leftover) {
            // An earlier copy readable by all must not pass its rights on.
            lf_writeFile(ovd::dbaseXmlPath, "<root/>");
            fs::permissions(ovd::dbaseXmlPath, fs::perms::all, fs::perm_options::replace);
        }
        ASSERT_TRUE(ovd::gf_streamDecrypt(ovd::dbaseEncPath, ovd::dbaseXmlPath));
        EXPECT_EQ(fs::status(ovd::dbaseXmlPath).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(lf_readFile(ovd::dbaseXmlPath), lf_plainText(100));
        fs::remove(ovd::dbaseXmlPath);
    }
}

TEST_F(DecipherTest, LongerLeftoverIsReplacedNotAppendedTo) {
    const std::string plain = lf_plainText(10);
    encipher(plain);
    lf_writeFile(ovd::dbaseXmlPath, lf_plainText(9000));
    ASSERT_TRUE(ovd::gf_streamDecrypt(ovd::dbaseEncPath, ovd::dbaseXmlPath));
    EXPECT_EQ(lf_readFile(ovd::dbaseXmlPath), plain);
}

TEST_F(DecipherTest, DecryptStreamThrowsTheTextsItself) {
    encipher(lf_plainText(10));
    EXPECT_NO_THROW(ovd::lf_decryptStream(key, ovd::dbaseEncPath, ovd::dbaseXmlPath));
    lf_writeFile(ovd::dbaseEncPath, "short");
    try {
        ovd::lf_decryptStream(key, ovd::dbaseEncPath, ovd::dbaseXmlPath);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), ovd::test::nativePaths("Incomplete header in input file: input/dbase.enc"));
    }
}

// --- the key file ---

struct KeyFileCase {
    const char* name;
    std::function<std::string(const std::string& hex)> content; // nullptr: no key file
    bool valid;
};

class DataKeyFile : public DecipherTest, public ::testing::WithParamInterface<KeyFileCase> {};

TEST_P(DataKeyFile, IsReadOnlyWhenItHolds64HexDigits) {
    const std::string plain = lf_plainText(4097);
    encipher(plain);
    const std::string hex = lf_keyHex(key);
    fs::remove(ovd::dataKeyPath);
    std::string content;
    if (GetParam().content) {
        content = GetParam().content(hex);
        lf_writeFile(ovd::dataKeyPath, content);
    }
    if (GetParam().valid) {
        ASSERT_TRUE(ovd::gf_streamDecrypt(ovd::dbaseEncPath, ovd::dbaseXmlPath)) << logText();
        EXPECT_EQ(lf_readFile(ovd::dbaseXmlPath), plain);
    } else {
        expectFailure(GetParam().content ? "Invalid key file input/data.key: expected 64 hexadecimal digits"
                                         : "Could not open key file: input/data.key");
        // The key is checked before any data file is touched.
        EXPECT_EQ(logText().find("input file"), std::string::npos);
    }
    const std::string log = logText();
    EXPECT_EQ(log.find(hex.substr(0, 16)), std::string::npos) << "key digits in the log";
    std::string upper = hex;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(log.find(upper.substr(0, 16)), std::string::npos) << "key digits in the log";
}

INSTANTIATE_TEST_SUITE_P(
    Contents, DataKeyFile,
    ::testing::Values(
        KeyFileCase{"Missing", nullptr, false},
        KeyFileCase{"Plain", [](const std::string& h) { return h; }, true},
        KeyFileCase{"TrailingNewline", [](const std::string& h) { return h + "\n"; }, true},
        KeyFileCase{"BlanksAndCrLf", [](const std::string& h) { return "  \t" + h + "\r\n\r\n"; }, true},
        KeyFileCase{"Utf8Bom", [](const std::string& h) { return "\xEF\xBB\xBF" + h + "\n"; }, true},
        KeyFileCase{"Uppercase",
                    [](const std::string& h) {
                        std::string u = h;
                        for (char& c : u)
                            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                        return u;
                    },
                    true},
        KeyFileCase{"Empty", [](const std::string&) { return std::string(); }, false},
        KeyFileCase{"Digits63", [](const std::string& h) { return h.substr(0, 63) + "\n"; }, false},
        KeyFileCase{"Digits65", [](const std::string& h) { return h + "0\n"; }, false},
        KeyFileCase{"NonHex", [](const std::string& h) { return "g" + h.substr(1); }, false},
        KeyFileCase{"BlankInside", [](const std::string& h) { return h.substr(0, 32) + " " + h.substr(32); },
                    false},
        KeyFileCase{"SecondLine", [](const std::string& h) { return h + "\n" + h + "\n"; }, false},
        KeyFileCase{"Huge", [](const std::string& h) { return h + std::string(5000, ' '); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DecipherTest, NewKeyFileIsOwnerOnlyAndNeverOverwritten) {
    const std::string written = lf_readFile(ovd::dataKeyPath);
    EXPECT_EQ(written, lf_keyHex(key) + "\n");
    // Windows keeps no owner and other permission bits: a file's access is its folder's.
    if (!ovd::platform::isWindows) {
        EXPECT_EQ(fs::status(ovd::dataKeyPath).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }

    DataKey other;
    other.generate();
    try {
        other.writeNewFile(ovd::dataKeyPath);
        FAIL() << "overwrote the key file";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(),
                  ovd::test::nativePaths("Key file exists already, not overwritten: input/data.key"));
    }
    EXPECT_EQ(lf_readFile(ovd::dataKeyPath), written);

    DataKey readBack;
    readBack.readFrom(ovd::dataKeyPath);
    EXPECT_EQ(lf_keyHex(readBack), lf_keyHex(key));
}

// --- the enciphering side and the guard ---

TEST_F(DecipherTest, EncipherKeepsAnEarlierOutputWhenItFails) {
    lf_writeFile(ovd::dbaseEncPath, "earlier");
    EXPECT_THROW(ovd::gf_encipherFile("no-such-plain.xml", ovd::dbaseEncPath, key), std::runtime_error);
    EXPECT_EQ(lf_readFile(ovd::dbaseEncPath), "earlier");
    EXPECT_FALSE(fs::exists("input/dbase.enc.part"));

    lf_writeFile("same.xml", "<root/>");
    EXPECT_THROW(ovd::gf_encipherFile("same.xml", "same.xml", key), std::runtime_error);
    EXPECT_EQ(lf_readFile("same.xml"), "<root/>");
}

TEST_F(DecipherTest, EncipheringTwiceGivesOtherBytesButTheSamePlainText) {
    const std::string plain = lf_plainText(4096);
    encipher(plain);
    const std::string first = lf_readFile(ovd::dbaseEncPath);
    encipher(plain);
    EXPECT_NE(lf_readFile(ovd::dbaseEncPath), first);
    ASSERT_TRUE(ovd::gf_streamDecrypt(ovd::dbaseEncPath, ovd::dbaseXmlPath));
    EXPECT_EQ(lf_readFile(ovd::dbaseXmlPath), plain);
}

TEST_F(DecipherTest, GuardRemovesThePlainFileOnEveryWayOut) {
    encipher("<root/>");
    try {
        const ovd::PlainFileGuard guard(ovd::dbaseXmlPath);
        ASSERT_TRUE(ovd::gf_streamDecrypt(ovd::dbaseEncPath, ovd::dbaseXmlPath));
        ASSERT_TRUE(fs::exists(ovd::dbaseXmlPath));
        throw std::runtime_error("reader failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(fs::exists(ovd::dbaseXmlPath));

    {
        ovd::PlainFileGuard guard(ovd::dbaseXmlPath);
        ASSERT_TRUE(ovd::gf_streamDecrypt(ovd::dbaseEncPath, ovd::dbaseXmlPath));
        guard.removeNow();
        EXPECT_FALSE(fs::exists(ovd::dbaseXmlPath));
        lf_writeFile(ovd::dbaseXmlPath, "made after the guard was done");
    }
    EXPECT_TRUE(fs::exists(ovd::dbaseXmlPath));

    fs::remove(ovd::dbaseXmlPath);
    fs::create_directories(ovd::dbaseXmlPath);
    { const ovd::PlainFileGuard guard(ovd::dbaseXmlPath); }
    EXPECT_TRUE(fs::is_directory(ovd::dbaseXmlPath));
}

} // namespace
