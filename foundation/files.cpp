#include "foundation/files.h"

#include "foundation/log.h"
#include "foundation/strings.h"
#include "platform/win32/shell.h"

#include <chrono>
#include <fmt/format.h>
#include <optional>
#include <thread>

namespace ovd {

namespace {

// The roaming application-data folder as the system gives it, or nothing.
std::optional<ovd::wide_string> lf_knownFolderPath() {
    return platform::roamingAppDataFolder();
}

// gf_appDataPath without its warning. The path constants are built from it before the
// entry point runs, when the log stream of the other translation unit may not even be
// constructed yet, so it must not log.
fs::path lf_appDataPathQuiet() {
    const auto folder = lf_knownFolderPath();
    if (!folder || folder->empty())
        return {};
    try {
        return fs::path(*folder);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

fs::path gf_appDataPath() {
    fs::path folder = lf_appDataPathQuiet();
    if (folder.empty())
        gf_logWarning("Could not find the AppData path");
    return folder;
}

// Built before the entry point runs, while the log is not open yet: a missing folder
// is not reported here and the settings then live in the relative folder Nimbara_P3D.
const fs::path appDataFolder = lf_appDataPathQuiet() / productName;
const fs::path parametersXmlPath = appDataFolder / "parameters.xml";
const fs::path docsFolder = "docs";
const fs::path dbaseEncPath = fs::path("input") / "dbase.enc";
const fs::path dbaseXmlPath = fs::path("input") / "dbase.xml";
const fs::path airportsEncPath = fs::path("input") / "airports.enc";
const fs::path airportsXmlPath = fs::path("input") / "airports.xml";
const fs::path aigRegcodesEncPath = fs::path("input") / "AIG-regcodes.enc";
const fs::path aigRegcodesXmlPath = fs::path("input") / "AIG-regcodes.xml";
const fs::path dataKeyPath = fs::path("input") / "data.key";
const fs::path myRegcodesFolder = fs::path("input") / "my_regcodes";
const fs::path icaoAirportsPath = fs::path("input") / "ICAO_airports.txt";
const fs::path outputFolder = "output";
const fs::path liveriesScannedPath = outputFolder / "LiveriesScanned.xml";
const fs::path infoFolder = outputFolder / "info";
const fs::path errorsFolder = outputFolder / "errors";
const fs::path objectIdListPath = infoFolder / "ObjectIdList.txt";
const fs::path airportsScanLogPath = infoFolder / "AirportsScanLog.txt";
const fs::path aircraftCfgWithNoFltsimSectionPath = infoFolder / "AircraftCfgWithNoFltsimSection.txt";
const fs::path inlineRegcodesPath = errorsFolder / "InlineRegcodes.txt";
const fs::path invalidAirlineCodesPath = errorsFolder / "InvalidAirlineCodes.txt";
const fs::path invalidAircraftCodesPath = errorsFolder / "InvalidAircraftCodes.txt";
const fs::path fixesPath = errorsFolder / "Fixes.txt";
const fs::path invalidAircraftCfgFilesPath = errorsFolder / "InvalidAircraftCfgFiles.txt";
const fs::path incompleFltsimSectionsPath = errorsFolder / "IncompleFltsimSections.txt";
const fs::path airportsFolder = "airports";
const fs::path learnedFolder = airportsFolder / "learned";
const fs::path learnedStockFolder = learnedFolder / "stock";
const fs::path learnedSimaddonFolder = learnedFolder / "simaddon";
const fs::path learnedThirdpartyFolder = learnedFolder / "thirdparty";
const fs::path myOrbxFolder = airportsFolder / "my_ORBX";
const fs::path myThirdpartyFolder = airportsFolder / "my_thirdparty";
const fs::path myParkAirportsPath = airportsFolder / "my_park_airports.txt";
const fs::path tbloFolder = "tblo";
const fs::path tbloZipName = "tblo.zip";
const fs::path newVersionFolder = "new_version";
const char* const realTrafficFolderName = "InsideSystems";
const char* const installNewVersionName = "install_new_version.exe";
const char* const dbaseEncName = "dbase.enc";
const char* const aigRegcodesEncName = "AIG-regcodes.enc";
const char* const airportsEncName = "airports.enc";
const char* const releaseNotesName = "ReleaseNotes.pdf";

std::string gf_generationName(const std::string& pathText, int generations) {
    const size_t dot = pathText.rfind('.');
    if (dot == std::string::npos)
        return pathText;
    std::string name = pathText;
    name.insert(dot, std::string(static_cast<size_t>(generations), '0'));
    return name;
}

void removeFileWarn(const fs::path& path) {
    std::error_code ec;
    // A status that cannot be read (no access) is a failed removal too, not a missing file.
    if (!fs::exists(path, ec) && !ec)
        return;
    if (!ec)
        fs::remove(path, ec);
    if (ec)
        gf_logWarning(
            fmt::format("Warning: could not remove {}, errorcode: {}", gf_pathText(path), ec.message()));
}

bool gf_copyFileOver(const fs::path& source, const fs::path& target, std::error_code& ec) {
    // The C++ library of the Windows build refuses to copy over an existing file
    // ("File exists") even when asked to overwrite it: an existing file goes first. A
    // target that is no file is left for copy_file to refuse.
    std::error_code statusEc;
    ec.clear();
    if (fs::is_regular_file(fs::symlink_status(target, statusEc)) && !fs::remove(target, ec) && ec)
        return false;
    return fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec) && !ec;
}

bool gf_replaceFile(const fs::path& source, const fs::path& target, std::error_code& ec) {
    for (int attempt = 0;; ++attempt) {
        fs::rename(source, target, ec);
        if (!ec)
            return true;
        std::error_code sourceEc;
        if (attempt == 20 || !fs::is_regular_file(source, sourceEc))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool gf_save1GenerationOf(const fs::path& path) {
    const std::string text = gf_pathText(path);
    if (text.find('.') == std::string::npos) {
        gf_logWarning(fmt::format("gf_save1GenerationOf: no dot in filename: {}", text));
        return false;
    }
    const fs::path backup = gf_pathFromUtf8(gf_generationName(text));
    std::error_code ec;
    const bool exists = fs::exists(path, ec);
    if (ec) {
        gf_logWarning(fmt::format("exists({}): {}", text, ec.message()));
        return false;
    }
    if (!exists)
        return true;
    if (!gf_copyFileOver(path, backup, ec)) {
        gf_logWarning(fmt::format("copy {} -> {} failed: {}", text, gf_pathText(backup), ec.message()));
        return false;
    }
    return true;
}

void lf_copyGeneration(const fs::path& source, const fs::path& target, bool& result) {
    std::error_code ec;
    const bool exists = fs::exists(source, ec);
    if (ec) {
        gf_logWarning(fmt::format("exists({}): {}", gf_pathText(source), ec.message()));
        result = false;
        return;
    }
    if (!exists)
        return;
    if (!gf_copyFileOver(source, target, ec)) {
        gf_logWarning(
            fmt::format("copy {} -> {} failed: {}", gf_pathText(source), gf_pathText(target), ec.message()));
        result = false;
    }
}

bool gf_saveUpto3GenerationsOf(const fs::path& path) {
    const std::string text = gf_pathText(path);
    if (text.find('.') == std::string::npos) {
        gf_logWarning(fmt::format("gf_saveUpto3GenerationsOf: no dot in filename: {}", text));
        return false;
    }
    const fs::path name0 = gf_pathFromUtf8(gf_generationName(text, 1));
    const fs::path name00 = gf_pathFromUtf8(gf_generationName(text, 2));
    const fs::path name000 = gf_pathFromUtf8(gf_generationName(text, 3));
    bool result = true;
    lf_copyGeneration(name00, name000, result);
    lf_copyGeneration(name0, name00, result);
    lf_copyGeneration(path, name0, result);
    return result;
}

namespace {

template <typename Keep> void lf_removeFiles(const fs::path& folder, const char* name, Keep wanted) {
    try {
        std::error_code ec;
        if (!fs::is_directory(folder, ec))
            return;
        for (const auto& entry :
             fs::directory_iterator(folder, fs::directory_options::skip_permission_denied)) {
            std::error_code typeEc;
            if (!entry.is_regular_file(typeEc) || !wanted(entry.path()))
                continue;
            std::error_code removeEc;
            if (!fs::remove(entry.path(), removeEc) && removeEc)
                gf_logWarning(
                    fmt::format("Failed to remove {} ({})", gf_pathText(entry.path()), removeEc.message()));
        }
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{} exception: {}", name, e.what()));
    }
}

} // namespace

void gf_removeFilesFromDirectory(const fs::path& folder) {
    lf_removeFiles(folder, "gf_removeFilesFromDirectory", [](const fs::path&) { return true; });
}

void gf_removeXMLFilesFromDirectory() {
    lf_removeFiles(tbloFolder, "gf_removeXMLFilesFromDirectory",
                   [](const fs::path& p) { return gf_equalsUpper(".XML", gf_pathText(p.extension())); });
}

uint64_t gf_countRegularFiles(fs::directory_iterator iteration) {
    uint64_t count = 0;
    for (const auto& entry : iteration)
        if (entry.is_regular_file())
            ++count;
    return count;
}

uint64_t gf_countFiles(const fs::path& folder) {
    if (!fs::exists(folder))
        return 0;
    return gf_countRegularFiles(fs::directory_iterator(folder));
}

bool gf_openParentFolder(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec))
        return false;
    const fs::path parent = path.parent_path();
    if (parent.empty())
        return false;
    ovd::wide_string wide;
    try {
        wide = path_to_wide(parent);
    } catch (const std::exception& e) {
        gf_log(fmt::format("{} exception: {}", "gf_openParentFolder", e.what()));
        return false;
    }
    return reinterpret_cast<intptr_t>(
               ShellExecuteW(nullptr, TEXT("open"), wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL)) > 32;
}

bool gf_openParametersFolder() {
    if (gf_openParentFolder(parametersXmlPath))
        return true;
    MessageBoxW(nullptr, TEXT("Could not open folder with parameters.xml"), TEXT("NIMB"),
                MB_OK | MB_ICONWARNING);
    return false;
}

bool gf_openManual() {
    std::error_code ec;
    const fs::path manual = fs::current_path(ec) / docsFolder / "Manual.pdf";
    if (!ec && gf_openParentFolder(manual))
        return true;
    MessageBoxW(nullptr, TEXT("Could not open local folder with Manual"), TEXT("NIMB"),
                MB_OK | MB_ICONWARNING);
    return false;
}

} // namespace ovd
