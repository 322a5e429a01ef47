#pragma once

// What the simulator link uses of subsystems that are not in the tree yet: the display
// values of the main window's status block, the stand search, the engine's note of the
// user's reserved stand and the start-up's simulator version. These are small stand-ins
// with the names and meanings their owners will give them; when those land, their
// definitions replace the ones in neighbours.cpp and this header shrinks to
// declarations. (The stop state and exit reasons come from
// links/realtraffic/neighbours.h, the status block's repaint from rt_status.h.)

#include "foundation/sync_string.h"
#include "foundation/value_types.h"

#include <atomic>
#include <string>

namespace ovd {

// ---- Display values of the status block (painted by the main window) ----------------

// The simulator connection is open.
extern std::atomic<bool> simLight;
// The flight runs (the simulator's "Sim" event).
extern std::atomic<bool> flightRunningMark;
// "{name} ({version})" of the connected simulator.
extern SyncString simulatorText;
// The stand nearest to the user aircraft, shown after the simulator text.
extern SyncString userStandText;
// The user aircraft's model (and so its wingspan) is known; its title is shown in the
// warning colour otherwise.
extern std::atomic<bool> userModelKnown;

// ---- Stands ----------------------------------------------------------------------------

// The name of the park airport's stand at the position; empty while no park airport's
// stands are loaded (which is always, until the stands land).
std::string gf_nearestStandName(const LatLon& position);

// ---- Traffic engine --------------------------------------------------------------------

// Takes the stand the user aircraft stands on as the reserved stand of the park airport;
// nothing until the park airports land.
void gf_updateReservedStandFromUser();

// ---- Start-up --------------------------------------------------------------------------

// "5" or "6": the simulator version named by SIM_INSTALL_PATH (its "v5", "V5", "v6" or
// "V6"), else P3D_VERSION when it is 5 or more. Throws UserErrorException 77 when
// neither gives one.
std::string gf_p3dVersionFromPath();

} // namespace ovd
