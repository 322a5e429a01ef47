#include "app/startup.h"

#include "app/auto_range.h"
#include "app/controls.h"
#include "app/main_loop_requests.h"
#include "app/updater.h"
#include "engine/park_airport_handling.h"
#include "engine/static_selection.h"
#include "links/simconnect/sim_hooks.h"
#include "stands/park_airport.h"

#include "app/auto_range.h"
#include "app/closing.h"
#include "app/connecting.h"
#include "app/controls.h"
#include "app/edit_boxes.h"
#include "app/main_loop.h"
#include "app/parameters_upgrade.h"
#include "engine/engine_state.h"
#include "engine/engine_tick.h"
#include "engine/park_airport_handling.h"
#include "engine/park_airports.h"
#include "engine/removal.h"
#include "engine/sim_messages.h"
#include "engine/static_adjust.h"
#include "engine/static_placement.h"
#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/run_state.h"
#include "foundation/status_line.h"
#include "foundation/strings.h"
#include "foundation/value_types.h"
#include "foundation/window_requests.h"
#include "links/realtraffic/rt_tcp_link.h"
#include "links/realtraffic/week_slot.h"
#include "links/simconnect/flight_plan.h"
#include "links/simconnect/sim_hooks.h"
#include "liveries/liveries_scan.h"
#include "liveries/livery_tables.h"
#include "platform/win32/registry.h"
#include "platform/win32/unicode.h"
#include "platform/win32/windows.h"
#include "refdata/airports.h"
#include "refdata/dbase.h"
#include "stands/addon_scan.h"
#include "stands/park_airport.h"
#include "stands/stand_search.h"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <exception>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace ovd {

namespace fs = std::filesystem;

std::atomic<bool> productionMode{false};
bool dbaseLoaded = false;
std::atomic<bool> p3dV5Installed{false};
std::atomic<bool> p3dV6Installed{false};

