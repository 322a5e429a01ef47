#include "liveries/scan_reports.h"

#include "foundation/files.h"
#include "liveries/aircraft_cfg.h"
#include "liveries/regcodes.h"
#include "liveries_test_support.h"
#include "refdata/data_key.h"
#include "refdata/encipher.h"
#include "support/log_reader.h"
#include "support/scoped_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace ovd {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

class ScanReportsTest : public test::LiveriesTest {
  protected:
    void SetUp() override {
        LiveriesTest::SetUp();
        resetScanReports();
        fs::create_directories(infoFolder);
    }
    void TearDown() override {
        resetScanReports();
        LiveriesTest::TearDown();
    }
};

// ---- Appending ------------------------------------------------------------------------

TEST_F(ScanReportsTest, CodeLinesPadTheCodeWithoutCuttingIt) {
    reportInvalidAirlineCode("AB", "P", "H");
    reportInvalidAirlineCode("ABCDEFGHIJKLMN", "path/aircraft.cfg", "[fltsim.3]");
    reportInvalidModelCode("B73X", "P");
    reportInvalidModelCode("ABCDEFGHIJKLMNOPQ", "P");
    EXPECT_EQ(
        invalidAirlineCodes,
        (std::list<std::string>{"AB           in P H", "ABCDEFGHIJKLMN in path/aircraft.cfg [fltsim.3]"}));
    EXPECT_EQ(invalidModelCodes, (std::list<std::string>{"B73X             in P", "ABCDEFGHIJKLMNOPQ in P"}));
}

TEST_F(ScanReportsTest, AppendsFromTwoThreadsAtOnceLoseNothing) {
    constexpr int perThread = 500;
    auto worker = [](char tag) {
        for (int i = 0; i < perThread; ++i) {
            const std::string text = std::string(1, tag) + std::to_string(i);
            lf_addInvalidCfgFile(text);
            lf_addIncompleteSection(text);
            lf_addModelFix(text);
            lf_addEmptyCfgFile(text);
            reportInvalidAirlineCode(text, "P", "H");
            reportInvalidModelCode(text, "P");
        }
    };
    std::thread a(worker, 'a');
    std::thread b(worker, 'b');
    a.join();
    b.join();
    for (const size_t size : {invalidCfgFiles.size(), incompleteSections.size(), modelFixReports.size(),
                              emptyCfgFiles.size(), invalidAirlineCodes.size(), invalidModelCodes.size()})
        EXPECT_EQ(size, 2u * perThread);
}

// ---- Writing --------------------------------------------------------------------------

TEST_F(ScanReportsTest, ScanWithoutRejectionsWritesNoErrorsFile) {
    test::LogMark mark;
    EXPECT_TRUE(writeScanReports());
    EXPECT_TRUE(mark.hasLine("No errors"));
    EXPECT_FALSE(mark.contains("Errors:"));
    EXPECT_TRUE(mark.hasLine("Information:"));
    EXPECT_FALSE(mark.contains("see "));
    EXPECT_FALSE(fs::exists(errorsFolder));
    EXPECT_FALSE(fs::exists(aircraftCfgWithNoFltsimSectionPath));
}

