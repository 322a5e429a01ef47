#include "stands/tblo_zip.h"

#include "foundation/files.h"
#include "foundation/parameters.h"
#include "foundation/status_line.h"
#include "foundation/zip_archive.h"
#include "platform/win32/windows.h"
#include "refdata/airports.h"
#include "support/log_reader.h"
#include "support/main_window.h"
#include "support/scoped_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace ovd {
namespace {

std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> names;
    if (!fs::exists(folder))
        return names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string() + (entry.is_directory() ? "/" : ""));
    return names;
}

std::map<std::string, std::string> zipContents(const fs::path& path) {
    std::map<std::string, std::string> contents;
    ZipArchive archive(path.string());
    EXPECT_TRUE(archive.open(ZipArchive::ReadOnly)) << archive.lastError();
    for (const ZipEntry& entry : archive.getEntries())
        contents[entry.getName()] = entry.readContent();
    return contents;
}

std::string airportFile(const std::string& code) {
    return "<?xml version=\"1.0\"?>\n<airport code=\"" + code + "\">\n  <stand id=\"1\"/>\n</airport>\n";
}

// A working folder with airports/my_thirdparty and an empty tblo, a few airports known
// to the airport table and the main window with its "tblo.zip" button (disabled).
class TbloTest : public ::testing::Test {
  protected:
    void SetUp() override {
        savedCodes_ = airportCodeSet;
        for (const char* code : {"EHAM", "EGLL", "LFPG", "KJFK"})
            airportCodeSet.insert(AirportCode(code));
        tbloCount = 0;
        fs::create_directories(myThirdpartyFolder);
        fs::create_directories(tbloFolder);

        platform::resetWindowModel();
        ASSERT_NE(test::registerPlainClass(TEXT("NimbTblo")), 0);
        main_ = test::createMainWindow(TEXT("NimbTblo"));
        ASSERT_NE(main_, nullptr);
        mainWindow = main_;
        button_ = controls_.create(main_, tbloZipButton, TEXT("button"), WS_DISABLED);
        ASSERT_FALSE(IsWindowEnabled(button_));
    }
    void TearDown() override {
        controls_.unbindAll();
        mainWindow = nullptr;
        platform::resetWindowModel();
        airportCodeSet = savedCodes_;
        tbloCount = 0;
    }

    static void generated(const std::string& name, const std::string& content) {
        test::writeFile(myThirdpartyFolder / name, content);
    }
    bool controlsAreaRepainted() const {
        const auto areas = platform::invalidatedAreas(main_);
        return std::find(areas.begin(), areas.end(), platform::InvalidArea{controlsAreaRect, true}) !=
               areas.end();
    }

    test::TempFolder folder_{"tblo"};
    test::ScopedWorkingFolder working_{folder_.path()};
    std::unordered_set<AirportCode, AirportCodeHash> savedCodes_;
    HWND main_ = nullptr;
    HWND button_ = nullptr;
    test::BoundControls controls_;
};

TEST_F(TbloTest, OnlyUnknownAirportsCollectNothing) {
    generated("ZZZZ.xml", airportFile("ZZZZ"));
    generated("QQ11.xml", airportFile("QQ11"));
    test::LogMark mark;
    lf_collectTblo();
    lf_zipTblo();
    EXPECT_EQ(tbloCount.load(), 0);
    EXPECT_TRUE(mark.hasLine(
        "All your simaddon and third party airports are recognised, no off line learning needed."));
    EXPECT_FALSE(mark.contains("! Mail"));
    EXPECT_TRUE(filesIn(tbloFolder).empty());
    EXPECT_EQ(filesIn(myThirdpartyFolder), (std::set<std::string>{"QQ11.xml", "ZZZZ.xml"}));
    EXPECT_FALSE(IsWindowEnabled(button_));
}

TEST_F(TbloTest, TheGeneratedFileGoesOnlyWhenALinkFileStandsBesideIt) {
    generated("EHAM.xml", airportFile("EHAM"));
    generated("EHAM.txt", "link to the scenery\n");
    generated("EGLL.xml", airportFile("EGLL"));
    lf_collectTblo();
    EXPECT_EQ(filesIn(tbloFolder), (std::set<std::string>{"EGLL.xml", "EHAM.xml"}));
    EXPECT_EQ(test::readFile(tbloFolder / "EHAM.xml"), airportFile("EHAM"));
    EXPECT_EQ(filesIn(myThirdpartyFolder), (std::set<std::string>{"EGLL.xml", "EHAM.txt"}));
}

TEST_F(TbloTest, ACollectedFileOverwritesAnOlderCopy) {
    generated("KJFK.xml", airportFile("KJFK"));
    test::writeFile(tbloFolder / "KJFK.xml", "old");
    lf_collectTblo();
    EXPECT_EQ(test::readFile(tbloFolder / "KJFK.xml"), airportFile("KJFK"));
}

