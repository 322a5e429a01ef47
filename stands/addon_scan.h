#pragma once

// The add-on airport scan: run once by the start-up while SCAN_AIRPORTS is set. The
// scenery folders named by afolder0..afolder9 are searched for .bgl files with
// airports; each airport found is linked to a ready airport file of the maker's archive
// (a link file) or gets an airport file generated from the scenery. Results land in
// airports/my_ORBX ("simaddon" airports) and airports/my_thirdparty (all others), a
// report in output/info/AirportsScanLog.txt. Runs on the start-up thread.

#include "stands/airport_file.h"

#include <atomic>
#include <cstdint>
#include <filesystem>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace ovd {

// 64-bit FNV-1a over the code's four bytes.
struct IcaoCodeHash {
    size_t operator()(const AirportCode& code) const noexcept;
};

// The codes of input/ICAO_airports.txt; only counted, emptied when the scan ends.
extern std::unordered_set<AirportCode, IcaoCodeHash> icaoAirportCodes;

// The whole scan. Throws UserErrorException 522 (no ICAO_airports.txt), 49 (no scan
// folder) and 42 (a scan folder inside the stock scenery), and std::invalid_argument
// for a code of ICAO_airports.txt that is not four letters or digits.
void gf_scanAddonAirports();

void lf_readIcaoAirports();
// The non-empty afolder values, in order.
std::vector<std::filesystem::path> lf_airportFolders();
void lf_runAirportScan(const std::vector<std::filesystem::path>& folders);
// True when airports/my_thirdparty holds files afterwards.
bool lf_scanFolders(const std::vector<std::filesystem::path>& folders);
void lf_scanFolderList(const std::vector<std::filesystem::path>& folders);
// Whether the path lies inside the stock scenery folder (case-insensitive); false
// while that is not known.
bool lf_inStockScenery(const std::filesystem::path& path);
void lf_scanAirportFolder(const std::filesystem::path& folder);

// Whether the file is to be decoded: extension .bgl in any case, none of the excluded
// folder names in its path, and an airport section.
bool lf_isAirportSceneryFile(const std::filesystem::path& path);

// Writes a link file for the airport when the archive holds a file for it.
bool lf_linkAddonAirport(AirportFileData& data);
std::optional<std::string> lf_simaddonLinkTarget(const AirportCode& code);
std::optional<std::string> lf_thirdpartyLinkTarget(const AirportFileData& data);
// Writes an airport file from the decoded scenery.
void lf_generateAirportFile(AirportFileData& data, int32_t helipads);

// A code as shown in messages: four blanks for an empty code.
std::string lf_shownCode(const AirportCode& code);

// The simulator's stock scenery folder; set by the start-up before the scan runs.
extern std::filesystem::path stockSceneryPath;

// The counts of files in airports/my_ORBX and airports/my_thirdparty that the main
// window shows.
extern std::atomic<int64_t> myOrbxCount;
extern std::atomic<int64_t> myThirdpartyCount;

} // namespace ovd
