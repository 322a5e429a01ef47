#include "app/startup.h"

#include "app/auto_range.h"
#include "app/controls.h"
#include "app/main_loop_requests.h"
#include "engine/park_airport_handling.h"
#include "engine/static_selection.h"
#include "links/simconnect/sim_hooks.h"
#include "stands/park_airport.h"

#include "foundation/parameters.h"
#include "foundation/strings.h"

#include <fmt/format.h>

namespace ovd {

std::string gf_p3dVersionFromPath() {
    const std::string path = SIM_INSTALL_PATH.value.get();
    std::string version;
    if (path.size() >= 2 && path.find("v5") != std::string::npos)
        version = "5";
    else if (path.find("V5") != std::string::npos)
        version = "5";
    else if (path.find("v6") != std::string::npos)
        version = "6";
    else if (path.find("V6") != std::string::npos)
        version = "6";
    else if (const int32_t configured = P3D_VERSION.value.load(); configured >= 5)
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
    parkingMinutesHook = [](int32_t minutes) { parkingMinutesLeft = minutes; };
}

} // namespace ovd
