/*
 * Tests ZipArchive and ZipEntry on real files in a temporary folder. Archives are written through
 * open, addData and close, then opened again and compared with the bytes put in; damaged ones are
 * made by changing bytes of such a file. Entries read through the archive they came from, so their
 * content is available only during that opening. Whole reads report trouble by throwing ZipError,
 * streamed reads by a non-zero return value, and open and addData by returning false.
 */
#include "foundation/zip_archive.h"

#include "support/scoped_folder.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace ovd {
namespace {

namespace fs = std::filesystem;

// Bytes that exercise the content path: NULs, high bytes, and a long stretch that
// compresses next to one that does not.
std::string binaryContent(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    uint32_t x = seed;
    for (size_t i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps by definition, so the same size and seed give the same bytes
        // on every platform. The top byte is used because the low bits of such a generator repeat
        // after short periods. For a size of 5000, bytes 0 to 2499 cycle through 0 to 6 and the
        // rest come from x.
        x = x * 1664525u + 1013904223u;
        bytes[i] = i < size / 2 ? static_cast<char>(i % 7) : static_cast<char>(x >> 24);
    }
    return bytes;
}

// Built once and shared by writing and comparing. The map sorts by bytes, so the entries are
// written as EHAM.xml, the non-ASCII name, then empty.txt. They cover text, size 0, a UTF-8 name
// and content larger than one read chunk.
const std::map<std::string, std::string>& threeEntries() {
    static const std::map<std::string, std::string> entries{
        {"EHAM.xml", "<airport code=\"EHAM\">\n  <stand id=\"1\"/>\n</airport>\n"},
        {"empty.txt", ""},
        {"Z\xc3\xbcrich.bin", binaryContent(300000, 7)},
    };
    return entries;
}

// Returns the finished file's bytes for tests that go on to damage them. Reading has to follow
// close(), because the archive reaches the disk only there. Failures are recorded with EXPECT, as
// ASSERT cannot be used in a function with a return value.
std::string writeThreeEntries(const fs::path& path) {
    ZipArchive archive(path.string());
    EXPECT_TRUE(archive.open(ZipArchive::New)) << archive.lastError();
    for (const auto& [name, content] : threeEntries())
        EXPECT_TRUE(archive.addData(name, content.data(), content.size())) << archive.lastError();
    EXPECT_TRUE(archive.close()) << archive.lastError();
    return test::readFile(path);
}

class ZipArchiveTest : public ::testing::Test {
  protected:
    test::TempFolder folder_{"zip"};
};

TEST_F(ZipArchiveTest, ThreeEntriesComeBackByteExact) {
    const fs::path path = folder_ / "three.zip";
    writeThreeEntries(path);

    ZipArchive archive(path.string());
    ASSERT_TRUE(archive.open(ZipArchive::ReadOnly)) << archive.lastError();
    EXPECT_EQ(archive.getNbEntries(), 3);
    std::map<std::string, std::string> read;
    for (const ZipEntry& entry : archive.getEntries()) {
        EXPECT_TRUE(entry.isFile());
        EXPECT_FALSE(entry.isDirectory());
        const std::string& expected = threeEntries().at(entry.getName());
        EXPECT_EQ(entry.getSize(), expected.size()) << entry.getName();
        read[entry.getName()] = entry.readContent();
        // The streamed read, with a chunk that divides none of the sizes.
        std::ostringstream out;
        // The 300000 bytes make 73 full chunks and a rest of 1211, which covers a short last read;
        // for the empty entry, success with no output is expected.
        EXPECT_EQ(entry.readContent(out, 4093), 0) << archive.lastError();
        EXPECT_EQ(out.str(), expected) << entry.getName();
    }
    // Together with the count of 3 this rules out missing, extra and repeated entries.
    EXPECT_EQ(read, threeEntries());
    EXPECT_TRUE(archive.close());
    EXPECT_FALSE(archive.isOpen());
}

TEST_F(ZipArchiveTest, WriteModeAddsToAnExistingArchive) {
    const fs::path path = folder_ / "grow.zip";
    writeThreeEntries(path);
    const std::string more = "fourth";
    {
        ZipArchive archive(path.string());
        ASSERT_TRUE(archive.open(ZipArchive::Write)) << archive.lastError();
        EXPECT_EQ(archive.getNbEntries(), 3);
        ASSERT_TRUE(archive.addData("dir/fourth.txt", more.data(), more.size()));
        ASSERT_TRUE(archive.close()) << archive.lastError();
    }
    ZipArchive archive(path.string());
    ASSERT_TRUE(archive.open());
    const std::vector<ZipEntry> entries = archive.getEntries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[3].getName(), "dir/fourth.txt");
    EXPECT_EQ(entries[3].readContent(), more);
}