TEST_F(TbloTest, AFailedCopyIsLoggedAndTheRestGoesOn) {
    generated("EHAM.xml", airportFile("EHAM"));
    generated("EHAM.txt", "link\n");
    generated("EGLL.xml", airportFile("EGLL"));
    fs::create_directories(tbloFolder / "EHAM.xml" / "in the way");
    test::LogMark mark;
    lf_collectTblo();
    EXPECT_TRUE(mark.contains(
        test::nativePaths("==> 'airports/my_thirdparty/EHAM.xml' failed to copy 'tblo/EHAM.xml': ")));
    // Not copied, so not removed either, link file or not.
    EXPECT_EQ(test::readFile(myThirdpartyFolder / "EHAM.xml"), airportFile("EHAM"));
    EXPECT_EQ(test::readFile(tbloFolder / "EGLL.xml"), airportFile("EGLL"));
}

TEST_F(TbloTest, ThreeCollectedFilesGiveAZipOfThree) {
    for (const char* code : {"EHAM", "EGLL", "LFPG"})
        generated(std::string(code) + ".xml", airportFile(code));
    generated("ZZZZ.xml", airportFile("ZZZZ"));
    test::LogMark mark;
    lf_collectTblo();
    lf_zipTblo();

    EXPECT_EQ(tbloCount.load(), 3);
    EXPECT_EQ(filesIn(tbloFolder), (std::set<std::string>{"tblo.zip"}));
    EXPECT_EQ(zipContents(tbloFolder / tbloZipName), (std::map<std::string, std::string>{
                                                         {"EGLL.xml", airportFile("EGLL")},
                                                         {"EHAM.xml", airportFile("EHAM")},
                                                         {"LFPG.xml", airportFile("LFPG")},
                                                     }));
    EXPECT_TRUE(IsWindowEnabled(button_));
    EXPECT_TRUE(controlsAreaRepainted());
    EXPECT_EQ(mark.count("[zip] Adding (data) "), 3u);
    EXPECT_TRUE(mark.contains("[zip] Added 3 files, ok_close=true, exists=true, size="));
    EXPECT_TRUE(mark.hasLine("! Mail tblo/tblo.zip to " + std::string(supportAddress)));
    EXPECT_FALSE(mark.contains("Zippen TBLO folder failed"));
}

TEST_F(TbloTest, AnOldZipIsRemovedBeforeTheNewArchive) {
    test::writeFile(tbloFolder / "EHAM.xml", airportFile("EHAM"));
    test::writeFile(tbloFolder / tbloZipName, "not even a zip");
    test::LogMark mark;
    ASSERT_TRUE(lf_zipFolder(tbloFolder / tbloZipName));
    EXPECT_TRUE(mark.hasLine("[zip] Removing old zip " + fs::absolute(tbloFolder / tbloZipName).string()));
    EXPECT_TRUE(mark.hasLine("[zip] Target file: " + fs::absolute(tbloFolder / tbloZipName).string()));
    EXPECT_TRUE(mark.hasLine("[zip] Source dir : " + fs::absolute(tbloFolder).string()));
    EXPECT_EQ(zipContents(tbloFolder / tbloZipName),
              (std::map<std::string, std::string>{{"EHAM.xml", airportFile("EHAM")}}));
}

TEST_F(TbloTest, AFileThatCannotBeReadIsLeftOut) {
    test::writeFile(tbloFolder / "EHAM.xml", airportFile("EHAM"));
    test::writeFile(tbloFolder / "EGLL.xml", airportFile("EGLL"));
    // A regular file by its status that cannot be opened for reading at its end.
    fs::create_symlink("/proc/self/mem", tbloFolder / "LFPG.xml");
    test::LogMark mark;
    EXPECT_TRUE(lf_zipFolder(tbloFolder / tbloZipName));
    EXPECT_TRUE(mark.hasLine("[zip] READ FAIL: " + fs::absolute(tbloFolder / "LFPG.xml").string()));
    EXPECT_TRUE(mark.contains("[zip] Added 2 files, ok_close=true, exists=true"));
    EXPECT_EQ(zipContents(tbloFolder / tbloZipName), (std::map<std::string, std::string>{
                                                         {"EGLL.xml", airportFile("EGLL")},
                                                         {"EHAM.xml", airportFile("EHAM")},
                                                     }));
}

TEST_F(TbloTest, NoFileReadGivesNoZipAndFalse) {
    fs::create_symlink("/proc/self/mem", tbloFolder / "LFPG.xml");
    test::LogMark mark;
    EXPECT_FALSE(lf_zipFolder(tbloFolder / tbloZipName));
    EXPECT_TRUE(mark.hasLine("[zip] Added 0 files, ok_close=true, exists=false, size=0 bytes"));
    EXPECT_FALSE(fs::exists(tbloFolder / tbloZipName));
}