TEST_F(ScanReportsTest, WritesEveryListSortedWithLfLineEnds) {
    reportInvalidAirlineCode("ZZ", "b/aircraft.cfg", "[fltsim.1]");
    reportInvalidAirlineCode("AB", "a/aircraft.cfg", "[fltsim.0]");
    reportInvalidModelCode("XX1", "c/aircraft.cfg");
    lf_addModelFix("second fix");
    lf_addModelFix("a first fix");
    lf_addInvalidCfgFile("z.cfg bad");
    lf_addInvalidCfgFile("a.cfg bad");
    lf_addIncompleteSection("f/aircraft.cfg [fltsim.2]");
    lf_addIncompleteSection("e/aircraft.cfg [fltsim.1]");
    lf_addIncompleteSection("f/aircraft.cfg [fltsim.2]");
    lf_addEmptyCfgFile("y/aircraft.cfg");
    lf_addEmptyCfgFile("x/Gr\xC3\xBC\xC3\x9F"
                       "e/aircraft.cfg");

    test::LogMark mark;
    EXPECT_TRUE(writeScanReports());

    EXPECT_EQ(readFile(invalidAirlineCodesPath), "AB           in a/aircraft.cfg [fltsim.0]\n"
                                                 "ZZ           in b/aircraft.cfg [fltsim.1]\n");
    EXPECT_EQ(readFile(invalidAircraftCodesPath), "XX1              in c/aircraft.cfg\n");
    // Fixes keep the order in which they were found.
    EXPECT_EQ(readFile(fixesPath), "second fix\na first fix\n");
    EXPECT_EQ(readFile(invalidAircraftCfgFilesPath), "a.cfg bad\nz.cfg bad\n");
    // The same section reported twice is written once but counted twice.
    EXPECT_EQ(readFile(incompleFltsimSectionsPath), "e/aircraft.cfg [fltsim.1]\nf/aircraft.cfg [fltsim.2]\n");
    EXPECT_EQ(readFile(aircraftCfgWithNoFltsimSectionPath), "x/Gr\xC3\xBC\xC3\x9F"
                                                            "e/aircraft.cfg\ny/aircraft.cfg\n");

    const std::vector<std::string> expected{
        "",
        "Errors:",
        "    2 invalid airline codes, see output/errors/InvalidAirlineCodes.txt",
        "    1 invalid model code, see output/errors/InvalidAircraftCodes.txt",
        "    2 fixes, see output/errors/Fixes.txt",
        "    2 invalid aircraft.cfg files, see output/errors/InvalidAircraftCfgFiles.txt",
        "    3 incomplete [fltsim.x] sections, see output/errors/IncompleFltsimSections.txt",
        "",
        "Information:",
        "    2 empty aircraft.cfg files, see output/info/AircraftCfgWithNoFltsimSection.txt",
    };
    std::vector<std::string> native;
    for (const std::string& line : expected)
        native.push_back(test::nativePaths(line));
    EXPECT_EQ(mark.lines(), native);
}

TEST_F(ScanReportsTest, PluralSuffixFollowsTheCount) {
    struct Case {
        int airline;
        int model;
        const char* airlineLine;
        const char* modelLine;
    };
    const Case cases[] = {
        {1, 2, "    1 invalid airline code, see output/errors/InvalidAirlineCodes.txt",
         "    2 invalid model codes, see output/errors/InvalidAircraftCodes.txt"},
        {2, 1, "    2 invalid airline codes, see output/errors/InvalidAirlineCodes.txt",
         "    1 invalid model code, see output/errors/InvalidAircraftCodes.txt"},
    };
    for (const Case& c : cases) {
        resetScanReports();
        for (int i = 0; i < c.airline; ++i)
            reportInvalidAirlineCode("A" + std::to_string(i), "P", "H");
        for (int i = 0; i < c.model; ++i)
            reportInvalidModelCode("M" + std::to_string(i), "P");
        test::LogMark mark;
        EXPECT_TRUE(writeScanReports());
        EXPECT_TRUE(mark.hasLine(test::nativePaths(c.airlineLine))) << c.airline;
        EXPECT_TRUE(mark.hasLine(test::nativePaths(c.modelLine))) << c.model;
    }
}

TEST_F(ScanReportsTest, OnlyInformationGivesNoErrorsAndNoErrorsFolder) {
    lf_addEmptyCfgFile("a/aircraft.cfg");
    test::LogMark mark;
    EXPECT_TRUE(writeScanReports());
    EXPECT_TRUE(mark.hasLine("No errors"));
    EXPECT_FALSE(fs::exists(errorsFolder));
    EXPECT_EQ(readFile(aircraftCfgWithNoFltsimSectionPath), "a/aircraft.cfg\n");
}

