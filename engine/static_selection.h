#pragma once

// Which schedule options of the park airport's stands become static parked aircraft:
// the wanted number, the cascade of selection passes (real before soft, the same day
// before the week, the most recent half-hour first) and the full calculation after a
// park airport was loaded. The result is staticPlacements, placed from its back.
// Engine thread (the main loop); the values the main window paints are atomics.

#include "engine/engine_state.h"
#include "records/aircraft_records.h"
#include "records/week_slot.h"
#include "stands/stand_search.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace ovd {

// realFitReached and softFitReached (the window of a kept static aircraft) are the
// stand search's (stands/stand_search.h); the passes here set them.
// The last pass that filled a stand was a soft / a week-wide one (status area).
extern std::atomic<bool> softPassUsed;
extern std::atomic<bool> weekPassUsed;
// The wanted number of parked aircraft shown in the status area (also the limit of the
// park limits), and that number as a percentage of the stands.
extern std::atomic<int32_t> wantedParkedShown;
extern std::atomic<int32_t> wantedPercentShown;
// Average fit of the static aircraft in the simulator, hours (status area); -1: none.
extern std::atomic<float> averageFitShown;

// The parking controls are switched off while a calculation or an adjustment is under
// way and on again when its placements are used up. The application shell installs
// its control handlers and its busy flag; without them the engine keeps its own flag.
using ParkingControlsHook = void (*)(bool enable);
using ParkingBusySource = bool (*)();
extern std::atomic<ParkingControlsHook> parkingControlsHook;
extern std::atomic<ParkingBusySource> parkingBusySource;
void lf_disableParkingControls();
void lf_enableParkingControls();
bool lf_parkingBusy();

// The wanted number of parked aircraft at the park airport (also sets the shown values).
int64_t gf_wantedParkedCount();
// Logs the current week time and returns it.
WeekSlot lf_logWeekTime();
// Marks the reserved stand and the stand under the user aircraft as reserved.
void lf_markReservedStands();
// Searches offsets 0..MAX_FIT until `wanted` stands are occupied; the entries of the
// offsets before go to staticPlacements, those of the last offset stay in `out`. True
// when the wanted count was reached.
bool lf_fillStands(const WeekSlot& now, bool real, bool sameDay, int64_t wanted,
                   std::vector<StaticPlacement>& out);
// Drops the last `count` entries (after a shuffle when RANDOM is on); fewer entries
// than `count`: nothing is dropped.
void lf_dropPlacements(int64_t count, std::vector<StaticPlacement>& list);
void lf_selectPass(const WeekSlot& now, int64_t wanted, int64_t present, bool real, bool sameDay);
// The whole cascade for `wanted` parked aircraft with `present` live ones parked.
void lf_selectStaticPlacements(const WeekSlot& now, int64_t wanted, int64_t present);
// The full calculation after a park airport was loaded.
void lf_calculateStaticParking();

// The number of static aircraft in the simulator (active or being removed); with
// update, the average fit shown is computed anew (not after a week-wide pass).
int32_t gf_updateAverageFit(bool update);

} // namespace ovd
