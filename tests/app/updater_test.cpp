#include "app/updater.h"

#include "foundation/downloader.h"
#include "foundation/files.h"
#include "foundation/parameters.h"
#include "foundation/parameters_xml.h"
#include "foundation/run_state.h"
#include "foundation/status_line.h"
#include "foundation/strings.h"
#include "foundation/value_types.h"
#include "foundation/zip_archive.h"
#include "platform/win32/file_handles.h"
#include "platform/win32/known_folders.h"
#include "platform/win32/process_token.h"
#include "platform/win32/shell.h"
#include "platform/win32/unicode.h"
#include "platform/win32/windows.h"
#include "refdata/data_key.h"
#include "refdata/encipher.h"
#include "support/https_server.h"
#include "support/log_reader.h"
#include "support/main_window.h"
#include "support/scoped_folder.h"
#include "support/settings_file.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ovd {
namespace {

namespace fs = std::filesystem;
using test::HttpsServer;
using test::readFile;
using test::writeFile;

// Where the server keeps what the updater asks for, below /downloads/.
const std::string zipServerPath = "downloads/release/Nimbara_P3D/latest_version.zip";
const std::string notesServerPath = "downloads/docs/ReleaseNotes.pdf";
std::string lf_dataServerPath(const char* name) {
    return fmt::format("downloads/{}/{}", programVersion.major, name);
}

std::string lf_versionJson(const VersionData& v) {
    return fmt::format(R"({{"major":{},"minor":{},"patch":{}}})", v.major, v.minor, v.patch);
}

// One patch above the program's own version (a function: programVersion is another
// file's global).
VersionData lf_nextVersion() {
    return {programVersion.major, programVersion.minor, programVersion.patch + 1};
}

// A zip made in memory: (entry name, content) in order.
std::string lf_zip(const fs::path& scratch, const std::vector<std::pair<std::string, std::string>>& entries) {
    {
        ZipArchive archive(scratch.string());
        EXPECT_TRUE(archive.open(ZipArchive::New));
        for (const auto& [name, content] : entries)
            EXPECT_TRUE(archive.addData(name, content.data(), content.size())) << archive.lastError();
        EXPECT_TRUE(archive.close()) << archive.lastError();
    }
    std::string bytes = readFile(scratch);
    fs::remove(scratch);
    return bytes;
}

// Bytes that do not compress away.
std::string lf_mixed() {
    std::string content;
    for (int i = 0; i < 5000; ++i)
        content.push_back(static_cast<char>((i * 7919) % 251));
    return content;
}

std::optional<std::string> lf_stored(const std::string& key) {
    pugi::xml_document document;
    if (!document.load_file(parametersXmlPath.c_str()))
        return std::nullopt;
    return gf_readStringParameter(document, key);
}

// The plain content of a data file as the server holds it: an XML document with the
// element its reader looks for below <root>.
std::string lf_dataXml(const char* name) {
    const std::string element = name == std::string(airportsEncName)      ? "airports"
                                : name == std::string(aigRegcodesEncName) ? "aig"
                                                                          : "dbase";
    return fmt::format(R"(<?xml version="1.0"?><root><{} note="new {}"/></root>)", element, name);
}

// The files of a folder (names), empty when it is missing.
std::set<std::string> lf_filesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.insert(entry.path().filename().string());
    return names;
}

// The program folder is a temp folder made the working folder, with a settings file of
// its own; the update server is openssl s_server on 127.0.0.1 with a certificate made
// for this test, reached through UPDATE_SERVER_HOST. The main window exists with the
// two scan check boxes, and the shell only records what it is asked to open.
class UpdaterTest : public test::SettingsFileTest {
  protected:
    void SetUp() override {
        SettingsFileTest::SetUp();
        if (HasFatalFailure())
            return;
        serverFolder_ = std::make_unique<test::TempFolder>("server");
        server_ = std::make_unique<HttpsServer>(serverFolder_->path(), HttpsServer::Mode::Responses);
        gf_setDownloadCaFile(server_->caFile());
        gf_setDownloadLimits({10, 1, 2});
        UPDATE_SERVER_HOST.value = server_->host();

        program_ = std::make_unique<test::TempFolder>("program");
        working_ = std::make_unique<test::ScopedWorkingFolder>(program_->path());
        fs::create_directories("input");
        fs::create_directories(outputFolder);
        fs::create_directories(docsFolder);

        ASSERT_NE(test::registerPlainClass(TEXT("NimbUpdater")), 0);
        main_ = test::createMainWindow(TEXT("NimbUpdater"));
        ASSERT_NE(main_, nullptr);
        lookupWindow = main_;
        mainWindow = main_;
        livBox_ = controls_.create(main_, SCAN_LIVERIES, TEXT("button"), BS_CHECKBOX);
        addonsBox_ = controls_.create(main_, SCAN_AIRPORTS, TEXT("button"), BS_CHECKBOX);

        platform::setShellRecordOnly(true);
        platform::clearShellRecords();
        gf_resetStatusLine();
        exitReason = ExitReason::notYetSet;
        restartDelay = -1;

        // A program that is up to date with data version 1.0.0 everywhere.
        for (StringParameter* p :
             {&AIRPORTS_VERSION, &AIG_VERSION, &LIV_SCAN_VERSION, &ADDONS_SCAN_VERSION, &DBASE_VERSION})
            p->value = "1.0.0";
        SCAN_LIVERIES.value = false;
        SCAN_AIRPORTS.value = false;
        gf_saveParameters(false);
        writeFile(airportsEncPath, "old airports");
        writeFile(aigRegcodesEncPath, "old regcodes");
        writeFile(dbaseEncPath, "old dbase");
        writeFile(liveriesScannedPath, "<liveries/>");
        // The installation's key, and the server's data files enciphered with it.
        key_.generate();
        key_.writeNewFile(dataKeyPath);
        for (const char* name : {airportsEncName, aigRegcodesEncName, dbaseEncName}) {
            served_[name] = encipher(lf_dataXml(name));
            server_->addAnswer(lf_dataServerPath(name), "HTTP/1.0 200 OK", served_[name]);
        }
        server_->addAnswer(notesServerPath, "HTTP/1.0 200 OK", "%PDF notes");
    }

