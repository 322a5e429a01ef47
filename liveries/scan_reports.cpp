/*
 * Gathers one text line for each thing the scan rejects and turns these lines into report files
 * and a log summary. Worker threads append under a lock for each list, while writing works on
 * copies taken under the same locks, so no worker waits for a sort or for the disk. A scan clears
 * old files first, then loads the don't-use titles, parses, writes the reports and finally empties
 * the lists. Emptying before writing would lose the reports, since the lists are their only
 * source.
 */
#include "liveries/scan_reports.h"

#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/strings.h"
#include "foundation/text_files.h"
#include "liveries/aircraft_cfg.h"
#include "liveries/regcodes.h"
#include "refdata/decipher.h"

#include <algorithm>
#include <exception>
#include <fmt/format.h>
#include <system_error>

namespace ovd {

namespace fs = std::filesystem;

// std::list has its own sort and unique, which relink nodes instead of moving strings;
// lf_writeSortedList relies on both.
std::list<std::string> emptyCfgFiles;
std::mutex emptyCfgFilesMutex;
std::list<std::string> invalidCfgFiles;
std::mutex invalidCfgFilesMutex;
std::list<std::string> incompleteSections;
std::mutex incompleteSectionsMutex;
std::list<std::string> invalidAirlineCodes;
std::mutex invalidAirlineCodesMutex;
std::list<std::string> invalidModelCodes;
std::mutex invalidModelCodesMutex;
// A vector is enough here, as the fixes are never sorted or reduced.
std::vector<std::string> modelFixReports;
std::mutex modelFixReportsMutex;

namespace {

// The text comes in by value, so callers format it before the lock is taken and the lock covers
// just the move into the list.
template <typename Lines> void lf_append(Lines& lines, std::mutex& mutex, std::string text) {
    const std::lock_guard lock(mutex);
    lines.push_back(std::move(text));
}

// A copy taken under the list's mutex, so that late appends of a given-up worker
// neither race with the sort nor slip into the middle of a write.
template <typename Lines> Lines lf_snapshot(const Lines& lines, std::mutex& mutex) {
    const std::lock_guard lock(mutex);
    // The copy is complete before the lock is released, as locals are destroyed after the return
    // value is made.
    return lines;
}

template <typename Lines> void lf_empty(Lines& lines, std::mutex& mutex) {
    const std::lock_guard lock(mutex);
    lines.clear();
}

// For writes that report failure by returning false, where there is no exception text to log.
void lf_logWriteFailure(const fs::path& path) {
    gf_log(fmt::format("Error writing file {}: the file could not be written", gf_pathToUtf8(path)));
}

// Failures end here as a log line and false, including a folder that cannot be created. An empty
// list is written too, giving an empty file.
bool lf_writeFixes(const std::vector<std::string>& lines) {
    try {
        fs::create_directories(fixesPath.parent_path());
        if (gf_writeLines(lines, fixesPath))
            return true;
        lf_logWriteFailure(fixesPath);
    } catch (const std::exception& e) {
        gf_log(fmt::format("Error writing file {}: {}", gf_pathToUtf8(fixesPath), e.what()));
    }
    return false;
}

// Called just before something is written, so a scan without errors does not create the folder.
void lf_createErrorsFolder() {
    if (!fs::exists(errorsFolder))
        fs::create_directories(errorsFolder);
}

// Sorts, writes and logs one errors list; the log line gets the count and the path.
bool lf_writeSortedList(std::list<std::string> lines, const fs::path& path, std::string_view logFormat,
                        bool withPlural, bool reduceEqualLines) {
    // Counted before equal lines are dropped, so the log tells the number of rejections: with five
    // lines of which three are equal, it says 5 while the reduced file holds 3.
    const size_t count = lines.size();
    lines.sort();
    // unique removes neighbouring equals only, so it depends on the sort above.
    if (reduceEqualLines)
        lines.unique();
    lf_createErrorsFolder();
    const bool written = gf_writeListLines(lines, path);
    const std::string pathText = gf_pathToUtf8(path);
    // The format is checked at run time, not by the compiler. With the plural it needs three
    // placeholders, otherwise two; one placeholder too many makes fmt throw.
    if (withPlural)
        gf_log(
            fmt::format(fmt::runtime(logFormat), count, gf_plural(static_cast<uint64_t>(count)), pathText));
    else
        gf_log(fmt::format(fmt::runtime(logFormat), count, pathText));
    if (!written)
        lf_logWriteFailure(path);
    return written;
}

} // namespace

void lf_addInvalidCfgFile(std::string_view text) {
    lf_append(invalidCfgFiles, invalidCfgFilesMutex, std::string(text));
}

void lf_addIncompleteSection(std::string_view text) {
    lf_append(incompleteSections, incompleteSectionsMutex, std::string(text));
}

void lf_addModelFix(std::string_view text) {
    lf_append(modelFixReports, modelFixReportsMutex, std::string(text));
}

// The code comes first and is padded to 12 characters, so sorting groups equal codes and the paths
// line up. "ABC" gets nine blanks; a longer code is not cut.
void reportInvalidAirlineCode(std::string_view code, std::string_view pathText, std::string_view suffix) {
    lf_append(invalidAirlineCodes, invalidAirlineCodesMutex,
              fmt::format("{:12} in {} {}", code, pathText, suffix));
}

// Without a section text, two sections of one file with the same bad code give equal lines. Both
// stay in the report, as this list is not reduced.
void reportInvalidModelCode(std::string_view code, std::string_view pathText) {
    lf_append(invalidModelCodes, invalidModelCodesMutex, fmt::format("{:16} in {}", code, pathText));
}

void lf_addEmptyCfgFile(std::string_view pathText) {
    lf_append(emptyCfgFiles, emptyCfgFilesMutex, std::string(pathText));
}

void removePreviousScanReports() {
    const fs::path* const files[] = {&aircraftCfgWithNoFltsimSectionPath,
                                     &liveriesScannedPath,
                                     &inlineRegcodesPath,
                                     &invalidAirlineCodesPath,
                                     &invalidAircraftCodesPath,
                                     &fixesPath,
                                     &invalidAircraftCfgFilesPath,
                                     &incompleFltsimSectionsPath};
    try {
        for (const fs::path* file : files)
            fs::remove(*file); // a missing file is no error
        // Files of the user or of other parts keep the folder.
        if (fs::exists(errorsFolder) && fs::is_empty(errorsFolder))
            fs::remove(errorsFolder);
    } catch (const std::exception& e) {
        gf_log(fmt::format("problems with removing previous files: {}", e.what()));
    }
}

void prepareDontUseTitles() {
    // Done before anything that can fail, so titles of an earlier scan are gone even when no list
    // can be read.
    lf_empty(dontUseTitles, dontUseTitlesMutex);
    try {
        // When deciphering returns false, the program's list is skipped and the user's lists are
        // still read.
        if (gf_streamDecrypt(aigRegcodesEncPath, aigRegcodesXmlPath)) {
            // The plain list must not stay on disk, whatever reading it did.
            try {
                readAigDontUseTitles();
            } catch (...) {
                removeFileWarn(aigRegcodesXmlPath);
                // Passed on to the outer handler, which logs it. The user's lists are then
                // skipped, because control has left the block that reads them.
                throw;
            }
            removeFileWarn(aigRegcodesXmlPath);
        }
        if (gf_countFiles(myRegcodesFolder) > 0)
            readMyDontUseTitles();
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("exception: {}", e.what()));
    }
}

