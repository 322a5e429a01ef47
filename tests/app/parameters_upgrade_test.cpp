#include "app/parameters_upgrade.h"

#include "foundation/files.h"
#include "foundation/parameters.h"
#include "foundation/parameters_xml.h"
#include "foundation/run_state.h"
#include "platform/win32/windows.h"
#include "support/log_reader.h"
#include "support/main_window.h"
#include "support/scoped_folder.h"
#include "support/settings_file.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace ovd {
namespace {

namespace fs = std::filesystem;

using Entries = test::SettingsEntries;
using test::settingsBackup;
using test::settingsFileText;

const std::string updateLine = "This is a version update from ";
const std::string tooOldLine =
    "Your previous version was too old to convert the old text box parameters to the newdropbox values.";
const std::string restartLine = "Nimbara_P3D re-starts with default parameter values ...";

// The value the file holds for a key; empty when the file or the key is missing.
std::optional<std::string> lf_stored(const std::string& key, const fs::path& path = parametersXmlPath) {
    pugi::xml_document document;
    if (!document.load_file(path.c_str()))
        return std::nullopt;
    return gf_readStringParameter(document, key);
}

// A settings file of an earlier run: the user's own port and both scans off.
Entries lf_userEntries(const std::optional<std::string>& version) {
    Entries entries{{"PORT_NUMBER", "20000"}, {"SCAN_LIVERIES", "false"}, {"SCAN_AIRPORTS", "false"}};
    if (version)
        entries.emplace_back("PROGRAM_VERSION", *version);
    return entries;
}

// The enciphered data files and the downloaded installer an earlier version left in the
// program folder.
void lf_writeOldDataFiles() {
    test::writeFile(airportsEncPath, "airports");
    test::writeFile(aigRegcodesEncPath, "regcodes");
    test::writeFile(dbaseEncPath, "dbase");
    test::writeFile(newVersionFolder / "setup" / "README.txt", "install me");
}

bool lf_encFilesPresent() {
    return fs::exists(airportsEncPath) && fs::exists(aigRegcodesEncPath) && fs::exists(dbaseEncPath);
}

bool lf_encFilesGone() {
    return !fs::exists(airportsEncPath) && !fs::exists(aigRegcodesEncPath) && !fs::exists(dbaseEncPath);
}

class ParametersUpgrade : public test::SettingsFileTest {
  protected:
    void SetUp() override {
        SettingsFileTest::SetUp();
        if (HasFatalFailure())
            return;
        program_ = std::make_unique<test::TempFolder>("program");
        working_ = std::make_unique<test::ScopedWorkingFolder>(program_->path());
    }
    void TearDown() override {
        working_.reset();
        program_.reset();
        SettingsFileTest::TearDown();
    }

    void createMainWindow() {
        ASSERT_NE(test::registerPlainClass(TEXT("NimbUpgradeTest")), 0);
        main_ = test::createMainWindow(TEXT("NimbUpgradeTest"));
        lookupWindow = main_;
    }
    HWND createCheckBox(ControlBinding& binding) {
        return controls_.create(main_, binding, TEXT("Button"), BS_AUTOCHECKBOX);
    }

    std::unique_ptr<test::TempFolder> program_;
    std::unique_ptr<test::ScopedWorkingFolder> working_;
};

// ---- What each stored version leads to ------------------------------------------------

enum class Outcome {
    versionStored,     // the file stays; PROGRAM_VERSION becomes this version
    replacedByDefaults // the file is kept as parameters0.xml and written with defaults
};

struct VersionCase {
    const char* label;
    std::optional<std::string> stored; // empty: the file has no PROGRAM_VERSION
    bool withRoot;
    Outcome outcome;
    std::optional<std::string> updateFrom; // the version the update line names
    bool encRemoved;
    bool newVersionRemoved;
};

void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.label;
}

class StoredVersion : public ParametersUpgrade, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(StoredVersion, DecidesWhatHappensToTheFileAndTheOldFiles) {
    const VersionCase& c = GetParam();
    const std::string oldFile = settingsFileText(lf_userEntries(c.stored), c.withRoot);
    test::writeFile(parametersXmlPath, oldFile);
    lf_writeOldDataFiles();
    test::LogMark mark;

    lf_loadParametersFile();