    // The plain text enciphered with the installation's key.
    std::string encipher(const std::string& plain) {
        writeFile("plain.tmp", plain);
        gf_encipherFile("plain.tmp", "cipher.tmp", key_);
        std::string bytes = readFile("cipher.tmp");
        fs::remove("plain.tmp");
        fs::remove("cipher.tmp");
        return bytes;
    }

    void TearDown() override {
        working_.reset();
        program_.reset();
        server_.reset();
        serverFolder_.reset();
        gf_setDownloadCaFile({});
        gf_setDownloadLimits({});
        platform::setShellRecordOnly(false);
        platform::clearShellRecords();
        platform::resetKnownFolders();
        platform::resetProcessElevation();
        platform::setReadOnlyFolders({});
        gf_resetStatusLine();
        mainWindow = nullptr;
        exitReason = ExitReason::notYetSet;
        stopRequested = false;
        SettingsFileTest::TearDown();
    }

    void serveVersions(const std::string& body) {
        server_->addAnswer("downloads/versions.json", "HTTP/1.0 200 OK", body);
    }
    void serveZip(const std::string& bytes) { server_->addAnswer(zipServerPath, "HTTP/1.0 200 OK", bytes); }

    // What an earlier, failed attempt may have left behind.
    void leaveOldInstaller() {
        writeFile(installerPath, "installer of an earlier attempt");
        writeFile(newVersionFolder / "old.txt", "earlier");
    }

    std::unique_ptr<test::TempFolder> serverFolder_;
    std::unique_ptr<HttpsServer> server_;
    std::unique_ptr<test::TempFolder> program_;
    std::unique_ptr<test::ScopedWorkingFolder> working_;
    HWND livBox_ = nullptr;
    HWND addonsBox_ = nullptr;
    DataKey key_;
    // What the server holds for each data file, by file name.
    std::map<std::string, std::string> served_;
};

// ---- The version list -----------------------------------------------------------------

struct ListCase {
    const char* name;
    std::string body;
    // Log lines expected (exact).
    std::vector<std::string> lines;
    // Data files expected replaced by the server's (the others keep their old content).
    std::set<std::string> downloaded;
    // Parameters expected saved with a new value.
    std::map<std::string, std::string> saved;
    bool liveriesScan = false;
    bool addonsScan = false;
};

std::ostream& operator<<(std::ostream& out, const ListCase& c) {
    return out << c.name;
}

class VersionListTest : public UpdaterTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(VersionListTest, ActsOnEachMemberAndGoesOn) {
    const ListCase& c = GetParam();
    serveVersions(c.body);
    test::LogMark mark;
    EXPECT_TRUE(checkVersions());

    for (const std::string& line : c.lines)
        EXPECT_TRUE(mark.hasLine(line)) << line << "\n" << testing::PrintToString(mark.lines());
    EXPECT_FALSE(fs::exists(versionsJsonPath));
    EXPECT_FALSE(stopRequested.load());

