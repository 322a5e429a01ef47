#pragma once

// The start-up thread of every run: checks the working folder, reads the settings and
// the reference data, finds the simulator's installation, runs the scans that are due,
// prepares the flight-plan folder and the park airports, connects, becomes the main
// loop and, whichever way the run ends, runs the closing steps. Every exception of the
// run is caught here and ends it with exit reason 7.

#include "foundation/strings.h" // gf_p3dVersionMark
#include "platform/win32/win_types.h"
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace ovd {

// The command line asked for production mode: the start-up ends after the data files
// and the install path.
extern std::atomic<bool> productionMode;
// The dbase was read in this process; it is never read a second time.
extern bool dbaseLoaded;
// The simulator's registry keys exist; probed once when the process starts.
extern std::atomic<bool> p3dV5Installed;
extern std::atomic<bool> p3dV6Installed;
// (stockSceneryPath, myOrbxCount and myThirdpartyCount, set here, belong to the add-on
// airport scan: stands/addon_scan.h.)

// The thread body of a run.
void lf_startUpNIMB();
// False ends the run without an error (a new version was prepared, production mode).
bool lf_readSettingsAndData();
void lf_createFolders();
void lf_checkStockScenery();
void lf_detectP3D();
void lf_endProduction();
// Step 13: a stored DESTINATION that the airport table knows becomes the destination
// again; one that is no airport code is dropped (logged, emptied in parameters.xml).
void lf_restoreDestination();

// The registry probes of the simulator's installation (5 or 6).
bool gf_p3dInstalled(int version);
// The SetupPath value of that version's key; empty when it cannot be read.
ovd::wide_string gf_p3dSetupPath(int version);
// Both probes, once at process start.
void gf_probeP3dInstallations();

// "5" or "6": the version mark of the simulator's folder in SIM_INSTALL_PATH
// (gf_p3dVersionMark, foundation/strings.h), else P3D_VERSION when it is 5 or more.
// Throws UserErrorException 77 when neither gives one. Installed as the simulator
// link's simulatorVersionHook.
std::string gf_p3dVersionFromPath();

// Installs the application shell's functions in the hooks of the lower layers: the
// automatic range of the park-airport loading, the simulator version of the simulator
// link. The start-up calls it first; so do the tests that need them.
void gf_installAppHooks();

} // namespace ovd