    EXPECT_EQ(lf_stored("PROGRAM_VERSION"), "12.5.1");
    EXPECT_EQ(PROGRAM_VERSION.value.get(), "12.5.1");
    // A file that was there and usable switches no scan on.
    EXPECT_FALSE(SCAN_LIVERIES.value);
    EXPECT_FALSE(SCAN_AIRPORTS.value);
    // The values in memory are the loaded ones in every case.
    EXPECT_EQ(PORT_NUMBER.value.get(), "20000");

    if (c.updateFrom) {
        EXPECT_TRUE(mark.hasLine(updateLine + *c.updateFrom + " -> 12.5.1"));
        EXPECT_EQ(mark.count(updateLine), 1u);
    } else {
        EXPECT_EQ(mark.count(updateLine), 0u);
    }
    EXPECT_EQ(lf_encFilesGone(), c.encRemoved);
    EXPECT_EQ(lf_encFilesPresent(), !c.encRemoved);
    EXPECT_EQ(fs::exists(newVersionFolder), !c.newVersionRemoved);

    if (c.outcome == Outcome::replacedByDefaults) {
        EXPECT_TRUE(mark.hasLine(tooOldLine));
        EXPECT_TRUE(mark.hasLine(restartLine));
        EXPECT_EQ(lf_stored("PORT_NUMBER"), "10747");
        // The old settings are kept: the backup is the old file as the load left it.
        EXPECT_EQ(lf_stored("PORT_NUMBER", settingsBackup(1)), "20000");
        EXPECT_EQ(lf_stored("PROGRAM_VERSION", settingsBackup(1)), c.stored.value_or(""));
        EXPECT_FALSE(fs::exists(gf_replacementPathOf(parametersXmlPath)));
    } else {
        EXPECT_FALSE(mark.contains(tooOldLine));
        EXPECT_EQ(lf_stored("PORT_NUMBER"), "20000");
        EXPECT_FALSE(fs::exists(settingsBackup(1)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Versions, StoredVersion,
    ::testing::Values(
        VersionCase{"NoVersionElement", std::nullopt, true, Outcome::versionStored, std::nullopt, false,
                    false},
        VersionCase{"EmptyVersion", "", true, Outcome::versionStored, std::nullopt, false, false},
        VersionCase{"Before11_0_2", "10.9.9", true, Outcome::replacedByDefaults, "10.9.9", true, false},
        VersionCase{"Just11_0_1", "11.0.1", true, Outcome::replacedByDefaults, "11.0.1", true, false},
        VersionCase{"Rootless11_0_1", "11.0.1", false, Outcome::replacedByDefaults, "11.0.1", true, false},
        VersionCase{"Exactly11_0_2", "11.0.2", true, Outcome::versionStored, "11.0.2", true, false},
        VersionCase{"Between11_5_0", "11.5.0", true, Outcome::versionStored, "11.5.0", true, false},
        VersionCase{"Rootless11_5_0", "11.5.0", false, Outcome::versionStored, "11.5.0", true, false},
        VersionCase{"Older12_1_0", "12.1.0", true, Outcome::versionStored, "12.1.0", false, true},
        VersionCase{"Exactly12_0_0", "12.0.0", true, Outcome::versionStored, "12.0.0", false, true},
        VersionCase{"Older12_5_0", "12.5.0", true, Outcome::versionStored, "12.5.0", false, true},
        VersionCase{"Same", "12.5.1", true, Outcome::versionStored, std::nullopt, false, false},
        VersionCase{"Newer13_0_0", "13.0.0", true, Outcome::versionStored, std::nullopt, false, false},
        VersionCase{"Newer12_5_2", "12.5.2", true, Outcome::versionStored, std::nullopt, false, false},
        VersionCase{"Garbage", "twelve", true, Outcome::replacedByDefaults, "0.0.0", true, false},
        VersionCase{"TwoNumbers", "12.5", true, Outcome::replacedByDefaults, "0.0.0", true, false}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.label); });

// ---- A first start ------------------------------------------------------------------------

TEST_F(ParametersUpgrade, AFirstStartWritesDefaultsAndSwitchesBothScansOn) {
    createMainWindow();
    const HWND liveries = createCheckBox(SCAN_LIVERIES);
    const HWND airports = createCheckBox(SCAN_AIRPORTS);
    SCAN_LIVERIES.value = false;
    SCAN_AIRPORTS.value = false;
    lf_writeOldDataFiles();
    test::LogMark mark;

    lf_loadParametersFile();

    EXPECT_TRUE(SCAN_LIVERIES.value);
    EXPECT_TRUE(SCAN_AIRPORTS.value);
    EXPECT_EQ(lf_stored("SCAN_LIVERIES"), "true");
    EXPECT_EQ(lf_stored("SCAN_AIRPORTS"), "true");
    EXPECT_EQ(platform::windowState(liveries)->check, BST_CHECKED);
    EXPECT_EQ(platform::windowState(airports)->check, BST_CHECKED);
    EXPECT_EQ(lf_stored("PROGRAM_VERSION"), "12.5.1");
    // No version check runs: nothing of a former version is removed.
    EXPECT_EQ(mark.count(updateLine), 0u);
    EXPECT_TRUE(lf_encFilesPresent());
    EXPECT_TRUE(fs::exists(newVersionFolder));
}

TEST_F(ParametersUpgrade, AnUnusableFileIsKeptAndCountsAsAFirstStart) {
    test::writeFile(parametersXmlPath, "<root><parameters><parameter name=\"PORT_NUMBER\" value=\"2");
    SCAN_LIVERIES.value = false;
    SCAN_AIRPORTS.value = false;

    lf_loadParametersFile();

    EXPECT_TRUE(SCAN_LIVERIES.value);
    EXPECT_TRUE(SCAN_AIRPORTS.value);
    EXPECT_EQ(lf_stored("SCAN_LIVERIES"), "true");
    EXPECT_EQ(lf_stored("SCAN_AIRPORTS"), "true");
    EXPECT_EQ(test::readFile(settingsBackup(1)),
              "<root><parameters><parameter name=\"PORT_NUMBER\" value=\"2");
}

// ---- Later starts ------------------------------------------------------------------------

TEST_F(ParametersUpgrade, TheNextStartOfTheSameVersionRemovesNothing) {
    test::writeFile(parametersXmlPath, settingsFileText(lf_userEntries("11.5.0")));
    lf_writeOldDataFiles();
    lf_loadParametersFile();
    ASSERT_TRUE(lf_encFilesGone());

    // The new version downloads its data files; the next start leaves them alone.
    lf_writeOldDataFiles();
    test::LogMark mark;
    lf_loadParametersFile();
    EXPECT_EQ(mark.count(updateLine), 0u);
    EXPECT_TRUE(lf_encFilesPresent());
    EXPECT_TRUE(fs::exists(newVersionFolder));
    EXPECT_EQ(lf_stored("PORT_NUMBER"), "20000");
}

TEST_F(ParametersUpgrade, AFileWithoutVersionIsNoOldFileAfterAnInternalRestart) {
    // An earlier run of this process wrote a file with defaults, which made the
    // version's default this version; an empty stored version still names none.
    PROGRAM_VERSION.defaultValue = "12.5.1";
    test::writeFile(parametersXmlPath, settingsFileText(lf_userEntries("")));
    lf_writeOldDataFiles();
    test::LogMark mark;

    lf_loadParametersFile();

    EXPECT_EQ(mark.count(updateLine), 0u);
    EXPECT_FALSE(mark.contains(tooOldLine));
    EXPECT_EQ(lf_stored("PORT_NUMBER"), "20000");
    EXPECT_EQ(lf_stored("PROGRAM_VERSION"), "12.5.1");
    EXPECT_TRUE(lf_encFilesPresent());
}

// ---- A too-old file and its backup ---------------------------------------------------------

TEST_F(ParametersUpgrade, AnEarlierBackupMovesOnWhenATooOldFileIsKept) {
    test::writeFile(settingsBackup(1), "an earlier backup");
    test::writeFile(parametersXmlPath, settingsFileText(lf_userEntries("10.0.0")));

    lf_loadParametersFile();

    EXPECT_EQ(test::readFile(settingsBackup(2)), "an earlier backup");
    EXPECT_EQ(lf_stored("PROGRAM_VERSION", settingsBackup(1)), "10.0.0");
    EXPECT_EQ(lf_stored("PORT_NUMBER"), "10747");
}

TEST_F(ParametersUpgrade, ATooOldFileThatCannotBeKeptStaysAndIsTriedAgainAtTheNextStart) {
    // A folder where the backup would go: the copy fails.
    test::writeFile(settingsBackup(1) / "blocker", "x");
    test::writeFile(parametersXmlPath, settingsFileText(lf_userEntries("11.0.1")));
    test::LogMark mark;

    lf_loadParametersFile();

    EXPECT_EQ(lf_stored("PORT_NUMBER"), "20000");
    EXPECT_EQ(lf_stored("PROGRAM_VERSION"), "11.0.1");
    EXPECT_FALSE(mark.contains(restartLine));
    EXPECT_TRUE(mark.contains("could not be kept as"));

    fs::remove_all(settingsBackup(1));
    lf_loadParametersFile();
    EXPECT_EQ(lf_stored("PORT_NUMBER"), "10747");
    EXPECT_EQ(lf_stored("PROGRAM_VERSION"), "12.5.1");
    EXPECT_EQ(lf_stored("PORT_NUMBER", settingsBackup(1)), "20000");
}

// ---- Files that cannot be tested or removed ------------------------------------------------

TEST_F(ParametersUpgrade, AFailedRemovalIsRaisedAndRepeatedAtTheNextStart) {
    test::writeFile(parametersXmlPath, settingsFileText(lf_userEntries("11.5.0")));
    test::writeFile(airportsEncPath, "airports");
    test::writeFile(aigRegcodesEncPath, "regcodes");
    // A folder that is not empty cannot be removed as a file.
    test::writeFile(dbaseEncPath / "inside", "x");

    try {
        lf_loadParametersFile();
        FAIL() << "no error raised";
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("remove"), std::string::npos) << e.what();
        EXPECT_EQ(e.path1(), dbaseEncPath);
    }
    // In order: the two before it are gone; the version is not yet recorded.
    EXPECT_FALSE(fs::exists(airportsEncPath));
    EXPECT_FALSE(fs::exists(aigRegcodesEncPath));
    EXPECT_EQ(lf_stored("PROGRAM_VERSION"), "11.5.0");

    fs::remove_all(dbaseEncPath);
    test::writeFile(dbaseEncPath, "dbase");
    test::LogMark mark;
    lf_loadParametersFile();
    EXPECT_TRUE(mark.hasLine(updateLine + "11.5.0 -> 12.5.1"));
    EXPECT_FALSE(fs::exists(dbaseEncPath));
    EXPECT_EQ(lf_stored("PROGRAM_VERSION"), "12.5.1");
}

TEST_F(ParametersUpgrade, AStatusThatCannotBeReadIsRaisedNamingExists) {
    if (!test::symbolicLinksMade)
        GTEST_SKIP() << test::noSymbolicLinks;
    test::writeFile(parametersXmlPath, settingsFileText(lf_userEntries("11.5.0")));
    // "input" is a link to itself: nothing below it can be looked at.
    fs::create_symlink("input", "input");

    try {
        lf_loadParametersFile();
        FAIL() << "no error raised";
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("exists"), std::string::npos) << e.what();
        EXPECT_EQ(e.path1(), airportsEncPath);
    }
    EXPECT_EQ(lf_stored("PROGRAM_VERSION"), "11.5.0");
}