    const std::map<std::string, std::pair<fs::path, std::string>> files{
        {"airports", {airportsEncPath, "airports"}},
        {"aig", {aigRegcodesEncPath, "regcodes"}},
        {"dbase", {dbaseEncPath, "dbase"}}};
    const std::map<std::string, const char*> serverNames{
        {"airports", airportsEncName}, {"aig", aigRegcodesEncName}, {"dbase", dbaseEncName}};
    for (const auto& [member, file] : files) {
        const std::string expected =
            c.downloaded.count(member) ? served_.at(serverNames.at(member)) : "old " + file.second;
        EXPECT_EQ(readFile(file.first), expected) << member;
    }
    for (StringParameter* p :
         {&AIRPORTS_VERSION, &AIG_VERSION, &LIV_SCAN_VERSION, &ADDONS_SCAN_VERSION, &DBASE_VERSION}) {
        const auto it = c.saved.find(p->name);
        const std::string expected = it == c.saved.end() ? "1.0.0" : it->second;
        EXPECT_EQ(p->value.get(), expected) << p->name;
        EXPECT_EQ(lf_stored(p->name), expected) << p->name;
    }
    EXPECT_EQ(SCAN_LIVERIES.value.load(), c.liveriesScan);
    EXPECT_EQ(lf_stored("SCAN_LIVERIES"), c.liveriesScan ? "true" : "false");
    EXPECT_EQ(platform::windowState(livBox_)->check, c.liveriesScan ? BST_CHECKED : BST_UNCHECKED);
    EXPECT_EQ(SCAN_AIRPORTS.value.load(), c.addonsScan);
    EXPECT_EQ(lf_stored("SCAN_AIRPORTS"), c.addonsScan ? "true" : "false");
    EXPECT_EQ(platform::windowState(addonsBox_)->check, c.addonsScan ? BST_CHECKED : BST_UNCHECKED);
    const std::vector<platform::InvalidArea> repaint{{controlsAreaRect, true}};
    EXPECT_EQ(platform::invalidatedAreas(main_),
              c.liveriesScan || c.addonsScan ? repaint : std::vector<platform::InvalidArea>{});
}

std::string lf_list(const std::string& app, const std::string& data) {
    return fmt::format(R"({{"p3d_app":{},"airports":{},"aig":{},"liveries":{},"addons":{},"dbase":{}}})", app,
                       data, data, data, data, data);
}

const std::vector<std::string> notFoundLines{
    "==> p3d_app version not found",  "==> airports version not found", "==> aig version not found",
    "==> liveries version not found", "==> addons version not found",   "==> dbase version not found"};

