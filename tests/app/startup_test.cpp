#include "app/startup.h"

#include "foundation/parameters.h"
#include "foundation/strings.h"

#include <gtest/gtest.h>

#include "app/closing.h"
#include "app/main_loop_requests.h"
#include "foundation/log.h"
#include "foundation/run_state.h"
#include "foundation/status_line.h"
#include "refdata/airports.h"
#include "stands/addon_scan.h"
#include "support/log_reader.h"
#include "support/scoped_folder.h"
#include "support/settings_file.h"
#include <cstdlib>
#include <fstream>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <vector>

namespace {

using namespace ovd;

class SimulatorVersion : public ::testing::Test {
  protected:
    void SetUp() override {
        savedPath_ = SIM_INSTALL_PATH.value.get();
        savedVersion_ = P3D_VERSION.value.load();
    }
    void TearDown() override {
        SIM_INSTALL_PATH.value = savedPath_;
        P3D_VERSION.value = savedVersion_;
    }
    std::string savedPath_;
    int32_t savedVersion_ = 0;
};

TEST_F(SimulatorVersion, FromTheInstallPathElseTheHiddenParameter) {
    struct Case {
        const char* path;
        int32_t configured;
        const char* version;
    };
    for (const Case& c : {
             Case{"C:\\Program Files\\Lockheed Martin\\Prepar3D v5", 6, "5"},
             Case{"D:\\P3D V5", 6, "5"},
             Case{"C:\\Program Files\\Lockheed Martin\\Prepar3D v6", 5, "6"},
             Case{"D:\\P3D V6", 5, "6"},
             Case{"D:\\Sim", 6, "6"}, // no version in the path: P3D_VERSION
             Case{"", 5, "5"},
         }) {
        SIM_INSTALL_PATH.value = c.path;
        P3D_VERSION.value = c.configured;
        EXPECT_EQ(gf_p3dVersionFromPath(), c.version) << c.path << " " << c.configured;
    }
}

TEST_F(SimulatorVersion, NoneFoundIsAUserError) {
    SIM_INSTALL_PATH.value = "D:\\Sim";
    P3D_VERSION.value = 4;
    try {
        gf_p3dVersionFromPath();
        ADD_FAILURE() << "no error";
    } catch (const UserErrorException& error) {
        EXPECT_EQ(std::string(error.what()).rfind("77: ", 0), 0u) << error.what();
        EXPECT_NE(std::string(error.what()).find("P3D_VERSION"), std::string::npos);
    }
}

} // namespace

namespace ovd {
namespace {

namespace fs = std::filesystem;

// The value parameters.xml holds for the name, nothing when it holds none.
std::optional<std::string> lf_storedValue(const char* name) {
    pugi::xml_document document;
    if (!document.load_file(parametersXmlPath.c_str()))
        return std::nullopt;
    for (const pugi::xml_node p : document.child("root").child("parameters").children("parameter"))
        if (std::string(p.attribute("name").as_string()) == name)
            return std::string(p.attribute("value").as_string());
    return std::nullopt;
}

// ---- Version mark of the install path ----------------------------------------------------

struct MarkCase {
    const char* path;
    const char* version;
};

TEST(P3dVersionMark, TheSimulatorsFolderNameDecides) {
    const std::vector<MarkCase> cases{
        {"C:\\Program Files\\Lockheed Martin\\Prepar3D v5\\", "5"},
        {"D:\\P3D V6", "6"},
        {"D:\\v5old\\Prepar3D v6", "6"}, // an older folder's name is no mark of this one
        {"/opt/sims/Prepar3D v5/", "5"},
        {"E:\\Prepar3D v5.4\\", "5"},
        {"E:\\sims\\P3Dv6", "6"},
        // A letter may follow the mark; a digit may not.
        {"D:\\P3Dv6Pro", "6"},
        {"D:\\Prepar3Dv6x64", "6"},
        {"E:\\P3DV6Academic", "6"},
        {"F:\\P3Dv5Pro\\", "5"},
        {"E:\\sims\\v55", ""},
        {"E:\\sims\\V61", ""},
        {"E:\\Prepar3D", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(gf_p3dVersionMark(c.path), c.version);
    }
}

// ---- Install path from the registry ---------------------------------------------------------

class DetectP3dTest : public ::testing::Test {
  protected:
    void SetUp() override {
        registry_ = folder_.path() / "registry.txt";
        fs::create_directories(parametersXmlPath.parent_path());
        test::removeSettingsFiles();
        ::setenv("OVD_REGISTRY_FILE", registry_.c_str(), 1);
        ALL_INSTALL_PATH.value = "";
        SIM_INSTALL_PATH.value = "";
        for (auto* f : lfolders)
            f->value = "";
        for (auto* f : afolders)
            f->value = "";
    }
    void TearDown() override {
        test::removeSettingsFiles();
        ::unsetenv("OVD_REGISTRY_FILE");
        p3dV5Installed = false;
        p3dV6Installed = false;
    }

    void writeRegistry(bool v5, bool v6, bool v5HasPath = true) {
        std::ofstream out(registry_);
        if (v5) {
            out << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lockheed Martin\\Prepar3D v5]\n";
            if (v5HasPath)
                out << "SetupPath = /sims/Prepar3D v5/\n";
        }
        if (v6)
            out << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lockheed Martin\\Prepar3D v6]\nSetupPath = /sims/Prepar3D "
                   "v6/\n";
    }

