#pragma once

// Report timing and the motion of an active live aircraft between its reports. Each
// report carries the tick at which the aircraft is to reach its position; when the
// engine clock reaches the front report's due tick, nextPosMain sets up the leg towards
// the next report, and moveOneTick applies that leg's steps every tick. Engine thread.
//
// In a stream, R is the report reached (the front one while a leg is set up) and T the
// report after it; once the leg is set up R is dropped and T is the front report.
// Units: degrees for positions, radians for angles (pitch negative is nose up), feet,
// knots, feet per minute, ticks of 10 ms.

#include "records/aircraft_records.h"

#include <cstdint>

namespace ovd {

// Reports may be re-timed by at most this much either way unless the aircraft holds.
inline constexpr int32_t baseSpacingTicks = 1000;
// No leg is shorter than this.
inline constexpr int32_t minLegTicks = 25;

// ---- Helpers shared by the motion files -------------------------------------------------

// Ticks from the engine clock to the report's due tick; 25 when that is in the past or
// not more than 25 ticks ahead.
int32_t lf_ticksTo(const PositionReport& report);
// round(distance / speed) in ticks. A speed that is not above 0 (a feed may give a
// missing or negative speed) counts as 1 kt, the floor the leg speed itself applies.
// std::range_error when the result does not fit a signed 32-bit tick count.
int32_t lf_distanceTicks(double distanceNm, double knots);
// Each of spacingMin and spacingMax above 1000 comes down by 100, not below 1000.
void lf_relaxSpacing(LiveAc& aircraft);
// The spacing once a hold, a stop or an approach begins or ends: 3000 ticks either way,
// 5000 late while departing.
void gf_resetSpacing(LiveAc& aircraft);
// One tick of turning at turnRate towards the heading (radians); nothing within half
// a degree.
void lf_turnTowards(LiveAc& aircraft, double targetHeading);
// An angle brought into [0, 2 pi); a value just below 2 pi is stored as 0.
double lf_wrapTwoPi(double angle);
// An angle difference brought into [-pi, pi].
double lf_wrapPi(double angle);
// The longitude difference to - from, by the short way round, in [-180, 180).
double lf_longitudeDelta(double to, double from);
// Latitude into [-90, 90] (crossing a pole turns the longitude by 180 degrees) and
// longitude into [-180, 180).
void lf_wrapCoordinates(SimPosition& position);
// The aircraft leaves the simulator, unless its removal is already under way.
void lf_removeOnce(LiveAc& aircraft);

// ---- The leg set-up ------------------------------------------------------------------

// The front report has been reached: extends a stream that has run dry (or removes the
// aircraft), drops repeated positions of an aircraft in the air, and sets up the leg
// towards the next report. A failure is logged once and removes the aircraft once.
void nextPosMain(LiveAc& aircraft);
// The leg set-up proper, for a stream of at least two reports.
void nextLeg(LiveAc& aircraft);
// Re-times T for an aircraft in the air.
void nextPosAir(LiveAc& aircraft);
// T is due ticks from now, kept within its due window (unless the aircraft holds) and
// never in the past.
void clampNextDue(LiveAc& aircraft, int32_t ticks);
// The candidate due tick of T kept within the due window and never in the past.
void lf_clampDue(LiveAc& aircraft, int64_t candidate);
// Per-leg steps in the air.
void startAirLeg(LiveAc& aircraft);
// After lift-off: when the n-th report (R being the first) flies, the reports between
// are dropped and the n-th becomes T. False, changing nothing, otherwise.
bool skipToClimbReport(LiveAc& aircraft, int32_t n);
// The take-off rotation starts.
void startRotation(LiveAc& aircraft);
// A departure begins (the take-off run and climb): configuration and lights, a wider
// report spacing. Report intake calls it too; it lives with the configuration steps.
void startDeparture(LiveAc& aircraft);

// ---- The per-tick step -----------------------------------------------------------------

// Applies the leg's steps for one tick: position and heading (also along a ground
// curve), the take-off rotation and climb-out, the landing flare, attitude and altitude,
// and keeps the coordinates in range.
void moveOneTick(LiveAc& aircraft);

} // namespace ovd