INSTANTIATE_TEST_SUITE_P(
    Lists, VersionListTest,
    ::testing::Values(
        ListCase{"Newer",
                 lf_list(lf_versionJson(programVersion), R"({"major":1,"minor":0,"patch":1})"),
                 {fmt::format("p3d_app program version at web = {}", versionToString(programVersion)),
                  "p3d_app version up-to-date", "airports updated to 1.0.1", "aig updated to 1.0.1",
                  "liveries updated to 1.0.1", "addons updated to 1.0.1", "dbase updated to 1.0.1"},
                 {"airports", "aig", "dbase"},
                 {{"AIRPORTS_VERSION", "1.0.1"},
                  {"AIG_VERSION", "1.0.1"},
                  {"LIV_SCAN_VERSION", "1.0.1"},
                  {"ADDONS_SCAN_VERSION", "1.0.1"},
                  {"DBASE_VERSION", "1.0.1"}},
                 true,
                 true},
        ListCase{"Equal",
                 lf_list(lf_versionJson(programVersion), R"({"major":1,"minor":0,"patch":0})"),
                 {"p3d_app version up-to-date", "airports version up-to-date", "aig version up-to-date",
                  "liveries version up-to-date", "addons version up-to-date", "dbase version up-to-date"},
                 {},
                 {}},
        ListCase{"OlderOnServer",
                 lf_list(R"({"major":1,"minor":0,"patch":0})", R"({"major":0,"minor":9,"patch":99})"),
                 {"p3d_app version up-to-date", "dbase version up-to-date"},
                 {},
                 {}},
        ListCase{"MembersMissing", "{}", notFoundLines, {}, {}},
        ListCase{"NoObject", "[1, 2, 3]", notFoundLines, {}, {}},
        ListCase{"OneMemberMissing",
                 R"({"p3d_app":{"major":1,"minor":0,"patch":0},"dbase":{"major":2,"minor":0,"patch":0}})",
                 {"==> airports version not found", "==> aig version not found",
                  "==> liveries version not found", "==> addons version not found", "dbase updated to 2.0.0"},
                 {"dbase"},
                 {{"DBASE_VERSION", "2.0.0"}}},
        // A member that is not three integers is left out, the others still count.
        ListCase{"MajorIsText",
                 R"({"airports":{"major":"2","minor":0,"patch":0},"dbase":{"major":2,"minor":0,"patch":0}})",
                 {"==> airports version in versions.json is not three integers, ignored",
                  "dbase updated to 2.0.0"},
                 {"dbase"},
                 {{"DBASE_VERSION", "2.0.0"}}},
        ListCase{"PartsMissingOrTooLarge",
                 R"({"p3d_app":{"major":99},"aig":{"major":4294967296,"minor":0,"patch":0},)"
                 R"("liveries":7,"addons":{"major":1.5,"minor":0,"patch":0}})",
                 {"==> p3d_app version in versions.json is not three integers, ignored",
                  "==> aig version in versions.json is not three integers, ignored",
                  "==> liveries version in versions.json is not three integers, ignored",
                  "==> addons version in versions.json is not three integers, ignored"},
                 {},
                 {}},
        ListCase{"InvalidJson", R"({"dbase":{"major":2,)", {}, {}, {}},
        ListCase{"EmptyFile", "", {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterTest, ABrokenListIsAWarningAndIsRemoved) {
    for (const std::string& body : {std::string("{\"dbase\":"), std::string()}) {
        serveVersions(body);
        test::LogMark mark;
        EXPECT_TRUE(checkVersions());
        EXPECT_TRUE(mark.contains("==> versions.json is not valid JSON, ignored: "))
            << testing::PrintToString(mark.lines());
        EXPECT_FALSE(mark.contains("version not found"));
        EXPECT_FALSE(fs::exists(versionsJsonPath));
    }
}

TEST_F(UpdaterTest, AFailedListDownloadChangesNothing) {
    server_->addAnswer("downloads/versions.json", "HTTP/1.0 404 Not Found", "gone");
    test::LogMark mark;
    EXPECT_TRUE(checkVersions());
    EXPECT_TRUE(mark.hasLine("==> Downloading version info from my web site failed!"));
    EXPECT_FALSE(fs::exists(versionsJsonPath));
    EXPECT_EQ(readFile(dbaseEncPath), "old dbase");
}

TEST_F(UpdaterTest, OnlyAStrictlyGreaterVersionUpdates) {
    const std::vector<std::pair<VersionData, bool>> cases{
        {{2, 5, 8}, true},  {{2, 6, 0}, true},  {{3, 0, 0}, true},   {{2, 5, 7}, false},
        {{2, 5, 6}, false}, {{1, 9, 9}, false}, {{2, 4, 99}, false}, {{0, 0, 0}, false}};
    for (const auto& [server, updates] : cases) {
        DBASE_VERSION.setAndSave("2.5.7");
        writeFile(dbaseEncPath, "old dbase");
        serveVersions(fmt::format(R"({{"dbase":{}}})", lf_versionJson(server)));
        test::LogMark mark;
        EXPECT_TRUE(checkVersions());
        EXPECT_EQ(readFile(dbaseEncPath), updates ? served_.at(dbaseEncName) : "old dbase")
            << versionToString(server);
        EXPECT_EQ(DBASE_VERSION.value.get(), updates ? versionToString(server) : "2.5.7");
        EXPECT_EQ(mark.hasLine("dbase version up-to-date"), !updates) << versionToString(server);
    }
}

TEST_F(UpdaterTest, ADeletedDataFileIsDownloadedAgainAtTheSameVersion) {
    fs::remove(dbaseEncPath);
    serveVersions(R"({"airports":{"major":1,"minor":0,"patch":0},"dbase":{"major":1,"minor":0,"patch":0}})");
    test::LogMark mark;
    EXPECT_TRUE(checkVersions());
    EXPECT_EQ(readFile(dbaseEncPath), served_.at(dbaseEncName));
    EXPECT_TRUE(mark.hasLine("dbase updated to 1.0.0"));
    EXPECT_EQ(lf_stored("DBASE_VERSION"), "1.0.0");
    EXPECT_EQ(readFile(airportsEncPath), "old airports");
    EXPECT_TRUE(mark.hasLine("airports version up-to-date"));
}

TEST_F(UpdaterTest, ADeletedLiveriesFileSwitchesTheScanOn) {
    fs::remove(liveriesScannedPath);
    LIV_SCAN_VERSION.setAndSave("3.1.4");
    serveVersions(R"({"liveries":{"major":3,"minor":1,"patch":4},"addons":{"major":1,"minor":0,"patch":0}})");
    test::LogMark mark;
    EXPECT_TRUE(checkVersions());
    EXPECT_TRUE(SCAN_LIVERIES.value.load());
    EXPECT_EQ(lf_stored("SCAN_LIVERIES"), "true");
    EXPECT_EQ(platform::windowState(livBox_)->check, BST_CHECKED);
    EXPECT_EQ(lf_stored("LIV_SCAN_VERSION"), "3.1.4");
    EXPECT_TRUE(mark.hasLine("liveries updated to 3.1.4"));
    // The add-on scan looks at its version only.
    EXPECT_FALSE(SCAN_AIRPORTS.value.load());
    EXPECT_TRUE(mark.hasLine("addons version up-to-date"));
}

TEST_F(UpdaterTest, AFailedDataDownloadLeavesFileAndVersionAsTheyWere) {
    server_->addAnswer(lf_dataServerPath(airportsEncName), "HTTP/1.0 404 Not Found", "gone");
    server_->addResponse(lf_dataServerPath(aigRegcodesEncName),
                         "HTTP/1.0 200 OK\r\nContent-Length: 50000\r\n\r\nonly the beginning");
    const std::string oldAirports = "old\r\nairports\0\xff"; // binary, byte for byte
    writeFile(airportsEncPath, oldAirports);
    const std::string settingsBefore = readFile(parametersXmlPath);
    serveVersions(R"({"airports":{"major":5,"minor":0,"patch":0},"aig":{"major":5,"minor":0,"patch":0}})");
    test::LogMark mark;
    EXPECT_TRUE(checkVersions());
    EXPECT_EQ(readFile(airportsEncPath), oldAirports);
    EXPECT_EQ(readFile(aigRegcodesEncPath), "old regcodes");
    EXPECT_EQ(AIRPORTS_VERSION.value.get(), "1.0.0");
    EXPECT_EQ(AIG_VERSION.value.get(), "1.0.0");
    EXPECT_EQ(readFile(parametersXmlPath), settingsBefore);
    EXPECT_FALSE(mark.contains("updated to"));
    EXPECT_EQ(lf_filesIn("input"),
              (std::set<std::string>{"AIG-regcodes.enc", "airports.enc", "data.key", "dbase.enc"}));
}

// A data file that arrived whole but cannot be read (not enciphered with this
// installation's key, or no document of its kind inside) is not taken: the file that
// reads stays, and so does its version, so the next start asks again.
TEST_F(UpdaterTest, AWholeButUnreadableDataFileIsNotTaken) {
    server_->addAnswer(lf_dataServerPath(dbaseEncName), "HTTP/1.0 200 OK", "plain bytes, never enciphered");
    server_->addAnswer(lf_dataServerPath(airportsEncName), "HTTP/1.0 200 OK", encipher("<root><no/></root>"));
    server_->addAnswer(lf_dataServerPath(aigRegcodesEncName), "HTTP/1.0 200 OK", encipher("not XML <"));
    serveVersions(R"({"airports":{"major":5,"minor":0,"patch":0},"aig":{"major":5,"minor":0,"patch":0},)"
                  R"("dbase":{"major":5,"minor":0,"patch":0}})");
    test::LogMark mark;
    EXPECT_TRUE(checkVersions());
    EXPECT_EQ(readFile(dbaseEncPath), "old dbase");
    EXPECT_EQ(readFile(airportsEncPath), "old airports");
    EXPECT_EQ(readFile(aigRegcodesEncPath), "old regcodes");
    for (StringParameter* p : {&AIRPORTS_VERSION, &AIG_VERSION, &DBASE_VERSION}) {
        EXPECT_EQ(p->value.get(), "1.0.0") << p->name;
        EXPECT_EQ(lf_stored(p->name), "1.0.0") << p->name;
    }
    for (const char* name : {dbaseEncName, airportsEncName, aigRegcodesEncName})
        EXPECT_TRUE(mark.hasLine(
            fmt::format("==> The downloaded {} cannot be read, the installed one is kept", name)))
            << name << "\n"
            << testing::PrintToString(mark.lines());
    EXPECT_FALSE(mark.contains("updated to"));
    EXPECT_EQ(lf_filesIn("input"),
              (std::set<std::string>{"AIG-regcodes.enc", "airports.enc", "data.key", "dbase.enc"}))
        << "no candidate or plain copy left behind";
}

// A close while the server keeps the version list waiting ends the check at once; the
// start-up goes on to its stop check with the local files as they are.
TEST_F(UpdaterTest, ACloseDuringASlowDownloadEndsTheCheckAtOnce) {
    server_.reset();
    serverFolder_ = std::make_unique<test::TempFolder>("silent");
    server_ = std::make_unique<HttpsServer>(serverFolder_->path(), HttpsServer::Mode::Silent);
    gf_setDownloadCaFile(server_->caFile());
    gf_setDownloadLimits({10, 1, 60});
    UPDATE_SERVER_HOST.value = server_->host();
    test::LogMark mark;
    auto check = std::async(std::launch::async, [] { return checkVersions(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    closingRequested = true;
    const bool ended = check.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the check went on after the close";
    EXPECT_TRUE(check.get());
    closingRequested = false;
    EXPECT_TRUE(mark.hasLine("==> Downloading version info from my web site failed!"));
    EXPECT_EQ(readFile(dbaseEncPath), "old dbase");
    EXPECT_FALSE(fs::exists(versionsJsonPath));
}

// Without an update server set, nothing is asked of a server of no name: the check is
// skipped and that is said in one line.
TEST_F(UpdaterTest, WithoutAnUpdateServerTheCheckIsSkippedAndSaidOnce) {
    UPDATE_SERVER_HOST.value = std::string();
    test::LogMark mark;
    EXPECT_TRUE(checkVersions());
    const auto lines = mark.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "No update server is set (UPDATE_SERVER_HOST): the version check is skipped"),
              1)
        << testing::PrintToString(lines);
    EXPECT_FALSE(mark.contains("Download error")) << testing::PrintToString(lines);
    EXPECT_FALSE(mark.contains("failed")) << testing::PrintToString(lines);
    EXPECT_EQ(readFile(dbaseEncPath), "old dbase");
}

// ---- A new program version ------------------------------------------------------------------

TEST_F(UpdaterTest, ANewProgramVersionIsPreparedAndTheRunStops) {
    leaveOldInstaller();
    serveZip(lf_zip("scratch.zip", {{"install_new_version.exe", "MZ new installer"}}));
    serveVersions(fmt::format(R"({{"p3d_app":{},"dbase":{{"major":9,"minor":0,"patch":0}}}})",
                              lf_versionJson(lf_nextVersion())));
    test::LogMark mark;
    EXPECT_FALSE(checkVersions());

    EXPECT_EQ(lf_filesIn(newVersionFolder),
              (std::set<std::string>{"README.txt", "ReleaseNotes.pdf", "install_new_version.exe"}));
    EXPECT_EQ(readFile(newVersionFolder / "install_new_version.exe"), "MZ new installer");
    EXPECT_EQ(readFile(newVersionFolder / "ReleaseNotes.pdf"), "%PDF notes");
    EXPECT_EQ(readFile(newVersionFolder / "README.txt"),
              "A new version is available.\nThe installer can be executed normally (no Administrator rights "
              "required).\n");
    EXPECT_FALSE(fs::exists(installerPath));
    EXPECT_FALSE(fs::exists(latestVersionZipPath));
    EXPECT_FALSE(fs::exists(versionsJsonPath));

    const auto calls = platform::recordedShellCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].file, utf8_to_wide((fs::current_path() / newVersionFolder).string()));
    EXPECT_TRUE(stopRequested.load());
    EXPECT_EQ(exitReason.load(), ExitReason::newVersion);
    EXPECT_EQ(restartDelay.load(), 0);

    EXPECT_TRUE(
        mark.hasLine(fmt::format("p3d_app program version at web = {}", versionToString(lf_nextVersion()))));
    EXPECT_TRUE(mark.hasLine("Downloaded latest_version.zip"));
    EXPECT_TRUE(mark.hasLine("latest_version.zip unzipped to install_new_version.exe"));
    // The data files wait for the new version.
    EXPECT_EQ(readFile(dbaseEncPath), "old dbase");
    EXPECT_FALSE(mark.contains("dbase"));
}

TEST_F(UpdaterTest, MissingReleaseNotesAndAFailedExplorerAreOnlyReported) {
    server_->addAnswer(notesServerPath, "HTTP/1.0 404 Not Found", "gone");
    // The real opener, made to fail for sure: it cannot be found.
    platform::setShellRecordOnly(false);
    const char* path = std::getenv("PATH");
    const std::string savedPath = path ? path : "";
    ::setenv("PATH", "/nonexistent", 1);
    serveZip(lf_zip("scratch.zip", {{"install_new_version.exe", "MZ"}}));
    serveVersions(fmt::format(R"({{"p3d_app":{}}})", lf_versionJson(lf_nextVersion())));
    test::LogMark mark;
    const bool result = checkVersions();
    ::setenv("PATH", savedPath.c_str(), 1);
    EXPECT_FALSE(result);
    const fs::path folder = fs::current_path() / newVersionFolder;
    EXPECT_TRUE(mark.hasLine(fmt::format("==> could not download ReleaseNotes.pdf to {}", folder.string())))
        << testing::PrintToString(mark.lines());
    const auto boxes = platform::recordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, TEXT("Could not open File Explorer at new version"));
    EXPECT_EQ(boxes[0].caption, TEXT("NIMB"));
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONWARNING);
    EXPECT_EQ(gf_statusTexts().info,
              "Opening file explorer at the new version failed? Try manually via the Orvandel website.");
    EXPECT_EQ(exitReason.load(), ExitReason::newVersion);
    EXPECT_EQ(lf_filesIn(newVersionFolder), (std::set<std::string>{"README.txt", "install_new_version.exe"}));
}

