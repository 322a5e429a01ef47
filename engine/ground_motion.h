#pragma once

// The ground half of the leg set-up of a live aircraft: long or uneven taxi legs split,
// curves laid through turns, the push-back or pull-out from a stand, the drive into a
// stand, and the configuration of a ground leg with the take-off trigger. Engine thread.
// R is the report reached, T the report after it and U the one after T.

#include "foundation/value_types.h"
#include "records/aircraft_records.h"

namespace ovd {

// Shapes the coming ground leg, then times it.
void nextPosGround(LiveAc& aircraft);
// Re-times T for a ground leg (or a hovering Rotorcraft) and adapts the turn rate to the
// turn the leg holds.
void timeGroundLeg(LiveAc& aircraft);
// Configuration of a ground leg whose target moves, and the take-off trigger.
void startGroundLeg(LiveAc& aircraft);
// A curve from the current position through T to U; T leaves the stream.
void startTurnCurve(LiveAc& aircraft);
// A report half way between R and T.
void insertMidReport(LiveAc& aircraft);
// True when R and T differ in speed by more than 5 kt over at least 100 m.
bool lf_speedChangeSplits(const LiveAc& aircraft);
// insertMidReport when the speed changes much over a long leg.
void splitOnSpeedChange(LiveAc& aircraft);
// Leaves the stand forwards.
void pullOut(LiveAc& aircraft);
// Leaves the stand backwards.
void pushBack(LiveAc& aircraft);
// Appends the drive into the stand at standPosition with standHeading (radians).
void drive2Stand(LiveAc& aircraft, const LatLon& standPosition, double standHeading);
// The same into the stand the aircraft has taken (standPos, standHeading).
void drive2Stand(LiveAc& aircraft);
// Ends reverse thrust: spoilers and both throttle levers of the object to 0 (not for a
// Light aircraft, which has no reverse).
void lf_endReverseThrust(const LiveAc& aircraft);

} // namespace ovd
