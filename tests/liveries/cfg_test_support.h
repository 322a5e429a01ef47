#pragma once

// Shared by the tests of both aircraft configuration variants.

#include "liveries/scan_reports.h"

#include <string>
#include <string_view>
#include <vector>

namespace ovd::test {

// Every report line, marked with its list, in list order.
inline std::vector<std::string> lf_reports() {
    std::vector<std::string> lines;
    for (const auto& l : emptyCfgFiles)
        lines.push_back("empty: " + l);
    for (const auto& l : invalidCfgFiles)
        lines.push_back("invalid: " + l);
    for (const auto& l : invalidModelCodes)
        lines.push_back("model: " + l);
    for (const auto& l : modelFixReports)
        lines.push_back("fix: " + l);
    for (const auto& l : invalidAirlineCodes)
        lines.push_back("airline: " + l);
    for (const auto& l : incompleteSections)
        lines.push_back("section: " + l);
    return lines;
}

inline std::string lf_replaceAll(std::string text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace ovd::test
