/*
 * Keeps one atomic function pointer per question and calls it on the asking thread, with an empty
 * name, no action or P3D_VERSION as the answer while it is null.
 */
#include "links/simconnect/sim_hooks.h"

#include "foundation/parameters.h"

namespace ovd {

std::atomic<NearestStandNameHook> nearestStandNameHook{nullptr};
std::atomic<ReservedStandHook> reservedStandFromUserHook{nullptr};
std::atomic<SimulatorVersionHook> simulatorVersionHook{nullptr};

std::string gf_askNearestStandName(const LatLon& position) {
    // Loaded once, so that the null test and the call use the same pointer even if another thread
    // replaces the hook in between.
    const NearestStandNameHook hook = nearestStandNameHook.load();
    return hook != nullptr ? hook(position) : std::string();
}

void gf_tellReservedStandFromUser() {
    if (const ReservedStandHook hook = reservedStandFromUserHook.load(); hook != nullptr)
        hook();
}

std::string gf_askSimulatorVersion() {
    const SimulatorVersionHook hook = simulatorVersionHook.load();
    return hook != nullptr ? hook() : std::to_string(P3D_VERSION.value.load());
}

} // namespace ovd
