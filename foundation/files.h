#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace ovd {

namespace fs = std::filesystem;

// Path constants. Relative ones are relative to the working folder, which must be
// the program folder. Folders are joined with '/', so "input/dbase.enc" is a file in
// a folder, never one file with a backslash in its name.
extern const fs::path appDataFolder;
extern const fs::path parametersXmlPath;
extern const fs::path docsFolder;
extern const fs::path dbaseEncPath;
extern const fs::path dbaseXmlPath;
extern const fs::path airportsEncPath;
extern const fs::path airportsXmlPath;
extern const fs::path aigRegcodesEncPath;
extern const fs::path aigRegcodesXmlPath;
extern const fs::path dataKeyPath;
extern const fs::path myRegcodesFolder;
extern const fs::path icaoAirportsPath;
extern const fs::path outputFolder;
extern const fs::path liveriesScannedPath;
extern const fs::path infoFolder;
extern const fs::path errorsFolder;
extern const fs::path objectIdListPath;
extern const fs::path airportsScanLogPath;
extern const fs::path aircraftCfgWithNoFltsimSectionPath;
extern const fs::path inlineRegcodesPath;
extern const fs::path invalidAirlineCodesPath;
extern const fs::path invalidAircraftCodesPath;
extern const fs::path fixesPath;
extern const fs::path invalidAircraftCfgFilesPath;
extern const fs::path incompleFltsimSectionsPath;
extern const fs::path airportsFolder;
extern const fs::path learnedFolder;
extern const fs::path learnedStockFolder;
extern const fs::path learnedSimaddonFolder;
extern const fs::path learnedThirdpartyFolder;
extern const fs::path myOrbxFolder;
extern const fs::path myThirdpartyFolder;
extern const fs::path myParkAirportsPath;
extern const fs::path tbloFolder;
extern const fs::path tbloZipName;
extern const fs::path newVersionFolder;
extern const char* const realTrafficFolderName;
extern const char* const installNewVersionName;
extern const char* const dbaseEncName;
extern const char* const aigRegcodesEncName;
extern const char* const airportsEncName;
extern const char* const releaseNotesName;

// The backup generation name: "0" inserted before the last dot of the whole path text.
std::string gf_generationName(const std::string& pathText, int generations = 1);

void removeFileWarn(const fs::path& path);
// Copies `source` over `target`, which may exist as a file; false with `ec` set when the
// copy failed.
bool gf_copyFileOver(const fs::path& source, const fs::path& target, std::error_code& ec);
// Moves `source` over `target` in one step; false with `ec` set when it failed. Windows
// refuses to replace a file another program holds open for a moment (a reader, a virus
// scanner): the move is tried again for up to a second before it counts as failed.
bool gf_replaceFile(const fs::path& source, const fs::path& target, std::error_code& ec);
bool gf_save1GenerationOf(const fs::path& path);
bool gf_saveUpto3GenerationsOf(const fs::path& path);
void lf_copyGeneration(const fs::path& source, const fs::path& target, bool& result);
void gf_removeFilesFromDirectory(const fs::path& folder);
void gf_removeXMLFilesFromDirectory();
// Throws fs::filesystem_error when the folder cannot be walked.
uint64_t gf_countFiles(const fs::path& folder);
uint64_t gf_countRegularFiles(fs::directory_iterator iteration);
fs::path gf_appDataPath();
bool gf_openParentFolder(const fs::path& path);
bool gf_openParametersFolder();
bool gf_openManual();

} // namespace ovd
