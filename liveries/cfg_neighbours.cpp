/*
 * Collects the scan's report texts in one list per kind of refusal or fix. Each adder builds its
 * whole text first and then hands it to lf_append with a list and that list's own mutex, so a lock
 * covers little more than the push_back and workers reporting to different lists do not wait for
 * each other.
 */
#include "liveries/cfg_neighbours.h"

#include <fmt/format.h>

namespace ovd {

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
std::vector<std::string> modelFixReports;
std::mutex modelFixReportsMutex;

namespace {

// A template because modelFixReports is a vector and the others are std::list. The list and mutex
// passed must belong together, since nothing here checks the pairing.
template <typename Lines> void lf_append(Lines& lines, std::mutex& mutex, std::string text) {
    const std::lock_guard lock(mutex);
    lines.push_back(std::move(text));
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

void reportInvalidAirlineCode(std::string_view code, std::string_view pathText, std::string_view suffix) {
    lf_append(invalidAirlineCodes, invalidAirlineCodesMutex,
              fmt::format("{:12} in {} {}", code, pathText, suffix));
}

void reportInvalidModelCode(std::string_view code, std::string_view pathText) {
    lf_append(invalidModelCodes, invalidModelCodesMutex, fmt::format("{:16} in {}", code, pathText));
}

void lf_addEmptyCfgFile(std::string_view pathText) {
    lf_append(emptyCfgFiles, emptyCfgFilesMutex, std::string(pathText));
}

} // namespace ovd
