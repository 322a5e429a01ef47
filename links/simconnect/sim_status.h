#pragma once

// What the simulator link shows in the status block of the main window. The SimClient
// thread sets them, the window paints them; every change is followed by
// gf_repaintStatusBlock (foundation/window_requests.h).

#include "foundation/sync_string.h"

#include <atomic>

namespace ovd {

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

} // namespace ovd