TEST_F(ScanReportsTest, ReportThatCannotBeWrittenIsNotReportedAsWritten) {
    // A folder where the file should be: it cannot be opened for writing.
    fs::create_directories(invalidAirlineCodesPath);
    fs::create_directories(fixesPath);
    reportInvalidAirlineCode("AB", "P", "H");
    reportInvalidModelCode("XX", "P");
    lf_addModelFix("fix");
    test::LogMark mark;
    EXPECT_FALSE(writeScanReports());
    EXPECT_TRUE(mark.contains(test::nativePaths("Error writing file output/errors/InvalidAirlineCodes.txt")));
    EXPECT_TRUE(mark.contains(test::nativePaths("Error writing file output/errors/Fixes.txt")));
    // The other reports are still written.
    EXPECT_EQ(readFile(invalidAircraftCodesPath), "XX               in P\n");
    EXPECT_FALSE(
        mark.contains(test::nativePaths("Error writing file output/errors/InvalidAircraftCodes.txt")));
}

TEST_F(ScanReportsTest, WriteListLinesTruncatesAndFailsOnAFolder) {
    writeFile("out.txt", "old content that is longer\r\n");
    EXPECT_TRUE(gf_writeListLines({"a", "", "b"}, "out.txt"));
    EXPECT_EQ(readFile("out.txt"), "a\n\nb\n");
    EXPECT_TRUE(gf_writeListLines({}, "out.txt"));
    EXPECT_EQ(readFile("out.txt"), "");
    fs::create_directories("folder");
    EXPECT_FALSE(gf_writeListLines({"a"}, "folder"));
}

TEST_F(ScanReportsTest, FixesReportCreatesItsFolders) {
    lf_addModelFix("B73X -> B738");
    EXPECT_TRUE(writeFixesReport());
    EXPECT_EQ(readFile(fixesPath), "B73X -> B738\n");
}

TEST_F(ScanReportsTest, SecondScanDoesNotRepeatTheFirstScansLines) {
    lf_addModelFix("first scan fix");
    lf_addInvalidCfgFile("first scan file");
    EXPECT_TRUE(writeScanReports());
    resetScanReports();

    removePreviousScanReports();
    lf_addModelFix("second scan fix");
    test::LogMark mark;
    EXPECT_TRUE(writeScanReports());
    EXPECT_EQ(readFile(fixesPath), "second scan fix\n");
    EXPECT_TRUE(mark.hasLine(test::nativePaths("    1 fixes, see output/errors/Fixes.txt")));
    EXPECT_FALSE(fs::exists(invalidAircraftCfgFilesPath));
}

TEST_F(ScanReportsTest, LateAppendsWhileWritingAreSafe) {
    // A worker the scan gave up on may still report while the reports are written.
    lf_addIncompleteSection("s");
    std::atomic<bool> done{false};
    std::thread late([&done] {
        for (int i = 0; i < 2000 && !done.load(); ++i) {
            lf_addIncompleteSection("late " + std::to_string(i));
            lf_addEmptyCfgFile("late");
        }
    });
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(writeScanReports());
    done = true;
    late.join();
    const std::string content = readFile(incompleFltsimSectionsPath);
    ASSERT_FALSE(content.empty());
    EXPECT_EQ(content.back(), '\n');
}

TEST_F(ScanReportsTest, ResetEmptiesEveryListAndTheTitles) {
    lf_addEmptyCfgFile("e");
    lf_addInvalidCfgFile("i");
    lf_addIncompleteSection("s");
    lf_addModelFix("f");
    reportInvalidAirlineCode("A", "P", "H");
    reportInvalidModelCode("M", "P");
    dontUseTitles = {"T"};
    {
        const std::lock_guard lock(claimedTitlesMutex);
        claimedTitles.insert("claimed");
    }
    resetScanReports();
    EXPECT_TRUE(emptyCfgFiles.empty());
    EXPECT_TRUE(invalidCfgFiles.empty());
    EXPECT_TRUE(incompleteSections.empty());
    EXPECT_TRUE(modelFixReports.empty());
    EXPECT_TRUE(invalidAirlineCodes.empty());
    EXPECT_TRUE(invalidModelCodes.empty());
    EXPECT_TRUE(dontUseTitles.empty());
    EXPECT_TRUE(claimedTitles.empty());
}

