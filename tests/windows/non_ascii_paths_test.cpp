// Names beyond ASCII where Windows keeps them in UTF-16: the roaming folder of a user
// named Jürgen holds the settings, a liveries folder "Fähre Ω" holds aircraft whose
// titles and texture folders have accented letters. Each is read, scanned, written back
// and found again; a narrow path on the way would go through the ANSI code page and
// name another file.

#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/parameters_xml.h"
#include "foundation/strings.h"
#include "liveries/aircraft_cfg.h"
#include "liveries/liveries_file.h"
#include "liveries/liveries_scan.h"
#include "liveries/livery_data.h"
#include "liveries/livery_tables.h"
#include "liveries/scan_reports.h"
#include "platform/win32/unicode.h"
#include "refdata/code_tables.h"
#include "refdata/dbase.h"
#include "windows/windows_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace ovd {
namespace {

namespace fs = std::filesystem;
using wintest::readFile;
using wintest::writeFile;

bool lf_hasNonAscii(const std::wstring& text) {
    return std::any_of(text.begin(), text.end(), [](wchar_t c) { return c > 0x7F; });
}

std::string lf_logText() {
    gf_flushLog();
    return readFile(wintest::testFolder() / "Log.txt").value_or("");
}

// The settings live below the roaming folder main.cpp gave the test program.
class NonAsciiSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!lf_hasNonAscii(parametersXmlPath.wstring()))
            GTEST_SKIP()
                << "the roaming folder of this user has an ASCII name (only under Wine does the test "
                   "program move it to a user named J\u00fcrgen)";
        snapshot_ = std::make_unique<wintest::ParameterSnapshot>();
        fs::create_directories(parametersXmlPath.parent_path());
        wintest::removeSettingsFiles();
    }
    void TearDown() override {
        if (snapshot_)
            wintest::removeSettingsFiles();
        snapshot_.reset();
    }

    std::unique_ptr<wintest::ParameterSnapshot> snapshot_;
};

TEST_F(NonAsciiSettings, TheSettingsFileIsInTheUsersRoamingFolder) {
    EXPECT_NE(gf_appDataPath().wstring().find(wintest::nonAsciiUser), std::wstring::npos)
        << gf_pathText(gf_appDataPath());
    EXPECT_EQ(parametersXmlPath, gf_appDataPath() / productName / "parameters.xml");
}

TEST_F(NonAsciiSettings, ValuesWrittenAndReadBack) {
    const std::string folder = "C:\\Spiele\\F\u00e4hre \u03a9\\SimObjects\\Airplanes";
    const std::string install = "D:\\Prepar3D v5 J\u00fcrgen\\";
    lfolder3.value = folder;
    SIM_INSTALL_PATH.value = install;
    gf_saveParameters(false);
    // The file holds the texts as UTF-8, whatever the ANSI code page.
    const std::optional<std::string> text = readFile(parametersXmlPath);
    ASSERT_TRUE(text.has_value()) << "no parameters.xml in " << gf_pathText(parametersXmlPath);
    EXPECT_NE(text->find(folder), std::string::npos);
    EXPECT_NE(text->find(install), std::string::npos);

    lfolder3.value = "";
    SIM_INSTALL_PATH.value = "";
    EXPECT_FALSE(gf_loadParameters());
    EXPECT_EQ(lfolder3.value.get(), folder);
    EXPECT_EQ(SIM_INSTALL_PATH.value.get(), install);

    // One value saved alone goes into the same file.
    lfolder4.setAndSave("E:\\Livr\u00e9es");
    EXPECT_EQ(wintest::storedParameter(parametersXmlPath, "lfolder4"), "E:\\Livr\u00e9es");
    EXPECT_EQ(wintest::storedParameter(parametersXmlPath, "lfolder3"), folder);
}

TEST_F(NonAsciiSettings, UnusableFileIsKeptAsItsBackupBesideIt) {
    const std::string broken = "<root><parameters><parameter name=\"RANGE\" value=\"4";
    writeFile(parametersXmlPath, broken);
    EXPECT_TRUE(gf_loadParameters());
    const fs::path backup = path_from_utf8(gf_generationName(path_to_utf8(parametersXmlPath)));
    EXPECT_NE(backup.wstring().find(wintest::nonAsciiUser), std::wstring::npos);
    EXPECT_EQ(readFile(backup), broken);
    EXPECT_TRUE(wintest::storedParameter(parametersXmlPath, "RANGE").has_value());
}

// ---- The liveries scan --------------------------------------------------------------

void lf_clearLiveryState() {
    liveryList.clear();
    gf_resetLiveryTables();
    liveryTablesResetRequested = false;
    scannedLiveryCount = 0;
    gf_clearCodeTables();
    gf_airlineIndex("");
    gf_modelIndex("");
    resetScanReports();
    knownAirlineCodes.clear();
    knownModelCodes.clear();
}

