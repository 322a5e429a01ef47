/*
 * Writes a small XML flight plan for one aircraft and hands its path to the simulator.
 * gf_createFlightPlanFolder has to run first, because gf_flightPlanPath builds on the
 * flightPlanFolder it sets. A plan then takes three steps: its path from the object id, the file
 * from gf_writeFlightPlan, and gf_sendFlightPlan, which converts the path to the ANSI code page
 * and makes the SimConnect call under simConnectMutex.
 */
#include "links/simconnect/flight_plan.h"

#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/strings.h"
#include "links/simconnect/sim_ids.h"
#include "links/simconnect/sim_queues.h"
#include "platform/simconnect/simconnect.h"
#include "platform/win32/codepage.h"

#include <fmt/format.h>

#include <fstream>
#include <system_error>

namespace ovd {

std::filesystem::path flightPlanFolder;

namespace {

std::string lf_routeCode(const RouteCode& code) {
    return code.empty() ? std::string("   ") : code.str();
}

bool lf_instrumentRules(AircraftCategory category) {
    return category == AircraftCategory::Buzjets || category == AircraftCategory::Large ||
           category == AircraftCategory::Heavy;
}

} // namespace

bool gf_createFlightPlanFolder() {
    flightPlanFolder = appDataFolder / "orig_dest";
    std::error_code error;
    // An existing folder is no error here. With an error code passed in, a failure is logged and
    // the checks below still run; the return value rests on the file status alone.
    std::filesystem::create_directories(flightPlanFolder, error);
    if (error)
        gf_log(fmt::format("gf_createFlightPlanFolder: {}", error.message()));
    // Every plan is named to the simulator by a path in the ANSI code page: say once,
    // at the start, when this folder's path has no such form.
    bool nameable = false;
    // A conversion that throws counts as "cannot be named": the warning follows and the start-up
    // goes on.
    try {
        nameable = try_wide_to_ansi(utf8_to_wide(gf_pathToUtf8(flightPlanFolder))).has_value();
    } catch (const std::exception&) {
    }
    if (!nameable)
        gf_logWarning(fmt::format("gf_createFlightPlanFolder: {} cannot be named in code page {}, "
                                  "AI aircraft get no flight plans",
                                  gf_pathToUtf8(flightPlanFolder), ansiCodePage));
    // A file where the folder should be is no folder: the plans could not be written.
    std::error_code existsError;
    const std::filesystem::file_status status = std::filesystem::status(flightPlanFolder, existsError);
    // For a missing path status() may set the error code as well as the type not_found. That case
    // is left to the return value false; other query errors are thrown.
    if (existsError && status.type() != std::filesystem::file_type::not_found)
        throw std::filesystem::filesystem_error("exists", flightPlanFolder, existsError);
    const bool folder = status.type() == std::filesystem::file_type::directory;
    // Skipped when create_directories already reported an error, so one cause is not logged twice.
    if (!folder && !error && std::filesystem::exists(status))
        gf_log(fmt::format("gf_createFlightPlanFolder: {}",
                           std::make_error_code(std::errc::not_a_directory).message()));
    return folder;
}

std::filesystem::path gf_flightPlanPath(uint32_t objectId) {
    return flightPlanFolder / fmt::format("{}.pln", objectId);
}

bool gf_writeFlightPlan(const std::filesystem::path& path, const AcRecord& aircraft) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file.is_open())
        return false;
    file << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         << "<SimBase.Document Type=\"AceXML\" version=\"4,3\">\n"
         << "<FlightPlan.FlightPlan>\n"
         << "<FPType>" << (lf_instrumentRules(aircraft.category) ? "IFR" : "VFR") << "</FPType>\n"
         << "<DepartureID>" << lf_routeCode(aircraft.origin) << "</DepartureID>\n"
         << "<DestinationID>" << lf_routeCode(aircraft.destination) << "</DestinationID>\n"
         << "</FlightPlan.FlightPlan>\n"
         << "</SimBase.Document>\n"
         << "\n";
    // Closing flushes the buffered text, so a write error such as a full disk may show only now.
    // The state is therefore tested after the close.
    file.close();
    return !file.fail();
}

std::optional<std::string> gf_flightPlanPathAnsi(const std::filesystem::path& path) {
    try {
        return utf8_to_ansi(gf_pathToUtf8(path));
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("Flight plan {} cannot be given to the simulator: {}", gf_pathToUtf8(path),
                                  e.what()));
        return std::nullopt;
    }
}

bool gf_sendFlightPlan(uint32_t objectId, const std::filesystem::path& path) {
    // Converted before the lock is taken: a warning written to the log does not hold up the frame
    // flush, which skips its frame when simConnectMutex is busy.
    const std::optional<std::string> ansiPath = gf_flightPlanPathAnsi(path);
    if (!ansiPath)
        return false;
    std::lock_guard lock(simConnectMutex);
    if (simConnectBlocked.load())
        return false;
    // Success means that the request was sent. A plan the simulator then fails to load is reported
    // later, as an exception message that gf_onSimException logs.
    return SUCCEEDED(SimConnect_AISetAircraftFlightPlan(simConnectHandle.load(), objectId, ansiPath->c_str(),
                                                        REQ_SET_FLIGHT_PLAN));
}

} // namespace ovd