// A release on the server whose archive is missing or broken does not stop the start:
// the user is told once, the log says it, and the installed version goes on (its data
// files still updated). What new_version held stays.
TEST_F(UpdaterTest, ABrokenReleaseIsToldOnceAndTheInstalledVersionGoesOn) {
    const std::string told =
        "The downloading/unzipping of the new version failed? Try manually via the Orvandel website";
    for (const std::string& zipAnswer :
         {std::string("HTTP/1.0 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"),
          std::string("HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nnot a zip")}) {
        SCOPED_TRACE(zipAnswer);
        leaveOldInstaller();
        writeFile(dbaseEncPath, "old dbase");
        DBASE_VERSION.setAndSave("1.0.0");
        gf_resetStatusLine();
        server_->addResponse(zipServerPath, zipAnswer);
        serveVersions(fmt::format(R"({{"p3d_app":{},"dbase":{{"major":9,"minor":0,"patch":0}}}})",
                                  lf_versionJson(lf_nextVersion())));
        test::LogMark mark;
        bool goesOn = false;
        EXPECT_NO_THROW(goesOn = checkVersions());
        EXPECT_TRUE(goesOn);
        const auto lines = mark.lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), told), 1) << testing::PrintToString(lines);
        EXPECT_EQ(gf_statusTexts().info, told);
        EXPECT_EQ(gf_statusTexts().error, "");
        EXPECT_FALSE(stopRequested.load());
        EXPECT_EQ(readFile(dbaseEncPath), served_.at(dbaseEncName)) << "the installed version goes on";
        EXPECT_EQ(lf_filesIn(newVersionFolder), std::set<std::string>{"old.txt"});
        EXPECT_FALSE(fs::exists(installerPath));
        EXPECT_TRUE(platform::recordedShellCalls().empty());
    }
}

