#include "engine/ground_motion.h"

#include "engine/air_motion.h"
#include "engine/commands.h"
#include "engine/engine_state.h"
#include "engine/motion_helpers.h"
#include "engine/removal.h"
#include "engine/report_stream.h"
#include "engine/stand_conflicts.h"
#include "foundation/log.h"
#include "foundation/value_types.h"
#include "links/simconnect/sim_ids.h"
#include "links/simconnect/sim_queues.h"
#include "records/descriptions.h"
#include "stands/park_airport.h"
#include "stands/stand.h"
#include "stands/stand_search.h"

#include <fmt/format.h>
#include <gsl/narrow>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>

namespace ovd {

namespace {

constexpr double feetPerNm = 6076.11549;
constexpr double turnLegNm = 0.02699784017278618;      // 50 m
constexpr double parkTriggerNm = 0.018898488120950324; // 35 m
// The drive into a stand takes at least a second, however short it is.
constexpr int32_t minStandDriveTicks = 100;
constexpr double metersPerDegree = GroundCurve::metersPerDegreeLat;

int32_t lf_clock() {
    return engineClock.load();
}

LatLon lf_position(const LiveAc& aircraft) {
    return LatLon{aircraft.simPos.lat, aircraft.simPos.lon};
}

bool lf_hasCurve(const LiveAc& aircraft) {
    return !std::isnan(aircraft.curve.ctrlEast) && !std::isnan(aircraft.curve.ctrlNorth);
}

void lf_clearCurve(LiveAc& aircraft) {
    aircraft.curve.startParam = std::numeric_limits<double>::quiet_NaN();
    aircraft.curve.endParam = std::numeric_limits<double>::quiet_NaN();
    aircraft.curve.ctrlEast = std::numeric_limits<double>::quiet_NaN();
    aircraft.curve.ctrlNorth = std::numeric_limits<double>::quiet_NaN();
    aircraft.curveParam = 0.0;
}

uint32_t lf_groundThrottle(const LiveAc& aircraft) {
    return aircraft.category == AircraftCategory::Rotorcraft ? 4U : 0U;
}

// Lights of an aircraft that leaves its stand: nav, beacon, taxi and logo.
void lf_leavingLights(const LiveAc& aircraft) {
    gf_queueLights(aircraft.objectId, AiLights{1, 1, 0, 1, 0, 1, 0});
}

// A report to a point of the push-back or pull-out: nothing but its position, its
// speed and its due tick.
PositionReport lf_standReport(const LatLon& position, double speed, int32_t dueTick) {
    PositionReport report;
    report.pos = position;
    report.groundSpeed = speed;
    report.dueTick = dueTick;
    return report;
}

// The cosine of the curve's origin latitude, taken as the curve evaluation takes it.
double lf_originCos(double originLat) {
    double lat = std::fmod(originLat, 360.0);
    if (lat <= -180.0)
        lat += 360.0;
    else if (lat > 180.0)
        lat -= 360.0;
    return std::cos(lat * radiansPerDegree);
}

void lf_pushingBackStep(LiveAc& aircraft) {
    aircraft.pushbackStep -= 1;
    if (aircraft.pushbackStep == 1) {
        if (aircraft.pushbackTurnPending) {
            if (aircraft.pushbackTurnIncreasing && !aircraft.reports.empty())
                aircraft.reports.back() = aircraft.insertReport;
            if (aircraft.reports.size() >= 3) {
                startTurnCurve(aircraft);
                // A first step only: the leg's set-up (startGroundLeg) spreads the curve
                // over the ticks to its end.
                const double steps = std::round(90.0 / aircraft.turnRate / 100.0);
                aircraft.curveStep = 1.0 / std::max(1.0, steps);
                aircraft.curveAngle = 90.0;
            }
        } else if (!aircraft.reports.empty()) {
            aircraft.reports.pop_back();
        }
    } else if (aircraft.pushbackStep <= 0) {
        // Pushed back: the engines start.
        aircraft.targetHeading = aircraft.simPos.heading;
        gf_queueEngineStart(aircraft.objectId);
        lf_setThrottle(aircraft, 0);
        gf_setFlaps(aircraft, 1);
        lf_setPhase(aircraft, AcPhase::pushed_back);
        aircraft.pushbackStep = 1;
        aircraft.moveDist = 900.0;
        aircraft.holdCount = 0;
        aircraft.leaveStand = false;
    }
}

void lf_parkedStep(LiveAc& aircraft) {
    gf_resetSpacing(aircraft);
    if (!aircraft.leaveStand || aircraft.reports.empty())
        return;
    const double bearing = gf_bearing(aircraft.standPos, aircraft.reports.back().pos);
    const double offDegrees = std::round(lf_wrapPi(bearing - aircraft.standHeading) / radiansPerDegree);
    if (std::fabs(offDegrees) < 90.0)
        pullOut(aircraft);
    else
        pushBack(aircraft);
}

// Splits and curves of a taxi leg, and the check whether the aircraft turns in place.
void lf_shapeTaxiLeg(LiveAc& aircraft) {
    if (aircraft.reports.size() > 2) {
        const PositionReport& r = aircraft.reports[0];
        const PositionReport& t = aircraft.reports[1];
        const PositionReport& u = aircraft.reports[2];
        if (u.standing) {
            splitOnSpeedChange(aircraft);
        } else {
            const double d = std::fabs(turnAtNext(aircraft)) / radiansPerDegree;
            if (d > 3.0) {
                int64_t spacing = int64_t{t.dueTick} - int64_t{r.dueTick};
                if (spacing < 26)
                    spacing = 25;
                if (d > 45.0 && gf_distanceNm(r.pos, t.pos) > turnLegNm && r.groundSpeed <= 43.0 &&
                    spacing >= 600) {
                    insertMidReport(aircraft);
                } else if (d > 160.0 || gf_samePosition(r.pos, u.pos)) {
                    splitOnSpeedChange(aircraft);
                } else {
                    startTurnCurve(aircraft);
                    aircraft.curveAngle = d;
                }
            } else {
                splitOnSpeedChange(aircraft);
            }
        }
    } else if (aircraft.reports.size() == 2 && aircraft.holdCount < 1) {
        if (lf_speedChangeSplits(aircraft))
            insertMidReport(aircraft);
    }
    if (!lf_hasCurve(aircraft)) {
        aircraft.headingDiffDeg =
            std::fabs(lf_wrapPi(aircraft.targetHeading - aircraft.simPos.heading)) / radiansPerDegree;
        aircraft.turning = aircraft.headingDiffDeg > 3.0;
    } else {
        aircraft.turning = false;
    }
}

void lf_parkingTrigger(LiveAc& aircraft) {
    const PositionReport& last = aircraft.reports.back();
    if (!last.standing || aircraft.phase != AcPhase::taxi || !standsLoaded.load())
        return;
    const AcPhase before = aircraft.prevPhase;
    if (!aircraft.towed &&
        (before == AcPhase::parked || before == AcPhase::pushing_back || before == AcPhase::pushed_back))
        return;
    if (aircraft.holdCount < 1) {
        if (aircraft.reports[1].groundSpeed <= 5.0 &&
            gf_distanceNm(lf_position(aircraft), last.pos) <= parkTriggerNm)
            try2Park(aircraft, false);
    } else {
        try2Park(aircraft, aircraft.landed);
    }
}

} // namespace

void nextPosGround(LiveAc& aircraft) {
    try {
        switch (aircraft.phase) {
        case AcPhase::pushing_back:
            lf_pushingBackStep(aircraft);
            break;
        case AcPhase::parked:
            lf_parkedStep(aircraft);
            break;
        default:
            // Every leg of the drive into a stand, the one out of a turn included, aims
            // at the stand's heading.
            if (aircraft.phase == AcPhase::parking)
                aircraft.targetHeading = aircraft.standHeading;
            if (aircraft.reports.size() >= 2 && !aircraft.reports[1].standing)
                lf_shapeTaxiLeg(aircraft);
            lf_parkingTrigger(aircraft);
            break;
        }
        timeGroundLeg(aircraft);
    } catch (const std::exception& e) {
        gf_log(fmt::format("{}: {}, {}, sz:{}", "nextPosGround", e.what(), logText(aircraft),
                           aircraft.reports.size()));
        throw;
    }
}

void timeGroundLeg(LiveAc& aircraft) {
    const PositionReport& r = aircraft.reports.at(0);
    const PositionReport& t = aircraft.reports.at(1);
    if (t.standing) {
        int64_t s = int64_t{t.dueTick} - int64_t{r.dueTick};
        if (s < 26)
            s = 25;
        const int64_t clock = lf_clock();
        lf_clampDue(aircraft, clock + std::max<int64_t>(25, int64_t{r.dueTick} + s - clock));
        return;
    }
    aircraft.turnRate = aircraft.categoryTurn;
    const double c = gf_distanceNm(r.pos, t.pos);
    int32_t e = std::max(lf_distanceTicks(c, legSpeed(aircraft)), minLegTicks);
    if (aircraft.phase == AcPhase::parking)
        e = std::max(e, minStandDriveTicks);
    if (!lf_hasCurve(aircraft) && !aircraft.turning) {
        clampNextDue(aircraft, e);
        return;
    }
    // The turn rate is in radians per tick, so m is a tick count of the turn's order:
    // a 90 degree turn of a Light aircraft gives 344.
    const double h = aircraft.turning ? aircraft.headingDiffDeg : aircraft.curveAngle;
    const double m = std::round(h / aircraft.turnRate / 100.0);
    if (h > 0.0 && c > 0.0) {
        const double t = static_cast<double>(e) / (m < 2.0 ? 1.0 : m);
        if (h > 45.0) {
            aircraft.turnRate = std::min(t, std::min(h, 90.0) / 30.0) * aircraft.turnRate;
            if (h >= 90.0) {
                aircraft.spacingMin = std::max(aircraft.spacingMin, 2000);
                aircraft.spacingMax = std::max(aircraft.spacingMax, 2000);
            }
        } else if (t >= 1.2) {
            const double u = std::min({t, t * 10.0 / h, t * 30.0 * 0.0005399568034557236 / c});
            if (u > 0.0)
                aircraft.turnRate /= u;
        } else if (t > 0.0) {
            aircraft.turnRate /= t;
        }
    }
    clampNextDue(aircraft, e);
    // With the rate in radians the rate above falls as the turn grows; however the leg
    // is timed, the nose keeps up with the path: half as fast again as the curve turns
    // on average over the leg (its tangent turns fastest at mid-curve).
    const double keepUp = 1.5 * h * radiansPerDegree / lf_ticksTo(aircraft.reports.at(1));
    aircraft.turnRate = std::max(aircraft.turnRate, keepUp);
}

void startTurnCurve(LiveAc& aircraft) {
    PositionReport& r = aircraft.reports.at(0);
    PositionReport& t = aircraft.reports.at(1);
    PositionReport& u = aircraft.reports.at(2);
    if (u.groundSpeed == 0.0)
        u.groundSpeed = (t.groundSpeed + r.groundSpeed) / 2.0;
    GroundCurve& curve = aircraft.curve;
    curve.originLat = aircraft.simPos.lat;
    curve.originLon = aircraft.simPos.lon;
    curve.startParam = 0.0;
    curve.endParam = 1.0;
    const double cosLat = lf_originCos(curve.originLat);
    curve.endNorth = (u.pos.lat - curve.originLat) * metersPerDegree;
    curve.endEast = cosLat * metersPerDegree * lf_longitudeDelta(u.pos.lon, curve.originLon);
    curve.ctrlNorth = (t.pos.lat - curve.originLat) * metersPerDegree;
    curve.ctrlEast = cosLat * metersPerDegree * lf_longitudeDelta(t.pos.lon, curve.originLon);
    // T served as the control point; U is the target now.
    aircraft.reports.erase(aircraft.reports.begin() + 1);
}

void insertMidReport(LiveAc& aircraft) {
    const PositionReport& r = aircraft.reports.at(0);
    const PositionReport& t = aircraft.reports.at(1);
    PositionReport mid = r;
    mid.pos.lat = (r.pos.lat + t.pos.lat) / 2.0;
    SimPosition wrap;
    wrap.lon = r.pos.lon + lf_longitudeDelta(t.pos.lon, r.pos.lon) / 2.0;
    lf_wrapCoordinates(wrap);
    mid.pos.lon = wrap.lon;
    mid.groundSpeed = (r.groundSpeed + t.groundSpeed) / 2.0;
    mid.dueTick = static_cast<int32_t>(std::llround((static_cast<double>(r.dueTick) + t.dueTick) / 2.0));
    const double altitude = (r.altitude + t.altitude) / 2.0;
    mid.altitude = altitude > 0.0 ? altitude : 0.0;
    mid.airborne = altitude > 0.0;
    mid.standing = false;
    aircraft.reports.insert(aircraft.reports.begin() + 1, mid);
}

bool lf_speedChangeSplits(const LiveAc& aircraft) {
    const PositionReport& r = aircraft.reports.at(0);
    const PositionReport& t = aircraft.reports.at(1);
    return (r.groundSpeed > 0.0 || t.groundSpeed > 0.0) && std::fabs(r.groundSpeed - t.groundSpeed) > 5.0 &&
           gf_distanceNm(r.pos, t.pos) * metersPerNm >= 100.0;
}

void splitOnSpeedChange(LiveAc& aircraft) {
    if (lf_speedChangeSplits(aircraft))
        insertMidReport(aircraft);
}

void pullOut(LiveAc& aircraft) {
    aircraft.leaveStand = false;
    aircraft.holdCount = 0;
    const LatLon ahead =
        gf_destination(aircraft.standPos, aircraft.standHeading, 2.0 * aircraft.halfSpan * feetPerNm);
    aircraft.reports.front().groundSpeed = aircraft.standSpeed;
    const int32_t due =
        lf_clock() + lf_distanceTicks(gf_distanceNm(lf_position(aircraft), ahead), aircraft.standSpeed);
    aircraft.reports.resize(1);
    aircraft.reports.push_back(lf_standReport(ahead, aircraft.standSpeed, due));
    lf_setPhase(aircraft, AcPhase::taxi);
    aircraft.targetHeading = aircraft.simPos.heading;
    lf_leavingLights(aircraft);
    gf_queueEngineStart(aircraft.objectId);
    lf_setThrottle(aircraft, 0);
    gf_setFlaps(aircraft, 1);
    gf_log(fmt::format("{:8}: {:8} pulling out", lf_standName(aircraft.standId), aircraft.callsign));
}

void pushBack(LiveAc& aircraft) {
    aircraft.holdCount = 0;
    const double back = lf_wrapTwoPi(aircraft.standHeading + pi);
    const Stand* stand = gf_standById(aircraft.standId);
    if (stand == nullptr)
        return;
    const LatLon here = lf_position(aircraft);
    const LatLon p1 = gf_destination(here, back, stand->radius * 2.5 * feetPerNm);
    aircraft.reports.front().groundSpeed = aircraft.standSpeed;
    aircraft.targetHeading = aircraft.simPos.heading;
    const int32_t h = lf_distanceTicks(gf_distanceNm(here, p1), aircraft.standSpeed);
    aircraft.reports.resize(1);
    aircraft.reports.push_back(lf_standReport(p1, aircraft.standSpeed, lf_clock() + h));
    insertMidReport(aircraft);
    const LatLon mid = aircraft.reports[1].pos;

    const double side = aircraft.halfSpan * feetPerNm;
    const LatLon a = gf_destination(p1, back + pi / 2.0, side);
    const LatLon b = gf_destination(p1, back - pi / 2.0, side);
    const auto sideDue = [&](const LatLon& point) {
        return lf_clock() + h / 2 + lf_distanceTicks(gf_distanceNm(mid, point), aircraft.standSpeed);
    };
    aircraft.insertReport = lf_standReport(a, aircraft.standSpeed, sideDue(a));
    aircraft.reports.push_back(lf_standReport(b, aircraft.standSpeed, sideDue(b)));

    lf_leavingLights(aircraft);
    lf_setPhase(aircraft, AcPhase::pushing_back);
    aircraft.pushbackStep = 2;
}

void drive2Stand(LiveAc& aircraft, const LatLon& standPosition, double standHeading) {
    if (aircraft.reports.empty()) {
        gf_logWarning(fmt::format("{} empty sz?", "drive2Stand"));
        return;
    }
    aircraft.reports.back().groundSpeed = aircraft.standSpeed;
    // The stand report is due k ticks after the front report, or after the end of the
    // turn when that is put back.
    int32_t from = aircraft.reports.front().dueTick;
    LatLon turned;
    double tangent = 0.0;
    if (lf_hasCurve(aircraft) && bezierPoint(aircraft.curve, aircraft.curve.endParam, turned, tangent)) {
        // The same leg set-up laid a curve through the turn into the stand, to a report
        // the drive has cut off: that report's place goes back into the stream, so that
        // the aircraft follows the turn and then drives straight onto the stand (the
        // curve, followed to a report no longer there, would stop it short).
        const PositionReport& start = aircraft.reports.back();
        const int32_t ticks = lf_distanceTicks(gf_distanceNm(start.pos, turned), aircraft.standSpeed);
        from = gsl::narrow<int32_t>(int64_t{start.dueTick} + std::max(ticks, minLegTicks));
        aircraft.reports.push_back(lf_standReport(turned, aircraft.standSpeed, from));
    } else {
        lf_clearCurve(aircraft);
    }
    // The drive onto the stand starts at the last report.
    const PositionReport& last = aircraft.reports.back();
    const int32_t e = lf_distanceTicks(gf_distanceNm(last.pos, standPosition), aircraft.standSpeed);
    const int32_t k = std::max(e, minStandDriveTicks);
    const bool alreadyThere = gf_samePosition(last.pos, standPosition);
    const PositionReport& r = aircraft.reports.front();

    PositionReport stand;
    stand.pos = standPosition;
    stand.altitude = aircraft.simPos.altitude;
    stand.groundSpeed = aircraft.standSpeed;
    stand.trueAirspeed = aircraft.standSpeed;
    stand.track = standHeading / radiansPerDegree;
    stand.verticalRate = 0.0;
    stand.dueTick = gsl::narrow<int32_t>(int64_t{from} + k);
    stand.airborne = false;
    stand.standing = alreadyThere;
    stand.hasTrueHeading = r.hasTrueHeading;
    stand.bank = aircraft.simPos.bank;
    stand.trueHeading.reset();

    PositionReport stop = stand;
    stop.groundSpeed = 0.0;
    stop.trueAirspeed = 0.0;
    stop.standing = true;
    stop.dueTick = gsl::narrow<int32_t>(int64_t{stand.dueTick} + 50);
    aircraft.reports.push_back(stand);
    aircraft.reports.push_back(stop);

    aircraft.targetHeading = standHeading;
    if (aircraft.holdCount >= 1) {
        aircraft.holdCount = 0;
        gf_resetSpacing(aircraft);
    }
}

void drive2Stand(LiveAc& aircraft) {
    drive2Stand(aircraft, aircraft.standPos, aircraft.standHeading);
}

void lf_endReverseThrust(const LiveAc& aircraft) {
    if (aircraft.category == AircraftCategory::Light || aircraft.objectId == 0)
        return;
    std::array<double, 3> zeros{0.0, 0.0, 0.0};
    std::lock_guard lock(simConnectMutex);
    const HANDLE handle = simConnectHandle.load();
    if (simConnectBlocked.load() || handle == nullptr)
        return;
    SimConnect_SetDataOnSimObject(handle, DEF_AI_SPOILERS_THROTTLE, aircraft.objectId, 0, 0,
                                  static_cast<DWORD>(sizeof zeros), zeros.data());
}

void startGroundLeg(LiveAc& aircraft) {
    const PositionReport& r = aircraft.reports.at(0);
    const PositionReport& t = aircraft.reports.at(1);
    const int32_t n = lf_ticksTo(t);
    const bool rotorcraft = aircraft.category == AircraftCategory::Rotorcraft;

    if (aircraft.phase == AcPhase::flying || aircraft.phase == AcPhase::parked) {
        lf_setPhase(aircraft, AcPhase::taxi);
    } else if (aircraft.departing) {
        uint32_t step = 0;
        if (rotorcraft || r.groundSpeed >= 25.0 || t.groundSpeed >= 30.0)
            step = 4;
        else if (r.groundSpeed >= 20.0 || t.groundSpeed >= 25.0)
            step = 2;
        else if (r.groundSpeed >= 15.0 || t.groundSpeed >= 20.0)
            step = 1;
        lf_setThrottle(aircraft, step);
    } else if (aircraft.rollOut) {
        const double turned = std::fabs(lf_wrapPi(aircraft.simPos.heading - aircraft.touchdownHeading));
        if (turned >= 15.0 * radiansPerDegree) {
            gf_setFlaps(aircraft, 0);
            aircraft.rollOut = false;
            aircraft.touchdownHeading = 0.0;
            lf_setThrottle(aircraft, lf_groundThrottle(aircraft));
            lf_setSpoilers(aircraft, false);
            lf_endReverseThrust(aircraft);
            gf_queueLights(aircraft.objectId, AiLights{1, 1, 0, 1, 0, 1, 1});
        } else if (r.groundSpeed <= 90.0) {
            lf_setSpoilers(aircraft, false);
            lf_endReverseThrust(aircraft);
            gf_setFlaps(aircraft, 1);
        }
    } else {
        lf_setThrottle(aircraft, lf_groundThrottle(aircraft));
    }

    if (!aircraft.rollOut && !aircraft.departing)
        lf_relaxSpacing(aircraft);
    if (aircraft.flareStage == 0 && aircraft.phase != AcPhase::take_off) {
        aircraft.simPos.pitch = aircraft.staticPitch;
        aircraft.stepPitch = 0.0;
        aircraft.simPos.bank = 0.0;
        aircraft.stepBank = 0.0;
    }
    if (lf_hasCurve(aircraft))
        aircraft.curveStep = 1.0 / n;
    aircraft.airspeed = aircraft.phase == AcPhase::pushing_back ? -t.groundSpeed : t.groundSpeed;

    // The take-off trigger. A category whose own take-off speed is below 43 kt (the
    // Rotorcraft, 0) uses that speed, or it would never lift off.
    const double threshold = std::min(43.0, categoryTakeoffSpeed.at(aircraft.category));
    if (!aircraft.departing || aircraft.phase == AcPhase::take_off || r.groundSpeed < threshold)
        return;
    const auto after = aircraft.reports.begin() + 1;
    const bool someSlowClimb = std::any_of(after, aircraft.reports.end(),
                                           [](const PositionReport& p) { return p.verticalRate <= 256.0; });
    const bool allAirborne =
        std::all_of(after, aircraft.reports.end(), [](const PositionReport& p) { return p.airborne; });
    if (someSlowClimb) {
        if (!allAboveTakeoffSpeed(aircraft))
            return;
        if (allAirborne) {
            aircraft.stepAlt = aircraft.climbStep;
            startRotation(aircraft);
        }
    } else {
        if (!allAirborne)
            aircraft.stepAlt = aircraft.climbStep;
        else
            aircraft.stepAlt = std::max(t.altitude - aircraft.simPos.altitude, 0.1) / n;
        startRotation(aircraft);
    }
}

} // namespace ovd
