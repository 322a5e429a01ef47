#include "foundation/text_files.h"

#include "foundation/status_line.h"
#include "platform/win32/codepage.h"
#include "support/log_reader.h"
#include "support/scoped_folder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <list>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ovd {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempFolder;
using test::writeFile;
using namespace std::string_literals;

using Lines = std::vector<std::string>;

std::string lf_ascii(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text.push_back(static_cast<char>('a' + i % 26));
    return text;
}

// --- detection and reading, one table of byte fixtures ---------------------------------

struct FileCase {
    const char* name;
    std::string bytes;
    Charset charset;
    bool ok;
    Lines lines;
    const char* failure = ""; // the error text of "Read failed for '{}': {}"
};

class TextFileCaseTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(TextFileCaseTest, DetectsTheEncodingAndReadsTheLines) {
    const auto& c = GetParam();
    TempFolder folder("text");
    const fs::path path = folder / "file.txt";
    writeFile(path, c.bytes);

    const Charset charset = detectCharset(path);
    EXPECT_EQ(gf_charsetName(charset), gf_charsetName(c.charset));
    EXPECT_EQ(gf_detectCharsetOf(c.bytes), c.charset);

    Lines lines = {"left over"};
    gf_resetStatusLine();
    test::LogMark mark;
    EXPECT_EQ(gf_readTextFileLines(charset, path, lines), c.ok);
    EXPECT_EQ(lines, c.lines);
    const std::string report = fmt::format("Read failed for '{}': {}", path.string(), c.failure);
    if (c.ok) {
        EXPECT_FALSE(mark.contains("Read failed")) << testing::PrintToString(mark.lines());
        EXPECT_EQ(gf_statusTexts().info, "");
    } else {
        // The user sees it on the status line, and it is logged.
        EXPECT_TRUE(mark.hasLine(report)) << testing::PrintToString(mark.lines());
        EXPECT_EQ(gf_statusTexts().info, report);
    }
    gf_resetStatusLine();
}

const std::string utf8Bom = "\xEF\xBB\xBF";

