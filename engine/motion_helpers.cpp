/*
 * Turns a live aircraft's queued reports, its simulated position and its category's limits into
 * the numbers a motion step needs: leg speed, coming turn, bank per tick, a point on a ground
 * curve, and whether the user aircraft is close behind. The report functions address the queue by
 * position, so their results hold only until the front report is consumed. Angles are in radians
 * throughout. Of the functions that take an aircraft, only bankStepFor and removeIfUserBehind
 * change it; the others read it by const reference.
 */
#include "engine/motion_helpers.h"

#include "engine/removal.h"

#include "links/realtraffic/rt_tcp_link.h"
#include "links/realtraffic/udp_reader.h"
#include "links/simconnect/sim_state.h"
#include "records/descriptions.h"
#include "records/user_ac_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>

namespace ovd {

namespace {

// An angle difference of two angles in [0, 2 pi) brought into [-pi, pi].
double lf_wrapPi(double angle) {
    // One turn is enough because the input lies strictly between -2 pi and 2 pi: a difference of
    // 340 degrees becomes -20, and -200 becomes 160.
    if (angle > pi)
        return angle - 2.0 * pi;
    if (angle < -pi)
        return angle + 2.0 * pi;
    return angle;
}

inline constexpr double feetPerNm = 6076.11549;
// One tick is 10 ms, so 3600 seconds hold 360000 ticks.
inline constexpr double ticksPerHour = 360000.0;

} // namespace

bool allAboveTakeoffSpeed(const LiveAc& aircraft) {
    const double takeoffSpeed = categoryTakeoffSpeed.at(aircraft.category);
    // Skips the front report; the minimum with the size keeps the start from passing the end of an
    // empty queue, where the result is true.
    return std::all_of(aircraft.reports.begin() + std::min<std::ptrdiff_t>(1, std::ssize(aircraft.reports)),
                       aircraft.reports.end(),
                       [&](const PositionReport& report) { return report.groundSpeed >= takeoffSpeed; });
}

double turnAtNext(const LiveAc& aircraft) {
    if (aircraft.reports.size() < 3)
        return 0.0;
    const double bearing = gf_bearing(aircraft.reports[1].pos, aircraft.reports[2].pos);
    return lf_wrapPi(bearing - aircraft.simPos.heading);
}

double legSpeed(const LiveAc& aircraft) {
    if (aircraft.reports.size() < 2) {
        const double speed = aircraft.reports.empty() ? 0.0 : aircraft.reports.front().groundSpeed;
        return speed > 1.0 ? speed : 1.0;
    }
    const PositionReport& r = aircraft.reports[0];
    const PositionReport& t = aircraft.reports[1];
    // One nonzero speed is enough to use the mean, and this mean has no lower limit: 0 and 1 knots
    // give 0.5.
    if (r.groundSpeed != 0.0 || t.groundSpeed != 0.0)
        return (r.groundSpeed + t.groundSpeed) / 2.0;
    const double d = gf_distanceNm(r.pos, t.pos);
    // The subtraction is done in 64 bits, so a T due before R gives a negative spacing, which the
    // floor below also turns into 25 and never into a zero divisor.
    int64_t spacing = int64_t{t.dueTick} - int64_t{r.dueTick};
    if (spacing < 26)
        spacing = 25;
    // Nautical miles per tick scaled to an hour: 0.05 nm in 500 ticks gives 0.05 * 360000 / 500 =
    // 36 knots.
    const double speed = d * ticksPerHour / static_cast<double>(spacing);
    return speed > 1.0 ? speed : 1.0;
}

void bankStepFor(LiveAc& aircraft, double headingChange, int32_t ticks) {
    const double maxBank = categoryMaxBank.at(aircraft.category);
    const double maxRate = categoryMaxBankRate.at(aircraft.category);
    const double aimedBank = -std::clamp(headingChange, -maxBank, maxBank);
    // A step over no time at all would be infinite (or NaN) and reach the simulator.
    const double n = ticks < 1 ? 1.0 : static_cast<double>(ticks);
    // With a limit of 40 degrees, a change of 0.2 rad from level flight aims at -0.2. Over 100
    // ticks that asks for -0.002 per tick, which a rate limit of 0.035 degrees cuts to about
    // -0.00061.
    aircraft.stepBank = std::clamp((aimedBank - aircraft.simPos.bank) / n, -maxRate, maxRate);
}

bool gf_userBehind(const LiveAc& aircraft, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= userBehindLimits.size())
        throw std::out_of_range(invalidKeyText);
    const UserBehindLimits& limit = userBehindLimits[static_cast<size_t>(index)];
    const LatLon user{userAcState.lat, userAcState.lon};
    const LatLon position{aircraft.simPos.lat, aircraft.simPos.lon};
    const double d = gf_distanceNm(user, position);
    if (d > limit.distanceNm)
        return false;
    if (std::fabs(aircraft.simPos.altitude - userAcState.altitude) >= limit.heightFeet)
        return false;
    // The angle between the aircraft's heading and the line from the user to it: its cosine gives
    // the distance ahead along the track, its sine the sideways offset. At 1 nm, 5 degrees give
    // about 530 feet sideways, within the 700 of index 0, while 10 degrees give about 1055 and
    // fail. Identical positions fail the cosine test, since the distance is 0.
    const double a = lf_wrapPi(aircraft.simPos.heading - gf_bearing(user, position));
    const double feet = d * feetPerNm;
    if (std::cos(a) * feet <= 0.0)
        return false; // flying towards the user or across
    return std::fabs(std::sin(a)) * feet <= limit.lateralFeet;
}