// Each list is copied once, and the emptiness test, the count and the file all use that copy. A
// line appended later changes none of them.
bool writeScanReports() {
    const auto airlineCodes = lf_snapshot(invalidAirlineCodes, invalidAirlineCodesMutex);
    const auto modelCodes = lf_snapshot(invalidModelCodes, invalidModelCodesMutex);
    const auto fixes = lf_snapshot(modelFixReports, modelFixReportsMutex);
    const auto cfgFiles = lf_snapshot(invalidCfgFiles, invalidCfgFilesMutex);
    const auto sections = lf_snapshot(incompleteSections, incompleteSectionsMutex);
    auto emptyFiles = lf_snapshot(emptyCfgFiles, emptyCfgFilesMutex);

    // Empty configuration files are left out of this test: they are information, so a scan that
    // found nothing else still logs "No errors".
    const bool errors = !airlineCodes.empty() || !modelCodes.empty() || !fixes.empty() || !cfgFiles.empty() ||
                        !sections.empty();
    gf_log(errors ? "\nErrors:" : "\nNo errors");

    // The &= below evaluates its right side even when the flag is already false, so one failed
    // file does not stop the later ones.
    bool allWritten = true;
    if (!airlineCodes.empty())
        allWritten &= lf_writeSortedList(airlineCodes, invalidAirlineCodesPath,
                                         "{:5} invalid airline code{}, see {}", true, false);
    if (!modelCodes.empty())
        allWritten &= lf_writeSortedList(modelCodes, invalidAircraftCodesPath,
                                         "{:5} invalid model code{}, see {}", true, false);
    if (!fixes.empty()) {
        // Outside the try block of lf_writeFixes, so a folder that cannot be created throws to the
        // caller here, as it does for the sorted lists.
        lf_createErrorsFolder();
        const bool written = lf_writeFixes(fixes);
        gf_log(fmt::format("{:5} fixes, see {}", fixes.size(), gf_pathToUtf8(fixesPath)));
        allWritten &= written;
    }
    if (!cfgFiles.empty())
        allWritten &= lf_writeSortedList(cfgFiles, invalidAircraftCfgFilesPath,
                                         "{:5} invalid aircraft.cfg files, see {}", false, false);
    if (!sections.empty())
        allWritten &= lf_writeSortedList(sections, incompleFltsimSectionsPath,
                                         "{:5} incomplete [fltsim.x] sections, see {}", false, true);

    gf_log("\nInformation:");
    if (!emptyFiles.empty()) {
        emptyFiles.sort();
        // The folder exists from start-up; should the user have removed it meanwhile,
        // the report still finds its place.
        std::error_code ec;
        // This overload does not throw. If the folder is still missing, the write below returns
        // false and is logged.
        fs::create_directories(aircraftCfgWithNoFltsimSectionPath.parent_path(), ec);
        const bool written = gf_writeListLines(emptyFiles, aircraftCfgWithNoFltsimSectionPath);
        gf_log(fmt::format("{:5} empty aircraft.cfg files, see {}", emptyFiles.size(),
                           gf_pathToUtf8(aircraftCfgWithNoFltsimSectionPath)));
        if (!written)
            lf_logWriteFailure(aircraftCfgWithNoFltsimSectionPath);
        allWritten &= written;
    }
    return allWritten;
}

// Can run apart from writeScanReports, as it copies the list itself and leaves it filled.
bool writeFixesReport() {
    return lf_writeFixes(lf_snapshot(modelFixReports, modelFixReportsMutex));
}

bool gf_writeListLines(const std::list<std::string>& texts, const fs::path& path) {
    return gf_writeLines(texts, path);
}

// The locks are taken one after another, never two together, so no lock order has to be kept.
void resetScanReports() {
    lf_empty(emptyCfgFiles, emptyCfgFilesMutex);
    lf_empty(invalidCfgFiles, invalidCfgFilesMutex);
    lf_empty(incompleteSections, incompleteSectionsMutex);
    lf_empty(invalidAirlineCodes, invalidAirlineCodesMutex);
    lf_empty(invalidModelCodes, invalidModelCodesMutex);
    // Emptied with the others: a second scan in the same process would otherwise write
    // and count the earlier scan's fixes again.
    lf_empty(modelFixReports, modelFixReportsMutex);
    gf_clearClaimedTitles();
    lf_empty(dontUseTitles, dontUseTitlesMutex);
}

} // namespace ovd
