#pragma once

// Small pure helpers of the live-aircraft motion and the per-category values that only
// the motion code uses (the values copied into every record by makeAircraftType live
// in refdata/categories.h). Engine thread. In a report stream, R is the front report
// (the one reached) and T the report after it.

#include "engine/engine_state.h"
#include "foundation/value_types.h"
#include "records/aircraft_records.h"
#include "refdata/categories.h"

#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace ovd {

// ---- Per-category values (angles in radians) -------------------------------------------

// Ground speed every queued report must have before the rotation starts, knots.
inline constexpr CategoryTable<double> categoryTakeoffSpeed{{90.0, 110.0, 140.0, 150.0, 220.0, 0.0}};
// Largest bank change per tick, radians.
inline constexpr CategoryTable<double> categoryMaxBankRate{
    {0.035 * radiansPerDegree, 0.0275 * radiansPerDegree, 0.02 * radiansPerDegree, 0.015 * radiansPerDegree,
     0.1 * radiansPerDegree, 0.06 * radiansPerDegree}};
// Largest bank angle aimed at, radians.
inline constexpr CategoryTable<double> categoryMaxBank{{40.0 * radiansPerDegree, 35.0 * radiansPerDegree,
                                                        30.0 * radiansPerDegree, 20.0 * radiansPerDegree,
                                                        90.0 * radiansPerDegree, 75.0 * radiansPerDegree}};
// Largest pitch change per tick of an air leg, radians.
inline constexpr CategoryTable<double> categoryMaxPitchRate{
    {0.01 * radiansPerDegree, 0.0085 * radiansPerDegree, 0.0075 * radiansPerDegree, 0.005 * radiansPerDegree,
     0.03 * radiansPerDegree, 0.03 * radiansPerDegree}};
// Altitude gained per tick at take-off and initial climb, feet.
inline constexpr CategoryTable<double> categoryTakeoffRate{{0.5, 0.75, 0.6, 0.5, 1.0, 0.75}};
// Speed for driving into a stand and for push-back, knots.
inline constexpr CategoryTable<double> categoryStandSpeed{{5.0, 4.5, 4.0, 3.0, 4.5, 5.0}};

// Limits of removeIfUserBehind, by its index.
struct UserBehindLimits {
    double distanceNm;  // at most
    double heightFeet;  // difference below
    double lateralFeet; // offset from the aircraft's track at most
};
inline constexpr std::array<UserBehindLimits, 2> userBehindLimits{{
    {4.0, 1000.0, 700.0},  // 0: the user aircraft is in the air
    {6.0, 3000.0, 4000.0}, // 1: the check at report intake
}};

// ---- Helpers ----------------------------------------------------------------------------

// True when every report after R flies at least the category's take-off speed (always
// with a single report, and always for a Rotorcraft).
bool allAboveTakeoffSpeed(const LiveAc& aircraft);

// The heading change at T: the bearing from T to the report after it minus the current
// heading, in [-pi, pi]; 0 with fewer than three reports.
double turnAtNext(const LiveAc& aircraft);

// Speed of the leg from R to T, knots: the mean of their ground speeds, or, when both are
// 0, the speed that covers the distance in the time between their due ticks (a spacing
// below 26 ticks counts as 25), at least 1. With fewer than two reports: the front
// report's ground speed when above 1, else 1.
double legSpeed(const LiveAc& aircraft);

// Sets stepBank for a heading change of headingChange radians over ticks ticks: the bank
// aimed at is the change with the opposite sign, at most the category's largest bank, and
// the step is at most the category's bank rate. Fewer than one tick counts as one.
void bankStepFor(LiveAc& aircraft, double headingChange, int32_t ticks);

// When the user aircraft lies behind the aircraft close to its track (within the limits
// of the index, 0 or 1; std::out_of_range for any other), the aircraft is removed
// (removeAircraftFromSim) and the result is true.
bool removeIfUserBehind(LiveAc& aircraft, int32_t index);
// The proximity test of removeIfUserBehind alone: the aircraft at simPos, flying along
// simPos.heading, is within the limits ahead of the user aircraft; nothing is removed.
bool gf_userBehind(const LiveAc& aircraft, int32_t index);

// The point of the ground curve at parameter x and the curve's heading there (radians in
// [0, 2 pi]). False, with nothing written, when the curve has no control point or x lies
// outside [startParam, endParam].
bool bezierPoint(const GroundCurve& curve, double x, LatLon& point, double& heading);

// The log line of a motion step that ended in an exception: "step: error aircraft, sz:N,
// fs:phase, st:state", the aircraft as the caller names it. A phase out of range leaves
// both names empty, a state out of range its own, so the line itself never throws.
std::string gf_stepFailureLine(std::string_view step, const std::exception& error,
                               const std::string& aircraftText, const LiveAc& aircraft);

} // namespace ovd