// An entry larger than any installer is refused before a byte of it is written.
TEST_F(UpdaterTest, AnInstallerLargerThanTheBoundIsNotUnpacked) {
    EXPECT_GE(maxInstallerBytes.load(), uint64_t{64} << 20) << "room for a real installer";
    const uint64_t bound = maxInstallerBytes.exchange(4096);
    leaveOldInstaller();
    serveZip(lf_zip("scratch.zip", {{"install_new_version.exe", lf_mixed()}}));
    test::LogMark mark;
    EXPECT_FALSE(downloadNewVersion(lf_nextVersion()));
    maxInstallerBytes = bound;
    EXPECT_TRUE(mark.hasLine("==> install_new_version.exe in latest_version.zip is 5000 bytes, more than an "
                             "installer may have (4096): not unpacked"))
        << testing::PrintToString(mark.lines());
    EXPECT_FALSE(fs::exists(installerPath));
    EXPECT_EQ(lf_filesIn(newVersionFolder), std::set<std::string>{"old.txt"});
}

struct ZipCase {
    const char* name;
    // Raw answer of the server for the zip; empty: a zip of `entries` (damaged when
    // `damaged` is set).
    std::string rawAnswer;
    std::vector<std::pair<std::string, std::string>> entries;
    // The installer expected in new_version; nothing: downloadNewVersion fails.
    std::optional<std::string> installer;
    // Begins a line written to the log.
    std::string logLine;
    bool damaged = false;
};