    test::TempFolder folder_{"detect"};
    test::ParameterSnapshot snapshot_;
    fs::path registry_;
};

struct DetectCase {
    const char* name;
    bool v5;
    bool v6;
    bool scanFolder;
    std::string error;     // the UserErrorException's text, empty for none
    std::string savedPath; // SIM_INSTALL_PATH afterwards
};

TEST_F(DetectP3dTest, RegistryAgainstScanFolders) {
    const std::string e151 =
        "151: No P3D install path detected. Type the full Install Path above, then press Enter";
    const std::string e153 =
        "153: More than one P3D version detected. Type the full Install Path to the wanted version above";
    const std::vector<DetectCase> cases{
        {"none", false, false, false, e151, ""},
        {"none, a scan folder set", false, false, true, "", ""},
        {"v5", true, false, false, "", "/sims/Prepar3D v5/"},
        {"v6", false, true, false, "", "/sims/Prepar3D v6/"},
        {"v6, a scan folder set", false, true, true, "", "/sims/Prepar3D v6/"},
        {"both", true, true, false, e153, ""},
        {"both, a scan folder set", true, true, true, e153, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        writeRegistry(c.v5, c.v6);
        afolder3.value = c.scanFolder ? "/scenery" : "";
        gf_probeP3dInstallations();
        std::string error;
        try {
            lf_detectP3D();
        } catch (const UserErrorException& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(SIM_INSTALL_PATH.value.get(), c.savedPath);
        EXPECT_EQ(ALL_INSTALL_PATH.value.get(), c.savedPath);
        // The path found is in parameters.xml at once.
        EXPECT_EQ(lf_storedValue("SIM_INSTALL_PATH").value_or(""), c.savedPath);
    }
}

TEST_F(DetectP3dTest, KeyWithoutSetupPathIsNoInstallPath) {
    writeRegistry(true, false, false);
    gf_probeP3dInstallations();
    EXPECT_TRUE(p3dV5Installed.load());
    EXPECT_TRUE(gf_p3dSetupPath(5).empty());
    ALL_INSTALL_PATH.value = "stale";
    EXPECT_THROW(lf_detectP3D(), UserErrorException);
    EXPECT_EQ(ALL_INSTALL_PATH.value.get(), "");
}

// ---- The working folder -------------------------------------------------------------------

class StartUpFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gf_resetStatusLine();
        recordedSleeps().clear();
        closingSleep = &lf_noSleep;
    }
    void TearDown() override {
        closingSleep = &gf_realClosingSleep;
        stopRequested = false;
        closingRequested = false;
        exitReason = ExitReason::notYetSet;
        gf_resetStatusLine();
    }
    static std::vector<std::chrono::milliseconds>& recordedSleeps() {
        static std::vector<std::chrono::milliseconds> sleeps;
        return sleeps;
    }
    static void lf_noSleep(std::chrono::milliseconds d) { recordedSleeps().push_back(d); }

    test::TempFolder folder_{"startup"};
    test::ParameterSnapshot snapshot_;
};

TEST_F(StartUpFolderTest, WithoutDocsTheRunEndsWithError41AndWaitsForTheClose) {
    const test::ScopedWorkingFolder inside(folder_.path());
    test::LogMark mark;
    // The user closes the window while the run waits: the wait ends, the run quits.
    closingSleep = [](std::chrono::milliseconds d) {
        recordedSleeps().push_back(d);
        if (d == std::chrono::milliseconds(500) && recordedSleeps().size() > 1)
            closingRequested = true;
    };
    lf_startUpNIMB();
    EXPECT_TRUE(mark.contains("Error 41: Nimbara_P3D must be run from the Nimbara_P3D folder!"));
    EXPECT_EQ(exitReason.load(), ExitReason::systemError);
    EXPECT_TRUE(mark.contains("Exiting: SYSTEM ERROR"));
    EXPECT_TRUE(mark.contains("User closed Nimbara_P3D"));
    // The close answers the error: the status line shows the close.
    EXPECT_EQ(gf_statusTexts().error, "");
    EXPECT_EQ(gf_statusTexts().info, "User closed Nimbara_P3D");
}

TEST_F(StartUpFolderTest, InstallPathTypedDuringTheErrorWaitRestarts) {
    const test::ScopedWorkingFolder inside(folder_.path());
    test::LogMark mark;
    // Error 41 again, but this time the user's fix (a new setting) requests a restart.
    closingSleep = [](std::chrono::milliseconds d) {
        recordedSleeps().push_back(d);
        if (d == std::chrono::milliseconds(500) && recordedSleeps().size() > 1)
            gf_requestStop(ExitReason::newSettings, 3);
    };
    lf_startUpNIMB();
    EXPECT_FALSE(mark.contains("User closed"));
    EXPECT_TRUE(mark.contains("Prepare for a restart ..."));
    EXPECT_TRUE(mark.contains("Restarting after 3 seconds"));
    EXPECT_TRUE(isRestart.load());
    isRestart = false;
}

} // namespace
} // namespace ovd

