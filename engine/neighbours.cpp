// Stand-ins for what report intake and the report stream use of code not in the
// tree yet (see neighbours.h).

#include "engine/neighbours.h"

#include "foundation/value_types.h"
#include "links/realtraffic/neighbours.h"
#include "links/simconnect/sim_state.h"
#include "stands/stand.h"

#include <cmath>

namespace ovd {

AirportData parkAirport;
// The views own no text, so the titles they point at must outlive their entries.
std::unordered_map<uint32_t, std::string_view> chosenLiveryCache;

namespace {

// Returns the first match in parkStands. The pointer refers into that container, so don't keep it
// across a reload or clearing of the stands.
Stand* lf_standById(int32_t standId) {
    if (standId <= 0)
        return nullptr;
    for (auto& stand : parkStands)
        if (stand.id == standId)
            return &stand;
    return nullptr;
}

} // namespace

std::string lf_standName(int32_t standId) {
    if (standId == 0)
        return "sid==0?";
    const Stand* stand = lf_standById(standId);
    return stand != nullptr ? stand->name : "sid==?";
}

void gf_setStandLiveOccupied(int32_t standId, bool occupied) {
    if (Stand* stand = lf_standById(standId))
        stand->liveOccupied = occupied;
}

void lf_addRealStandOption(int32_t, const LiveAc&, int32_t) {}

void spawnLiveAc(LiveAc& aircraft) {
    aircraft.simState = SimState::adding2sim;
    // Queues the hexid and not a pointer, so the entry doesn't depend on where the record lies in
    // memory.
    addingStack.push_back(aircraft.hexid);
}

void nextPosMain(LiveAc& aircraft) {
    if (aircraft.reports.empty())
        return;
    // A reference into the queue, so the values are copied out before pop_front destroys the
    // report. Heading and bank stay as they were.
    const PositionReport& front = aircraft.reports.front();
    aircraft.simPos.lat = front.pos.lat;
    aircraft.simPos.lon = front.pos.lon;
    aircraft.simPos.altitude = front.altitude;
    aircraft.airspeed = front.groundSpeed;
    aircraft.reports.pop_front();
}

void moveOneTick(LiveAc&) {}

void startDeparture(LiveAc& aircraft) {
    aircraft.departing = true;
}

void liveryRespawn(LiveAc& aircraft) {
    aircraft.simState = SimState::liveryrespawn;
}

bool gf_removeFarthestLiveAc(double distanceNm) {
    if (liveAircraft.empty())
        return true;
    const LatLon user{userAcState.lat, userAcState.lon};
    // A negative distance sets the limit below zero, so even an aircraft at the user's own
    // position qualifies. A distance of 10 requires more than 10.1 nm.
    const double limit = distanceNm < 0.0 ? -1.0 : distanceNm + 0.1;
    LiveAc* farthest = nullptr;
    double farthestDistance = limit;
    for (auto& aircraft : liveAircraft) {
        // Aircraft still being added or respawned are passed over.
        if (aircraft.simState != SimState::active)
            continue;
        const double d = gf_distanceNm(user, LatLon{aircraft.simPos.lat, aircraft.simPos.lon});
        // Strictly greater, so of two equally distant aircraft the earlier in the list is chosen.
        if (d > farthestDistance) {
            farthestDistance = d;
            farthest = &aircraft;
        }
    }
    if (farthest == nullptr)
        return true;
    removeAircraftFromSim(*farthest);
    return false;
}

void lf_setThrottle(AcRecord& aircraft, uint32_t step) {
    aircraft.throttleIndex = step;
}

void gf_setFlaps(AcRecord& aircraft, int32_t step) {
    // For a Rotorcraft or a step above 4 the previous flaps index stays.
    if (aircraft.category != AircraftCategory::Rotorcraft && step <= 4)
        aircraft.flapsIndex = step;
}

void lf_setSpoilers(AcRecord&, bool) {}

} // namespace ovd