// ---- Removing the previous scan's files -------------------------------------------------

const fs::path* const removalOrder[] = {&aircraftCfgWithNoFltsimSectionPath,
                                        &liveriesScannedPath,
                                        &inlineRegcodesPath,
                                        &invalidAirlineCodesPath,
                                        &invalidAircraftCodesPath,
                                        &fixesPath,
                                        &invalidAircraftCfgFilesPath,
                                        &incompleFltsimSectionsPath};

TEST_F(ScanReportsTest, RemovesEveryPreviousFileAndTheEmptyErrorsFolder) {
    for (const fs::path* path : removalOrder)
        writeFile(*path, "old\n");
    test::LogMark mark;
    removePreviousScanReports();
    for (const fs::path* path : removalOrder)
        EXPECT_FALSE(fs::exists(*path)) << *path;
    EXPECT_FALSE(fs::exists(errorsFolder));
    EXPECT_TRUE(fs::exists(infoFolder));
    EXPECT_FALSE(mark.contains("problems with removing previous files"));

    // Nothing there at all is no problem either.
    removePreviousScanReports();
    EXPECT_FALSE(mark.contains("problems with removing previous files"));
}

TEST_F(ScanReportsTest, ErrorsFolderWithOtherFilesStays) {
    writeFile(fixesPath, "old\n");
    writeFile(errorsFolder / "mine.txt", "user's\n");
    removePreviousScanReports();
    EXPECT_FALSE(fs::exists(fixesPath));
    EXPECT_EQ(readFile(errorsFolder / "mine.txt"), "user's\n");
}

TEST_F(ScanReportsTest, RemovalStopsAtTheFirstFileThatCannotGo) {
    for (const fs::path* path : removalOrder)
        writeFile(*path, "old\n");
    // In place of a locked Fixes.txt: a folder with something in it cannot be removed.
    fs::remove(fixesPath);
    writeFile(fixesPath / "inside.txt", "x");
    test::LogMark mark;
    removePreviousScanReports();
    EXPECT_TRUE(mark.contains("problems with removing previous files: "));
    for (const fs::path* path : removalOrder) {
        const bool beforeFixes = path == &aircraftCfgWithNoFltsimSectionPath ||
                                 path == &liveriesScannedPath || path == &inlineRegcodesPath ||
                                 path == &invalidAirlineCodesPath || path == &invalidAircraftCodesPath;
        EXPECT_EQ(fs::exists(*path), !beforeFixes) << *path;
    }
}

// ---- Titles not to use ------------------------------------------------------------------

TEST_F(ScanReportsTest, DontUseTitlesComeFromBothListsAndThePlainListGoes) {
    DataKey key;
    key.generate();
    fs::create_directories("input");
    key.writeNewFile(dataKeyPath);
    writeFile("plain.tmp",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n  <meta>\n"
              "    <info name=\"copyright\" value=\"(c)\" />\n    <info name=\"sim\" value=\"3\" />\n"
              "  </meta>\n  <aig>\n    <l t=\"Aig skip\" />\n    <l t=\"Aig used\" r=\"N1\" />\n"
              "  </aig>\n</root>\n");
    gf_encipherFile("plain.tmp", aigRegcodesEncPath, key);
    fs::remove("plain.tmp");
    writeFile(myRegcodesFolder / "mine.txt", "My skip title\nMy used;D-ABCD\n");
    dontUseTitles = {"from an earlier scan"};

    prepareDontUseTitles();
    EXPECT_EQ(dontUseTitles, (std::vector<std::string>{"Aig skip", "My skip title"}));
    EXPECT_FALSE(fs::exists(aigRegcodesXmlPath));
}

TEST_F(ScanReportsTest, DontUseTitlesWithoutAnyListAreEmpty) {
    dontUseTitles = {"from an earlier scan"};
    prepareDontUseTitles();
    EXPECT_TRUE(dontUseTitles.empty());
}

} // namespace
} // namespace ovd
