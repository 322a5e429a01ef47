#pragma once

// Live aircraft in flight or on the ground as the motion tests need them, and the
// invariants every position sent to the simulator must keep.

#include "engine/engine_state.h"
#include "engine/motion_helpers.h"
#include "engine/motion_reports.h"
#include "links/simconnect/sim_ids.h"
#include "links/simconnect/sim_queues.h"
#include "records/aircraft_records.h"
#include "refdata/categories.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

namespace ovd::test {

// Schiphol's runway area, where the scenarios fly.
inline constexpr LatLon motionOrigin{52.30, 4.76};

// An active live aircraft of the category at the position: object 101, the category's
// type values (the pitches without the random variation), one report at the position
// due now.
inline LiveAc makeActiveAircraft(AircraftCategory category, const LatLon& position, double altitude,
                                 double headingRad = 0.0) {
    AcRecord record;
    record.callsign = "TST123";
    record.hexid = 20001;
    record.category = category;
    record.halfSpan = 0.0097; // 18 m
    record.rotatePitch = categoryRotatePitch.at(category) * radiansPerDegree;
    record.climbPitch = categoryClimbPitch.at(category) * radiansPerDegree;
    record.categoryTurn = categoryTurnRate.at(category);
    record.turnRate = record.categoryTurn;
    record.climbStep = categoryTakeoffRate.at(category);
    record.standSpeed = categoryStandSpeed.at(category);
    record.flareSlots = categoryFlareSlots.at(category);
    record.onGroundSlots = static_cast<uint32_t>(categoryOnGroundSlots.at(category));
    record.rotateSlots = categoryRotateSlots.at(category);
    record.climbSlots = categoryClimbSlots.at(category);
    record.staticCg = 8.0;
    PositionReport first;
    first.pos = position;
    first.altitude = altitude;
    first.airborne = altitude > 0.0;
    first.dueTick = engineClock.load();
    LiveAc aircraft(first, record, 0.0);
    aircraft.objectId = 101;
    aircraft.simState = SimState::active;
    aircraft.throttleIndex = 5;
    aircraft.flapsIndex = 4;
    aircraft.simPos.lat = position.lat;
    aircraft.simPos.lon = position.lon;
    aircraft.simPos.altitude = altitude;
    aircraft.simPos.heading = headingRad;
    aircraft.phase = altitude > 0.0 ? AcPhase::flying : AcPhase::taxi;
    aircraft.onGroundInSim = altitude <= 0.0;
    return aircraft;
}

// The point metres north and east of the origin.
inline LatLon offsetMeters(const LatLon& origin, double north, double east) {
    return LatLon{origin.lat + north / GroundCurve::metersPerDegreeLat,
                  origin.lon +
                      east / (GroundCurve::metersPerDegreeLat * std::cos(origin.lat * radiansPerDegree))};
}

inline double distanceMeters(const LatLon& a, const LatLon& b) {
    return gf_distanceNm(a, b) * metersPerNm;
}

inline LatLon positionOf(const LiveAc& aircraft) {
    return LatLon{aircraft.simPos.lat, aircraft.simPos.lon};
}

// The events queued for the simulator with that id, in order.
inline std::vector<AiEventCommand> queuedEvents(uint32_t eventId) {
    std::lock_guard lock(simConnectMutex);
    std::vector<AiEventCommand> found;
    for (const auto& event : eventQueue)
        if (event.eventId == eventId)
            found.push_back(event);
    return found;
}

inline void clearQueuedEvents() {
    std::lock_guard lock(simConnectMutex);
    eventQueue.clear();
}

// Every value a position update carries is a number, and the coordinates are in range.
inline void expectSanePosition(const SimPosition& pos) {
    for (double value : {pos.lat, pos.lon, pos.pitch, pos.bank, pos.heading, pos.altitude, pos.verticalSpeed,
                         pos.trueAirspeed})
        ASSERT_TRUE(std::isfinite(value));
    ASSERT_GE(pos.lat, -90.0);
    ASSERT_LE(pos.lat, 90.0);
    ASSERT_GE(pos.lon, -180.0);
    ASSERT_LT(pos.lon, 180.0);
    ASSERT_GE(pos.heading, 0.0);
    ASSERT_LT(pos.heading, 2.0 * pi);
}

} // namespace ovd::test