namespace {

const WCHAR* lf_p3dKey(int version) {
    return version == 6 ? TEXT("SOFTWARE\\Lockheed Martin\\Prepar3D v6")
                        : TEXT("SOFTWARE\\Lockheed Martin\\Prepar3D v5");
}

// A query of a path that fails for another reason than absence is a filesystem error.
bool lf_exists(const fs::path& path, const char* what) {
    std::error_code ec;
    const bool found = fs::exists(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error(what, path, ec);
    return found;
}

bool lf_anyScanFolderSet() {
    for (const auto* folders : {&lfolders, &afolders})
        for (const StringParameter* folder : *folders)
            if (!folder->value.get().empty())
                return true;
    return false;
}

[[noreturn]] void lf_noInstallPath() {
    ALL_INSTALL_PATH.value = "";
    gf_refreshEditControl(ALL_INSTALL_PATH);
    throw UserErrorException(
        151, "No P3D install path detected. Type the full Install Path above, then press Enter");
}

void lf_countAirportFiles() {
    myOrbxCount = static_cast<int64_t>(gf_countFiles(myOrbxFolder));
    gf_repaintStatusBlock();
    myThirdpartyCount = static_cast<int64_t>(gf_countFiles(myThirdpartyFolder));
    gf_repaintStatusBlock();
}

void lf_applyAlwaysOnTop() {
    const HWND window = mainWindow.load();
    if (window == nullptr)
        return;
    SetWindowPos(window, ALWAYS_ON_TOP.value.load() ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE);
}

// The start-up was interrupted. A stop that came with its own reason (a SimConnect
// error, a scan switched on, a new version) keeps it and its restart; anything else is
// the user's close.
void lf_earlyStop() {
    if (stopRequested.load() && !closingRequested.load() && exitReason.load() != ExitReason::notYetSet &&
        exitReason.load() != ExitReason::userClosedSim)
        return;
    gf_requestUserClose();
}

// The reason-7 end of a standard exception: the first reporter records it.
void lf_systemErrorStop() {
    gf_requestStop(ExitReason::systemError, 0);
}

// Steps 1 to 15 of the run.
void lf_runStartUp() {
    {
        std::error_code ec;
        const fs::file_status status = fs::status(docsFolder, ec);
        if (ec && ec != std::errc::no_such_file_or_directory)
            throw fs::filesystem_error("status", docsFolder, ec);
        if (!fs::is_directory(status))
            throw UserErrorException(
                41, fmt::format("{} must be run from the {} folder!", productName, productName));
    }
    // A new version prepared, or production mode: the run ends here.
    if (!lf_readSettingsAndData())
        return;
    removeFileWarn(airportsXmlPath);
    removeFileWarn(aigRegcodesXmlPath);
    removeFileWarn(dbaseXmlPath);
    lf_checkStockScenery();
    const unsigned hardware = std::thread::hardware_concurrency();
    liveryScanMaxThreads = hardware < 1 ? 2 : static_cast<int32_t>(hardware);
    liveryScanRunning = 0;
    if (SCAN_LIVERIES.value.load() || !lf_exists(liveriesScannedPath, "exists"))
        runLiveriesScan();
    processScannedLiveries();
    if (!gf_stopOrCloseRequested() && SCAN_AIRPORTS.value.load()) {
        myOrbxCount = 0;
        gf_repaintStatusBlock();
        myThirdpartyCount = 0;
        gf_repaintStatusBlock();
        gf_scanAddonAirports();
    }
    if (gf_stopOrCloseRequested())
        return lf_earlyStop();
    lf_countAirportFiles();
    if (gf_stopOrCloseRequested())
        return lf_earlyStop();
    gf_createFlightPlanFolder();
    lf_readMyParkAirports();
    gf_enableControl(rereadButton, true);
    lf_restoreDestination();
    lf_applyAlwaysOnTop();
    if (!lf_connect())
        return lf_earlyStop();
    lf_mainLoop();
}

// Runs lf_closingDown once, also when an exception leaves the handlers themselves.
class ClosingGuard {
  public:
    ClosingGuard() = default;
    ClosingGuard(const ClosingGuard&) = delete;
    ClosingGuard& operator=(const ClosingGuard&) = delete;
    ~ClosingGuard() { run(); }
    void run() noexcept {
        if (done_)
            return;
        done_ = true;
        try {
            gf_flushLog();
        } catch (...) {
        }
        lf_closingDown();
    }

  private:
    bool done_ = false;
};

} // namespace

std::string gf_p3dVersionFromPath() {
    std::string version = gf_p3dVersionMark(SIM_INSTALL_PATH.value.get());
    if (version.empty())
        if (const int32_t configured = P3D_VERSION.value.load(); configured >= 5)
            version = std::to_string(configured);
    if (version.empty())
        throw UserErrorException(
            77, fmt::format(
                    "P3D install path does not contain v5 or v6. Use hidden parameter {}, set it to 5 or 6.",
                    "P3D_VERSION"));
    return version;
}

void gf_installAppHooks() {
    autoRangeHook = &gf_applyAutoRange;
    simulatorVersionHook = &gf_p3dVersionFromPath;
    // The engine's static parking brackets its work with the window's parking controls.
    parkingControlsHook = [](bool enable) {
        enable ? gf_enableParkingControls() : gf_disableParkingControls();
    };
    parkingBusySource = [] { return parkingBusy.load(); };
    parkingMinutesHook = [] { parkingMinutesLeft = parkingUpdateMinutes; };
}

bool gf_p3dInstalled(int version) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, lf_p3dKey(version), 0, KEY_READ | KEY_WOW64_64KEY, &key) !=
        ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

ovd::wide_string gf_p3dSetupPath(int version) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, lf_p3dKey(version), 0, KEY_READ | KEY_WOW64_64KEY, &key) !=
        ERROR_SUCCESS)
        return {};
    ovd::wide_string path;
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key, TEXT("SetupPath"), nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        type == REG_SZ && bytes >= sizeof(WCHAR)) {
        ovd::wide_string buffer(bytes / sizeof(WCHAR), TEXT('\0'));
        if (RegQueryValueExW(key, TEXT("SetupPath"), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                             &bytes) == ERROR_SUCCESS) {
            buffer.resize(bytes / sizeof(WCHAR));
            while (!buffer.empty() && buffer.back() == TEXT('\0'))
                buffer.pop_back();
            path = std::move(buffer);
        }
    }
    RegCloseKey(key);
    return path;
}

void gf_probeP3dInstallations() {
    p3dV5Installed = gf_p3dInstalled(5);
    p3dV6Installed = gf_p3dInstalled(6);
}

void lf_createFolders() {
    for (const fs::path& folder :
         {outputFolder, infoFolder, errorsFolder, airportsFolder, learnedFolder, learnedStockFolder,
          learnedSimaddonFolder, learnedThirdpartyFolder, myOrbxFolder, myThirdpartyFolder, myRegcodesFolder})
        fs::create_directories(folder);
    if (lf_exists(objectIdListPath, "exists"))
        fs::remove(objectIdListPath);
}

