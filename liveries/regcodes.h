#pragma once

// Registration codes: which installed livery title belongs to which registration.
// Three sources, each overriding the one before for the same registration: the
// registrations written in the scanned liveries (in-line codes), the program's own
// list (input/AIG-regcodes.enc) and the user's lists (.TXT files in input/my_regcodes).
// The same two lists also name don't-use titles (a title without registration), which
// the liveries scan leaves out.
//
// The tables are filled once per process on the start-up thread (inside
// processScannedLiveries) and read afterwards without a lock. Their title views point
// into airlineModelTitles, so they are emptied together with the livery tables
// (gf_clearRegcodeTables with gf_resetLiveryTables).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ovd {

namespace fs = std::filesystem;

// One livery definition of a registration-code list. Without registrations it names a
// don't-use title.
struct RegcodeEntry {
    std::string title;
    // Each code once, ascending byte-wise.
    std::vector<std::string> regcodes;
    bool special = false;

    friend bool operator==(const RegcodeEntry&, const RegcodeEntry&) = default;
};

// FNV-1a (64 bit) over the bytes of a text. Transparent, so that a string_view or a
// std::string finds a key without a copy.
struct RegcodeHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept {
        uint64_t hash = 14695981039346656037ULL;
        for (const char c : text) {
            hash ^= static_cast<uint8_t>(c);
            hash *= 1099511628211ULL;
        }
        return static_cast<size_t>(hash);
    }
};

using RegcodeMap = std::unordered_map<std::string, std::string_view, RegcodeHash, std::equal_to<>>;

// Registration (byte-exact) -> installed livery title (a view into airlineModelTitles).
// processScannedLiveries reserves it and sets its load factor before it is filled.
extern RegcodeMap regcodeMap;
// Installed title -> the registration written in that livery itself (in-line codes only).
extern std::unordered_map<std::string_view, std::string> titleRegcodes;
// The registration of every special entry with exactly one registration.
extern std::set<std::string, std::less<>> specialRegcodes;
// The title of every installed special entry, once per entry (a title may repeat).
// Random picks in livery matching avoid these titles.
extern std::vector<std::string_view> reservedTitles;
// Titles the lists name without any registration; filled at scan time, which leaves
// these liveries out.
extern std::vector<std::string> dontUseTitles;
// Held to change dontUseTitles and to look a title up in it: a worker the scan gave up
// on may still be parsing while the next scan empties and refills the list.
extern std::mutex dontUseTitlesMutex;
// The lines of output/info/OfflineRegcodes.txt of the last processOfflineRegcodes.
extern std::vector<std::string> offlineRegcodeReport;

// The third field of a user line that marks its entry special.
inline constexpr std::string_view specialMarker = "#";
// Valid lengths of a registration in a user list.
inline constexpr size_t minRegcodeLength = 3;
inline constexpr size_t maxRegcodeLength = 12;
// Lines of a user list shorter than this (in characters, before trimming) are skipped.
inline constexpr size_t minRegcodeLineLength = 6;

extern const fs::path offlineRegcodesPath; // output/info/OfflineRegcodes.txt

// ---- Reading the sources ---------------------------------------------------------------

// Appends the entries of input/AIG-regcodes.xml (deciphered by the caller). False when a
// problem was logged: the file does not load (it is then removed), has no meta block or
// no <aig> element, or repeats the title of the entry before.
bool readAigRegcodeXml(std::vector<RegcodeEntry>& entries);

// What one line of a user list gives: an entry or none, and the codes of a wrong length
// that were left out (each to be reported).
struct RegcodeLine {
    std::optional<RegcodeEntry> entry;
    std::vector<std::string> wrongLengthCodes;
};
// Parses one line of a user list (any bytes; lines come as UTF-8).
RegcodeLine lf_parseRegcodeLine(std::string_view line);

// Appends the entries of every .TXT file (extension in any case) directly in the folder,
// in file-name order, in whatever encoding each file has. False when a problem was
// logged (a code of a wrong length, an error walking the folder).
bool readRegcodeTxtFiles(const fs::path& folder, std::vector<RegcodeEntry>& entries);

// At scan time (the caller empties dontUseTitles first): the titles without
// registrations of input/AIG-regcodes.xml (deciphered and removed by the caller), and of
// the user's files in input/my_regcodes.
void readAigDontUseTitles();
void readMyDontUseTitles();

// ---- Building the tables ---------------------------------------------------------------

// The stored copy of the title in airlineModelTitles (byte-exact); empty when the title
// is not installed.
std::string_view findInstalledTitle(std::string_view title);

// Enters the registrations written in the scanned liveries (liveryList, after the title
// tables are built); clashes go to output/errors/InlineRegcodes.txt.
void inlineRegcodes();

// Merges the entries, in order, into regcodeMap, specialRegcodes and reservedTitles;
// entries whose title is not installed are skipped. Adds its report lines to
// offlineRegcodeReport.
void mergeRegcodes(const std::vector<RegcodeEntry>& entries);

// Deciphers and merges the program's list, then merges the user's lists, and writes the
// report to output/info/OfflineRegcodes.txt. Never throws.
void processOfflineRegcodes();

// Empties every table above except dontUseTitles (the scan's own). Only while nothing
// reads them; with the livery tables' reset.
void gf_clearRegcodeTables();

} // namespace ovd
