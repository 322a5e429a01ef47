#pragma once

// Where the simulator link asks higher layers for something: the stands for the name of
// the stand under the user aircraft, the engine to take that stand as the reserved one,
// the start-up for the simulator version. Each higher layer installs its function at
// start-up; until then (and in tests that install none) the safe default below holds.
// Any thread may call them; the SimClient thread does.

#include "foundation/value_types.h"

#include <atomic>
#include <string>

namespace ovd {

// The name of the park airport's stand at the position; empty without a hook.
using NearestStandNameHook = std::string (*)(const LatLon& position);
extern std::atomic<NearestStandNameHook> nearestStandNameHook;
std::string gf_askNearestStandName(const LatLon& position);

// Takes the stand the user aircraft stands on as the reserved stand of the park
// airport; nothing without a hook.
using ReservedStandHook = void (*)();
extern std::atomic<ReservedStandHook> reservedStandFromUserHook;
void gf_tellReservedStandFromUser();

// "5" or "6": the simulator version the start-up found; without a hook the hidden
// parameter P3D_VERSION. The hook may throw UserErrorException (no version found).
using SimulatorVersionHook = std::string (*)();
extern std::atomic<SimulatorVersionHook> simulatorVersionHook;
std::string gf_askSimulatorVersion();

} // namespace ovd