// The walk's order is the file system's: with several good names most walks add some
// before the bad one, and the result is false either way.
TEST_F(TbloTest, ANameTheArchiveRefusesEndsTheWalkAndFails) {
    for (const char* code : {"EHAM", "EGLL", "LFPG", "KJFK", "KBOS"})
        test::writeFile(tbloFolder / (std::string(code) + ".xml"), airportFile(code));
    test::writeFile(tbloFolder / "bad\xff.xml", "no UTF-8 name");
    test::LogMark mark;
    EXPECT_FALSE(lf_zipFolder(tbloFolder / tbloZipName));
    EXPECT_TRUE(mark.hasLine("[zip] ERROR addData(bad\xff.xml)"));
}

TEST_F(TbloTest, AnArchiveThatCouldNotBeWrittenIsAFailureWhateverStandsAtTheTarget) {
    const fs::path target = fs::absolute(tbloFolder / tbloZipName);
    const std::string content = airportFile("EHAM");
    ZipArchive archive(target.string());
    ASSERT_TRUE(archive.open(ZipArchive::New));
    ASSERT_TRUE(archive.addData("EHAM.xml", content.data(), content.size()));
    // Something that the new archive cannot replace appears at the target.
    test::writeFile(target / "keep.txt", "in the way");
    test::LogMark mark;
    EXPECT_FALSE(lf_closeZip(archive, target, 1));
    EXPECT_TRUE(mark.hasLine("[zip] Added 1 files, ok_close=false, exists=true, size=-1 bytes"));
}

TEST_F(TbloTest, ZipFolderWithoutTblo) {
    fs::remove_all(tbloFolder);
    test::LogMark mark;
    EXPECT_FALSE(lf_zipFolder(tbloFolder / tbloZipName));
    EXPECT_TRUE(mark.hasLine("[zip] Not a directory: tblo"));

    test::writeFile(tbloFolder, "a file where the folder belongs");
    EXPECT_FALSE(lf_zipFolder(tbloFolder / tbloZipName));
    EXPECT_EQ(mark.count("[zip] Not a directory: tblo"), 2u);
}

// A folder with content where the zip should go cannot be removed or replaced.
TEST_F(TbloTest, AFailedZipKeepsTheCollectedFiles) {
    generated("EHAM.xml", airportFile("EHAM"));
    generated("EHAM.txt", "link\n");
    generated("EGLL.xml", airportFile("EGLL"));
    test::writeFile(tbloFolder / tbloZipName / "keep.txt", "in the way");
    test::LogMark mark;
    lf_collectTblo();
    EXPECT_FALSE(lf_zipFolder(tbloFolder / tbloZipName));
    lf_zipTblo();

    EXPECT_TRUE(mark.hasLine("==> Zippen TBLO folder failed"));
    // The generated EHAM.xml is gone from my_thirdparty: tblo holds its only copy.
    EXPECT_EQ(filesIn(tbloFolder), (std::set<std::string>{"EGLL.xml", "EHAM.xml", "tblo.zip/"}));
    EXPECT_EQ(test::readFile(tbloFolder / "EHAM.xml"), airportFile("EHAM"));
    EXPECT_EQ(tbloCount.load(), 2);
    EXPECT_TRUE(IsWindowEnabled(button_));
    EXPECT_TRUE(mark.contains(test::nativePaths("! Mail tblo/tblo.zip to ")));
}

TEST_F(TbloTest, ListThirdpartyAirports) {
    generated("EHAM.xml", "");
    generated("EGLL.XML", "");
    generated("lfpg.Xml", "");
    generated("EHAM.txt", "");
    generated("KJFK1.xml", "");
    generated("KJF.xml", "");
    generated("KJFK.xml.bak", "");
    fs::create_directories(myThirdpartyFolder / "KBOS.xml");
    std::vector<AirportCode> codes = lf_listThirdpartyAirports();
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes,
              (std::vector<AirportCode>{AirportCode("EGLL"), AirportCode("EHAM"), AirportCode("LFPG")}));
}

TEST_F(TbloTest, ListThirdpartyAirportsEdges) {
    fs::remove_all(myThirdpartyFolder);
    EXPECT_TRUE(lf_listThirdpartyAirports().empty());
    generated("EH-M.xml", "");
    EXPECT_THROW(lf_listThirdpartyAirports(), std::invalid_argument);
}

TEST(TbloReadFileBytes, ReadsWholeFilesAndNothingElse) {
    test::TempFolder folder("bytes");
    EXPECT_FALSE(lf_readFileBytes(folder / "missing.xml").has_value());

    test::writeFile(folder / "empty.xml", "");
    const auto empty = lf_readFileBytes(folder / "empty.xml");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());

    std::string bytes(70000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 31 % 251);
    test::writeFile(folder / "binary.xml", bytes);
    const auto read = lf_readFileBytes(folder / "binary.xml");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(std::string(read->begin(), read->end()), bytes);
}

} // namespace
} // namespace ovd