std::ostream& operator<<(std::ostream& out, const ZipCase& c) {
    return out << c.name;
}

class NewVersionZipTest : public UpdaterTest, public ::testing::WithParamInterface<ZipCase> {};

// The zip of the entries with the data of its first entry damaged.
std::string lf_damaged(std::string zip) {
    const size_t nameLength = static_cast<uint8_t>(zip[26]) | static_cast<uint8_t>(zip[27]) << 8;
    const size_t extraLength = static_cast<uint8_t>(zip[28]) | static_cast<uint8_t>(zip[29]) << 8;
    zip[30 + nameLength + extraLength + 40] ^= 0x5a;
    return zip;
}

TEST_P(NewVersionZipTest, OnlyTheInstallerOfThisDownloadIsOffered) {
    const ZipCase& c = GetParam();
    leaveOldInstaller();
    if (!c.rawAnswer.empty())
        server_->addResponse(zipServerPath, c.rawAnswer);
    else if (c.damaged)
        serveZip(lf_damaged(lf_zip("scratch.zip", c.entries)));
    else
        serveZip(lf_zip("scratch.zip", c.entries));
    test::LogMark mark;
    EXPECT_EQ(downloadNewVersion(lf_nextVersion()), c.installer.has_value());
    if (c.installer) {
        EXPECT_EQ(lf_filesIn(newVersionFolder), std::set<std::string>{"install_new_version.exe"});
        EXPECT_EQ(readFile(newVersionFolder / "install_new_version.exe"), *c.installer);
    } else {
        // Until a new installer is whole, what new_version holds stays.
        EXPECT_EQ(lf_filesIn(newVersionFolder), std::set<std::string>{"old.txt"})
            << testing::PrintToString(lf_filesIn(newVersionFolder));
    }
    const auto lines = mark.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.rfind(c.logLine, 0) == 0;
    })) << testing::PrintToString(lines);
    EXPECT_FALSE(fs::exists(installerPath));
    EXPECT_FALSE(fs::exists(latestVersionZipPath));
    // Entry names never become files of their own.
    EXPECT_EQ(lf_filesIn("."), (std::set<std::string>{"docs", "input", "new_version", "output"}));
}

