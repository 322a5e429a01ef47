#pragma once

// What the application shell calls of pieces that are being built beside it and are not
// in the tree yet: the engine's tick, simulator messages, removals and static parking
// (engine/), the schedule search of the stands. Each is declared
// with the name and meaning its owner gives it and defined as the smallest stand-in in
// pending_stubs.cpp; when the owner lands, its declarations here and its stand-ins go
// and the owner's header is included instead.

#include "foundation/parameters.h"
#include "foundation/sync_string.h"
#include "foundation/value_types.h"
#include "platform/win32/windows.h"
#include "records/aircraft_records.h"
#include "records/week_slot.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace ovd {

// ---- Engine: tick, messages, removals, park airport, static parking ------------------------

void lf_handleAddingStack();
void gf_reserveEngineContainers();
void gf_resetEngine();
void gf_processSimMessages();
void gf_handleParkAirport(bool first);
void gf_resetParkAirport();
bool gf_checkReservedStands(bool reread, std::string& text);
extern SyncString reservedStandName;
void gf_removeStaticTwinsOfLive();
void gf_clearStand(const std::string& standName);
void removeStaticTwins(LiveAc& aircraft);
void gf_removeAllStatic();
void gf_removeStaticInTaxiPath();
void gf_removeNearUserAc();
void gf_removeTrafficOnUserPath();
void gf_adjustParking();
// Entries of the static-placement list still to be handed to the simulator.
size_t gf_staticPlacementsLeft();
// The spawn's set of aircraft set aside for want of a livery is emptied.
void gf_clearNoLiveryCandidates();

// ---- Stands: schedule search ----------------------------------------------------------------

void gf_findScheduledCallsigns(const WeekSlot& week, LiveAc& aircraft);

} // namespace ovd
