#pragma once

// Liveries from the aircraft packages that keep one folder per type, IVAO_<type> below
// IVAO_MTL: the type code comes from the folder name and each livery's airline from the
// start of its title. The key readers, the header rules, the title claim and the
// reports are those of the general aircraft.cfg parser.
//
// Safe to run from several scan worker threads at once, like that parser.

#include "liveries/livery_data.h"

#include <cstdint>
#include <filesystem>
#include <list>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace ovd {

// The scan's worker task for one such file: its liveries, the empty list when the file
// gives none. Releases the scan slot however it ends; exceptions are logged and raised
// again.
std::list<LiveryData> lf_searchLiveriesinIVAOFile(int32_t folderNumber, const std::filesystem::path& path);

// The type code of a path ending in IVAO_MTL/IVAO_<code>/aircraft.cfg (either separator,
// any letter case), suffix-fixed and checked against the dbase's codes and fixes; empty
// (and reported) otherwise.
std::string lf_ivaoModelCode(const std::filesystem::path& path);

// Cuts the lines into [fltsim.N] sections (any other line holding "[" ends one) and keeps
// the liveries with both an airline and a model.
std::list<LiveryData> lf_splitIvaoSections(int32_t folderNumber, const std::vector<std::string>& lines,
                                           std::string_view modelCode, const std::filesystem::path& path,
                                           const std::filesystem::path& fileFolder);

// One section, its header line first: the livery, or the empty record.
LiveryData lf_procesIvaoSection(int32_t folderNumber, std::vector<std::string> section,
                                std::string_view modelCode, const std::filesystem::path& path,
                                const std::filesystem::path& fileFolder);

// The text compiled as a case-insensitive ECMAScript expression.
std::regex lf_icaseRegex(const std::string& text);

// The airline code of a title as the expression <type code>\s*(\w\w\w).*$ would take it
// (case-insensitive, the whole title), without a backtracking matcher so that titles of
// any length are safe; nothing when the title does not match.
std::optional<std::string> lf_ivaoTitleAirline(std::string_view title, std::string_view modelCode);

} // namespace ovd