INSTANTIATE_TEST_SUITE_P(
    Fixtures, TextFileCaseTest,
    ::testing::Values(
        FileCase{"Empty", "", Charset::UTF8_without_BOM, true, {}},
        FileCase{"OneLineFeed", "\n", Charset::UTF8_without_BOM, true, {""}},
        FileCase{
            "LineRules", "a\r\n\nb\r\r\nc\rd\n", Charset::UTF8_without_BOM, true, {"a", "", "b\r", "c\rd"}},
        FileCase{"LastLineWithoutLineFeed", "x\ny", Charset::UTF8_without_BOM, true, {"x", "y"}},
        FileCase{"OneByte", "A", Charset::UTF8_without_BOM, true, {"A"}},
        FileCase{"Utf8Text",
                 "Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x98\x80\n",
                 Charset::UTF8_without_BOM,
                 true,
                 {"Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x98\x80"}},
        // Only the first 4096 bytes decide.
        FileCase{"Latin1After4096",
                 lf_ascii(5000) + "\xE9t\xE9\n",
                 Charset::UTF8_without_BOM,
                 true,
                 {lf_ascii(5000) + "\xE9t\xE9"}},
        FileCase{"Latin1Within4096",
                 "caf\xE9\r\n\x80 \x81\x9F\xFF",
                 Charset::ANSI,
                 true,
                 {"caf\xC3\xA9", "\xE2\x82\xAC \xC2\x81\xC5\xB8\xC3\xBF"}},
        // A lead byte as the 4096th byte: its sequence is cut off, so the file is ANSI.
        FileCase{"LeadByteAtOffset4095",
                 lf_ascii(4095) + "\xC3\xA9",
                 Charset::ANSI,
                 true,
                 {lf_ascii(4095) + "\xC3\x83\xC2\xA9"}},
        FileCase{"SequenceEndingAtOffset4095",
                 lf_ascii(4094) + "\xC3\xA9",
                 Charset::UTF8_without_BOM,
                 true,
                 {lf_ascii(4094) + "\xC3\xA9"}},
        FileCase{"IncompleteAtEnd", "ab\xE2\x82", Charset::ANSI, true, {"ab\xC3\xA2\xE2\x80\x9A"}},
        FileCase{"OverlongE0", "\xE0\x80\x80", Charset::ANSI, true, {"\xC3\xA0\xE2\x82\xAC\xE2\x82\xAC"}},
        FileCase{"OverlongF0",
                 "\xF0\x80\x80\x80",
                 Charset::ANSI,
                 true,
                 {"\xC3\xB0\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"}},
        FileCase{"AboveU10FFFF",
                 "\xF4\x90\x80\x80",
                 Charset::ANSI,
                 true,
                 {"\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"}},
        FileCase{"EncodedSurrogate", "\xED\xA0\x80", Charset::ANSI, true, {"\xC3\xAD\xC2\xA0\xE2\x82\xAC"}},
        FileCase{"LeadC0", "\xC0\xAF", Charset::ANSI, true, {"\xC3\x80\xC2\xAF"}},
        FileCase{"ByteF5", "\xF5", Charset::ANSI, true, {"\xC3\xB5"}},
        FileCase{"HalfAMark", "\xEF\xBB", Charset::ANSI, true, {"\xC3\xAF\xC2\xBB"}},
        FileCase{"Utf8BomCrLf", utf8Bom + "a\r\nb", Charset::UTF8_with_BOM, true, {"a", "b"}},
        FileCase{"Utf8BomOnly", utf8Bom, Charset::UTF8_with_BOM, true, {}},
        // The mark is taken off once; a second one is part of the text.
        FileCase{"Utf8BomTwice", utf8Bom + utf8Bom + "a\n", Charset::UTF8_with_BOM, true, {utf8Bom + "a"}},
        FileCase{"Utf16LeWithBom",
                 "\xFF\xFE"
                 "a\0\r\0\n\0\xFC\0\x3D\xD8\x00\xDE"s,
                 Charset::Unicode,
                 true,
                 {"a", "\xC3\xBC\xF0\x9F\x98\x80"}},
        FileCase{"Utf16BeWithBom",
                 "\xFE\xFF"
                 "\0a\0\n\0b"s,
                 Charset::Unicode_big_endian,
                 true,
                 {"a", "b"}},
        FileCase{"Utf16BomOnly", "\xFF\xFE", Charset::Unicode, true, {}},
        FileCase{"Utf16BomTwice",
                 "\xFF\xFE\xFF\xFE"
                 "a\0"s,
                 Charset::Unicode,
                 true,
                 {utf8Bom + "a"}},
        // UTF-16 is read only with its mark; without one the file is refused, not read as empty.
        FileCase{"Utf16LeWithoutBom",
                 "A\0B\0"s,
                 Charset::Unicode,
                 false,
                 {},
                 "UTF-16 text without byte-order mark"},
        FileCase{"Utf16BeWithoutBom",
                 "\0A\0B"s,
                 Charset::Unicode_big_endian,
                 false,
                 {},
                 "UTF-16 text without byte-order mark"},
        FileCase{"Utf16TwoBytesWithoutBom",
                 "A\0"s,
                 Charset::Unicode,
                 false,
                 {},
                 "UTF-16 text without byte-order mark"},
        FileCase{"Utf16OddSize",
                 "\xFF\xFE"
                 "a\0b"s,
                 Charset::Unicode,
                 false,
                 {},
                 "UTF-16 text of odd size 5"},
        FileCase{"Utf16LoneSurrogate",
                 "\xFF\xFE"
                 "a\0\x00\xD8"s,
                 Charset::Unicode,
                 false,
                 {},
                 "wide_to_utf8: invalid UTF-16"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextFiles, UnopenableFileIsNoneFoundAndReadsFalseSilently) {
    TempFolder folder("text");
    for (const fs::path& path : {folder / "missing.txt", folder.path()}) {
        EXPECT_EQ(detectCharset(path), Charset::none_found);
        test::LogMark mark;
        Lines lines = {"x"};
        for (Charset charset :
             {Charset::ANSI, Charset::Unicode, Charset::UTF8_with_BOM, Charset::UTF8_without_BOM})
            EXPECT_FALSE(gf_readTextFileLines(charset, path, lines));
        EXPECT_TRUE(lines.empty());
        EXPECT_TRUE(mark.lines().empty()) << testing::PrintToString(mark.lines());
    }
}

TEST(TextFiles, CharsetOutsideTheReadableOnesIsReported) {
    TempFolder folder("text");
    const fs::path path = folder / "a.txt";
    writeFile(path, "a\n");
    test::LogMark mark;
    Lines lines;
    EXPECT_FALSE(gf_readTextFileLines(Charset::none_found, path, lines));
    EXPECT_TRUE(mark.hasLine(fmt::format("Read failed for '{}': file {} has unknown charset: none_found",
                                         path.string(), path.string())))
        << testing::PrintToString(mark.lines());
    EXPECT_FALSE(gf_readTextFileLines(static_cast<Charset>(17), path, lines));
    EXPECT_TRUE(mark.hasLine(fmt::format("Read failed for '{}': invalid map<K, T> key", path.string())));
}

TEST(TextFiles, CharsetNames) {
    const std::vector<std::pair<Charset, std::string_view>> names = {
        {Charset::ANSI, "ANSI"},
        {Charset::Unicode, "Unicode"},
        {Charset::Unicode_big_endian, "Unicode_big_endian"},
        {Charset::UTF8_with_BOM, "UTF8_with_BOM"},
        {Charset::UTF8_without_BOM, "UTF8_without_BOM"},
        {Charset::none_found, "none_found"}};
    for (const auto& [charset, name] : names)
        EXPECT_EQ(gf_charsetName(charset), name);
    for (int bad : {-1, 6, 1000}) {
        try {
            gf_charsetName(static_cast<Charset>(bad));
            ADD_FAILURE() << bad;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "invalid map<K, T> key");
        }
    }
}

TEST(TextFiles, StreamReadersTakeTheRestOfTheStream) {
    std::istringstream in("skip\nrest\r\nend");
    std::string first;
    std::getline(in, first);
    Lines lines = {"kept"};
    gf_readStreamLines(in, lines);
    EXPECT_EQ(lines, (Lines{"kept", "rest", "end"}));

    std::istringstream empty("");
    gf_readStreamLines(empty, lines);
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_TRUE(empty.good()); // the empty stream is left usable

    std::istringstream bad("x");
    bad.setstate(std::ios::failbit);
    gf_readStreamLines(bad, lines);
    EXPECT_EQ(lines.size(), 3u);

    std::istringstream utf16("\xFE\xFF\0x"s);
    gf_readUtf16Lines(utf16, lines);
    EXPECT_EQ(lines.back(), "x");
}

TEST(TextFiles, TextFileReadsRawUtf8AndSkipsTheMark) {
    TempFolder folder("text");
    TextFile file{folder / "cfg.txt", {"old"}};
    const auto missing = file.readLines(16);
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.error, "open_failed");
    EXPECT_TRUE(file.lines.empty());

    writeFile(file.path, utf8Bom + "[fltsim.0]\r\ntitle=\xC3\xA9\n");
    const auto read = file.readLines(64);
    ASSERT_TRUE(read) << read.error;
    EXPECT_EQ(std::vector<std::string>(read.lines.begin(), read.lines.end()),
              (Lines{"[fltsim.0]", "title=\xC3\xA9"}));
    EXPECT_EQ(read.lines.data(), file.lines.data()); // a view of the record's lines
    EXPECT_GE(file.lines.capacity(), 64u);
}

