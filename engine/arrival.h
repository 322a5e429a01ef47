#pragma once

// What the motion of a live aircraft does at the edges of its report stream (the
// arrival at a stand, holding on the taxiway, synthetic reports when the feed runs dry)
// and how its configuration (lights, throttle, gear, flaps) follows the flight. Engine
// thread. R is the front report of the stream and T the report after it.

#include "records/aircraft_records.h"

#include <cstdint>

namespace ovd {

// The stream has fewer than two reports at a due tick: ends a drive into a stand, holds
// on the taxiway, or appends a synthetic report. False: the aircraft is to be removed
// (or the arrival has removed it already).
bool extendReports(LiveAc& aircraft);
// Appends one synthetic report extrapolated from R; count further ones may follow.
void addExtrapolatedReport(LiveAc& aircraft, int32_t count);
// The drive into the assigned stand has ended: parks within 2 m, else taxis on; an
// aircraft whose stand is taken by another live aircraft is removed.
void arriveAtStand(LiveAc& aircraft);
// A cargo aircraft parked at a stand not marked for cargo teaches the stand that it is
// a cargo stand.
void learnCargoStand(AcRecord& aircraft);
// The livery changed: the object is removed so that the aircraft is created again, at
// its current position and heading.
void liveryRespawn(LiveAc& aircraft);
// Lights, throttle, gear and flaps below 10000 ft.
void lowAltitudeConfig(LiveAc& aircraft);
// The approach (or go-around) configuration near the park airport.
void approachConfig(LiveAc& aircraft);
// The descent rate of the approach, feet per minute (at least 601 down).
double approachVerticalRate(const LiveAc& aircraft);
// The altitude step towards T, at most climbStep; 0 when T is not higher.
void climbTowardsNext(LiveAc& aircraft);

// Descent of a synthetic approach report: 10.005 ft per second, which is 600.3 ft/min.
inline constexpr double approachExtensionFeetPerSecond = 10.005;

} // namespace ovd