bool removeIfUserBehind(LiveAc& aircraft, int32_t index) {
    if (!gf_userBehind(aircraft, index))
        return false;
    removeAircraftFromSim(aircraft);
    return true;
}

bool bezierPoint(const GroundCurve& curve, double x, LatLon& point, double& heading) {
    if (std::isnan(curve.ctrlEast) || std::isnan(curve.ctrlNorth))
        return false;
    // Written so that a NaN parameter, or a curve whose parameters are equal, fails too.
    if (!(x >= curve.startParam && x <= curve.endParam))
        return false;
    const double s = (x - curve.startParam) / (curve.endParam - curve.startParam);
    if (!(s >= 0.0 && s <= 1.0))
        return false;

    // A quadratic Bezier whose first point is the origin, so its (1 - s)^2 term is zero and drops
    // out. Halfway along, the offset in metres is 0.5 * ctrl + 0.25 * end.
    const double north = 2.0 * s * (1.0 - s) * curve.ctrlNorth + s * s * curve.endNorth;
    const double east = 2.0 * s * (1.0 - s) * curve.ctrlEast + s * s * curve.endEast;
    double tangent =
        std::atan2(2.0 * (1.0 - s) * curve.ctrlEast + 2.0 * s * (curve.endEast - curve.ctrlEast),
                   2.0 * (1.0 - s) * curve.ctrlNorth + 2.0 * s * (curve.endNorth - curve.ctrlNorth));
    if (tangent < 0.0)
        tangent += 2.0 * pi;
    else if (tangent > 2.0 * pi)
        tangent -= 2.0 * pi;

    // The normalised latitude serves only the cosine; the result is still added to the stored
    // origin.
    double originLat = std::fmod(curve.originLat, 360.0);
    if (originLat <= -180.0)
        originLat += 360.0;
    else if (originLat > 180.0)
        originLat -= 360.0;
    const double metersPerDegree = GroundCurve::metersPerDegreeLat;
    point.lat = curve.originLat + north / metersPerDegree;
    // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees it is half as
    // long, so the same metres east make twice the degrees.
    point.lon = curve.originLon + east / (metersPerDegree * std::cos(originLat * radiansPerDegree));
    heading = tangent;
    return true;
}

std::string gf_stepFailureLine(std::string_view step, const std::exception& error,
                               const std::string& aircraftText, const LiveAc& aircraft) {
    std::string phase;
    std::string state;
    try {
        phase = phaseName(aircraft.phase);
        state = simStateName(aircraft.simState);
    } catch (const std::exception&) {
    }
    return fmt::format("{}: {} {}, sz:{}, fs:{}, st:{}", step, error.what(), aircraftText,
                       aircraft.reports.size(), phase, state);
}

} // namespace ovd
