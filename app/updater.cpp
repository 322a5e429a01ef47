#include "app/updater.h"

#include "foundation/downloader.h"
#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/run_state.h"
#include "foundation/status_line.h"
#include "foundation/strings.h"
#include "foundation/window_requests.h"
#include "foundation/zip_archive.h"
#include "platform/win32/file_handles.h"
#include "platform/win32/known_folders.h"
#include "platform/win32/process_token.h"
#include "platform/win32/shell.h"
#include "platform/win32/unicode.h"
#include "refdata/decipher.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

namespace ovd {

namespace fs = std::filesystem;

const fs::path versionsJsonPath = "versions.json";
const fs::path latestVersionZipPath = "latest_version.zip";
const fs::path installerPath = installNewVersionName;
std::atomic<uint64_t> maxInstallerBytes{uint64_t{512} << 20};

namespace {

constexpr const char* adminHint = "A new version is available. Run the installer as Administrator";
constexpr const char* normalHint =
    "A new version is available.\nThe installer can be executed normally (no Administrator rights required).";

std::optional<int32_t> lf_int32Member(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    if (it->is_number_unsigned()) {
        const auto value = it->get<uint64_t>();
        if (value > static_cast<uint64_t>(INT32_MAX))
            return std::nullopt;
        return static_cast<int32_t>(value);
    }
    const auto value = it->get<int64_t>();
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

VersionMember lf_readMember(const nlohmann::json& list, const char* name) {
    VersionMember member;
    if (!list.is_object())
        return member;
    const auto it = list.find(name);
    if (it == list.end())
        return member;
    member.state = VersionMember::State::invalid;
    if (!it->is_object())
        return member;
    const auto major = lf_int32Member(*it, "major");
    const auto minor = lf_int32Member(*it, "minor");
    const auto patch = lf_int32Member(*it, "patch");
    if (!major || !minor || !patch)
        return member;
    member.state = VersionMember::State::present;
    member.version = VersionData(*major, *minor, *patch);
    return member;
}

// The member's version, after logging what is wrong with it when it is absent or
// unusable (both leave the local file and parameter as they are).
std::optional<VersionData> lf_usableVersion(const VersionList& list, std::string_view name) {
    const VersionMember& member = list.member(name);
    switch (member.state) {
    case VersionMember::State::absent:
        lf_logVersionNotFound(name);
        return std::nullopt;
    case VersionMember::State::invalid:
        gf_logWarning(fmt::format("{} version in {} is not three integers, ignored", name,
                                  gf_pathText(versionsJsonPath)));
        return std::nullopt;
    case VersionMember::State::present:
        break;
    }
    return member.version;
}

std::string lf_errorText(const std::error_code& ec) {
    return ec.message();
}

// The installer entry of the archive: the one named as the installer, else the only
// entry when it is a file. Entry names are only compared, never used as paths.
std::optional<ZipEntry> lf_installerEntry(const std::vector<ZipEntry>& entries) {
    for (const ZipEntry& entry : entries)
        if (entry.isFile() && entry.getName() == installNewVersionName)
            return entry;
    if (entries.size() == 1 && entries.front().isFile())
        return entries.front();
    return std::nullopt;
}

// Unpacks the installer of the downloaded archive to installerPath. False (with the
// warning logged and no partial installer left) on any failure.
bool lf_unpackInstaller() {
    const std::string zipText = gf_pathText(latestVersionZipPath);
    const std::string installerText = gf_pathText(installerPath);
    ZipArchive archive(zipText);
    if (!archive.open(ZipArchive::ReadOnly)) {
        gf_logWarning(fmt::format("Could not open {}", zipText));
        return false;
    }
    const std::optional<ZipEntry> entry = lf_installerEntry(archive.getEntries());
    if (!entry) {
        gf_logWarning(fmt::format("No {} in {}", installNewVersionName, zipText));
        archive.discard();
        return false;
    }
    if (const uint64_t limit = maxInstallerBytes.load(); entry->getSize() > limit) {
        gf_logWarning(fmt::format("{} in {} is {} bytes, more than an installer may have ({}): not unpacked",
                                  entry->getName(), zipText, entry->getSize(), limit));
        archive.discard();
        return false;
    }
    bool unpacked = false;
    {
        std::ofstream out(installerPath, std::ios::binary | std::ios::trunc);
        if (!out) {
            gf_logWarning(fmt::format("Could not create output file {}", installerText));
        } else {
            const int code = entry->readContent(out, zipChunkSize);
            out.close();
            if (code != 0)
                gf_logWarning(fmt::format("Unzipping error code: {}", code));
            else if (out.fail())
                gf_logWarning(fmt::format("Could not write {}", installerText));
            else
                unpacked = true;
        }
    }
    archive.discard();
    if (unpacked) {
        gf_log(fmt::format("{} unzipped to {}", zipText, installerText));
        return true;
    }
    std::error_code ec;
    fs::remove(installerPath, ec);
    return false;
}

// Moves the installer into new_version through a temporary name, checking that the
// size did not change on the way.
bool lf_moveInstaller() {
    const fs::path target = newVersionFolder / installNewVersionName;
    const fs::path part = newVersionFolder / gf_pathFromUtf8(std::string(installNewVersionName) + ".part");
    std::error_code ec;
    fs::remove(part, ec);
    fs::remove(target, ec);

    const uintmax_t size = fs::file_size(installerPath, ec);
    if (ec) {
        gf_log(fmt::format("file_size({}) failed: {}", gf_pathText(installerPath), lf_errorText(ec)));
        return false;
    }
    fs::rename(installerPath, part, ec);
    if (ec) {
        gf_log(fmt::format("could not rename {} => {}: {}", gf_pathText(installerPath), gf_pathText(part),
                           lf_errorText(ec)));
        return false;
    }
    const uintmax_t movedSize = fs::file_size(part, ec);
    if (ec) {
        gf_log(fmt::format("file_size({}) failed: {}", gf_pathText(part), lf_errorText(ec)));
        return false;
    }
    if (movedSize != size) {
        gf_log(fmt::format("rename {} => {} suspicious: size {} != {}", gf_pathText(installerPath),
                           gf_pathText(part), size, movedSize));
        return false;
    }
    fs::rename(part, target, ec);
    if (ec) {
        gf_log(fmt::format("could not finalize rename {} => {}: {}", gf_pathText(part), gf_pathText(target),
                           lf_errorText(ec)));
        return false;
    }
    fs::remove(installerPath, ec);
    if (ec)
        gf_logWarning(fmt::format("Warning: could not remove extracted: {}", lf_errorText(ec)));
    return true;
}

// After a prepared program update: release notes, README.txt, the folder shown, the
// stop requested.
void lf_offerNewVersion() {
    const fs::path folder = fs::current_path() / newVersionFolder;
    {
        Downloader downloader;
        if (!downloader.download(gf_downloadBaseUrl() + "docs/" + releaseNotesName, folder / releaseNotesName,
                                 true))
            gf_logWarning(fmt::format("could not download {} to {}", releaseNotesName, gf_pathText(folder)));
    }
    const std::string hint = installerRightsHint(fs::current_path());
    gf_logFlush(hint);
    {
        std::ofstream readme(folder / "README.txt", std::ios::binary | std::ios::trunc);
        readme << hint << '\n';
        readme.close();
        if (readme.fail())
            gf_logWarning(fmt::format("Could not write {}", gf_pathText((folder / "README.txt"))));
    }
    if (!gf_openParentFolder(folder / installNewVersionName)) {
        MessageBoxW(nullptr, TEXT("Could not open File Explorer at new version"), TEXT("NIMB"),
                    MB_OK | MB_ICONWARNING);
        gf_setInfoText(
            "Opening file explorer at the new version failed? Try manually via the Orvandel website.", true);
    }
    gf_requestStop(ExitReason::newVersion, 0);
}

// Whether the data file reads: it deciphers with the installation's key into an XML
// document whose <root> holds the element its reader starts from. The plain copy is
// gone again when this returns.
bool lf_dataFileReads(const fs::path& encPath, const char* element) {
    fs::path plainPath = encPath;
    plainPath += ".xml";
    const PlainFileGuard plainGuard(plainPath);
    if (!gf_streamDecrypt(encPath, plainPath))
        return false;
    pugi::xml_document document;
    return document.load_file(plainPath.c_str()) && document.child("root").child(element);
}

// One data file: downloaded when the server has a newer version or the file is gone.
// The download replaces the installed file, and the version parameter follows, only
// when it reads; otherwise the installed file stays and the next start asks again.
void lf_checkDataFile(const VersionList& list, std::string_view name, StringParameter& parameter,
                      const char* fileName, const fs::path& path, const char* element) {
    const std::optional<VersionData> server = lf_usableVersion(list, name);
    if (!server)
        return;
    const VersionData local(parameter.value.get());
    if (*server > local || !fs::exists(path)) {
        fs::path candidate = path;
        candidate += ".new";
        if (!gf_downloadFile(fileName, candidate))
            return;
        if (!lf_dataFileReads(candidate, element)) {
            gf_logWarning(
                fmt::format("The downloaded {} cannot be read, the installed one is kept", fileName));
            std::error_code ec;
            fs::remove(candidate, ec);
            return;
        }
        fs::rename(candidate, path);
        parameter.setAndSave(versionToString(*server));
        lf_logUpdated(name, *server);
        return;
    }
    lf_logUpToDate(name);
}

void lf_switchScanOn(CheckBoxParameter& scan, StringParameter& parameter, std::string_view name,
                     const VersionData& server) {
    scan.value = true;
    scan.saveParameter();
    scan.showInControl();
    gf_repaintControls();
    parameter.setAndSave(versionToString(server));
    lf_logUpdated(name, server);
}

} // namespace

const VersionMember& VersionList::member(std::string_view name) const {
    static const VersionMember absent;
    for (size_t i = 0; i < versionListMembers.size(); ++i)
        if (name == versionListMembers[i])
            return members[i];
    return absent;
}

VersionList gf_parseVersionList(std::string_view text) {
    VersionList list;
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        list.error = e.what();
        return list;
    }
    list.valid = true;
    for (size_t i = 0; i < versionListMembers.size(); ++i)
        list.members[i] = lf_readMember(json, versionListMembers[i]);
    return list;
}

void lf_logUpdated(std::string_view name, const VersionData& version) {
    gf_log(fmt::format("{} updated to {}", name, versionToString(version)));
}

void lf_logUpToDate(std::string_view name) {
    gf_log(fmt::format("{} version up-to-date", name));
}

void lf_logVersionNotFound(std::string_view name) {
    gf_logWarning(fmt::format("{} version not found", name));
}

bool checkVersions() {
    if (UPDATE_SERVER_HOST.value.get().empty()) {
        // No server to ask (the check runs once a process): the installed files are used.
        gf_log("No update server is set (UPDATE_SERVER_HOST): the version check is skipped");
        return true;
    }
    {
        Downloader downloader;
        if (!downloader.download(gf_downloadBaseUrl() + "versions.json", versionsJsonPath, false)) {
            gf_logWarning("Downloading version info from my web site failed!");
            return true;
        }
    }
    std::string text;
    {
        std::ifstream in(versionsJsonPath, std::ios::binary);
        if (!in) {
            gf_logWarning("Cannot open versions.json");
            return true;
        }
        std::ostringstream content;
        content << in.rdbuf();
        text = std::move(content).str();
    }
    fs::remove(versionsJsonPath);
    const VersionList list = gf_parseVersionList(text);
    if (!list.valid) {
        // A broken list on the server must not stop every start: the local files stay.
        gf_logWarning(fmt::format("versions.json is not valid JSON, ignored: {}", list.error));
        return true;
    }

    if (const std::optional<VersionData> server = lf_usableVersion(list, "p3d_app")) {
        gf_log(fmt::format("{} program version at web = {}", "p3d_app", versionToString(*server)));
        if (*server > programVersion) {
            if (downloadNewVersion(*server)) {
                lf_offerNewVersion();
                return false;
            }
            // One broken release on the server must not stop every start: the user is
            // told (and the log says it), and the installed version goes on.
            gf_setInfoText(
                "The downloading/unzipping of the new version failed? Try manually via the Orvandel website",
                true);
        } else {
            lf_logUpToDate("p3d_app");
        }
    }

    lf_checkDataFile(list, "airports", AIRPORTS_VERSION, airportsEncName, airportsEncPath, "airports");
    lf_checkDataFile(list, "aig", AIG_VERSION, aigRegcodesEncName, aigRegcodesEncPath, "aig");

    if (const std::optional<VersionData> server = lf_usableVersion(list, "liveries")) {
        if (*server > VersionData(LIV_SCAN_VERSION.value.get()) || !fs::exists(liveriesScannedPath))
            lf_switchScanOn(SCAN_LIVERIES, LIV_SCAN_VERSION, "liveries", *server);
        else
            lf_logUpToDate("liveries");
    }
    if (const std::optional<VersionData> server = lf_usableVersion(list, "addons")) {
        if (*server > VersionData(ADDONS_SCAN_VERSION.value.get()))
            lf_switchScanOn(SCAN_AIRPORTS, ADDONS_SCAN_VERSION, "addons", *server);
        else
            lf_logUpToDate("addons");
    }

    lf_checkDataFile(list, "dbase", DBASE_VERSION, dbaseEncName, dbaseEncPath, "dbase");
    return true;
}

bool downloadNewVersion(const VersionData& serverVersion) {
    // An installer left by an earlier attempt must never be offered as this one.
    std::error_code ec;
    fs::remove(installerPath, ec);
    if (ec)
        gf_logWarning(fmt::format("Warning: could not remove old installer: {}", lf_errorText(ec)));

    bool unpacked = false;
    {
        Downloader downloader;
        const std::string url = fmt::format("{}release/{}/{}", gf_downloadBaseUrl(), productName,
                                            gf_pathText(latestVersionZipPath));
        if (!downloader.download(url, latestVersionZipPath, true)) {
            gf_setInfoText(fmt::format("Downloading program installer file version {} failed",
                                       versionToString(serverVersion)),
                           true);
        } else {
            gf_log(fmt::format("Downloaded {}", gf_pathText(latestVersionZipPath)));
            unpacked = lf_unpackInstaller();
        }
    }

    fs::remove(latestVersionZipPath, ec);
    if (ec)
        gf_logWarning(fmt::format("Warning: could not remove downloaded zip: {}", lf_errorText(ec)));
    // What new_version holds stays until the new installer is whole.
    if (!unpacked)
        return false;

    if (!fs::exists(newVersionFolder))
        fs::create_directories(newVersionFolder);
    else
        gf_removeFilesFromDirectory(newVersionFolder);
    if (!fs::exists(installerPath, ec)) {
        gf_logWarning(fmt::format("{} does not exists?", gf_pathText(installerPath)));
        return false;
    }
    return lf_moveInstaller();
}

bool gf_pathIsWithin(ovd::wide_string_view folder, ovd::wide_string_view base) {
    const auto elements = [](ovd::wide_string_view text) {
        std::vector<ovd::wide_string_view> parts;
        size_t start = 0;
        for (size_t i = 0; i <= text.size(); ++i) {
            if (i == text.size() || text[i] == TEXT('\\') || text[i] == TEXT('/')) {
                if (i > start)
                    parts.push_back(text.substr(start, i - start));
                start = i + 1;
            }
        }
        return parts;
    };
    const auto fold = [](WCHAR c) {
        return c >= TEXT('a') && c <= TEXT('z') ? static_cast<WCHAR>(c - 32) : c;
    };
    const auto same = [&](ovd::wide_string_view a, ovd::wide_string_view b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (fold(a[i]) != fold(b[i]))
                return false;
        return true;
    };
    const std::vector<ovd::wide_string_view> baseParts = elements(base);
    const std::vector<ovd::wide_string_view> folderParts = elements(folder);
    if (baseParts.empty() || folderParts.size() < baseParts.size())
        return false;
    for (size_t i = 0; i < baseParts.size(); ++i)
        if (!same(baseParts[i], folderParts[i]))
            return false;
    return true;
}

std::string installerRightsHint(const fs::path& programFolder) {
    ovd::wide_string folder;
    try {
        folder = path_to_wide(programFolder);
    } catch (const std::exception&) {
        // A folder name Windows cannot hold: it is no Program Files folder either.
        return normalHint;
    }

    bool underProgramFiles = false;
    for (const KNOWNFOLDERID* id : {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86}) {
        PWSTR path = nullptr;
        if (SUCCEEDED(SHGetKnownFolderPath(*id, 0, nullptr, &path)) && path != nullptr &&
            gf_pathIsWithin(folder, path))
            underProgramFiles = true;
        CoTaskMemFree(path);
    }

    bool writable = false;
    const ovd::wide_string testFile = path_to_wide(programFolder / ".write_test.tmp");
    const HANDLE file = CreateFileW(testFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        const char byte = 0;
        DWORD written = 0;
        writable = WriteFile(file, &byte, 1, &written, nullptr) && written == 1;
        CloseHandle(file);
    }

    bool elevated = false;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        TOKEN_ELEVATION elevation{};
        DWORD size = 0;
        elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size) &&
                   elevation.TokenIsElevated != 0;
        CloseHandle(token);
    }

    return underProgramFiles && !writable && !elevated ? adminHint : normalHint;
}

} // namespace ovd