namespace ovd {
namespace {

class StartUpStepsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(parametersXmlPath.parent_path());
        test::removeSettingsFiles();
        gf_resetStatusLine();
    }
    void TearDown() override {
        airportTable.clear();
        stockSceneryPath.clear();
        test::removeSettingsFiles();
        gf_resetStatusLine();
    }
    test::ParameterSnapshot snapshot_;
    test::TempFolder folder_{"steps"};
};

TEST_F(StartUpStepsTest, AStoredDestinationThatIsNoAirportCodeIsDroppedNotFatal) {
    test::LogMark mark;
    DESTINATION.value = "E-HAM";
    EXPECT_NO_THROW(lf_restoreDestination());
    EXPECT_EQ(DESTINATION.value.get(), "");
    EXPECT_EQ(lf_storedValue("DESTINATION").value_or("?"), "");
    EXPECT_TRUE(mark.contains("DESTINATION dropped"));
    // A known airport becomes the destination again: stored, said, and handed to the
    // main loop with its position, which puts it first among the park airports.
    AirportData eham;
    eham.code = AirportCode("EHAM");
    eham.lat = 52.3;
    eham.lon = 4.76;
    airportTable = {eham};
    (void)gf_takeDestinationRequest();
    DESTINATION.value = "eham";
    test::LogMark restored;
    lf_restoreDestination();
    EXPECT_EQ(DESTINATION.value.get(), "eham");
    EXPECT_EQ(lf_storedValue("DESTINATION").value_or("?"), "eham");
    EXPECT_TRUE(restored.hasLine("New destination: eham"));
    const auto request = gf_takeDestinationRequest();
    ASSERT_TRUE(request.has_value()) << "the main loop was not asked to take the airport";
    EXPECT_EQ(request->code, AirportCode("EHAM"));
    EXPECT_DOUBLE_EQ(request->position.lat, 52.3);
    EXPECT_DOUBLE_EQ(request->position.lon, 4.76);
    // A well-formed code the airport table lacks is kept, and nothing else happens.
    DESTINATION.value = "EDDF";
    test::LogMark unknown;
    lf_restoreDestination();
    EXPECT_EQ(DESTINATION.value.get(), "EDDF");
    EXPECT_FALSE(gf_takeDestinationRequest().has_value());
    EXPECT_FALSE(unknown.contains("New destination"));
    EXPECT_FALSE(unknown.contains("DESTINATION dropped"));
    airportTable.clear();
}

TEST_F(StartUpStepsTest, StockSceneryFolderOnlyBelowAnInstallPath) {
    SIM_INSTALL_PATH.value = "";
    afolder0.value = "/scenery";
    stockSceneryPath = "stale";
    lf_checkStockScenery();
    EXPECT_TRUE(stockSceneryPath.empty()) << "no relative \"Scenery\" folder without an install path";
    SIM_INSTALL_PATH.value = (folder_.path() / "Prepar3D v5").string();
    lf_checkStockScenery();
    EXPECT_EQ(stockSceneryPath, folder_.path() / "Prepar3D v5" / "Scenery");
    EXPECT_EQ(gf_statusTexts().info,
              "Stock airports path does not exist: " + (folder_.path() / "Prepar3D v5" / "Scenery").string());
}

} // namespace
} // namespace ovd