// --- writers --------------------------------------------------------------------------

TEST(TextFiles, WritersWriteUtf8WithoutMarkAndLineFeeds) {
    TempFolder folder("text");
    const fs::path path = folder / "out.txt";
    writeFile(path, "a much longer old content\r\n");
    ASSERT_TRUE(gf_writeLines(Lines{"a", "b"}, path));
    EXPECT_EQ(readFile(path), "a\nb\n");
    ASSERT_TRUE(gf_writeLines(std::list<std::string>{"Z\xC3\xBCrich", ""}, path));
    EXPECT_EQ(readFile(path), "Z\xC3\xBCrich\n\n");
    ASSERT_TRUE(gf_writeLines(std::set<std::string>{}, path));
    EXPECT_EQ(readFile(path), "");
    ASSERT_TRUE(gf_writeLine("EGLL", path));
    EXPECT_EQ(readFile(path), "EGLL\n");

    Lines back;
    EXPECT_EQ(detectCharset(path), Charset::UTF8_without_BOM);
    EXPECT_TRUE(gf_readTextFileLines(Charset::UTF8_without_BOM, path, back));
    EXPECT_EQ(back, Lines{"EGLL"});
}

TEST(TextFiles, WritersReportAnUnwritableTarget) {
    TempFolder folder("text");
    for (const fs::path& path : {folder / "no such folder" / "out.txt", folder.path()}) {
        EXPECT_FALSE(gf_writeLine("x", path)) << path;
        EXPECT_FALSE(gf_writeLines(Lines{"x"}, path)) << path;
    }
    EXPECT_FALSE(fs::exists(folder / "no such folder"));
    // Opens fine, but no byte reaches it: only the check after flush and close sees it.
    if (fs::exists("/dev/full")) {
        EXPECT_FALSE(gf_writeLine("x", "/dev/full"));
        EXPECT_FALSE(gf_writeLines(Lines{"x"}, "/dev/full"));
    }
}