class NonAsciiLiveries : public NonAsciiSettings {
  protected:
    void SetUp() override {
        NonAsciiSettings::SetUp();
        if (IsSkipped())
            return;
        lf_clearLiveryState();
        knownAirlineCodes = {"DLH"};
        knownModelCodes = {"A320"};
        gf_airlineIndex("DLH");
        gf_modelIndex("A320");
        savedThreads_ = liveryScanMaxThreads;
        liveryScanMaxThreads = 2;
        liveryScanRunning = 0;
        // The program folder has a non-ASCII name too: LiveriesScanned.xml is written there.
        program_ = std::make_unique<wintest::TempFolder>(L"Programme \u00d8");
        working_ = std::make_unique<wintest::ScopedWorkingFolder>(program_->path());
        fs::create_directories(outputFolder);
        liveries_ = std::make_unique<wintest::TempFolder>(L"F\u00e4hre \u03a9");
    }
    void TearDown() override {
        working_.reset();
        program_.reset();
        liveries_.reset();
        if (snapshot_) {
            lf_clearLiveryState();
            liveryScanMaxThreads = savedThreads_;
        }
        NonAsciiSettings::TearDown();
    }

    // An aircraft folder with the parts its one section names and its aircraft.cfg,
    // whose bytes are given as they are on disk.
    void makeAircraft(const fs::path& relative, const std::string& textureFolder,
                      const std::string& cfgBytes) {
        const fs::path folder = liveries_->path() / relative;
        fs::create_directories(folder / "model.a");
        fs::create_directories(folder / path_from_utf8("texture." + textureFolder));
        writeFile(folder / "a320.air", "air");
        writeFile(folder / "aircraft.cfg", cfgBytes);
    }

    std::unique_ptr<wintest::TempFolder> program_;
    std::unique_ptr<wintest::ScopedWorkingFolder> working_;
    std::unique_ptr<wintest::TempFolder> liveries_;
    int32_t savedThreads_ = 0;
};

std::string lf_cfg(std::string_view title, std::string_view texture) {
    return fmt::format("[General]\r\natc_model=A320\r\n\r\n[fltsim.0]\r\ntitle={}\r\nsim=a320\r\nmodel=a\r\n"
                       "texture={}\r\natc_parking_codes=DLH\r\n\r\n",
                       title, texture);
}

TEST_F(NonAsciiLiveries, ScannedWrittenBackAndFoundAgain) {
    // UTF-8 with its byte-order mark, with a texture folder of a non-ASCII name ...
    const std::string societe = "Airbus A320 Lufthansa Soci\u00e9t\u00e9";
    makeAircraft(path_from_utf8("Airbus A320 \u00e9"), "F\u00e4hre",
                 "\xEF\xBB\xBF" + lf_cfg(societe, "F\u00e4hre"));
    // ... and the ANSI code page of an older editor: 0xE9 is "é".
    const std::string cafe = "Airbus A320 Lufthansa Caf\u00e9";
    makeAircraft("Airbus A320 ANSI", "dlh", lf_cfg("Airbus A320 Lufthansa Caf\xE9", "dlh"));

    const std::string root = path_to_utf8(liveries_->path());
    writeFile(parametersXmlPath, wintest::settingsText({{"lfolder0", root}, {"SCAN_LIVERIES", "true"}}));
    EXPECT_FALSE(gf_loadParameters());
    ASSERT_EQ(lfolder0.value.get(), root);
    ASSERT_TRUE(SCAN_LIVERIES.value.load());

    const size_t logStart = lf_logText().size();
    ASSERT_NO_THROW(runLiveriesScan());
    const std::string log = lf_logText().substr(logStart);
    EXPECT_NE(log.find(fmt::format("2 liveries found in {}", root)), std::string::npos) << log;

    // Written: the scanned file in the program folder, in UTF-8.
    const std::optional<std::string> scanned = readFile(liveriesScannedPath);
    ASSERT_TRUE(scanned.has_value());
    EXPECT_NE(scanned->find(societe), std::string::npos) << *scanned;
    EXPECT_NE(scanned->find(cafe), std::string::npos) << *scanned;
    // The scan's setting went back into the settings file; the folder stayed as it was.
    EXPECT_EQ(wintest::storedParameter(parametersXmlPath, "SCAN_LIVERIES"), "false");
    EXPECT_EQ(wintest::storedParameter(parametersXmlPath, "lfolder0"), root);

    // Found again: the next start reads the scanned file back.
    readLiveriesScanned();
    std::vector<std::string> titles;
    for (const LiveryData& livery : liveryList)
        titles.push_back(livery.title);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{cafe, societe}));
}

} // namespace
} // namespace ovd