TEST_F(ZipArchiveTest, NewModeReplacesAnOldArchiveOnClose) {
    const fs::path path = folder_ / "replace.zip";
    writeThreeEntries(path);
    const std::string only = "only";
    ZipArchive writer(path.string());
    ASSERT_TRUE(writer.open(ZipArchive::New));
    ASSERT_TRUE(writer.addData("only.txt", only.data(), only.size()));
    ASSERT_TRUE(writer.close());

    ZipArchive archive(path.string());
    ASSERT_TRUE(archive.open());
    const std::vector<ZipEntry> entries = archive.getEntries();
    // One entry, not four: New starts empty instead of adding to the three that the file held.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].getName(), "only.txt");
}

TEST_F(ZipArchiveTest, AMissingFileDoesNotOpen) {
    const fs::path path = folder_ / "missing.zip";
    ZipArchive archive(path.string());
    EXPECT_FALSE(archive.open(ZipArchive::ReadOnly));
    EXPECT_FALSE(archive.isOpen());
    EXPECT_NE(archive.lastError().find(path.string()), std::string::npos) << archive.lastError();
    EXPECT_NE(archive.lastError().find("No such file"), std::string::npos) << archive.lastError();
    EXPECT_TRUE(archive.getEntries().empty());
    // -1 means not open; an open archive without entries gives 0, as EmptyArchives shows.
    EXPECT_EQ(archive.getNbEntries(), -1);
    EXPECT_FALSE(archive.close());
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(ZipArchiveTest, FilesThatAreNoArchiveDoNotOpen) {
    const std::string good = writeThreeEntries(folder_ / "good.zip");
    // The directory of a zip file is at its end. Half the file has lost it, and cutting 10 bytes
    // leaves only 12 of the 22 bytes of the end record, so neither can be opened although entry
    // data is still there.
    const std::vector<std::pair<const char*, std::string>> cases{
        {"text", "this is no zip archive, only text\n"},
        {"first half", good.substr(0, good.size() / 2)},
        {"tail cut", good.substr(0, good.size() - 10)},
    };
    for (const auto& [label, bytes] : cases) {
        const fs::path path = folder_ / (std::string(label) + ".zip");
        test::writeFile(path, bytes);
        ZipArchive archive(path.string());
        EXPECT_FALSE(archive.open(ZipArchive::ReadOnly)) << label;
        EXPECT_FALSE(archive.lastError().empty()) << label;
        // Nor may a damaged file be taken as something to add to.
        EXPECT_FALSE(archive.open(ZipArchive::Write)) << label;
        EXPECT_EQ(test::readFile(path), bytes) << label;
    }
}

// Offset of the first central-directory header.
size_t centralHeader(const std::string& zip) {
    const size_t at = zip.find("PK\x01\x02");
    EXPECT_NE(at, std::string::npos);
    return at;
}

void put32(std::string& bytes, size_t at, uint32_t value) {
    // Zip stores numbers with the low byte first, whatever the host does: 0x7ffffff0 becomes f0 ff
    // ff 7f. The bytes are overwritten in place, so nothing moves; the string must reach at least
    // to at + 4.
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

std::string oneEntryArchive(const fs::path& path, const std::string& content) {
    ZipArchive archive(path.string());
    EXPECT_TRUE(archive.open(ZipArchive::New));
    // The tests look for this entry name in error texts, so it must stay the same in both places.
    EXPECT_TRUE(archive.addData("entry.bin", content.data(), content.size()));
    EXPECT_TRUE(archive.close());
    return test::readFile(path);
}

TEST_F(ZipArchiveTest, DamagedContentIsAnErrorNotData) {
    const std::string content = binaryContent(5000, 3);
    std::string zip = oneEntryArchive(folder_ / "one.zip", content);
    // The entry's data begins after the local header (30 bytes), its name and extra field.
    const size_t nameLength = static_cast<uint8_t>(zip[26]) | static_cast<uint8_t>(zip[27]) << 8;
    const size_t extraLength = static_cast<uint8_t>(zip[28]) | static_cast<uint8_t>(zip[29]) << 8;
    // An exclusive or with a value other than 0 is sure to change the byte. With the 9 characters
    // of entry.bin and no extra field this is index 30 + 9 + 40 = 79. The headers stay intact, so
    // opening succeeds and only reading can notice.
    zip[30 + nameLength + extraLength + 40] ^= 0x5a;
    const fs::path path = folder_ / "damaged.zip";
    test::writeFile(path, zip);

    ZipArchive archive(path.string());
    ASSERT_TRUE(archive.open(ZipArchive::ReadOnly)) << archive.lastError();
    const std::vector<ZipEntry> entries = archive.getEntries();
    ASSERT_EQ(entries.size(), 1u);
    try {
        (void)entries[0].readContent();
        // ADD_FAILURE instead of FAIL lets the streamed read below run as well.
        ADD_FAILURE() << "damaged content was read";
    } catch (const ZipError& e) {
        EXPECT_NE(e.code, ZIP_ER_OK);
        EXPECT_NE(std::string(e.what()).find("entry.bin"), std::string::npos) << e.what();
    }
    std::ostringstream out;
    EXPECT_NE(entries[0].readContent(out), 0);
    EXPECT_NE(archive.lastError().find("entry.bin"), std::string::npos) << archive.lastError();
}

TEST_F(ZipArchiveTest, AStatedHugeSizeIsRefusedBeforeAnythingIsAllocated) {
    std::string zip = oneEntryArchive(folder_ / "one.zip", "small content");
    put32(zip, 22, 0x7ffffff0);                      // local header: uncompressed size
    put32(zip, centralHeader(zip) + 24, 0x7ffffff0); // central directory: the same
    const fs::path path = folder_ / "huge.zip";
    test::writeFile(path, zip);

    ZipArchive archive(path.string());
    ASSERT_TRUE(archive.open()) << archive.lastError();
    const std::vector<ZipEntry> entries = archive.getEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].getSize(), 0x7ffffff0u);
    // The stated size is 2147483632 bytes, while the entry holds the 13 of 'small content'. The
    // whole read has to refuse the stated size by throwing.
    EXPECT_THROW((void)entries[0].readContent(), ZipError);
    // Streamed, the real bytes count: far fewer than stated, so the entry is damaged.
    std::ostringstream out;
    EXPECT_NE(entries[0].readContent(out), 0);
    EXPECT_LE(out.str().size(), 13u);
}

