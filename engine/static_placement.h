#pragma once

// Placement of static aircraft and the park limits: one placement of staticPlacements
// becomes a static aircraft per call, the number of parked aircraft is kept within the
// wanted number, and traffic the user aircraft would run into is removed. Engine thread.

#include "engine/engine_state.h"
#include "records/aircraft_records.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ovd {

// The number of the last static aircraft built; the next one takes the following
// number modulo 10000 that no static aircraft holds.
extern int32_t staticHexidCounter;
// The simulator's ATC ID holds at most this many bytes (the datagram parser cuts
// callsigns the same way).
inline constexpr size_t maxTailNumberBytes = 31;

// One live aircraft and how long it has stood parked.
struct LiveParkedTime {
    uint32_t hexid = 0;
    int64_t seconds = 0;
};

// Places the next static aircraft of staticPlacements (one per call).
void lf_detcs();
// The tail number of a static aircraft from a schedule callsign: trailing "_" removed,
// a "*" appended unless it ends in one.
std::string staticCallsign(std::string_view callsign);
// The active parked live aircraft, longest parked first.
void lf_listLiveParkedTimes(std::vector<LiveParkedTime>& list);
// Keeps the number of parked aircraft within the wanted number when a live aircraft
// parks (extra 1: the aircraft that parks is not active yet).
void gf_enforceMaxParked(int32_t extra);
// Removes the `count` live aircraft parked longest.
void gf_removeLongestParked(int64_t count);
// In the air: a live aircraft on the runway ahead of (or behind) a low user aircraft,
// or one the user aircraft closes in on, is removed.
void gf_removeTrafficOnUserPath();
// On the ground: a live aircraft, else a static one, touching the user aircraft is
// removed.
void gf_removeNearUserAc();
// Forgets the position of the last static check (new run).
void gf_resetNearUserCheck();

} // namespace ovd
