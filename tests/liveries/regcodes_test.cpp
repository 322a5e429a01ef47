#include "liveries/regcodes.h"

#include "foundation/files.h"
#include "foundation/parameters.h"
#include "foundation/status_line.h"
#include "foundation/text_files.h"
#include "liveries/liveries_file.h"
#include "liveries/livery_data.h"
#include "liveries/livery_tables.h"
#include "liveries_test_support.h"
#include "records/descriptions.h"
#include "refdata/data_key.h"
#include "refdata/encipher.h"
#include "support/log_reader.h"
#include "support/scoped_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace ovd {
namespace {

namespace fs = std::filesystem;
using test::makeLivery;
using test::readFile;
using test::writeFile;

using Codes = std::vector<std::string>;

// The program's list with a valid meta block around the given <l> elements.
std::string aigXml(std::string_view elements) {
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n  <meta>\n"
               "    <info name=\"copyright\" value=\"(c)\" />\n    <info name=\"sim\" value=\"3\" />\n"
               "  </meta>\n  <aig>\n") +
           std::string(elements) + "  </aig>\n</root>\n";
}

// UTF-16 bytes with byte-order mark of an ASCII/Latin-1 text.
std::string utf16(std::string_view latin1, bool bigEndian) {
    std::string out = bigEndian ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
    for (const char c : latin1) {
        const char high = 0;
        if (bigEndian) {
            out += high;
            out += c;
        } else {
            out += c;
            out += high;
        }
    }
    return out;
}

std::map<std::string, std::string> mapped() {
    std::map<std::string, std::string> out;
    for (const auto& [regcode, title] : regcodeMap)
        out.emplace(regcode, std::string(title));
    return out;
}

class RegcodesTest : public test::LiveriesTest {
  protected:
    void SetUp() override {
        LiveriesTest::SetUp();
        gf_clearRegcodeTables();
        dontUseTitles.clear();
        fs::create_directories("input");
        key_.generate();
        key_.writeNewFile(dataKeyPath);
    }
    void TearDown() override {
        gf_clearRegcodeTables();
        dontUseTitles.clear();
        LiveriesTest::TearDown();
    }

    // The liveries become the installed titles, and stay in liveryList for the in-line step.
    static void install(const std::vector<LiveryData>& liveries) {
        liveryList.assign(liveries.begin(), liveries.end());
        gf_sortLiveryList();
        lf_buildAirlineModelTitles();
    }

    void writeAigEnc(std::string_view xml) const {
        writeFile("plain.tmp", xml);
        gf_encipherFile("plain.tmp", aigRegcodesEncPath, key_);
        fs::remove("plain.tmp");
    }

    DataKey key_;
};

// ---- One line of a user list ---------------------------------------------------------

struct LineCase {
    const char* name;
    const char* line;
    bool hasEntry;
    std::string title;
    Codes codes;
    bool special;
    Codes wrong;
};

class RegcodeLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(RegcodeLineTest, Parses) {
    const LineCase& c = GetParam();
    const RegcodeLine got = lf_parseRegcodeLine(c.line);
    EXPECT_EQ(got.wrongLengthCodes, c.wrong);
    ASSERT_EQ(got.entry.has_value(), c.hasEntry);
    if (!c.hasEntry)
        return;
    EXPECT_EQ(got.entry->title, c.title);
    EXPECT_EQ(got.entry->regcodes, c.codes);
    EXPECT_EQ(got.entry->special, c.special);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RegcodeLineTest,
    ::testing::Values(
        LineCase{"title_only_is_dont_use", "Some title", true, "Some title", {}, false, {}},
        LineCase{"title_trimmed", " \tSome title \r", true, "Some title", {}, false, {}},
        LineCase{"shorter_than_six_skipped", "Title", false, "", {}, false, {}},
        LineCase{"six_with_blanks_counts", "     x", true, "x", {}, false, {}},
        // 5 characters but 6 bytes: characters count, not bytes.
        LineCase{"five_characters_utf8_skipped", "T\xC3\xAFtle", false, "", {}, false, {}},
        LineCase{"single_code_is_special", "Title;D-ABCD", true, "Title", {"D-ABCD"}, true, {}},
        LineCase{"single_code_special_whatever_third", "Title;D-ABCD;x", true, "Title", {"D-ABCD"}, true, {}},
        LineCase{
            "two_codes_not_special", "Title;D-ABCD,D-EFGH", true, "Title", {"D-ABCD", "D-EFGH"}, false, {}},
        LineCase{"two_codes_marked_special",
                 "Title;D-EFGH,D-ABCD;#",
                 true,
                 "Title",
                 {"D-ABCD", "D-EFGH"},
                 true,
                 {}},
        LineCase{"two_codes_other_third_not_special",
                 "Title;D-ABCD,D-EFGH;x",
                 true,
                 "Title",
                 {"D-ABCD", "D-EFGH"},
                 false,
                 {}},
        LineCase{"duplicate_code_is_one", "Title; D-ABCD ,D-ABCD", true, "Title", {"D-ABCD"}, true, {}},
        LineCase{"codes_sorted", "Title;N222,N111", true, "Title", {"N111", "N222"}, false, {}},
        LineCase{"empty_field_then_marker_dropped", "Title;;#", false, "", {}, false, {"#"}},
        LineCase{"single_short_code_dropped", "Title;AB", false, "", {}, false, {"AB"}},
        LineCase{"single_long_code_dropped", "Title;ABCDEFGHIJKLM", false, "", {}, false, {"ABCDEFGHIJKLM"}},
        LineCase{"length_limits_kept",
                 "Title;ABC,ABCDEFGHIJKL",
                 true,
                 "Title",
                 {"ABC", "ABCDEFGHIJKL"},
                 false,
                 {}},
        LineCase{"all_codes_wrong_is_dont_use",
                 "Title;AB,ABCDEFGHIJKLM;#",
                 true,
                 "Title",
                 {},
                 false,
                 {"AB", "ABCDEFGHIJKLM"}},
        LineCase{"one_of_two_wrong", "Title;AB,D-ABCD", true, "Title", {"D-ABCD"}, false, {"AB"}},
        LineCase{"one_of_two_wrong_marked", "Title;AB,D-ABCD;#", true, "Title", {"D-ABCD"}, true, {"AB"}},
        LineCase{"empty_item_reported", "Title;D-AB,,D-CD", true, "Title", {"D-AB", "D-CD"}, false, {""}},
        LineCase{"four_fields_skipped", "a;b;c;d", false, "", {}, false, {}},
        LineCase{"no_field_skipped", " ; ;;  ;", false, "", {}, false, {}},
        LineCase{"empty_fields_left_out", "Title;;D-ABCD;;", true, "Title", {"D-ABCD"}, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The user's files ----------------------------------------------------------------

TEST_F(RegcodesTest, UserFilesInEveryEncodingAreRead) {
    // Titles with a non-ASCII letter show that each file is decoded to UTF-8.
    writeFile(myRegcodesFolder / "a_utf8.txt", "\xEF\xBB\xBFKLM \xC3\x9Cnion;PH-AAA\r\n");
    writeFile(myRegcodesFolder / "b_plain.TXT", "KLM Plain \xC3\x9C;PH-BBB\n");
    writeFile(myRegcodesFolder / "c_ansi.Txt", "KLM Ansi \xDC;PH-CCC\n");
    writeFile(myRegcodesFolder / "d_le.txt", utf16("KLM LE \xDC;PH-DDD\r\n", false));
    writeFile(myRegcodesFolder / "e_be.txt", utf16("KLM BE \xDC;PH-EEE\n", true));
    writeFile(myRegcodesFolder / "f_other.csv", "KLM Csv title;PH-FFF\n");
    writeFile(myRegcodesFolder / "sub" / "g.txt", "KLM Sub title;PH-GGG\n");

    test::LogMark mark;
    std::vector<RegcodeEntry> entries;
    EXPECT_TRUE(readRegcodeTxtFiles(myRegcodesFolder, entries));

    std::vector<std::string> titles;
    for (const RegcodeEntry& e : entries)
        titles.push_back(e.title + "|" + e.regcodes.at(0));
    EXPECT_EQ(titles,
              (Codes{"KLM \xC3\x9Cnion|PH-AAA", "KLM Plain \xC3\x9C|PH-BBB", "KLM Ansi \xC3\x9C|PH-CCC",
                     "KLM LE \xC3\x9C|PH-DDD", "KLM BE \xC3\x9C|PH-EEE"}));
    EXPECT_TRUE(mark.hasLine(test::nativePaths("    1 livery read from input/my_regcodes/a_utf8.txt")));
    EXPECT_TRUE(mark.hasLine(test::nativePaths("    5 liveries read from input/my_regcodes/e_be.txt")));
    EXPECT_FALSE(mark.contains("f_other.csv"));
}

TEST_F(RegcodesTest, WrongLengthCodesAreReportedWithTheFilePath) {
    writeFile(myRegcodesFolder / "mine.txt",
              "Title one;AB\nTitle two;D-ABCD,ABCDEFGHIJKLM\nTitle three;D-EFGH\n");
    test::LogMark mark;
    std::vector<RegcodeEntry> entries;
    EXPECT_FALSE(readRegcodeTxtFiles(myRegcodesFolder, entries));
    EXPECT_TRUE(
        mark.hasLine(test::nativePaths("==> wrong regcode length 'AB' in input/my_regcodes/mine.txt")));
    EXPECT_TRUE(mark.hasLine(
        test::nativePaths("==> wrong regcode length 'ABCDEFGHIJKLM' in input/my_regcodes/mine.txt")));
    ASSERT_EQ(entries.size(), 2u); // reading went on after the bad lines
    EXPECT_EQ(entries[0], (RegcodeEntry{"Title two", {"D-ABCD"}, false}));
    EXPECT_EQ(entries[1], (RegcodeEntry{"Title three", {"D-EFGH"}, true}));
}

TEST_F(RegcodesTest, MissingFolderIsAWarningNotACrash) {
    test::LogMark mark;
    std::vector<RegcodeEntry> entries{{"kept", {}, false}};
    EXPECT_FALSE(readRegcodeTxtFiles("no_such_folder", entries));
    EXPECT_TRUE(mark.contains("==> Error reading regcode files in no_such_folder, what: "));
    EXPECT_EQ(entries.size(), 1u);
}

// ---- The program's list --------------------------------------------------------------

TEST_F(RegcodesTest, AigListReadsEntriesAndDropsRepeatedTitles) {
    writeFile(aigRegcodesXmlPath, aigXml("    <l t=\"A\" r=\"N2, N1\" />\n"
                                         "    <l t=\"A\" r=\"N3\" />\n"
                                         "    <l t=\"B\" s=\"1\" r=\"X\" />\n"
                                         "    <l r=\"N9\" />\n"
                                         "    <l t=\"\" r=\"N8\" />\n"
                                         "    <l t=\"A\" s=\"true\" />\n"
                                         "    <l t=\"C\" r=\"\" s=\"0\" />\n"));
    test::LogMark mark;
    std::vector<RegcodeEntry> entries;
    EXPECT_FALSE(readAigRegcodeXml(entries));
    EXPECT_EQ(entries, (std::vector<RegcodeEntry>{{"A", {"N1", "N2"}, false},
                                                  {"B", {"X"}, true}, // no length check in this list
                                                  {"A", {}, true},
                                                  {"C", {}, false}}));
    EXPECT_EQ(mark.count("Duplicate title"), 1u);
    EXPECT_TRUE(mark.hasLine("==> Duplicate title 'A' (same as previous)"));
    EXPECT_TRUE(mark.hasLine("    4 liveries read from AIG-regcodes.xml"));
}

struct AigFailure {
    const char* name;
    std::string content;
    const char* warning;
    bool fileRemoved;
};

class AigFailureTest : public RegcodesTest, public ::testing::WithParamInterface<AigFailure> {};

TEST_P(AigFailureTest, ReturnsFalse) {
    const AigFailure& c = GetParam();
    writeFile(aigRegcodesXmlPath, c.content);
    test::LogMark mark;
    std::vector<RegcodeEntry> entries;
    EXPECT_FALSE(readAigRegcodeXml(entries));
    EXPECT_TRUE(entries.empty());
    if (*c.warning != '\0') {
        EXPECT_TRUE(mark.hasLine(test::nativePaths(c.warning)));
    }
    EXPECT_EQ(fs::exists(aigRegcodesXmlPath), !c.fileRemoved);
}

INSTANTIATE_TEST_SUITE_P(
    Aig, AigFailureTest,
    ::testing::Values(AigFailure{"malformed", "<root><aig><l t=\"A\"",
                                 "==> Failed to load input/AIG-regcodes.xml", true},
                      AigFailure{"no_meta", "<root><aig><l t=\"A\" r=\"N1\"/></aig></root>", "", false},
                      AigFailure{"no_aig",
                                 "<root><meta><info name=\"copyright\" value=\"c\"/><info name=\"sim\" "
                                 "value=\"3\"/></meta></root>",
                                 "==> No <aig> node found in XML.", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Merging -------------------------------------------------------------------------

TEST_F(RegcodesTest, MergeCountsAndReservesSpecialEntries) {
    install({makeLivery("KLM", "", "B738", "KLM one"), makeLivery("KLM", "", "B738", "KLM two"),
             makeLivery("KLM", "", "B738", "KLM three")});
    mergeRegcodes({{"KLM one", {"PH-AAA"}, true},
                   {"KLM two", {"PH-BBB", "PH-CCC"}, true},
                   {"not installed", {"PH-ZZZ"}, true},
                   {"KLM three", {"PH-AAA", "PH-DDD"}, false},
                   {"KLM three", {"PH-DDD"}, false}});
    EXPECT_EQ(
        mapped(),
        (std::map<std::string, std::string>{
            {"PH-AAA", "KLM three"}, {"PH-BBB", "KLM two"}, {"PH-CCC", "KLM two"}, {"PH-DDD", "KLM three"}}));
    EXPECT_EQ(specialRegcodes, (std::set<std::string, std::less<>>{"PH-AAA"}));
    ASSERT_EQ(reservedTitles.size(), 2u);
    EXPECT_EQ(reservedTitles[0], "KLM one");
    EXPECT_EQ(reservedTitles[1], "KLM two");
    // The tables point into the one stored copy of each title.
    EXPECT_EQ(reservedTitles[0].data(), findInstalledTitle("KLM one").data());
    EXPECT_EQ(regcodeMap.at("PH-AAA").data(), findInstalledTitle("KLM three").data());
    EXPECT_EQ(offlineRegcodeReport,
              (Codes{"   regcode PH-AAA for 'KLM three', instead of the same for 'KLM one'",
                     "4 new regcodes added, 1 regcode replaced, 2 regcodes defined as special"}));

    offlineRegcodeReport.clear();
    mergeRegcodes({{"KLM one", {"PH-EEE"}, false}});
    mergeRegcodes({});
    EXPECT_EQ(offlineRegcodeReport, (Codes{"1 new regcode added", "0 new regcodes added"}));
}

TEST_F(RegcodesTest, FindInstalledTitleIsByteExact) {
    install({makeLivery("KLM", "", "B738", "KLM one")});
    EXPECT_EQ(findInstalledTitle("KLM one"), "KLM one");
    EXPECT_TRUE(findInstalledTitle("klm one").empty());
    EXPECT_TRUE(findInstalledTitle("KLM one ").empty());
    EXPECT_TRUE(findInstalledTitle("").empty());
}

// ---- In-line codes -------------------------------------------------------------------

TEST_F(RegcodesTest, InlineCodesAndTheirClashReport) {
    install({makeLivery("KLM", "", "B738", "KLM a", false, "PH-AAA"),
             makeLivery("KLM", "", "B738", "KLM b", false, "PH-AAA"),
             makeLivery("KLM", "", "B744", "KLM c", false, "PH-CCC"),
             makeLivery("KLM", "", "B772", "KLM c", false, "PH-DDD"), // the same title in another model
             makeLivery("KLM", "", "B738", "KLM none")});
    const LiveryData missing = makeLivery("DLH", "", "A320", "Lufthansa gone", false, "D-AAAA");
    liveryList.push_back(missing); // in the list but not among the installed titles

    test::LogMark mark;
    inlineRegcodes();
    EXPECT_EQ(mapped(), (std::map<std::string, std::string>{
                            {"PH-AAA", "KLM a"}, {"PH-CCC", "KLM c"}, {"PH-DDD", "KLM c"}}));
    std::map<std::string, std::string> byTitle;
    for (const auto& [title, regcode] : titleRegcodes)
        byTitle.emplace(std::string(title), regcode);
    EXPECT_EQ(byTitle, (std::map<std::string, std::string>{
                           {"KLM a", "PH-AAA"}, {"KLM b", "PH-AAA"}, {"KLM c", "PH-CCC"}}));
    EXPECT_EQ(readFile(inlineRegcodesPath), "PH-AAA 'KLM b' => already in use by 'KLM a'\n"
                                            "KLM c 'PH-DDD' => already in use by 'PH-CCC'\n"
                                            "==> [" +
                                                typeText(missing.key) +
                                                "] D-AAAA 'Lufthansa gone' not available, system error, "
                                                "should not happen?\n");
    EXPECT_TRUE(mark.hasLine(
        test::nativePaths("    3 in-line regcode clashes, see 'output/errors/InlineRegcodes.txt'")));
    EXPECT_TRUE(specialRegcodes.empty());
    EXPECT_TRUE(reservedTitles.empty());
}

TEST_F(RegcodesTest, NoClashWritesNoFile) {
    install({makeLivery("KLM", "", "B738", "KLM a", false, "PH-AAA")});
    inlineRegcodes();
    EXPECT_FALSE(fs::exists(inlineRegcodesPath));
    EXPECT_EQ(regcodeMap.size(), 1u);
}

// ---- The whole offline step ----------------------------------------------------------

TEST_F(RegcodesTest, LaterSourcesOverrideEarlierOnes) {
    install({makeLivery("KLM", "", "B738", "KLM inline", false, "PH-AAA"),
             makeLivery("KLM", "", "B738", "KLM aig"), makeLivery("KLM", "", "B738", "KLM user"),
             makeLivery("KLM", "", "B738", "KLM special")});
    writeAigEnc(aigXml("    <l t=\"KLM aig\" r=\"PH-AAA,PH-BBB\" />\n"
                       "    <l t=\"KLM special\" r=\"PH-SSS\" s=\"1\" />\n"
                       "    <l t=\"Not here\" r=\"PH-XXX\" />\n"));
    writeFile(myRegcodesFolder / "mine.txt", "KLM user;PH-AAA,PH-UUU\nKLM special;PH-ONE\n");

    inlineRegcodes();
    test::LogMark mark;
    processOfflineRegcodes();

    EXPECT_EQ(mapped(), (std::map<std::string, std::string>{{"PH-AAA", "KLM user"},
                                                            {"PH-BBB", "KLM aig"},
                                                            {"PH-ONE", "KLM special"},
                                                            {"PH-SSS", "KLM special"},
                                                            {"PH-UUU", "KLM user"}}));
    EXPECT_EQ(specialRegcodes, (std::set<std::string, std::less<>>{"PH-ONE", "PH-SSS"}));
    EXPECT_EQ(reservedTitles.size(), 2u);
    EXPECT_EQ(readFile(offlineRegcodesPath),
              test::nativePaths("Processing file input/AIG-regcodes.xml\n"
                                "   regcode PH-AAA for 'KLM aig', instead of the same for 'KLM inline'\n"
                                "2 new regcodes added, 1 regcode replaced, 1 regcode defined as special\n"
                                "Processing files in input/my_regcodes\n"
                                "   regcode PH-AAA for 'KLM user', instead of the same for 'KLM aig'\n"
                                "2 new regcodes added, 1 regcode replaced, 1 regcode defined as special\n"));
    EXPECT_TRUE(mark.hasLine(test::nativePaths("Offline regcode files processed, results can be found in "
                                               "'output/info/OfflineRegcodes.txt'")));
    EXPECT_TRUE(mark.hasLine("    2 special liveries"));
    EXPECT_TRUE(mark.hasLine("    2 unique liveries"));
    EXPECT_FALSE(fs::exists(aigRegcodesXmlPath)); // the deciphered copy is gone again
}

TEST_F(RegcodesTest, FailedDecipheringSkipsTheUserListsToo) {
    install({makeLivery("KLM", "", "B738", "KLM user")});
    writeFile(myRegcodesFolder / "mine.txt", "KLM user;PH-AAA\n");
    writeFile(offlineRegcodesPath, "old report\n");
    writeFile(aigRegcodesEncPath, "not an enciphered file");
    test::LogMark mark;
    processOfflineRegcodes();
    EXPECT_TRUE(regcodeMap.empty());
    EXPECT_TRUE(offlineRegcodeReport.empty());
    EXPECT_TRUE(mark.contains("gf_streamDecrypt exception: "));
    EXPECT_FALSE(fs::exists(aigRegcodesXmlPath));
}

TEST_F(RegcodesTest, ErrorsInTheListsAreReportedAndTheRestIsMerged) {
    install({makeLivery("KLM", "", "B738", "KLM a"), makeLivery("KLM", "", "B738", "KLM b")});
    writeAigEnc(aigXml("    <l t=\"KLM a\" r=\"PH-AAA\" />\n    <l t=\"KLM a\" r=\"PH-ZZZ\" />\n"));
    writeFile(myRegcodesFolder / "mine.txt", "KLM b;AB\nKLM b;PH-BBB,PH-CCC\n");
    fs::remove(infoFolder); // the report's folder is made when missing
    gf_resetStatusLine();   // an error text left by another test would hide the info text
    test::LogMark mark;
    processOfflineRegcodes();
    EXPECT_EQ(mapped(), (std::map<std::string, std::string>{
                            {"PH-AAA", "KLM a"}, {"PH-BBB", "KLM b"}, {"PH-CCC", "KLM b"}}));
    EXPECT_EQ(readFile(offlineRegcodesPath),
              test::nativePaths(
                  "Processing file input/AIG-regcodes.xml\n"
                  "There were errors processing the AIG-regcode file 'input/AIG-regcodes.xml', see Log.txt\n"
                  "1 new regcode added\n"
                  "Processing files in input/my_regcodes\n"
                  "2 new regcodes added\n"));
    EXPECT_TRUE(mark.contains(test::nativePaths(
        "There were errors processing the regcode files in folder 'input/my_regcodes', see Log.txt")));
    EXPECT_FALSE(mark.contains("special liveries"));
    EXPECT_FALSE(mark.contains("unique liveries"));
}

TEST_F(RegcodesTest, EmptyUserFolderIsNotProcessed) {
    install({makeLivery("KLM", "", "B738", "KLM a")});
    writeAigEnc(aigXml("    <l t=\"KLM a\" r=\"PH-AAA\" />\n"));
    fs::create_directories(myRegcodesFolder / "only_a_folder");
    processOfflineRegcodes();
    EXPECT_EQ(offlineRegcodeReport,
              (Codes{test::nativePaths("Processing file input/AIG-regcodes.xml"), "1 new regcode added"}));
}

TEST_F(RegcodesTest, ProcessingScannedLiveriesMergesEverySource) {
    // The category summaries switch off and save the check boxes of empty categories.
    const std::vector<CheckBoxParameter*> switches{&LIGHT_AIRCRAFT, &HIGH_PERF_AIRCRAFT, &HELICOPTERS};
    fs::create_directories(appDataFolder);
    liveryList = {makeLivery("KLM", "", "B738", "KLM a", false, "PH-AAA"),
                  makeLivery("KLM", "", "B738", "KLM b")};
    ASSERT_TRUE(writeLiveriesScanned());
    liveryList.clear();
    writeAigEnc(aigXml("    <l t=\"KLM b\" r=\"PH-BBB\" />\n"));
    test::LogMark mark;
    processScannedLiveries();
    EXPECT_TRUE(mark.hasLine("    2 registration codes"));
    EXPECT_EQ(regcodeMap.at("PH-AAA"), "KLM a");
    EXPECT_EQ(regcodeMap.at("PH-BBB"), "KLM b");
    for (CheckBoxParameter* p : switches)
        p->value = p->defaultValue;
    std::error_code ec;
    fs::remove(parametersXmlPath, ec);
}

// ---- Don't-use titles ----------------------------------------------------------------

TEST_F(RegcodesTest, DontUseTitlesComeFromBothLists) {
    writeFile(aigRegcodesXmlPath, aigXml("    <l t=\"Aig skip\" />\n    <l t=\"Aig used\" r=\"N1\" />\n"
                                         "    <l t=\"Aig skip 2\" s=\"1\" />\n"));
    writeFile(myRegcodesFolder / "mine.txt", "My skip title\nMy used;D-ABCD\n");
    test::LogMark mark;
    readAigDontUseTitles();
    readMyDontUseTitles();
    EXPECT_EQ(dontUseTitles, (Codes{"Aig skip", "Aig skip 2", "My skip title"}));
    EXPECT_TRUE(mark.hasLine("    2 don't use titles read"));
    EXPECT_TRUE(
        mark.hasLine(test::nativePaths("    1 don't use title read from files in input/my_regcodes")));
}

TEST_F(RegcodesTest, ClearEmptiesTheTables) {
    install({makeLivery("KLM", "", "B738", "KLM a", false, "PH-AAA")});
    inlineRegcodes();
    mergeRegcodes({{"KLM a", {"PH-BBB"}, true}});
    gf_clearRegcodeTables();
    EXPECT_TRUE(regcodeMap.empty());
    EXPECT_TRUE(titleRegcodes.empty());
    EXPECT_TRUE(specialRegcodes.empty());
    EXPECT_TRUE(reservedTitles.empty());
    EXPECT_TRUE(offlineRegcodeReport.empty());
}

} // namespace
} // namespace ovd