INSTANTIATE_TEST_SUITE_P(
    Archives, NewVersionZipTest,
    ::testing::Values(ZipCase{"OneInstaller",
                              "",
                              {{"install_new_version.exe", "MZ one"}},
                              "MZ one",
                              "latest_version.zip unzipped to install_new_version.exe"},
                      ZipCase{"OnlyEntryOtherName",
                              "",
                              {{"setup.exe", "MZ only"}},
                              "MZ only",
                              "latest_version.zip unzipped to install_new_version.exe"},
                      ZipCase{"InstallerFirstOfTwo",
                              "",
                              {{"install_new_version.exe", "MZ first"}, {"ReleaseNotes.txt", "notes"}},
                              "MZ first",
                              "latest_version.zip unzipped to install_new_version.exe"},
                      ZipCase{"InstallerAfterAFolder",
                              "",
                              {{"../", ""}, {"docs/readme.txt", "x"}, {"install_new_version.exe", "MZ last"}},
                              "MZ last",
                              "latest_version.zip unzipped to install_new_version.exe"},
                      ZipCase{"TwoEntriesNoInstaller",
                              "",
                              {{"a.exe", "MZ a"}, {"b.exe", "MZ b"}},
                              std::nullopt,
                              "==> No install_new_version.exe in latest_version.zip"},
                      ZipCase{"OnlyAFolder",
                              "",
                              {{"install_new_version.exe/", ""}},
                              std::nullopt,
                              "==> No install_new_version.exe in latest_version.zip"},
                      ZipCase{"NoZip",
                              "HTTP/1.0 200 OK\r\n\r\nthis is no zip archive at all",
                              {},
                              std::nullopt,
                              "==> Could not open latest_version.zip"},
                      ZipCase{"DamagedEntry",
                              "",
                              {{"install_new_version.exe", lf_mixed()}},
                              std::nullopt,
                              "==> Unzipping error code: ",
                              true},
                      ZipCase{"CutOffDownload",
                              "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\nPK\x03\x04 the beginning",
                              {},
                              std::nullopt,
                              "Downloading program installer file version "},
                      ZipCase{"NotFound",
                              "HTTP/1.0 404 Not Found\r\nContent-Length: 4\r\n\r\ngone",
                              {},
                              std::nullopt,
                              "Downloading program installer file version "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterTest, AnInstallerThatCannotBeWrittenFails) {
    // A folder in the installer's place: it cannot be created as a file.
    fs::create_directories(installerPath / "in the way");
    serveZip(lf_zip("scratch.zip", {{"install_new_version.exe", "MZ"}}));
    test::LogMark mark;
    EXPECT_FALSE(downloadNewVersion(lf_nextVersion()));
    EXPECT_TRUE(mark.contains("==> Warning: could not remove old installer: "));
    EXPECT_TRUE(mark.hasLine("==> Could not create output file install_new_version.exe"));
    EXPECT_FALSE(fs::exists(newVersionFolder / "install_new_version.exe"));
}

// ---- The rights hint --------------------------------------------------------------------------

const std::string adminHint = "A new version is available. Run the installer as Administrator";
const std::string normalHint =
    "A new version is available.\nThe installer can be executed normally (no Administrator rights required).";

struct RightsCase {
    bool underProgramFiles;
    bool writable;
    bool elevated;
    bool admin;
};

TEST_F(UpdaterTest, RightsHintTable) {
    const fs::path programFiles = fs::current_path() / "Program Files";
    const fs::path inside = programFiles / "Nimbara_P3D";
    const fs::path outside = fs::current_path() / "Games" / "Nimbara_P3D";
    fs::create_directories(inside);
    fs::create_directories(outside);
    platform::setKnownFolderPath(FOLDERID_ProgramFiles, std::nullopt); // the call fails
    platform::setKnownFolderPath(FOLDERID_ProgramFilesX86, utf8_to_wide(programFiles.string()));
    const std::vector<RightsCase> cases{{true, false, false, true},   {true, false, true, false},
                                        {true, true, false, false},   {true, true, true, false},
                                        {false, false, false, false}, {false, false, true, false},
                                        {false, true, false, false},  {false, true, true, false}};
    for (const RightsCase& c : cases) {
        const fs::path folder = c.underProgramFiles ? inside : outside;
        platform::setReadOnlyFolders(c.writable ? std::vector<fs::path>{} : std::vector<fs::path>{folder});
        platform::setProcessElevation(c.elevated);
        EXPECT_EQ(installerRightsHint(folder), c.admin ? adminHint : normalHint)
            << "under " << c.underProgramFiles << " writable " << c.writable << " elevated " << c.elevated;
        EXPECT_FALSE(fs::exists(folder / ".write_test.tmp"));
    }
    // A token that cannot be read counts as not elevated.
    platform::setReadOnlyFolders({inside});
    platform::setProcessElevation(std::nullopt);
    EXPECT_EQ(installerRightsHint(inside), adminHint);
    // A folder that does not exist cannot be written to either.
    platform::setReadOnlyFolders({});
    EXPECT_EQ(installerRightsHint(programFiles / "gone"), adminHint);
}

TEST(PathIsWithin, WholeElementsWithoutRegardToCase) {
    struct Case {
        const WCHAR* folder;
        const WCHAR* base;
        bool within;
    };
    const std::vector<Case> cases{
        {TEXT("C:\\Program Files\\Nimbara_P3D"), TEXT("C:\\Program Files"), true},
        {TEXT("c:\\PROGRAM FILES\\nimbara_p3d"), TEXT("C:\\Program Files"), true},
        {TEXT("C:\\Program Files"), TEXT("C:\\Program Files"), true},
        {TEXT("C:\\Program Files\\"), TEXT("C:\\Program Files"), true},
        {TEXT("C:/Program Files/Nimbara_P3D"), TEXT("C:\\Program Files\\"), true},
        {TEXT("C:\\Program Files2\\Nimbara_P3D"), TEXT("C:\\Program Files"), false},
        {TEXT("C:\\Program Files (x86)\\Nimbara_P3D"), TEXT("C:\\Program Files"), false},
        {TEXT("C:\\Program"), TEXT("C:\\Program Files"), false},
        {TEXT("D:\\Program Files\\Nimbara_P3D"), TEXT("C:\\Program Files"), false},
        {TEXT("C:\\Games\\Program Files\\x"), TEXT("C:\\Program Files"), false},
        {TEXT("C:\\Program Files\\x"), TEXT(""), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gf_pathIsWithin(c.folder, c.base), c.within)
            << wide_to_utf8(c.folder) << " in " << wide_to_utf8(c.base);
}

} // namespace
} // namespace ovd
