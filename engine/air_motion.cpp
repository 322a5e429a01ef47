#include "engine/air_motion.h"

#include "engine/arrival.h"
#include "engine/commands.h"
#include "engine/engine_state.h"
#include "engine/ground_motion.h"
#include "engine/motion_helpers.h"
#include "engine/removal.h"
#include "engine/report_stream.h"
#include "foundation/log.h"
#include "foundation/value_types.h"
#include "links/realtraffic/qnh.h"
#include "links/simconnect/sim_queues.h"
#include "records/descriptions.h"
#include "stands/park_airport.h"

#include <fmt/format.h>
#include <gsl/narrow>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>

namespace ovd {

namespace {

constexpr double ticksPerHour = 360000.0;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

int32_t lf_clock() {
    return engineClock.load();
}

bool lf_hasCurve(const LiveAc& aircraft) {
    return !std::isnan(aircraft.curve.ctrlEast) && !std::isnan(aircraft.curve.ctrlNorth);
}

// Throttle step of the climb: 3, or 4 for a Rotorcraft.
uint32_t lf_climbThrottle(const LiveAc& aircraft) {
    return aircraft.category == AircraftCategory::Rotorcraft ? 4U : 3U;
}

bool lf_parkAirportSet() {
    return !parkAirport.code.empty();
}

// A touch-down within a few nm of the park airport is one on its runways.
constexpr double parkRunwaysNm = 5.0;

bool lf_landsAtParkAirport(const PositionReport& touchdown) {
    return lf_parkAirportSet() &&
           gf_distanceNm(touchdown.pos, LatLon{parkAirport.lat, parkAirport.lon}) <= parkRunwaysNm;
}

} // namespace

// ---- Helpers ----------------------------------------------------------------------------

int32_t lf_ticksTo(const PositionReport& report) {
    const int64_t ahead = int64_t{report.dueTick} - int64_t{lf_clock()};
    return ahead > minLegTicks ? gsl::narrow<int32_t>(ahead) : minLegTicks;
}

int32_t lf_distanceTicks(double distanceNm, double knots) {
    const double speed = knots > 0.0 ? knots : 1.0;
    const double ticks = std::round(distanceNm * ticksPerHour / speed);
    // Checked before the narrowing: a NaN or an infinite value has no integer to narrow to.
    if (!std::isfinite(ticks) || std::fabs(ticks) > 9.0e15)
        throw std::range_error(fmt::format("leg of {} nm at {} kt has no tick count", distanceNm, knots));
    return gsl::narrow<int32_t>(static_cast<int64_t>(ticks));
}

void lf_relaxSpacing(LiveAc& aircraft) {
    if (aircraft.spacingMin > baseSpacingTicks)
        aircraft.spacingMin = std::max(baseSpacingTicks, aircraft.spacingMin - 100);
    if (aircraft.spacingMax > baseSpacingTicks)
        aircraft.spacingMax = std::max(baseSpacingTicks, aircraft.spacingMax - 100);
}

void gf_resetSpacing(LiveAc& aircraft) {
    aircraft.spacingMax = aircraft.departing ? 5000 : 3000;
    aircraft.spacingMin = 3000;
}

double lf_wrapTwoPi(double angle) {
    double wrapped = std::fmod(angle, 2.0 * pi);
    if (wrapped < 0.0)
        wrapped += 2.0 * pi;
    if (wrapped > 2.0 * pi - 1e-12)
        wrapped = 0.0;
    return wrapped;
}

double lf_wrapPi(double angle) {
    double wrapped = std::fmod(angle, 2.0 * pi);
    if (wrapped > pi)
        wrapped -= 2.0 * pi;
    else if (wrapped < -pi)
        wrapped += 2.0 * pi;
    return wrapped;
}

double lf_longitudeDelta(double to, double from) {
    double delta = std::fmod(to - from + 180.0, 360.0);
    if (delta < 0.0)
        delta += 360.0;
    return delta - 180.0;
}

void lf_turnTowards(LiveAc& aircraft, double targetHeading) {
    const double heading = aircraft.simPos.heading / radiansPerDegree;
    const double target = targetHeading / radiansPerDegree;
    if (std::fabs(heading - target) <= 0.5)
        return;
    const bool increase = (heading <= 180.0 && heading < target && target < heading + 180.0) ||
                          (heading > 180.0 && !(heading - 180.0 < target && target < heading));
    const double direction = increase ? 1.0 : -1.0;
    aircraft.simPos.heading = lf_wrapTwoPi(aircraft.simPos.heading + direction * aircraft.turnRate);
}

namespace {

double lf_wrapLongitude(double lon) {
    double wrapped = std::fmod(lon + 180.0, 360.0);
    if (wrapped < 0.0)
        wrapped += 360.0;
    return wrapped - 180.0;
}

} // namespace

void lf_wrapCoordinates(SimPosition& position) {
    position.lon = lf_wrapLongitude(position.lon);
    if (position.lat > 90.0) {
        position.lat = 180.0 - position.lat;
        position.lon = lf_wrapLongitude(position.lon + 180.0);
    } else if (position.lat < -90.0) {
        position.lat = -180.0 - position.lat;
        position.lon = lf_wrapLongitude(position.lon + 180.0);
    }
}

void lf_removeOnce(LiveAc& aircraft) {
    if (aircraft.simState == SimState::removingfromsim || aircraft.simState == SimState::liveryrespawn ||
        aircraft.removalPending || aircraft.dropFromList || aircraft.removed)
        return;
    removeAircraftFromSim(aircraft);
}

// ---- The leg set-up ------------------------------------------------------------------

void nextPosMain(LiveAc& aircraft) {
    try {
        for (;;) {
            while (aircraft.reports.size() < 2) {
                if (!extendReports(aircraft)) {
                    // The arrival at a taken stand has removed the aircraft already.
                    lf_removeOnce(aircraft);
                    return;
                }
            }
            if (aircraft.onGroundInSim || !aircraft.reports[1].standing ||
                aircraft.category == AircraftCategory::Rotorcraft) {
                nextLeg(aircraft);
                return;
            }
            // In the air a repeated position is no place to stop at.
            aircraft.reports.erase(aircraft.reports.begin() + 1);
        }
    } catch (const std::exception& e) {
        gf_logWarning(gf_stepFailureLine("nextPosMain", e, logText(aircraft), aircraft));
        // The leg cannot be flown; kept, the aircraft would fail again on every tick.
        lf_removeOnce(aircraft);
    }
}

void nextLeg(LiveAc& aircraft) {
    aircraft.curve.startParam = nan;
    aircraft.curve.endParam = nan;
    aircraft.curve.ctrlEast = nan;
    aircraft.curve.ctrlNorth = nan;
    aircraft.curveParam = 0.0;
    {
        const PositionReport& r = aircraft.reports[0];
        PositionReport& t = aircraft.reports[1];
        if (!t.standing && gf_samePosition(t.pos, r.pos))
            t.standing = true;
        if (!t.standing)
            aircraft.targetHeading = gf_bearing(r.pos, t.pos);
    }
    if (aircraft.onGroundInSim)
        nextPosGround(aircraft);
    else
        nextPosAir(aircraft);

    if (aircraft.reports.size() < 2)
        throw std::logic_error("leg without a target report");
    const PositionReport& t = aircraft.reports[1];
    if (t.standing) {
        aircraft.stepLat = 0.0;
        aircraft.stepLon = 0.0;
        if (!aircraft.rollOut && !aircraft.departing)
            lf_relaxSpacing(aircraft);
    } else {
        const double n = lf_ticksTo(t);
        aircraft.stepLat = (t.pos.lat - aircraft.simPos.lat) / n;
        aircraft.stepLon = lf_longitudeDelta(t.pos.lon, aircraft.simPos.lon) / n;
        if (aircraft.onGroundInSim)
            startGroundLeg(aircraft);
        else
            startAirLeg(aircraft);
    }
    aircraft.reports.pop_front();
}

void nextPosAir(LiveAc& aircraft) {
    const PositionReport& r = aircraft.reports[0];
    const PositionReport& t = aircraft.reports[1];
    if (t.standing) {
        if (aircraft.category == AircraftCategory::Rotorcraft)
            timeGroundLeg(aircraft);
        return;
    }
    double speed = 0.0;
    if (aircraft.approachSet && !t.airborne)
        speed = r.groundSpeed > 0.0 ? r.groundSpeed : 100.0;
    else
        speed = legSpeed(aircraft);
    const int32_t ticks = std::max(lf_distanceTicks(gf_distanceNm(r.pos, t.pos), speed), minLegTicks);
    clampNextDue(aircraft, ticks);
}

void lf_clampDue(LiveAc& aircraft, int64_t candidate) {
    PositionReport& t = aircraft.reports.at(1);
    if (aircraft.holdCount <= 0) {
        if (candidate > int64_t{t.dueTick} + aircraft.spacingMax)
            candidate = int64_t{t.dueTick} + aircraft.spacingMax;
        else if (candidate < int64_t{t.dueTick} - aircraft.spacingMin)
            candidate = int64_t{t.dueTick} - aircraft.spacingMin;
    }
    t.dueTick = gsl::narrow<int32_t>(std::max<int64_t>(candidate, lf_clock()));
}

void clampNextDue(LiveAc& aircraft, int32_t ticks) {
    lf_clampDue(aircraft, int64_t{lf_clock()} + ticks);
}

namespace {

// v feet per minute as T's and the aircraft's vertical rate and as the altitude step.
void lf_setVerticalRate(LiveAc& aircraft, double v) {
    aircraft.reports[1].verticalRate = v;
    aircraft.verticalRate = v;
    aircraft.stepAlt = v / 6000.0;
}

// The vertical profile of an air leg (only while no flare runs).
void lf_verticalProfile(LiveAc& aircraft, int32_t n) {
    const PositionReport& r = aircraft.reports[0];
    const PositionReport& t = aircraft.reports[1];
    const double altitude = aircraft.simPos.altitude;
    if (r.airborne && t.airborne) {
        if (aircraft.approachSet) {
            if (t.altitude == r.altitude && aircraft.heightAgl <= 1000.0 &&
                r.verticalRate + t.verticalRate <= 100.0)
                lf_setVerticalRate(aircraft, approachVerticalRate(aircraft));
            else
                aircraft.stepAlt = (t.altitude - altitude) / n;
        } else {
            // The leg reaches T's altitude at T's due tick. (A floor of 0.2 ft per tick
            // near the ground reached T early and climbed past it: slow climbs showed
            // as steps and the feed's 25 ft jitter in level flight as climbs and dives
            // of 100 ft.)
            aircraft.stepAlt = std::min((t.altitude - altitude) / n, aircraft.climbStep);
        }
    } else if (r.airborne) {
        // The descent to touch-down: onto the park airport's elevation when it lands
        // there; elsewhere that elevation says nothing about the ground.
        if (engineQnh.load() <= 1013 && lf_landsAtParkAirport(t))
            aircraft.stepAlt = (static_cast<double>(parkAirport.alt) - altitude) / n;
        else
            lf_setVerticalRate(aircraft, engineQnh.load() <= 1013 ? -601.0 : approachVerticalRate(aircraft));
        lf_setGear(aircraft, true);
    } else if (t.airborne) {
        climbTowardsNext(aircraft);
    } else {
        // The object flies, but neither report does: the simulator has not reported
        // ground contact yet.
        double sum = 0.0;
        for (const auto& report : aircraft.reports)
            sum += report.verticalRate;
        if (aircraft.approachSet || sum <= 100.0) {
            lf_setVerticalRate(aircraft, approachVerticalRate(aircraft));
        } else {
            bool skipped = false;
            const int32_t last = std::min<int32_t>(10, static_cast<int32_t>(aircraft.reports.size()) - 1);
            for (int32_t k = 3; k <= last && !skipped; ++k)
                skipped = skipToClimbReport(aircraft, k);
            if (!skipped) {
                PositionReport& target = aircraft.reports[1];
                target.verticalRate = std::max(target.verticalRate, 601.0);
                aircraft.verticalRate = target.verticalRate;
                aircraft.stepAlt = target.verticalRate / 6000.0;
            }
        }
        lf_setGear(aircraft, true);
    }
}

} // namespace

void startAirLeg(LiveAc& aircraft) {
    if (aircraft.phase != AcPhase::take_off && aircraft.phase != AcPhase::flying)
        lf_setPhase(aircraft, AcPhase::flying);
    aircraft.airspeed = aircraft.reports[1].trueAirspeed;
    aircraft.verticalRate = aircraft.reports[1].verticalRate;

    if (aircraft.flareStage == 0)
        lf_verticalProfile(aircraft, lf_ticksTo(aircraft.reports[1]));

    // The profile may have skipped reports: T is taken again.
    const PositionReport& t = aircraft.reports[1];
    const int32_t n = lf_ticksTo(t);
    if (aircraft.flareStage == 0 && aircraft.phase != AcPhase::take_off) {
        const double v = t.verticalRate;
        const double x = v < 0.0 ? std::max(v, -3000.0) / 2.0 : std::min(v, 2400.0);
        const double target = (-3.0 - (x / 600.0) * 2.2) * radiansPerDegree;
        const double rate = categoryMaxPitchRate.at(aircraft.category);
        aircraft.stepPitch = std::clamp((target - aircraft.simPos.pitch) / n, -rate, rate);
    }

    double change = 0.0;
    const double headingHeight = aircraft.approachSet ? 2000.0 : 1000.0;
    if (t.hasTrueHeading && t.bank && t.trueHeading && aircraft.heightAgl < headingHeight)
        change = lf_wrapPi(*t.trueHeading - aircraft.simPos.heading);
    else
        change = turnAtNext(aircraft);
    aircraft.stepHeading = change / n;
    if (t.bank)
        aircraft.stepBank = (*t.bank - aircraft.simPos.bank) / n;
    else
        bankStepFor(aircraft, change, n);

    const PositionReport& r = aircraft.reports[0];
    if (r.altitude >= 10000.0) {
        if (!aircraft.lightsHigh) {
            aircraft.lightsHigh = true;
            aircraft.lightsLow = false;
            gf_queueLights(aircraft.objectId, AiLights{1, 1, 0, 0, 0, 0, 1});
            lf_setThrottle(aircraft, lf_climbThrottle(aircraft));
            lf_setGear(aircraft, false);
            gf_setFlaps(aircraft, 0);
        }
    } else {
        lowAltitudeConfig(aircraft);
    }
}

bool skipToClimbReport(LiveAc& aircraft, int32_t n) {
    if (n < 3 || std::ssize(aircraft.reports) < n || !aircraft.reports[static_cast<size_t>(n - 1)].airborne)
        return false;
    for (int32_t i = 0; i < n - 2 && aircraft.reports.size() > 2; ++i)
        aircraft.reports.erase(aircraft.reports.begin() + 1);
    const PositionReport& r = aircraft.reports[0];
    const int32_t ticks = std::max(
        lf_distanceTicks(gf_distanceNm(r.pos, aircraft.reports[1].pos), legSpeed(aircraft)), minLegTicks);
    clampNextDue(aircraft, ticks);
    const PositionReport& t = aircraft.reports[1];
    if (t.altitude > aircraft.simPos.altitude)
        aircraft.stepAlt =
            std::min((t.altitude - aircraft.simPos.altitude) / lf_ticksTo(t), aircraft.climbStep);
    else
        aircraft.stepAlt = 0.0;
    return true;
}

void startRotation(LiveAc& aircraft) {
    aircraft.slotCounter = aircraft.rotateSlots < 2 ? 1 : aircraft.rotateSlots;
    aircraft.simPos.bank = 0.0;
    aircraft.stepBank = 0.0;
    aircraft.stepPitch = (aircraft.rotatePitch - aircraft.simPos.pitch) / aircraft.slotCounter;
    if (!aircraft.departing)
        startDeparture(aircraft);
    lf_setPhase(aircraft, AcPhase::take_off);
    aircraft.stepHeading = 0.0;
    aircraft.curve.startParam = nan;
    aircraft.curve.endParam = nan;
    aircraft.curve.ctrlEast = nan;
    aircraft.curve.ctrlNorth = nan;
    if (aircraft.rollOut) {
        // A take-off out of a landing roll.
        aircraft.rollOut = false;
        aircraft.approachSet = false;
        aircraft.landed = false;
        lf_setThrottle(aircraft, 4);
        lf_setSpoilers(aircraft, true);
        gf_setFlaps(aircraft, 1);
    }
}

// ---- The per-tick step -----------------------------------------------------------------

namespace {

void lf_moveBySteps(LiveAc& aircraft) {
    aircraft.simPos.lat += aircraft.stepLat;
    aircraft.simPos.lon += aircraft.stepLon;
}

void lf_headingAndPosition(LiveAc& aircraft) {
    if (lf_hasCurve(aircraft)) {
        aircraft.curveParam = std::clamp(aircraft.curveParam + aircraft.curveStep, 0.0, 0.999999);
        LatLon point;
        double tangent = 0.0;
        if (bezierPoint(aircraft.curve, aircraft.curveParam, point, tangent)) {
            aircraft.simPos.lat = point.lat;
            aircraft.simPos.lon = point.lon;
            if (aircraft.phase == AcPhase::pushing_back)
                tangent = lf_wrapTwoPi(tangent + pi);
            lf_turnTowards(aircraft, tangent);
        } else {
            gf_log(fmt::format("{} error in curve at index: {:.2F}", aircraft.callsign, aircraft.curveParam));
        }
        return;
    }
    switch (aircraft.phase) {
    case AcPhase::pushing_back:
    case AcPhase::pushed_back:
    case AcPhase::taxi:
        if (aircraft.turning)
            lf_turnTowards(aircraft, aircraft.targetHeading);
        if (aircraft.phase != AcPhase::pushed_back)
            lf_moveBySteps(aircraft);
        break;
    case AcPhase::parking:
        lf_turnTowards(aircraft, aircraft.targetHeading);
        lf_moveBySteps(aircraft);
        break;
    default:
        aircraft.simPos.heading = lf_wrapTwoPi(aircraft.simPos.heading + aircraft.stepHeading);
        lf_moveBySteps(aircraft);
        break;
    }
}

// A climb step that stops at the altitude of the report flown to: no leg climbs past
// it, whatever its step (the first leg after the rotation climbs at the full climb
// rate).
void lf_climbBy(LiveAc& aircraft, double step) {
    double& altitude = aircraft.simPos.altitude;
    if (step > 0.0 && !aircraft.reports.empty() && aircraft.reports.front().airborne) {
        const double top = aircraft.reports.front().altitude;
        if (altitude < top)
            altitude = std::min(altitude + step, top);
        return;
    }
    altitude += step;
}

// The reports ask for no more climb: none lies more than one of the feed's 25 ft
// altitude steps above the aircraft.
bool lf_climbDone(const LiveAc& aircraft) {
    return std::none_of(aircraft.reports.begin(), aircraft.reports.end(), [&](const PositionReport& r) {
        return r.airborne && r.altitude > aircraft.simPos.altitude + 25.0;
    });
}

void lf_takeOffTick(LiveAc& aircraft) {
    SimPosition& pos = aircraft.simPos;
    aircraft.slotCounter -= 1;
    if (aircraft.slotCounter > 0) {
        // Rotation.
        aircraft.onGroundInSim = false;
        if (pos.pitch > aircraft.rotatePitch)
            pos.pitch += aircraft.stepPitch;
    } else {
        pos.bank = std::clamp(pos.bank + aircraft.stepBank, -pi, pi);
        if (pos.pitch > aircraft.climbPitch)
            pos.pitch += (aircraft.climbPitch - aircraft.rotatePitch) / std::max(1, aircraft.climbSlots);
        const int32_t slot = aircraft.slotCounter;
        if (slot < -300) {
            lf_climbBy(aircraft, aircraft.stepAlt);
            if (pos.pitch <= aircraft.climbPitch) {
                aircraft.stepPitch = 0.0;
                // The take-off ends at 800 ft above the ground, or lower where the
                // reports level off or descend (a helicopter hop, a circuit): the air
                // legs take over the pitch, and the aircraft can touch down again.
                if (aircraft.heightAgl >= 800.0 || lf_climbDone(aircraft)) {
                    lf_setThrottle(aircraft, lf_climbThrottle(aircraft));
                    if (aircraft.phase != AcPhase::flying)
                        lf_setPhase(aircraft, AcPhase::flying);
                    aircraft.slotCounter = 1;
                }
            }
        } else if (slot == -300) {
            lf_setGear(aircraft, false);
            lf_climbBy(aircraft, aircraft.stepAlt);
        } else if (slot <= -200) {
            lf_climbBy(aircraft, aircraft.stepAlt / 2.0);
        } else if (slot <= -100) {
            lf_climbBy(aircraft, aircraft.stepAlt / 5.0);
        } else if (slot <= -1) {
            lf_climbBy(aircraft, aircraft.stepAlt / 10.0);
        }
    }
    aircraft.slotCounter = std::max(aircraft.slotCounter, -1000);
}

struct FlareStep {
    double heightAbove; // the stage advances at staticCg + this, feet above ground
    double stepAlt;     // feet per tick
    double verticalRate;
    bool throttleIdle;
};
// Stages 1 to 3; stage 0 is entered from the approach below.
constexpr FlareStep flareSteps[3] = {
    {20.0, -0.075, -450.0, false},
    {10.0, -0.05, -300.0, true},
    {3.0, -0.025, -150.0, false},
};

void lf_flare(LiveAc& aircraft) {
    if (!(aircraft.heightAgl <= 400.0 && aircraft.approachSet && !aircraft.onGroundInSim))
        return;
    if (aircraft.flareStage == 0) {
        if (!aircraft.groundElevation && lf_parkAirportSet())
            aircraft.groundElevation = static_cast<double>(parkAirport.alt);
        aircraft.minHeightAgl = aircraft.groundElevation
                                    ? aircraft.simPos.altitude - *aircraft.groundElevation
                                    : aircraft.heightAgl;
        if (std::min(aircraft.heightAgl, aircraft.minHeightAgl) <= aircraft.staticCg + 30.0) {
            aircraft.stepPitch =
                (-4.0 * radiansPerDegree - aircraft.simPos.pitch) / std::max(1, aircraft.flareSlots);
            aircraft.stepAlt = -0.1;
            if (!aircraft.reports.empty())
                aircraft.reports.front().verticalRate = -601.0;
            aircraft.flareStage = 1;
            fastGroundPolling = true;
        }
        return;
    }
    if (aircraft.flareStage < 1 || aircraft.flareStage > 3)
        return;
    const FlareStep& step = flareSteps[aircraft.flareStage - 1];
    if (aircraft.heightAgl <= aircraft.staticCg + step.heightAbove) {
        aircraft.stepAlt = step.stepAlt;
        if (!aircraft.reports.empty())
            aircraft.reports.front().verticalRate = step.verticalRate;
        if (step.throttleIdle)
            lf_setThrottle(aircraft, 0);
        aircraft.groundElevation.reset();
        aircraft.flareStage += 1;
    }
}

void lf_attitudeAndAltitude(LiveAc& aircraft) {
    SimPosition& pos = aircraft.simPos;
    if (aircraft.settling) {
        pos.pitch += aircraft.stepPitch;
        if (pos.pitch > aircraft.staticPitch) {
            pos.pitch = aircraft.staticPitch;
            aircraft.stepPitch = 0.0;
            aircraft.stepBank = 0.0;
            pos.bank = 0.0;
            aircraft.settling = false;
            aircraft.flareStage = 0;
        }
        pos.bank += aircraft.stepBank;
    } else if (aircraft.flareStage != 0) {
        pos.bank = std::clamp(pos.bank + aircraft.stepBank, -pi, pi);
        pos.pitch = std::max(pos.pitch + aircraft.stepPitch, -4.0 * radiansPerDegree);
        pos.altitude += aircraft.stepAlt;
    } else if (aircraft.onGroundInSim) {
        pos.pitch = aircraft.staticPitch;
        pos.bank = 0.0;
    } else {
        pos.bank += aircraft.stepBank;
        pos.pitch += aircraft.stepPitch;
        lf_climbBy(aircraft, aircraft.stepAlt);
    }
}

} // namespace

void moveOneTick(LiveAc& aircraft) {
    lf_headingAndPosition(aircraft);
    if (aircraft.phase == AcPhase::take_off) {
        lf_takeOffTick(aircraft);
    } else {
        lf_flare(aircraft);
        lf_attitudeAndAltitude(aircraft);
    }
    lf_wrapCoordinates(aircraft.simPos);
}

} // namespace ovd