TEST_F(ParametersUpgrade, LinksAreRemovedAsLinksNotWhatTheyPointTo) {
    if (!test::symbolicLinksMade)
        GTEST_SKIP() << test::noSymbolicLinks;
    test::TempFolder elsewhere("elsewhere");
    test::writeFile(elsewhere / "keep.txt", "keep");
    test::writeFile(elsewhere / "dbase.enc", "someone else's");
    fs::create_directories("input");
    fs::create_symlink(elsewhere / "dbase.enc", dbaseEncPath);
    fs::create_directory_symlink(elsewhere.path(), newVersionFolder);
    test::writeFile(parametersXmlPath, settingsFileText(lf_userEntries("11.5.0")));

    lf_loadParametersFile();
    EXPECT_FALSE(fs::exists(fs::symlink_status(dbaseEncPath)));
    EXPECT_EQ(test::readFile(elsewhere / "dbase.enc"), "someone else's");

    test::writeFile(parametersXmlPath, settingsFileText(lf_userEntries("12.1.0")));
    lf_loadParametersFile();
    EXPECT_FALSE(fs::exists(fs::symlink_status(newVersionFolder)));
    EXPECT_EQ(test::readFile(elsewhere / "keep.txt"), "keep");
}

} // namespace
} // namespace ovd
