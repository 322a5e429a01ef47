#pragma once

// What the aircraft.cfg parser uses of the scan reports, which are not in the tree yet:
// the report lists the parser appends to from the scan's worker threads. Small
// stand-ins with the names and meanings their owner will give them; when it lands, its
// definitions replace the ones in cfg_neighbours.cpp and this header goes.

#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ovd {

// The scan's report lists. Each has its own mutex, held only for an append; the scan
// writes, sorts and empties them on the start-up thread once its workers are done.
extern std::list<std::string> emptyCfgFiles;
extern std::mutex emptyCfgFilesMutex;
extern std::list<std::string> invalidCfgFiles;
extern std::mutex invalidCfgFilesMutex;
extern std::list<std::string> incompleteSections;
extern std::mutex incompleteSectionsMutex;
extern std::list<std::string> invalidAirlineCodes;
extern std::mutex invalidAirlineCodesMutex;
extern std::list<std::string> invalidModelCodes;
extern std::mutex invalidModelCodesMutex;
extern std::vector<std::string> modelFixReports;
extern std::mutex modelFixReportsMutex;

void lf_addInvalidCfgFile(std::string_view text);
void lf_addIncompleteSection(std::string_view text);
void lf_addModelFix(std::string_view text);
// "{:12} in {} " of code and path text, then the suffix (a section's header line).
void reportInvalidAirlineCode(std::string_view code, std::string_view pathText, std::string_view suffix);
// "{:16} in {}" of code and path text.
void reportInvalidModelCode(std::string_view code, std::string_view pathText);
// Appends the path text to emptyCfgFiles under its mutex.
void lf_addEmptyCfgFile(std::string_view pathText);

// Titles the registration-code sources list without any registration (defined with the
// registration-code tables); rebuilt before the scan's workers start and only read
// while they run.
extern std::vector<std::string> dontUseTitles;

} // namespace ovd