// --- the ANSI code page -----------------------------------------------------------------

TEST(CodePage, EveryByteRoundTripsAndTheUndefinedOnesAreC1Controls) {
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    const ovd::wide_string wide = ansi_to_wide(all);
    ASSERT_EQ(wide.size(), 256u);
    for (int byte : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(wide[byte], byte);
    EXPECT_EQ(wide[0x80], TEXT('\u20AC'));
    EXPECT_EQ(wide[0x9F], TEXT('\u0178'));
    EXPECT_EQ(wide[0xA0], TEXT('\u00A0'));
    EXPECT_EQ(wide_to_ansi(wide), all);
    EXPECT_EQ(utf8_to_ansi(ansi_to_utf8(all)), all);
    EXPECT_EQ(gf_ansiToUtf8(""), "");
    EXPECT_EQ(gf_ansiToUtf8("\x93q\x94"), "\xE2\x80\x9Cq\xE2\x80\x9D");
}

TEST(CodePage, TextTheCodePageCannotHoldFailsClearly) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\\xE4\xB8\xAD\\a.pln", "wide_to_ansi: U+4E2D is not in code page 1252"},
        {"\xC2\x80", "wide_to_ansi: U+0080 is not in code page 1252"},
        {"ok \xF0\x9F\x98\x80", "wide_to_ansi: U+1F600 is not in code page 1252"},
        {"\xFF", "utf8_to_wide: invalid UTF-8"}};
    for (const auto& [text, message] : cases) {
        try {
            utf8_to_ansi(text);
            ADD_FAILURE() << text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
    EXPECT_FALSE(try_wide_to_ansi(TEXT("\u4E2D")).has_value());
    EXPECT_FALSE(try_wide_to_ansi(TEXT("a\xD800")).has_value());
    EXPECT_EQ(try_wide_to_ansi(TEXT("\u20ACx")), std::optional<std::string>("\x80x"));
}

} // namespace
} // namespace ovd
