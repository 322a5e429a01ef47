#pragma once

// The liveries scan's reports: what the scan could not use and why. The parsers append
// one line per rejection from the scan's worker threads; at the end of the scan the
// lists go to text files in output/errors and output/info, with a short summary in the
// log.

// dontUseTitles, which a scan prepares here and the parsers read, lives with the
// registration-code tables.
#include "liveries/regcodes.h"

#include <filesystem>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ovd {

// Each list has its own mutex. It is held for every append, and also while the start-up
// thread sorts, copies or empties the list: a worker whose result the scan gave up on
// may still append after the scan went on.
extern std::list<std::string> emptyCfgFiles; // output/info/AircraftCfgWithNoFltsimSection.txt
extern std::mutex emptyCfgFilesMutex;
extern std::list<std::string> invalidCfgFiles; // output/errors/InvalidAircraftCfgFiles.txt
extern std::mutex invalidCfgFilesMutex;
extern std::list<std::string> incompleteSections; // output/errors/IncompleFltsimSections.txt
extern std::mutex incompleteSectionsMutex;
extern std::list<std::string> invalidAirlineCodes; // output/errors/InvalidAirlineCodes.txt
extern std::mutex invalidAirlineCodesMutex;
extern std::list<std::string> invalidModelCodes; // output/errors/InvalidAircraftCodes.txt
extern std::mutex invalidModelCodesMutex;
extern std::vector<std::string> modelFixReports; // output/errors/Fixes.txt, in arrival order
extern std::mutex modelFixReportsMutex;

void lf_addInvalidCfgFile(std::string_view text);
void lf_addIncompleteSection(std::string_view text);
void lf_addModelFix(std::string_view text);
// "{:12} in {} " of code and path text, then the suffix (a section's header line).
void reportInvalidAirlineCode(std::string_view code, std::string_view pathText, std::string_view suffix);
// "{:16} in {}" of code and path text.
void reportInvalidModelCode(std::string_view code, std::string_view pathText);
// One configuration file without any [fltsim.N] header.
void lf_addEmptyCfgFile(std::string_view pathText);

// First step of a scan: removes the previous scan's report files and
// output/LiveriesScanned.xml, then output/errors when it is empty. The first failure
// ends the removal and is logged; it never throws.
void removePreviousScanReports();

// Second step of a scan: empties and refills dontUseTitles (liveries/regcodes.h) from
// the program's and the user's registration-code lists. Problems are logged as warnings;
// it never throws.
void prepareDontUseTitles();

// After LiveriesScanned.xml: writes the non-empty lists to their files and the summary
// to the log. True when every file that was due was written; a file that could not be
// written is logged as an error. Creating output/errors may throw fs::filesystem_error.
bool writeScanReports();

// Writes modelFixReports to output/errors/Fixes.txt (creating its folder). True when
// written; a failure is logged as "Error writing file {}: {}".
bool writeFixesReport();

// Each text followed by LF, UTF-8 as it is, truncating the file. True only when the file
// was opened and every byte reached it.
bool gf_writeListLines(const std::list<std::string>& texts, const std::filesystem::path& path);

// Last step of a scan: empties every report list, claimedTitles and dontUseTitles.
void resetScanReports();

} // namespace ovd
