#include "engine/arrival.h"

#include "engine/air_motion.h"
#include "engine/commands.h"
#include "engine/engine_state.h"
#include "engine/removal.h"
#include "engine/report_stream.h"
#include "engine/static_placement.h"
#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/value_types.h"
#include "links/realtraffic/qnh.h"
#include "links/simconnect/sim_queues.h"
#include "records/descriptions.h"
#include "records/user_ac_state.h"
#include "stands/park_airport.h"
#include "stands/stand.h"
#include "stands/stand_search.h"

#include <fmt/format.h>
#include <gsl/narrow>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

namespace ovd {

namespace {

constexpr double standArrivalNm = 0.0010799136069114472; // 2 m
constexpr double feetPerNm = 6076.11549;
constexpr int32_t weekSeconds = 604800;

int32_t lf_clock() {
    return engineClock.load();
}

bool lf_parkAirportSet() {
    return !parkAirport.code.empty();
}

LatLon lf_position(const LiveAc& aircraft) {
    return LatLon{aircraft.simPos.lat, aircraft.simPos.lon};
}

// Another live aircraft taxiing on the ground lies so close that this one, waiting,
// is in its way.
bool lf_taxiTrafficClose(const LiveAc& aircraft) {
    const LatLon position = lf_position(aircraft);
    for (const auto& other : liveAircraft) {
        if (&other == &aircraft || !other.onGroundInSim || other.phase != AcPhase::taxi ||
            other.simState != SimState::active || other.objectId == aircraft.objectId)
            continue;
        const double limitNm = (aircraft.halfSpan + other.halfSpan) * 1.2;
        // A degree of latitude is 60 nm: most aircraft are ruled out without the
        // great-circle distance.
        if (std::fabs(other.simPos.lat - position.lat) * 60.0 > limitNm)
            continue;
        if (gf_distanceNm(position, lf_position(other)) <= limitNm)
            return true;
    }
    return false;
}

// How many synthetic reports a stream that has run dry gets; 0: none, remove it.
int32_t lf_extensionCount(const LiveAc& aircraft) {
    switch (aircraft.category) {
    case AircraftCategory::Light:
        if (!LIGHT_AIRCRAFT.value)
            return 0;
        break;
    case AircraftCategory::HighPerf:
        if (!HIGH_PERF_AIRCRAFT.value)
            return 0;
        break;
    case AircraftCategory::Rotorcraft:
        if (!HELICOPTERS.value)
            return 0;
        break;
    case AircraftCategory::Buzjets:
    case AircraftCategory::Large:
    case AircraftCategory::Heavy:
        break;
    default:
        return 0;
    }
    if (aircraft.onGroundInSim)
        return aircraft.phase == AcPhase::parked ? 1 : 10;
    const UserAcState user = userAcState;
    if (std::fabs(user.lat) > 1e-4 || std::fabs(user.lon) > 1e-4) {
        if (gf_distanceNm(lf_position(aircraft), LatLon{user.lat, user.lon}) >= rangeNm.load() - 0.5)
            return 0;
    }
    const double parkAltitude = lf_parkAirportSet() ? static_cast<double>(parkAirport.alt) : 0.0;
    if (AIRBORNE_ONLY.value && std::fabs(aircraft.simPos.altitude - parkAltitude) <= 1000.0)
        return 0;
    return 8;
}

// The ground speed of a synthetic report on the ground.
double lf_rollOutSpeed(double g) {
    if (g >= 140.0)
        return 100.0;
    if (g >= 100.0)
        return 80.0;
    if (g >= 80.0)
        return 60.0;
    if (g >= 60.0)
        return 30.0;
    return 20.0;
}

struct DepartureStep {
    double upTo;
    double speed;
    double verticalRate; // 0: the report's own rate stays
};
constexpr DepartureStep departureSteps[] = {
    {30.0, 40.0, 0.0}, {60.0, 80.0, 0.0}, {100.0, 110.0, 0.0}, {140.0, 150.0, 600.0}, {160.0, 170.0, 1200.0},
};

} // namespace

bool extendReports(LiveAc& aircraft) {
    if (aircraft.reports.empty())
        return false;
    if (aircraft.phase == AcPhase::parking) {
        arriveAtStand(aircraft);
        // Parked at a stand that another live aircraft holds: the arrival removed it and
        // the stream ends here, without a second removal that would free that stand.
        if (aircraft.simState == SimState::removingfromsim || aircraft.removalPending)
            return false;
    } else if (aircraft.phase == AcPhase::pushed_back ||
               (aircraft.phase == AcPhase::taxi && !aircraft.departing && !aircraft.rollOut)) {
        // Waiting on the ground.
        if (lf_taxiTrafficClose(aircraft)) {
            aircraft.holding = false;
            aircraft.holdStartTick = 0;
            return false;
        }
        if (aircraft.holding) {
            if (AIRBORNE_ONLY.value)
                return false;
            if (MAX_HOLDING_MINUTES.value.load() < (lf_clock() - aircraft.holdStartTick) / 6000)
                return false;
        } else {
            aircraft.holdStartTick = lf_clock();
        }
        aircraft.holding = true;
        PositionReport hold = aircraft.reports.front();
        hold.dueTick += 300;
        hold.groundSpeed = 0.0;
        hold.standing = true;
        aircraft.reports.push_back(hold);
        aircraft.holdCount = 1;
        return true;
    }

    if (aircraft.holdCount < 0)
        return false;
    if (aircraft.holdCount == 1) {
        aircraft.holdCount = -1;
        return false;
    }
    if (aircraft.holdCount > 1) {
        addExtrapolatedReport(aircraft, aircraft.holdCount - 1);
        return true;
    }
    const int32_t count = lf_extensionCount(aircraft);
    if (count == 0)
        return false;
    addExtrapolatedReport(aircraft, count);
    return true;
}

void addExtrapolatedReport(LiveAc& aircraft, int32_t count) {
    aircraft.holdCount = count;
    const double seconds = aircraft.onGroundInSim ? 3.0 : 8.0;
    const PositionReport& r = aircraft.reports.front();
    PositionReport report = r;
    if (r.standing || aircraft.phase == AcPhase::parked) {
        report.groundSpeed = 0.0;
        report.standing = true;
    } else {
        double g = r.groundSpeed;
        bool moves = true;
        if (!aircraft.onGroundInSim) {
            if (aircraft.approachSet && count >= 4)
                g = std::max(g * 0.9, 1.0);
            else if (!aircraft.approachSet)
                g = std::max(g * 0.95, 1.0);
        } else if (aircraft.rollOut) {
            g = lf_rollOutSpeed(g);
            report.verticalRate = 0.0;
        } else if (aircraft.departing) {
            double speed = 180.0;
            double rate = 2400.0;
            for (const auto& step : departureSteps) {
                if (g <= step.upTo) {
                    speed = step.speed;
                    rate = step.verticalRate;
                    break;
                }
            }
            g = speed;
            if (rate != 0.0)
                report.verticalRate = rate;
        } else {
            report.groundSpeed = 0.0;
            report.standing = true;
            moves = false;
        }
        if (moves) {
            report.groundSpeed = g;
            if (g > 0.0) {
                const double feet = seconds * 100.0 * g * feetPerNm / 360000.0;
                report.pos = gf_destination(r.pos, aircraft.simPos.heading, feet);
                report.standing = gf_samePosition(report.pos, r.pos);
                if (aircraft.approachSet && aircraft.flareStage == 0) {
                    // The stated step, 80.04 ft per 8 s report, with the rate that matches it.
                    report.verticalRate = -approachExtensionFeetPerSecond * 60.0;
                    report.altitude = r.altitude - seconds * approachExtensionFeetPerSecond;
                } else if (aircraft.phase == AcPhase::take_off) {
                    report.verticalRate = 1500.0;
                    report.altitude = r.altitude + seconds * 25.0;
                }
                report.airborne = report.altitude > 0.0;
                if (report.altitude <= 0.0)
                    report.altitude = 0.0;
            }
        }
    }
    const int64_t step =
        100LL * (aircraft.phase == AcPhase::parked ? weekSeconds : static_cast<int32_t>(seconds));
    report.dueTick = gsl::narrow<int32_t>(int64_t{r.dueTick} + step);
    if (aircraft.phase == AcPhase::parked) {
        // A parked aircraft gets its next report a week later. Its stand stays marked as
        // taken: the aircraft still stands there (leaving or removal frees it).
        aircraft.reportedAtStand = false;
    }
    aircraft.reports.push_back(report);
}

void arriveAtStand(LiveAc& aircraft) {
    if (aircraft.standId > 0) {
        const Stand* stand = gf_standById(aircraft.standId);
        if (stand != nullptr && stand->liveOccupied) {
            aircraft.holdCount = 1;
            lf_removeOnce(aircraft);
            // The removal frees the stand of the removed record, but the stand is the
            // other aircraft's.
            gf_setStandLiveOccupied(aircraft.standId, true);
            return;
        }
    }
    const double d = gf_distanceNm(lf_position(aircraft), aircraft.standPos);
    if (d > standArrivalNm) {
        lf_setPhase(aircraft, AcPhase::taxi);
        return;
    }
    lf_setPhase(aircraft, AcPhase::parked);
    aircraft.weekSlot = weekNow;
    gf_setStandLiveOccupied(aircraft.standId, true);
    if (aircraft.towed)
        gf_log(fmt::format("          towed aircraft {} parks", logText(aircraft)));
    aircraft.reports.front().standing = true;
    aircraft.parkedSince = gf_systemClock100ns();
    aircraft.standDist = 0.0;
    aircraft.standMoveCount = 0;
    learnCargoStand(aircraft);
    lf_parkedReset(aircraft);
    gf_log(fmt::format("{:8}: {:8} arrived at stand", lf_standName(aircraft.standId), aircraft.callsign));
    twinCheckQueue.push_back(aircraft.hexid);
    lf_addRealStandOption(aircraft.standId, aircraft, 0);
    gf_enforceMaxParked(0);
}

void learnCargoStand(AcRecord& aircraft) {
    if (aircraft.darkCabin || aircraft.key.cargo == 0)
        return;
    // The cabin is lit because the stand was no cargo stand when it was assigned; a
    // cargo flag it carries now came later and is taken back. A freighter at a
    // passenger stand teaches nothing: one of them at a gate would give the gate cargo
    // liveries in every later run.
    Stand* stand = gf_standById(aircraft.standId);
    if (stand == nullptr || !stand->cargo)
        return;
    stand->cargo = false;
    stand->cargoChange = true;
    gf_countLearnedUpdate();
}

void liveryRespawn(LiveAc& aircraft) {
    try {
        if (aircraft.reports.empty()) {
            PositionReport here;
            here.pos = lf_position(aircraft);
            here.altitude = aircraft.simPos.altitude;
            here.standing = true;
            aircraft.reports.push_back(here);
        }
        PositionReport copy = aircraft.reports.front();
        if (aircraft.phase == AcPhase::parked) {
            aircraft.reports.resize(1);
            PositionReport& r = aircraft.reports.front();
            r.standing = true;
            copy.standing = true;
            r.track = aircraft.simPos.heading / radiansPerDegree;
        } else {
            copy.pos = lf_position(aircraft);
            copy.bank = aircraft.simPos.bank;
            copy.altitude = aircraft.simPos.altitude;
            PositionReport& r = aircraft.reports.front();
            r.standing = gf_samePosition(r.pos, copy.pos);
        }
        copy.dueTick = lf_clock() + 1;
        aircraft.reports.push_front(copy);
        aircraft.simState = SimState::liveryrespawn;
        aircraft.pushbackHeading = aircraft.simPos.heading;
        if (aircraft.objectId != 0)
            gf_queueObjectRemoval(aircraft.objectId);
        else
            gf_logWarning(
                fmt::format("{} removing act {} with objectid=0 ?", "liveryRespawn", logText(aircraft)));
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{}: {}", "liveryRespawn", e.what()));
    }
}

void lowAltitudeConfig(LiveAc& aircraft) {
    const double v = aircraft.reports.front().verticalRate;
    const bool rotorcraft = aircraft.category == AircraftCategory::Rotorcraft;
    if (!aircraft.lightsLow) {
        aircraft.lightsHigh = false;
        aircraft.lightsLow = true;
        gf_queueLights(aircraft.objectId, AiLights{1, 1, 1, 1, 1, 1, 1});
    }
    const bool big = aircraft.category == AircraftCategory::Buzjets ||
                     aircraft.category == AircraftCategory::Large ||
                     aircraft.category == AircraftCategory::Heavy;
    if (aircraft.heightAgl <= (big ? 2050.0 : 625.0)) {
        approachConfig(aircraft);
        return;
    }
    lf_relaxSpacing(aircraft);
    gf_queueCabinLights(aircraft.objectId, 1);
    aircraft.departing = false;
    aircraft.approachSet = false;
    if (v <= -250.0 && aircraft.throttleIndex == 3)
        lf_setThrottle(aircraft, rotorcraft ? 4U : 2U);
    else if (v > 400.0 && aircraft.throttleIndex == 4)
        lf_setThrottle(aircraft, rotorcraft ? 4U : 3U);
    if (aircraft.heightAgl >= 2400.0) {
        lf_setGear(aircraft, false);
        gf_setFlaps(aircraft, 0);
        return;
    }
    if (v <= 100.0) {
        if (aircraft.flapsIndex == 0)
            gf_setFlaps(aircraft, 1);
        else if (aircraft.flapsIndex == 1 && aircraft.heightAgl < 2000.0)
            gf_setFlaps(aircraft, 2);
    }
}

void approachConfig(LiveAc& aircraft) {
    const double v = aircraft.reports.front().verticalRate;
    gf_queueCabinLights(aircraft.objectId, 0);
    const bool near = lf_parkAirportSet() &&
                      gf_distanceNm(LatLon{parkAirport.lat, parkAirport.lon}, lf_position(aircraft)) <= 10.0;
    if (v <= -250.0) {
        if (!aircraft.approachSet && near) {
            lf_setThrottle(aircraft, aircraft.category == AircraftCategory::Rotorcraft ? 4U : 1U);
            gf_setFlaps(aircraft, 3);
            lf_setGear(aircraft, true);
            twinCheckQueue.push_back(aircraft.hexid);
            aircraft.approachSet = true;
            aircraft.climbSet = false;
            aircraft.standPos = LatLon{0.0, 0.0};
            aircraft.standHeading = 0.0;
            aircraft.standId = 0;
            aircraft.darkCabin = false;
            aircraft.slotCounter = 1;
            gf_resetSpacing(aircraft);
        }
    } else if (aircraft.approachSet && (v > 600.0 || !near) && !aircraft.climbSet) {
        // Go-around: only of an aircraft on approach; a departure climbs out with its
        // take-off flaps.
        lf_relaxSpacing(aircraft);
        lf_setThrottle(aircraft, 4);
        lf_setGear(aircraft, false);
        gf_setFlaps(aircraft, 0);
        aircraft.climbSet = true;
        aircraft.flareStage = 0;
        aircraft.approachSet = false;
    }
}

void startDeparture(LiveAc& aircraft) {
    if (aircraft.towed)
        gf_logWarning(fmt::format("towed aircraft takes-off? {}", logText(aircraft)));
    aircraft.departing = true;
    lf_setThrottle(aircraft, 0);
    lf_setSpoilers(aircraft, false);
    gf_setFlaps(aircraft, 1);
    aircraft.approachSet = false;
    aircraft.landed = false;
    aircraft.climbSet = false;
    gf_queueLights(aircraft.objectId, AiLights{1, 1, 1, 1, 1, 1, 0});
    aircraft.spacingMax = 5000;
    aircraft.spacingMin = 3000;
}

double approachVerticalRate(const LiveAc& aircraft) {
    if (aircraft.heightAgl <= 100.0)
        return -600.0;
    const PositionReport& r = aircraft.reports.front();
    const PositionReport& t = aircraft.reports.size() > 1 ? aircraft.reports[1] : r;
    const double c = (r.verticalRate + t.verticalRate) / 2.0 - (engineQnh.load() - 1013.25) * 6.0;
    return c < -601.0 ? c : -601.0;
}

void climbTowardsNext(LiveAc& aircraft) {
    const PositionReport& t = aircraft.reports.at(1);
    if (aircraft.simPos.altitude < t.altitude)
        aircraft.stepAlt =
            std::min((t.altitude - aircraft.simPos.altitude) / lf_ticksTo(t), aircraft.climbStep);
    else
        aircraft.stepAlt = 0.0;
}

} // namespace ovd
