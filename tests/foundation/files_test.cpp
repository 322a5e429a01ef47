#include "foundation/files.h"

#include "foundation/log.h"
#include "platform/win32/environment.h"
#include "platform/win32/shell.h"
#include "platform/win32/unicode.h"
#include "support/log_reader.h"
#include "support/scoped_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>

namespace ovd {
namespace {

using test::readFile;
using test::writeFile;

std::set<std::string> lf_entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.insert(fs::relative(entry.path(), folder).generic_string() + (entry.is_directory() ? "/" : ""));
    return names;
}

// Each test works in a folder of its own as the working folder.
class FilesTest : public ::testing::Test {
  protected:
    test::TempFolder folder_{"files"};
    test::ScopedWorkingFolder inside_{folder_.path()};
};

TEST(PathConstants, AreTheProgramsFolderAndFileNames) {
    const std::pair<const fs::path*, const char*> cases[] = {
        {&docsFolder, "docs"},
        {&dbaseEncPath, "input/dbase.enc"},
        {&dbaseXmlPath, "input/dbase.xml"},
        {&airportsEncPath, "input/airports.enc"},
        {&airportsXmlPath, "input/airports.xml"},
        {&aigRegcodesEncPath, "input/AIG-regcodes.enc"},
        {&aigRegcodesXmlPath, "input/AIG-regcodes.xml"},
        {&myRegcodesFolder, "input/my_regcodes"},
        {&icaoAirportsPath, "input/ICAO_airports.txt"},
        {&outputFolder, "output"},
        {&liveriesScannedPath, "output/LiveriesScanned.xml"},
        {&infoFolder, "output/info"},
        {&errorsFolder, "output/errors"},
        {&objectIdListPath, "output/info/ObjectIdList.txt"},
        {&airportsScanLogPath, "output/info/AirportsScanLog.txt"},
        {&aircraftCfgWithNoFltsimSectionPath, "output/info/AircraftCfgWithNoFltsimSection.txt"},
        {&inlineRegcodesPath, "output/errors/InlineRegcodes.txt"},
        {&invalidAirlineCodesPath, "output/errors/InvalidAirlineCodes.txt"},
        {&invalidAircraftCodesPath, "output/errors/InvalidAircraftCodes.txt"},
        {&fixesPath, "output/errors/Fixes.txt"},
        {&invalidAircraftCfgFilesPath, "output/errors/InvalidAircraftCfgFiles.txt"},
        {&incompleFltsimSectionsPath, "output/errors/IncompleFltsimSections.txt"},
        {&airportsFolder, "airports"},
        {&learnedFolder, "airports/learned"},
        {&learnedStockFolder, "airports/learned/stock"},
        {&learnedSimaddonFolder, "airports/learned/simaddon"},
        {&learnedThirdpartyFolder, "airports/learned/thirdparty"},
        {&myOrbxFolder, "airports/my_ORBX"},
        {&myThirdpartyFolder, "airports/my_thirdparty"},
        {&myParkAirportsPath, "airports/my_park_airports.txt"},
        {&tbloFolder, "tblo"},
        {&tbloZipName, "tblo.zip"},
        {&newVersionFolder, "new_version"},
    };
    for (const auto& [path, text] : cases)
        EXPECT_EQ(path->generic_string(), text);
    EXPECT_EQ(parametersXmlPath.filename(), "parameters.xml");
    EXPECT_EQ(parametersXmlPath.parent_path(), appDataFolder);
    EXPECT_EQ(appDataFolder.filename(), "Nimbara_P3D");
    EXPECT_STREQ(realTrafficFolderName, "InsideSystems");
}

TEST(GenerationName, InsertsZerosBeforeTheLastDotOfTheWholePath) {
    struct Case {
        std::string path;
        int generations;
        std::string name;
    };
    const Case cases[] = {
        {"Log.txt", 1, "Log0.txt"},
        {"Log0.txt", 1, "Log00.txt"},
        {"Log.txt", 2, "Log00.txt"},
        {"Log.txt", 3, "Log000.txt"},
        {"a.b.c", 1, "a.b0.c"},
        {"my.dir/data", 1, "my0.dir/data"},
        {"my.dir/data.xml", 1, "my.dir/data0.xml"},
        {".hidden", 1, "0.hidden"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gf_generationName(c.path, c.generations), c.name) << c.path;
}

TEST_F(FilesTest, SaveOneGenerationCopiesOverTheBackup) {
    writeFile("parameters.xml", "new");
    writeFile("parameters0.xml", "old backup");
    EXPECT_TRUE(gf_save1GenerationOf("parameters.xml"));
    EXPECT_EQ(readFile("parameters0.xml"), "new");
    EXPECT_EQ(readFile("parameters.xml"), "new");
}

TEST_F(FilesTest, SaveOneGenerationOfAMissingFileSucceedsAndCreatesNothing) {
    test::LogMark mark;
    EXPECT_TRUE(gf_save1GenerationOf("missing.xml"));
    EXPECT_TRUE(lf_entries(".").empty());
    EXPECT_TRUE(mark.lines().empty());
}

TEST_F(FilesTest, SaveOneGenerationWithoutAnyDotWarnsAndFails) {
    writeFile("nodot", "x");
    test::LogMark mark;
    EXPECT_FALSE(gf_save1GenerationOf("nodot"));
    EXPECT_TRUE(mark.hasLine("==> gf_save1GenerationOf: no dot in filename: nodot"));
    EXPECT_EQ(lf_entries("."), (std::set<std::string>{"nodot"}));
}

TEST_F(FilesTest, SaveOneGenerationReportsAFailedCopy) {
    // The dot of the folder name takes the "0": the backup would go to a folder that is missing.
    writeFile("my.dir/data", "x");
    test::LogMark mark;
    EXPECT_FALSE(gf_save1GenerationOf("my.dir/data"));
    EXPECT_TRUE(mark.contains("==> copy my.dir/data -> my0.dir/data failed: ")) << mark.lines().size();
}

TEST_F(FilesTest, ThreeGenerationsRotateOverFourSaves) {
    for (int save = 1; save <= 4; ++save) {
        writeFile("data.xml", "save " + std::to_string(save));
        EXPECT_TRUE(gf_saveUpto3GenerationsOf("data.xml"));
    }
    EXPECT_EQ(readFile("data.xml"), "save 4");
    EXPECT_EQ(readFile("data0.xml"), "save 4");
    EXPECT_EQ(readFile("data00.xml"), "save 3");
    EXPECT_EQ(readFile("data000.xml"), "save 2");
    EXPECT_EQ(lf_entries(".").size(), 4u);
}

TEST_F(FilesTest, ThreeGenerationsWithADotOnlyInTheFolderNameGoIntoSiblingFolders) {
    writeFile("my.dir/data", "current");
    writeFile("my0.dir/data", "gen1");
    writeFile("my00.dir/data", "gen2");
    fs::create_directory("my000.dir");
    EXPECT_TRUE(gf_saveUpto3GenerationsOf("my.dir/data"));
    EXPECT_EQ(readFile("my000.dir/data"), "gen2");
    EXPECT_EQ(readFile("my00.dir/data"), "gen1");
    EXPECT_EQ(readFile("my0.dir/data"), "current");
}

TEST_F(FilesTest, ThreeGenerationsGoOnAfterAFailedStep) {
    writeFile("data.xml", "current");
    writeFile("data0.xml", "gen1");
    writeFile("data00.xml", "gen2");
    fs::create_directories("data000.xml/blocker"); // the oldest backup cannot be written
    test::LogMark mark;
    EXPECT_FALSE(gf_saveUpto3GenerationsOf("data.xml"));
    EXPECT_TRUE(mark.contains("==> copy data00.xml -> data000.xml failed: "));
    EXPECT_EQ(readFile("data00.xml"), "gen1");
    EXPECT_EQ(readFile("data0.xml"), "current");
}

TEST_F(FilesTest, ThreeGenerationsWithoutAnyDotWarnsAndFails) {
    test::LogMark mark;
    EXPECT_FALSE(gf_saveUpto3GenerationsOf("folder/nodot"));
    EXPECT_TRUE(mark.hasLine("==> gf_saveUpto3GenerationsOf: no dot in filename: folder/nodot"));
}

TEST_F(FilesTest, RemoveFileWarnRemovesAFileAndWarnsWhenItCannot) {
    writeFile("a.txt", "x");
    test::LogMark mark;
    removeFileWarn("a.txt");
    removeFileWarn("missing.txt"); // nothing to do, nothing said
    EXPECT_FALSE(fs::exists("a.txt"));
    EXPECT_TRUE(mark.lines().empty());

    writeFile("full/inside.txt", "x"); // a folder with content cannot be removed
    removeFileWarn("full");
    EXPECT_TRUE(mark.contains("==> Warning: could not remove full, errorcode: "));
    EXPECT_TRUE(fs::exists("full/inside.txt"));
}

TEST_F(FilesTest, RemoveFilesKeepsSubFoldersAndTheirContent) {
    writeFile("box/a.txt", "x");
    writeFile("box/b.bin", "x");
    writeFile("box/.hidden", "x");
    writeFile("box/sub/c.txt", "x");
    gf_removeFilesFromDirectory("box");
    EXPECT_EQ(lf_entries("box"), (std::set<std::string>{"sub/", "sub/c.txt"}));
}

TEST_F(FilesTest, RemoveFilesOfAMissingFolderOrOfAFileDoesNothing) {
    writeFile("plain.txt", "x");
    test::LogMark mark;
    gf_removeFilesFromDirectory("missing");
    gf_removeFilesFromDirectory("plain.txt");
    EXPECT_TRUE(fs::exists("plain.txt"));
    EXPECT_TRUE(mark.lines().empty());
}

TEST_F(FilesTest, RemoveXmlFilesTakesOnlyXmlFilesOfTblo) {
    for (const char* name : {"tblo/a.xml", "tblo/B.XML", "tblo/d.Xml", "tblo/c.txt", "tblo/e.xml.txt",
                             "tblo/sub.xml/f.xml", "other/g.xml"})
        writeFile(name, "x");
    gf_removeXMLFilesFromDirectory();
    EXPECT_EQ(lf_entries("tblo"), (std::set<std::string>{"c.txt", "e.xml.txt", "sub.xml/", "sub.xml/f.xml"}));
    EXPECT_TRUE(fs::exists("other/g.xml"));
}

TEST_F(FilesTest, RemoveXmlFilesWithoutTbloDoesNothing) {
    test::LogMark mark;
    gf_removeXMLFilesFromDirectory();
    EXPECT_TRUE(mark.lines().empty());
}

TEST_F(FilesTest, CountFilesCountsRegularFilesDirectlyInTheFolder) {
    writeFile("two/a.txt", "x");
    writeFile("two/b.txt", "x");
    writeFile("two/sub/c.txt", "x");
    fs::create_directory("empty");
    EXPECT_EQ(gf_countFiles("two"), 2u);
    EXPECT_EQ(gf_countFiles("empty"), 0u);
    EXPECT_EQ(gf_countFiles("missing"), 0u);
    EXPECT_EQ(gf_countRegularFiles(fs::directory_iterator("two")), 2u);
}

TEST_F(FilesTest, CountFilesOfAFileIsAFileSystemError) {
    writeFile("plain.txt", "x");
    EXPECT_THROW(gf_countFiles("plain.txt"), fs::filesystem_error);
}

// Sets or clears an environment variable for the scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        old_ = platform::environmentVariable(name);
        platform::setEnvironmentVariable(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ~ScopedEnv() { platform::setEnvironmentVariable(name_, old_); }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// Windows takes the application-data folder from the user's profile, not from the environment.
constexpr const char* appDataFromTheProfile =
    "Windows takes the application-data folder from the user's profile";

TEST(AppDataPath, FollowsAppDataThenXdgConfigHomeThenHome) {
    if (platform::isWindows)
        GTEST_SKIP() << appDataFromTheProfile;
    struct Case {
        const char* appData;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/data/roaming", "/xdg", "/home/u", "/data/roaming"},
        {nullptr, "/xdg", "/home/u", "/xdg"},
        {"", "/xdg", "/home/u", "/xdg"},
        {nullptr, nullptr, "/home/u", "/home/u/.config"},
    };
    for (const auto& c : cases) {
        ScopedEnv appData("APPDATA", c.appData);
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        test::LogMark mark;
        EXPECT_EQ(gf_appDataPath(), fs::path(c.expected));
        EXPECT_TRUE(mark.lines().empty());
    }
}

TEST(AppDataPath, WarnsAndIsEmptyWhenTheSystemGivesNone) {
    if (platform::isWindows)
        GTEST_SKIP() << appDataFromTheProfile;
    ScopedEnv appData("APPDATA", nullptr);
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    test::LogMark mark;
    EXPECT_TRUE(gf_appDataPath().empty());
    EXPECT_TRUE(mark.hasLine("==> Could not find the AppData path"));
}

// The shell is only recorded: nothing is started.
class ShellTest : public FilesTest {
  protected:
    void SetUp() override {
        platform::setShellRecordOnly(true);
        platform::clearShellRecords();
    }
    void TearDown() override { platform::clearShellRecords(); }

    static std::vector<std::pair<std::string, std::string>> shellCalls() {
        std::vector<std::pair<std::string, std::string>> calls;
        for (const auto& call : platform::recordedShellCalls())
            calls.emplace_back(wide_to_utf8(call.verb), wide_to_utf8(call.file));
        return calls;
    }
    static std::vector<std::tuple<std::string, std::string, UINT>> messageBoxes() {
        std::vector<std::tuple<std::string, std::string, UINT>> boxes;
        for (const auto& box : platform::recordedMessageBoxes())
            boxes.emplace_back(wide_to_utf8(box.text), wide_to_utf8(box.caption), box.type);
        return boxes;
    }
};

using Calls = std::vector<std::pair<std::string, std::string>>;
using Boxes = std::vector<std::tuple<std::string, std::string, UINT>>;

TEST_F(ShellTest, OpenParentFolderOfAMissingPathDoesNotCallTheShell) {
    EXPECT_FALSE(gf_openParentFolder("docs/missing.pdf"));
    EXPECT_TRUE(shellCalls().empty());
}

TEST_F(ShellTest, OpenParentFolderOfAPathWithoutParentDoesNotCallTheShell) {
    writeFile("alone.txt", "x");
    EXPECT_FALSE(gf_openParentFolder("alone.txt"));
    EXPECT_TRUE(shellCalls().empty());
}

TEST_F(ShellTest, OpenParentFolderOpensTheParentOfAnExistingPath) {
    writeFile("docs/notes.txt", "x");
    fs::create_directories("output/info");
    EXPECT_TRUE(gf_openParentFolder("docs/notes.txt"));
    EXPECT_TRUE(gf_openParentFolder("output/info"));
    EXPECT_EQ(shellCalls(), (Calls{{"open", "docs"}, {"open", "output"}}));
    EXPECT_TRUE(messageBoxes().empty());
}

TEST_F(ShellTest, OpenManualOpensTheDocsFolderOfTheWorkingFolder) {
    writeFile("docs/Manual.pdf", "%PDF");
    EXPECT_TRUE(gf_openManual());
    EXPECT_EQ(shellCalls(), (Calls{{"open", (fs::current_path() / "docs").string()}}));
    EXPECT_TRUE(messageBoxes().empty());
}

TEST_F(ShellTest, OpenManualWithoutTheManualShowsAMessageBox) {
    writeFile("Manual.pdf", "%PDF"); // only the one in docs counts
    fs::create_directory("docs");
    EXPECT_FALSE(gf_openManual());
    EXPECT_TRUE(shellCalls().empty());
    EXPECT_EQ(messageBoxes(),
              (Boxes{{"Could not open local folder with Manual", "NIMB", MB_OK | MB_ICONWARNING}}));
}

// parametersXmlPath is built before the test program's main runs; these tests hold
// only when it is the test's own application-data folder or not there at all.
TEST_F(ShellTest, OpenParametersFolderWithoutTheFileShowsAMessageBox) {
    if (fs::exists(parametersXmlPath))
        GTEST_SKIP() << parametersXmlPath << " exists on this machine";
    EXPECT_FALSE(gf_openParametersFolder());
    EXPECT_TRUE(shellCalls().empty());
    EXPECT_EQ(messageBoxes(),
              (Boxes{{"Could not open folder with parameters.xml", "NIMB", MB_OK | MB_ICONWARNING}}));
}

TEST_F(ShellTest, OpenParametersFolderOpensTheApplicationDataFolder) {
    const char* appData = std::getenv("APPDATA");
    if (!appData || appDataFolder != fs::path(appData) / "Nimbara_P3D")
        GTEST_SKIP() << "the application-data folder was fixed before the test set APPDATA";
    writeFile(parametersXmlPath, "<parameters/>");
    EXPECT_TRUE(gf_openParametersFolder());
    EXPECT_EQ(shellCalls(), (Calls{{"open", appDataFolder.string()}}));
    EXPECT_TRUE(messageBoxes().empty());
    fs::remove(parametersXmlPath);
}

} // namespace
} // namespace ovd
