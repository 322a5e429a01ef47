#pragma once

#include <string>

namespace ovd {

// "5" or "6": the simulator version named by SIM_INSTALL_PATH (its "v5", "V5", "v6" or
// "V6"), else P3D_VERSION when it is 5 or more. Throws UserErrorException 77 when
// neither gives one. Installed as the simulator link's simulatorVersionHook.
std::string gf_p3dVersionFromPath();

// Installs the application shell's functions in the hooks of the lower layers: the
// automatic range of the park-airport loading, the simulator version of the simulator
// link. The start-up calls it first; so do the tests that need them.
void gf_installAppHooks();

} // namespace ovd