TEST_F(ZipArchiveTest, ReadContentKeepsToItsLimit) {
    const std::string content = binaryContent(1000, 5);
    oneEntryArchive(folder_ / "one.zip", content);
    ZipArchive archive((folder_ / "one.zip").string());
    ASSERT_TRUE(archive.open());
    const ZipEntry entry = archive.getEntries().at(0);
    // The limit is inclusive: 1000 bytes pass with a limit of 1000, while 999 makes the call throw
    // rather than return a shortened text.
    EXPECT_THROW((void)entry.readContent(999), ZipError);
    EXPECT_EQ(entry.readContent(1000), content);
}

TEST_F(ZipArchiveTest, EmptyArchives) {
    // A new archive closed without entries writes no file at all.
    const fs::path none = folder_ / "none.zip";
    {
        ZipArchive archive(none.string());
        ASSERT_TRUE(archive.open(ZipArchive::New));
        EXPECT_TRUE(archive.close()) << archive.lastError();
    }
    EXPECT_FALSE(fs::exists(none));

    // A file that is only the end-of-central-directory record opens with no entries.
    const fs::path empty = folder_ / "empty.zip";
    // The explicit length and the 18 zero bytes give the full 22-byte record; with all its counts
    // zero it describes an archive without entries.
    std::string record("PK\x05\x06", 4);
    record.append(18, '\0');
    test::writeFile(empty, record);
    ZipArchive archive(empty.string());
    ASSERT_TRUE(archive.open(ZipArchive::ReadOnly, true)) << archive.lastError();
    EXPECT_EQ(archive.getNbEntries(), 0);
    EXPECT_TRUE(archive.getEntries().empty());
    EXPECT_TRUE(archive.close());
}

TEST_F(ZipArchiveTest, AddDataRefusals) {
    const fs::path path = folder_ / "refusals.zip";
    writeThreeEntries(path);
    const std::string data = "x";
    {
        ZipArchive archive(path.string());
        ASSERT_TRUE(archive.open(ZipArchive::ReadOnly));
        EXPECT_FALSE(archive.addData("new.txt", data.data(), data.size()));
        EXPECT_NE(archive.lastError().find("not open for writing"), std::string::npos);
    }
    ZipArchive notOpen(path.string());
    EXPECT_FALSE(notOpen.addData("new.txt", data.data(), data.size()));

    ZipArchive archive(path.string());
    ASSERT_TRUE(archive.open(ZipArchive::Write));
    EXPECT_FALSE(archive.addData("EHAM.xml", data.data(), data.size())) << "a name already there";
    EXPECT_FALSE(archive.addData("", data.data(), data.size()));
    EXPECT_FALSE(archive.addData("bad\xff.txt", data.data(), data.size())) << "no valid UTF-8";
    // A null pointer is accepted only with size 0, which makes an empty entry. That the same name
    // works right afterwards shows that the refused call left no entry behind, since a name
    // already there is refused.
    EXPECT_FALSE(archive.addData("nothing.txt", nullptr, 5));
    EXPECT_TRUE(archive.addData("nothing.txt", nullptr, 0));
    EXPECT_TRUE(archive.close()) << archive.lastError();

    ZipArchive check(path.string());
    ASSERT_TRUE(check.open());
    // Three old entries and nothing.txt: none of the refused calls added anything or kept close()
    // from writing.
    EXPECT_EQ(check.getNbEntries(), 4);
}