void lf_checkStockScenery() {
    const std::string installPath = SIM_INSTALL_PATH.value.get();
    // Without an install path there is no stock scenery (not a folder "Scenery" here).
    if (installPath.empty()) {
        stockSceneryPath.clear();
        return;
    }
    stockSceneryPath = gf_pathFromUtf8(installPath) / "Scenery";
    std::error_code ec;
    if (!fs::is_directory(stockSceneryPath, ec))
        gf_setInfoText(fmt::format("Stock airports path does not exist: {}", gf_pathToUtf8(stockSceneryPath)),
                       true);
}

void lf_detectP3D() {
    const int code = (p3dV5Installed.load() ? 5 : 0) + (p3dV6Installed.load() ? 6 : 0);
    if (code == 11)
        throw UserErrorException(
            153,
            "More than one P3D version detected. Type the full Install Path to the wanted version above");
    if (code == 0) {
        gf_setInfoText("P3D not detected?", true);
        if (lf_anyScanFolderSet())
            return;
        lf_noInstallPath();
    }
    gf_log(fmt::format("P3Dv{} detected", code));
    const ovd::wide_string path = gf_p3dSetupPath(code);
    if (path.empty())
        lf_noInstallPath();
    const std::string text = wide_to_utf8(path);
    ALL_INSTALL_PATH.value = text;
    gf_refreshEditControl(ALL_INSTALL_PATH);
    SIM_INSTALL_PATH.setAndSave(text);
}

void lf_endProduction() {
    try {
        gf_log("production");
        gf_flushLog();
        exitCode = exitCodeNormal;
        gf_requestUserClose();
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("exception {}", e.what()));
        exitCode = exitCodeNoLog;
    }
}

// A stored destination that is no airport code is dropped with a note in the log: it
// came from an earlier run and must not end this one.
void lf_restoreDestination() {
    const std::string text = DESTINATION.value.get();
    if (text.empty())
        return;
    try {
        const AirportCode code(text);
        if (const AirportData* airport = gf_findAirport(code))
            lf_setDestination(text, LatLon{airport->lat, airport->lon});
    } catch (const std::invalid_argument& e) {
        gf_logWarning(fmt::format("DESTINATION dropped: {}", e.what()));
        DESTINATION.setAndSave("");
        gf_refreshEditControl(DESTINATION);
    }
}

bool lf_readSettingsAndData() {
    lf_loadParametersFile();
    gf_repaintStatusBlock();
    gf_flushLog();
    lf_enableControls();
    lf_createFolders();
    if (!isRestart.load() && !checkVersions())
        return false;
    weekNow = gf_weekSlotNow();
    if (!dbaseLoaded) {
        const bool read = readDbase();
        dbaseLoaded = true;
        if (!read)
            throw std::runtime_error("reading data files failed!");
    }
    if (!gf_readAirports())
        throw std::runtime_error(fmt::format("reading '{}' failed!", gf_pathToUtf8(airportsEncPath)));
    ALL_INSTALL_PATH.value = SIM_INSTALL_PATH.value.get();
    gf_enableControl(ALL_INSTALL_PATH, true);
    gf_refreshEditControl(ALL_INSTALL_PATH);
    if (ALL_INSTALL_PATH.value.get().empty())
        lf_detectP3D();
    gf_repaintControls();
    if (productionMode.load()) {
        lf_endProduction();
        return false;
    }
    rtDetected = lf_exists(gf_appDataPath() / realTrafficFolderName / "RealTraffic.jar", "exists");
    gf_setInfoText(fmt::format("RealTraffic {}detected at this PC", rtDetected.load() ? "" : "not "), true);
    gf_flushLog();
    return true;
}

void lf_startUpNIMB() {
    ClosingGuard closing;
    try {
        try {
            lf_runStartUp();
        } catch (const UserErrorException& e) {
            const std::string text = e.what();
            gf_setErrorText(text.empty() ? "Unknown exception" : text);
            exitReason = ExitReason::systemError;
        } catch (const fmt::format_error& e) {
            gf_setErrorText(fmt::format("std::format error: {}", e.what()));
            gf_setErrorText(e.what());
            lf_systemErrorStop();
        } catch (const std::bad_alloc& e) {
            gf_setErrorText(e.what());
            lf_systemErrorStop();
        } catch (const std::exception& e) {
            gf_setErrorText(e.what());
            lf_systemErrorStop();
        } catch (...) {
            gf_setErrorText("Unknown exception");
            exitReason = ExitReason::systemError;
        }
    } catch (...) {
        // A handler failed itself (no memory for the text): the run still ends as a
        // system error.
        exitReason = ExitReason::systemError;
    }
    closing.run();
}

} // namespace ovd
