#pragma once

// Small flight-plan files in the simulator's XML flight-plan format, one per created live
// aircraft that has both route codes: the simulator loads the plan for the object. They
// live in the folder "orig_dest" of the application-data folder and are named after the
// object id.

#include "records/aircraft_records.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ovd {

// appDataFolder / "orig_dest" once gf_createFlightPlanFolder ran; empty before.
extern std::filesystem::path flightPlanFolder;

// Sets flightPlanFolder and creates it with its missing parents; a failure is logged.
// Whether the folder exists afterwards (a failing existence query throws
// std::filesystem::filesystem_error "exists").
bool gf_createFlightPlanFolder();

// "{object id}.pln" in flightPlanFolder.
std::filesystem::path gf_flightPlanPath(uint32_t objectId);

// Writes (creates or replaces) the plan of the aircraft, nine lines with LF line ends, the
// last one empty: "IFR" for business jets, large and heavy aircraft, else "VFR"; its
// route codes, three blanks for a code not set. False when the file cannot be written.
bool gf_writeFlightPlan(const std::filesystem::path& path, const AcRecord& aircraft);

// The path as the simulator takes it: in the ANSI code page. Nothing (and a warning in
// the log) when the code page has no character for one of the path's: another path
// would name another file.
std::optional<std::string> gf_flightPlanPathAnsi(const std::filesystem::path& path);

// Has the simulator load the plan file for the object (under simConnectMutex, unless the
// connection is blocked). False when the path cannot be given to the simulator or the
// call fails.
bool gf_sendFlightPlan(uint32_t objectId, const std::filesystem::path& path);

} // namespace ovd