TEST_F(ZipArchiveTest, DiscardAndTheDestructorWriteNothing) {
    const fs::path path = folder_ / "discarded.zip";
    const std::string data = "x";
    {
        ZipArchive archive(path.string());
        ASSERT_TRUE(archive.open(ZipArchive::New));
        ASSERT_TRUE(archive.addData("a.txt", data.data(), data.size()));
        archive.discard();
        EXPECT_FALSE(archive.isOpen());
        // After discard() the same object can be opened again. This second opening ends in the
        // destructor without close(), and that too must not write a file.
        ASSERT_TRUE(archive.open(ZipArchive::New));
        ASSERT_TRUE(archive.addData("b.txt", data.data(), data.size()));
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(ZipArchiveTest, EntriesOfAClosedArchiveFailClearly) {
    const fs::path path = folder_ / "closed.zip";
    writeThreeEntries(path);
    ZipArchive archive(path.string());
    ASSERT_TRUE(archive.open());
    const std::vector<ZipEntry> entries = archive.getEntries();
    ASSERT_FALSE(entries.empty());
    archive.close();
    EXPECT_THROW((void)entries[0].readContent(), ZipError);
    // Opened again: entries of the earlier opening stay refused.
    ASSERT_TRUE(archive.open());
    std::ostringstream out;
    EXPECT_EQ(entries[0].readContent(out), ZIP_ER_ZIPCLOSED);
    // A fresh getEntries() works on the new opening. The old entry still answers getSize(), though
    // its content is refused.
    EXPECT_EQ(archive.getEntries()[0].readContent().size(), entries[0].getSize());
}

TEST_F(ZipArchiveTest, AFailingOutputStreamIsAWriteError) {
    const fs::path path = folder_ / "stream.zip";
    writeThreeEntries(path);
    ZipArchive archive(path.string());
    ASSERT_TRUE(archive.open());
    std::ostringstream out;
    // With badbit set before the first write, every write to the stream fails. Entries of size 0
    // are left out below, as they have no bytes to write.
    out.setstate(std::ios::badbit);
    for (const ZipEntry& entry : archive.getEntries()) {
        if (entry.getSize() > 0) {
            EXPECT_EQ(entry.readContent(out), ZIP_ER_WRITE) << entry.getName();
        }
    }
}

TEST_F(ZipArchiveTest, FolderEntriesAreNoFiles) {
    const fs::path path = folder_ / "folders.zip";
    {
        ZipArchive archive(path.string());
        ASSERT_TRUE(archive.open(ZipArchive::New));
        // The slash at the end of the name is what makes this a folder entry.
        ASSERT_TRUE(archive.addData("docs/", nullptr, 0));
        ASSERT_TRUE(archive.close());
    }
    ZipArchive archive(path.string());
    ASSERT_TRUE(archive.open());
    const std::vector<ZipEntry> entries = archive.getEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].isDirectory());
    EXPECT_FALSE(entries[0].isFile());
}

// A name has to be non-empty and relative, without a drive prefix, a NUL byte or a component that
// is exactly '..'. Both kinds of slash separate components, so 'a\..\x' is refused as well. Dots
// inside a longer component, as in 'a..b.txt' or '..a/b', are accepted, while 'a/..' is refused
// although it would not leave the folder.
TEST(ZipEntryNames, IsSafeEntryName) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"install_new_version.exe", true},
        {"docs/ReleaseNotes.pdf", true},
        {"./a.txt", true},
        {"a..b.txt", true},
        {"..a/b", true},
        {"dir/", true},
        {"", false},
        {"../x", false},
        {"..", false},
        {"a/../../x", false},
        {"a/..", false},
        {"a\\..\\x", false},
        {"..\\x", false},
        {"/etc/x", false},
        {"\\windows\\x", false},
        {"C:x", false},
        {"c:\\windows\\x", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& [name, safe] : cases)
        EXPECT_EQ(ZipArchive::isSafeEntryName(name), safe) << '"' << name << '"';
}

} // namespace
} // namespace ovd
