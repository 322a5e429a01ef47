#pragma once

// Liveries from the lines of one simulator aircraft configuration file (aircraft.cfg or
// sim.cfg): its type code, its [fltsim.N] sections, the checks that a livery can really
// be created, its airline and registration, and the claim of its title for this scan.
// Everything refused goes to the scan's report lists with its reason.
//
// The scan runs these on its worker threads, one file each, many at once. The only
// state they share is claimedTitles (under claimedTitlesMutex), the report lists
// (each under its own mutex), the code tables (locked by themselves) and reference
// data that stays unchanged while the workers run.

#include "liveries/livery_data.h"
#include "liveries/livery_tables.h"
#include "refdata/code_tables.h"

#include <cstdint>
#include <filesystem>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ovd {

// Titles accepted in the current scan; the first file to claim a title keeps it.
// Emptied with the scan's reports.
extern std::set<std::string, std::less<>> claimedTitles;
extern std::mutex claimedTitlesMutex;

// The result of one key reader.
struct KeyValue {
    bool found = false;
    std::string value;
};

// Whether the whole line is "key = value" with the key in any letter case, blanks
// around the key and the equals sign, and a value that starts and ends with a
// non-blank character. The value has blanks around it removed; empty when the line
// does not match. (As the expression \s*(key)\s*=\s*(.*\S)\s* would match it, but
// without a backtracking matcher, so that lines of any length are safe.)
KeyValue lf_matchKeyValue(std::string_view line, std::string_view key);

KeyValue lf_titleValue(std::string_view line);
KeyValue lf_simValue(std::string_view line);
KeyValue lf_modelValue(std::string_view line);
KeyValue lf_textureValue(std::string_view line);
// Takes a section line's model, sim or texture key into the first of them that is
// still empty; a line gives at most one of the three.
void lf_takePartKeys(std::string_view line, std::string& model, std::string& sim, std::string& texture);
// Empty when the line is no atc_model line.
std::string lf_atcModelValue(std::string_view line);
KeyValue lf_atcIdValue(std::string_view line);
KeyValue lf_parkingTypesValue(std::string_view line);
KeyValue lf_parkingCodesValue(std::string_view line);

// Plain, case-sensitive substring tests, as the duplicate-key checks use them.
bool lf_hasAtcIdKey(std::string_view line);
bool lf_hasParkingTypesKey(std::string_view line);
bool lf_hasParkingCodesKey(std::string_view line);

// The number of a [fltsim.N] header line as text: its digits, "10000" for a line that
// holds "[fltsim." or "[FLTSIM." but is no clean header, empty for no header (a line
// commented out with // is none).
std::string lf_fltsimNumber(std::string_view line);

// False when a header number does not fit 32 bits (logged) or is above 10000 (an
// invalid configuration file); a file without any header is listed as empty and
// passes.
bool lf_checkFltsimNumbers(const std::vector<std::string>& lines, const std::filesystem::path& path);

// A model code as the configuration gave it, corrected by the dbase fixes (and
// reported as such), or empty after reporting it as invalid.
std::string lf_knownOrFixedModel(const std::string& code, const std::string& pathText);
// The file's type code from its first atc_model line, corrected by the dbase's fixes;
// empty (and reported) when it is missing or unknown.
std::string lf_generalAtcModel(const std::filesystem::path& path, const std::vector<std::string>& lines);

// Cuts the lines into [fltsim.N] sections and parses each; the liveries in section
// order.
std::list<LiveryData> lf_splitFltsimSections(int32_t folderNumber, const std::vector<std::string>& lines,
                                             std::string_view generalModel, const std::filesystem::path& path,
                                             const std::filesystem::path& fileFolder);

// One section, its header line first: at most one livery.
std::list<LiveryData> lf_procesFltSimSection(int32_t folderNumber, std::vector<std::string> section,
                                             std::string_view generalModel, const std::filesystem::path& path,
                                             const std::filesystem::path& fileFolder);

// The livery {title, registration, key, folder number} when this call claimed the
// title; the empty record when the title was claimed before in this scan.
LiveryData lf_claimTitle(int32_t folderNumber, const AircraftKey& key, const std::string& title,
                         const std::string& registration);

bool lf_isDontUseTitle(std::string_view title);

// Shared with the other configuration-file variant.
// A path's UTF-8 text for reports; its bytes when it has no UTF-16 form.
std::string lf_pathText(const std::filesystem::path& path);
// A livery part's place: the name appended as text to the file's folder, trailing dots
// and blanks dropped (an empty model value names the folder "model").
std::filesystem::path lf_partPath(const std::filesystem::path& fileFolder, std::string name);
// The text of a part's place as the configuration file names it, trailing dots kept
// ("model." for an empty model value): for the reports.
std::string lf_partPathText(const std::filesystem::path& fileFolder, std::string_view name);
// The kind of thing at the path; not_found also for names that cannot exist. Throws
// fs::filesystem_error for any other failure to ask.
std::filesystem::file_type lf_pathKind(const std::filesystem::path& path);

// The whole parse of one file's lines (already decoded): the header numbers, the type
// code, then the sections. The folder is the one that holds the file, where the
// livery's model and texture folders and its .air file must be.
std::list<LiveryData> lf_parseAircraftCfgLines(int32_t folderNumber, const std::vector<std::string>& lines,
                                               const std::filesystem::path& path,
                                               const std::filesystem::path& fileFolder);

// Empties claimedTitles (with the scan's reports).
void gf_clearClaimedTitles();

} // namespace ovd
