#include "app/parameters_upgrade.h"

#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/parameters_xml.h"
#include "foundation/strings.h"

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace ovd {

const VersionData dataFilesVersionMark{12, 0, 0};
const VersionData defaultsVersionMark{11, 0, 2};

namespace {

// Whether something stands at `path`: its own status, so a link is found as the link
// (and removed as such, never what it points to). Not found is no error.
bool lf_found(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec && status.type() != fs::file_type::not_found)
        throw fs::filesystem_error("exists", path, ec);
    return status.type() != fs::file_type::not_found && status.type() != fs::file_type::none;
}

void lf_removeWhenFound(const fs::path& path) {
    if (!lf_found(path))
        return;
    std::error_code ec;
    fs::remove(path, ec);
    if (ec)
        throw fs::filesystem_error("remove", path, ec);
}

void lf_removeAllWhenFound(const fs::path& path) {
    if (!lf_found(path))
        return;
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec)
        throw fs::filesystem_error("remove_all", path, ec);
}

void lf_switchScanOn(CheckBoxParameter& scan) {
    scan.value = true;
    scan.saveParameter();
    scan.showInControl();
}

// Replaces a file too old to convert by the default values, after keeping it as a
// backup generation: none of the user's settings goes without a copy. The file is
// not removed first; the new one replaces it in one step.
void lf_replaceByDefaults() {
    gf_log("\nYour previous version was too old to convert the old text box parameters to the newdropbox "
           "values.");
    const std::string pathText = gf_pathToUtf8(parametersXmlPath);
    if (!gf_saveUpto3GenerationsOf(parametersXmlPath)) {
        gf_logWarning(fmt::format("{} could not be kept as {}; it is left as it is", pathText,
                                  gf_generationName(pathText)));
        return;
    }
    gf_log(fmt::format("{} is kept as {}", pathText, gf_generationName(pathText)));
    gf_log(fmt::format("{} re-starts with default parameter values ...\n", productName));
    gf_saveParameters(true);
    PROGRAM_VERSION.value = versionToString(programVersion);
}

} // namespace

bool lf_checkParametersVersion() {
    const std::string thisVersion = versionToString(programVersion);
    const std::string storedText = PROGRAM_VERSION.value.get();
    if (storedText.empty() || storedText == PROGRAM_VERSION.defaultValue.get()) {
        PROGRAM_VERSION.setAndSave(thisVersion);
        return false;
    }

    const VersionData stored(storedText);
    if (stored < programVersion) {
        gf_log(fmt::format("This is a version update from {} -> {}", versionToString(stored), thisVersion));
        if (stored < dataFilesVersionMark) {
            lf_removeWhenFound(airportsEncPath);
            lf_removeWhenFound(aigRegcodesEncPath);
            lf_removeWhenFound(dbaseEncPath);
            if (stored < defaultsVersionMark)
                return true;
        } else {
            // The installer the older version downloaded has been installed by now.
            lf_removeAllWhenFound(newVersionFolder);
        }
    }
    if (stored != programVersion)
        PROGRAM_VERSION.setAndSave(thisVersion);
    return false;
}

void lf_loadParametersFile() {
    if (gf_loadParameters()) {
        lf_switchScanOn(SCAN_LIVERIES);
        lf_switchScanOn(SCAN_AIRPORTS);
        return;
    }
    if (lf_checkParametersVersion())
        lf_replaceByDefaults();
}

} // namespace ovd
