/*
 * Carries the reports of a live aircraft from acceptance to movement in the simulator.
 * decodeExisting passes a new report through checkExtendingSituations, which judges it by phase,
 * landing state and position, and appends what is accepted with a rising dueTick. updateLiveAc
 * works at the other end: a buffered record goes through lf_consumeBufferedStream until it is
 * spawned or dropped, while an active one consumes its front report once engineClock reaches
 * dueTick and then moves one tick. Both ends share the LiveAc's reports queue, phase and
 * holdCount. A tick is 10 ms, and stand distances are in nautical miles.
 */
#include "engine/report_stream.h"

#include "engine/air_motion.h"
#include "engine/commands.h"
#include "engine/engine_state.h"
#include "engine/motion_helpers.h"
#include "engine/removal.h"
#include "engine/report_intake.h"
#include "engine/spawn.h"
#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/value_types.h"
#include "links/realtraffic/rt_tcp_link.h"
#include "links/realtraffic/traffic_report.h"
#include "links/realtraffic/udp_reader.h"
#include "links/simconnect/sim_queues.h"
#include "links/simconnect/sim_state.h"
#include "liveries/matching_summary.h"
#include "records/descriptions.h"
#include "records/user_ac_state.h"
#include "refdata/code_tables.h"
#include "refdata/dbase_queries.h"
#include "stands/park_airport.h"
#include "stands/stand_search.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>

namespace ovd {

namespace {

constexpr double parkRadiusNm = 0.0458963282937365;      // 85 m
constexpr double standStepNm = 0.0016198704103671706;    // 3 m
constexpr double leaveStandNm = 0.10799136069114472;     // 200 m
constexpr double cutBackNm = 0.011879049676025918;       // 22 m
constexpr double nearUserGroundNm = 0.08099352051835854; // 150 m
// Applied to latitude and longitude separately; in latitude it is about 17 m.
constexpr double nearbyDegrees = 1.5e-4;
// 7 days * 86400 s * 100 ticks per second.
constexpr int32_t weekTicks = 60480000;

// Absolute difference of two angles in radians, in degrees 0..180.
double lf_angleDiffDegrees(double a, double b) {
    // remainder brings the difference into -180..180 degrees, so the wrap at north does no harm:
    // 350 and 10 degrees differ by 340, which becomes -20 and then 20.
    return std::fabs(std::remainder(a - b, 2.0 * pi)) / radiansPerDegree;
}

int32_t lf_clock() {
    return engineClock.load();
}

// The report spacing the timing accepts once a hold or stop is over.
void lf_resetSpacing(LiveAc& aircraft) {
    // In ticks: 30 s for both bounds, with the upper one at 50 s for a departing aircraft.
    aircraft.spacingMin = 3000;
    aircraft.spacingMax = aircraft.departing ? 5000 : 3000;
}

// A positive hold count ends: the front report is due at once.
void lf_endHold(LiveAc& aircraft) {
    // Only the front report is pulled forward; the later ones keep their due ticks. An empty queue
    // is allowed and just clears the count.
    if (!aircraft.reports.empty())
        aircraft.reports.front().dueTick = lf_clock() + 1;
    aircraft.holdCount = 0;
    lf_resetSpacing(aircraft);
}

double lf_distanceMeters(const LatLon& a, const LatLon& b) {
    return gf_distanceNm(a, b) * metersPerNm;
}

// Ticks a category may stand at its stand and still count as towed when it leaves.
uint32_t lf_towedLimitTicks(AircraftCategory category) {
    switch (category) {
    case AircraftCategory::Heavy:
        return 360000; // 1 h
    case AircraftCategory::Large:
        return 150000; // 25 min
    case AircraftCategory::Buzjets:
        return 90000; // 15 min
    default:
        // The elapsed time is unsigned, so a limit of 0 can't be undercut and these categories are
        // never marked as towed.
        return 0;
    }
}

} // namespace

bool gf_samePosition(const LatLon& a, const LatLon& b) {
    return std::fabs(a.lat - b.lat) < samePositionDegrees && std::fabs(a.lon - b.lon) < samePositionDegrees;
}

// Setting the phase the aircraft already has is not a no-op: it makes prevPhase equal to phase,
// and lf_leaveStand uses that to remember that it has already run.
void lf_setPhase(LiveAc& aircraft, AcPhase phase) {
    aircraft.prevPhase = aircraft.phase;
    aircraft.phase = phase;
}

// Returns false when the report is to be dropped. An accepted report may have been rewritten:
// standing is set, the speed may be zeroed, and a report close to the newest one becomes a copy of
// it. That copy carries the old dueTick too, so the caller must raise dueTick before queueing it.
bool lf_dedupPosition(LiveAc& aircraft, PositionReport& report) {
    // Nothing to compare with: the report is new information.
    if (aircraft.reports.empty())
        return true;
    const PositionReport& newest = aircraft.reports.back();
    const bool same = gf_samePosition(report.pos, newest.pos);
    report.standing = same;
    if (aircraft.category == AircraftCategory::Rotorcraft)
        return true;
    const bool flyingInSim = aircraft.simState == SimState::active && !aircraft.onGroundInSim;
    if (same) {
        // An aircraft that flies or is rolling for take-off can't stand still, so a repeated
        // position is stale data and is dropped instead of being read as a stop.
        if (report.airborne || flyingInSim ||
            (aircraft.departing && report.groundSpeed > 0.0 && newest.groundSpeed >= 30.0))
            return false;
        report.groundSpeed = 0.0;
        return true;
    }
    if (std::fabs(report.pos.lat - newest.pos.lat) < nearbyDegrees &&
        std::fabs(report.pos.lon - newest.pos.lon) < nearbyDegrees) {
        if (report.airborne || flyingInSim ||
            (aircraft.departing && report.groundSpeed > 0.0 && newest.groundSpeed >= 50.0))
            return false;
        // Small position jitter on the ground would make a stopped aircraft creep. Taking over the
        // newest report pins it to the spot; standing is set afterwards because the copied report
        // may have been a moving one.
        report = newest;
        report.groundSpeed = 0.0;
        report.standing = true;
        return true;
    }
    // The position has changed but the speed reads zero. That is believed only if the newest
    // report was already below 50; a drop from 120 to 0 between two reports is rejected.
    if (report.groundSpeed == 0.0 && (aircraft.departing || report.airborne))
        return newest.groundSpeed < 50.0;
    return true;
}

// Starts the departure from a stand. The report is made a moving one on each call, but the hold,
// the towed test and the release of the stand are skipped once prevPhase is parked.
void lf_leaveStand(LiveAc& aircraft, PositionReport& report) {
    report.standing = false;
    aircraft.leaveStand = true;
    if (aircraft.prevPhase == AcPhase::parked)
        return;
    if (aircraft.holdCount > 0) {
        // This must come before lf_endHold, which overwrites the front dueTick that the length of
        // the stay is measured from. A Heavy that landed and leaves after 40 minutes (240000
        // ticks) is below 360000 and counts as towed.
        if (aircraft.phase == AcPhase::parked && aircraft.landed) {
            if (!aircraft.reports.empty()) {
                // Elapsed ticks taken over a week, so that a due tick a little ahead of
                // the clock does not count as a short stay.
                const uint32_t stood =
                    static_cast<uint32_t>(lf_clock() - aircraft.reports.front().dueTick + weekTicks) %
                    static_cast<uint32_t>(weekTicks);
                if (stood < lf_towedLimitTicks(aircraft.category))
                    aircraft.towed = true;
            }
            aircraft.landed = false;
        }
        lf_endHold(aircraft);
    }
    lf_addRealStandOption(aircraft.standId, aircraft, 2);
    gf_setStandLiveOccupied(aircraft.standId, false);
    // Coming from parked, both phase and prevPhase are now parked, so the next call takes the
    // early return above.
    lf_setPhase(aircraft, AcPhase::parked);
}

// Filters reports during approach and roll-out so that the path never doubles back. Directions are
// judged against the heading of the simulated object; queued points the new report shows to be
// behind it are removed, but at least one report stays in the queue.
bool checkNewPosDuringLanding(LiveAc& aircraft, PositionReport& report) {
    if (aircraft.reports.empty()) {
        gf_log(fmt::format("{} empty sz?", "checkNewPosDuringLanding"));
        return false;
    }
    if (gf_samePosition(report.pos, aircraft.reports.back().pos))
        return false;
    const double heading = aircraft.simPos.heading;
    if (aircraft.reports.size() == 1) {
        const double diff =
            lf_angleDiffDegrees(gf_bearing(aircraft.reports.front().pos, report.pos), heading);
        // On approach anything abeam or behind is dropped. In the roll-out a report between 90 and
        // 150 degrees off is still accepted as it is, and only from 150 degrees on is the queue
        // restarted.
        if (aircraft.approachSet && diff >= 90.0)
            return false;
        if (diff >= 150.0) {
            if (aircraft.holdCount > 0)
                return false;
            // The report lies behind: fly on from where the object is.
            PositionReport here = aircraft.reports.front();
            // The copy keeps the speed and other values of the front report and changes only place
            // and due tick, giving the aircraft a start point for the next leg that matches where
            // it is drawn.
            here.pos = {aircraft.simPos.lat, aircraft.simPos.lon};
            here.dueTick = lf_clock() + 1;
            aircraft.reports.clear();
            aircraft.reports.push_back(here);
        }
    } else {
        auto behind = [&](const PositionReport& from) {
            return lf_angleDiffDegrees(gf_bearing(from.pos, report.pos), heading) >= 90.0;
        };
        if (behind(aircraft.reports.back())) {
            aircraft.reports.pop_back();
            // At most two reports are taken off, and the size test keeps the last one, so back()
            // further down is valid. With two queued, only one can go.
            if (aircraft.reports.size() > 1 && behind(aircraft.reports.back()))
                aircraft.reports.pop_back();
        }
    }
    // Unlike lf_endHold, this leaves the due tick of the front report alone.
    if (aircraft.holdCount > 0) {
        aircraft.holdCount = 0;
        lf_resetSpacing(aircraft);
    }
    const PositionReport& newest = aircraft.reports.back();
    // Equality with the back of the queue was ruled out at the top, so this can hold only after
    // the queue was changed above. Otherwise the speed may not rise while landing: newest 60 and
    // report 90 gives 60, but a report of 35 after 20 is kept.
    if (gf_samePosition(report.pos, newest.pos))
        report.standing = true;
    else if (newest.groundSpeed < report.groundSpeed && report.groundSpeed > 40.0)
        report.groundSpeed = newest.groundSpeed;
    return true;
}

// Decides by phase whether a report goes into the queue (true) or has been dealt with here
// (false). It may also change the phase, end a hold or remove the aircraft, so the caller must not
// queue anything after false.
bool checkExtendingSituations(LiveAc& aircraft, PositionReport& report) {
    switch (aircraft.phase) {
    case AcPhase::parking:
    case AcPhase::parked: {
        if (aircraft.simState == SimState::buffer || aircraft.simState == SimState::adding2sim)
            return false;
        aircraft.reportedAtStand = true;
        const double d = gf_distanceNm(report.pos, aircraft.standPos);
        // An aircraft that came to parked from parking gets 170 m, otherwise 85 m applies.
        const double radius = aircraft.prevPhase == AcPhase::parking ? 2.0 * parkRadiusNm : parkRadiusNm;
        if (d <= radius) {
            aircraft.parkedSince = gf_systemClock100ns();
            // A standDist of 0 means nothing measured yet; the first report at the stand becomes
            // the baseline, so a constant offset between reported and simulated position isn't
            // taken for movement.
            if (aircraft.standDist == 0.0) {
                aircraft.standDist0 = d;
                aircraft.standDist = d;
                aircraft.standMoveCount = 0;
            } else if (d >= aircraft.standDist + standStepNm) {
                aircraft.standDist = d;
                ++aircraft.standMoveCount;
                const double moved = d - aircraft.standDist0;
                if ((aircraft.standMoveCount > 2 && moved >= aircraft.halfSpan * 0.5) ||
                    moved > aircraft.halfSpan) {
                    lf_leaveStand(aircraft, report);
                    return true;
                }
            } else if (d <= aircraft.standDist - standStepNm) {
                // Coming back by 3 m restarts the count, while standDist keeps its greatest value,
                // so swinging to and fro doesn't add up to a departure.
                aircraft.standMoveCount = 0;
            }
            aircraft.leaveStand = false;
            return false;
        }
        // The stand was not reached after all: the aircraft taxies on with this report.
        if (aircraft.phase == AcPhase::parking) {
            report.standing = false;
            lf_setPhase(aircraft, AcPhase::taxi);
            return true;
        }
        // Up to 200 m the movement can be played as leaving the stand. Farther away the object
        // would have to cover a jump, so it is removed instead.
        if (d <= leaveStandNm) {
            lf_leaveStand(aircraft, report);
            return true;
        }
        lf_addRealStandOption(aircraft.standId, aircraft, 3);
        removeAircraftFromSim(aircraft);
        return false;
    }
    case AcPhase::pushing_back: {
        // Reports are not queued during the pushback; they only tell which way to turn. A track of
        // exactly 0 counts as not given. The signed remainder picks the shorter way: from heading
        // 350 to 10 degrees is +20, so the heading increases.
        if (!STRAIGHT_PBS_ONLY.value && aircraft.pushbackStep == 2) {
            std::optional<double> direction = report.trueHeading;
            if (!direction && report.track != 0.0)
                direction = report.track * radiansPerDegree;
            if (direction) {
                aircraft.pushbackTurnIncreasing =
                    std::remainder(*direction - aircraft.simPos.heading, 2.0 * pi) > 0.0;
                aircraft.pushbackTurnPending = true;
            }
        }
        return false;
    }
    case AcPhase::pushed_back: {
        const double d = gf_distanceNm(report.pos, LatLon{aircraft.simPos.lat, aircraft.simPos.lon});
        // Taxi begins when the report is beyond 2.75 halfSpan and farther than the one before, or
        // beyond 6 halfSpan in any case. For a halfSpan of 18 m that is 49.5 m and growing, or 108
        // m.
        if ((d > aircraft.halfSpan * 2.75 && d > aircraft.moveDist) || d > aircraft.halfSpan * 6.0) {
            report.standing = false;
            if (aircraft.holdCount > 0)
                lf_endHold(aircraft);
            aircraft.pushbackTurnPending = false;
            aircraft.pushbackStep = 0;
            lf_setPhase(aircraft, AcPhase::taxi);
            aircraft.standPos = {};
            aircraft.standHeading = 0.0;
            aircraft.standId = 0;
            aircraft.darkCabin = false;
            aircraft.holding = false;
            return true;
        }
        // The start tick is set only on the first report of a hold, so later ones don't restart
        // its time.
        if (!aircraft.holding)
            aircraft.holdStartTick = lf_clock();
        aircraft.holding = true;
        aircraft.moveDist = d;
        return false;
    }
    default:
        break;
    }
    if (aircraft.approachSet || aircraft.rollOut)
        return checkNewPosDuringLanding(aircraft, report);
    const bool accepted = lf_dedupPosition(aircraft, report);
    if (!accepted || aircraft.holdCount < 1)
        return accepted;
    if (aircraft.reports.empty()) {
        gf_log(fmt::format("{} empty sz?", "checkExtendingSituations"));
        return false;
    }
    // A held aircraft in the air does not turn back for a report 100 degrees or more off its
    // heading; the hold goes on and the report is lost.
    if (!aircraft.onGroundInSim && lf_angleDiffDegrees(gf_bearing(aircraft.reports.back().pos, report.pos),
                                                       aircraft.simPos.heading) >= 100.0)
        return false;
    aircraft.holdCount = 0;
    lf_resetSpacing(aircraft);
    aircraft.reports.front().dueTick = lf_clock() + 1;
    aircraft.holding = false;
    return true;
}

// The report is taken by value because the checks rewrite it before it is queued. Due ticks in the
// queue must rise strictly, hence the max with the newest plus 1 before the push: newest 5000 and
// report 4990 gives 5001.
void decodeExisting(LiveAc& aircraft, PositionReport report) {
    if (aircraft.reports.size() > maxStreamReports) {
        removeAircraftFromSim(aircraft);
        return;
    }
    if (aircraft.holding && !aircraft.reports.empty() &&
        lf_distanceMeters(report.pos, aircraft.reports.front().pos) > HOLDING_THRESHOLD_METERS.value) {
        aircraft.holding = false;
        aircraft.holdStartTick = 0;
        removeAircraftFromSim(aircraft);
        return;
    }
    // Before the aircraft has a phase of its own only duplicates are filtered. A first report must
    // already be queued, otherwise the new one is ignored.
    if (aircraft.phase == AcPhase::birth) {
        if (aircraft.reports.empty() || !lf_dedupPosition(aircraft, report))
            return;
        report.dueTick = std::max(report.dueTick, aircraft.reports.back().dueTick + 1);
        aircraft.reports.push_back(report);
        return;
    }
    if (!checkExtendingSituations(aircraft, report))
        return;
    if (aircraft.reports.empty()) {
        aircraft.reports.push_back(report);
        return;
    }
    auto& reports = aircraft.reports;
    // A copy, not a reference: the erase calls below may remove this element, and its dueTick and
    // speed are still needed afterwards.
    const PositionReport newest = reports.back();
    if (!report.airborne && newest.standing) {
        if (!report.standing) {
            // The newest run of standing reports: drop it when it is short or when the
            // aircraft moves on from where it began.
            const size_t n = reports.size();
            // Looks back over at most six reports for the last moving one, at s. If it finds none,
            // the queue stays as it is. The condition back + 2 <= n keeps the unsigned index from
            // wrapping.
            for (size_t back = 0; back < 6 && back + 2 <= n; ++back) {
                const size_t s = n - 2 - back;
                if (reports[s].standing)
                    continue;
                // The first standing report, s + 1, stays as the stopping point. Moving, standing,
                // standing, standing gives s = 0 and shrinks to moving, standing if the run ends
                // less than 15 s after s or began within 22 m of the new report.
                if (newest.dueTick - reports[s].dueTick < 1500 ||
                    gf_distanceNm(reports[s + 1].pos, report.pos) <= cutBackNm)
                    reports.erase(reports.begin() + static_cast<std::ptrdiff_t>(s + 2), reports.end());
                break;
            }
        } else if (reports.size() > 1) {
            bool allStanding = true;
            for (const auto& r : reports)
                allStanding = allStanding && r.standing;
            // Keeps only the front, so with the push below an aircraft that goes on standing holds
            // two reports instead of a growing queue.
            if (allStanding)
                reports.erase(reports.begin() + 1, reports.end());
        }
    }
    report.dueTick = std::max(report.dueTick, newest.dueTick + 1);
    if (aircraft.simState == SimState::active && aircraft.onGroundInSim && !aircraft.departing) {
        if (aircraft.rollOut && newest.airborne && report.airborne) {
            // Touched down and off again: a new take-off.
            lf_setPhase(aircraft, AcPhase::taxi);
            aircraft.departing = true;
            lf_setThrottle(aircraft, 3);
            lf_setSpoilers(aircraft, true);
            gf_setFlaps(aircraft, 1);
            aircraft.approachSet = false;
            aircraft.landed = false;
            aircraft.climbSet = false;
            if (aircraft.objectId != 0)
                gf_queueLights(aircraft.objectId, AiLights{1, 1, 1, 1, 1, 1, 0});
            aircraft.spacingMin = 3000;
            aircraft.spacingMax = 5000;
        } else if (aircraft.phase == AcPhase::taxi &&
                   (report.airborne || (newest.groundSpeed >= 43.0 && report.groundSpeed >= 43.0))) {
            startDeparture(aircraft);
        }
    }
    reports.push_back(report);
    if (reports.size() == 2 && reports[0].standing && reports[1].standing) {
        reports[0].dueTick = lf_clock() + 1;
        reports[0].groundSpeed = reports[1].groundSpeed;
    }
}

// Returns true when the front report was dropped to hold a buffered aircraft back; the caller must
// then stop for this tick. The queue must not be empty.
bool lf_holdNearUser(LiveAc& aircraft) {
    PositionReport& front = aircraft.reports.front();
    if (!userOnGround.load()) {
        if (!COLLISION_USER_AIR.value)
            return false;
        // gf_userBehind is given the whole record, so the buffered aircraft is first placed where
        // its front report says it is.
        aircraft.simPos.lat = front.pos.lat;
        aircraft.simPos.lon = front.pos.lon;
        aircraft.simPos.altitude = front.altitude;
        // Where the report says it flies, not the heading of 0 a new record has.
        aircraft.simPos.heading = front.track * radiansPerDegree;
        // A hit holds the aircraft back (the report is dropped); the record stays.
        if (gf_userBehind(aircraft, 1)) {
            aircraft.nearUser = true;
            aircraft.reports.pop_front();
            return true;
        }
        if (!aircraft.nearUser)
            return false;
        aircraft.reports.pop_front();
        return true;
    }
    const LatLon user{userAcState.lat, userAcState.lon};
    const double d = gf_distanceNm(front.pos, user);
    // An aircraft marked nearUser gets past this test only while the user moves at 8 or less, and
    // then only if it is airborne or is itself slow and at least 500 m away: held at 400 m, let
    // through at 600 m. One that isn't marked is held only on the ground within 150 m.
    if (!aircraft.nearUser || (userAcState.groundSpeed <= 8.0 &&
                               (front.airborne || (front.groundSpeed <= 8.0 && d * metersPerNm >= 500.0)))) {
        if (front.airborne || !COLLISION_USER_GND.value || d > nearUserGroundNm)
            return false;
    }
    aircraft.reports.pop_front();
    return true;
}

// Decides whether a buffered record gets a simulator object. Each tick ends in waiting, giving up
// one report, marking the record with dropFromList, or spawning. Giving up a report is a retry, as
// the next one may pass, while dropFromList is final.
void lf_consumeBufferedStream(LiveAc& aircraft) {
    auto& reports = aircraft.reports;
    if (reports.empty()) {
        aircraft.dropFromList = true;
        return;
    }
    if (reports.front().dueTick > lf_clock())
        return;
    // Spawning needs a second report to move towards. If no new one arrives, the empty queue drops
    // the record on the next tick.
    if (reports.size() == 1) {
        reports.pop_front();
        return;
    }
    const bool ghostName = !aircraft.callsign.empty() && aircraft.callsign.back() == '_';
    if (ghostName &&
        std::find(ghostCallsigns.begin(), ghostCallsigns.end(), aircraft.callsign) != ghostCallsigns.end()) {
        aircraft.dropFromList = true;
        return;
    }
    bool anyAir = false;
    bool anyGround = false;
    for (const auto& r : reports) {
        anyAir = anyAir || r.airborne;
        anyGround = anyGround || !r.airborne;
    }
    // Reports from both sides of a take-off or landing are used up one by one until the rest
    // agree, so the aircraft isn't created in the middle of the change.
    if (anyAir && anyGround) {
        reports.pop_front();
        return;
    }
    if (lf_holdNearUser(aircraft))
        return;
    if (liveCreateBacklog.size() > 10 && aircraft.phase == AcPhase::birth) {
        reports.pop_front();
        return;
    }
    const int32_t maxLive = MAX_LIVE_SEL.value;
    if (maxLive == 0) {
        aircraft.dropFromList = true;
        return;
    }
    size_t activeLive = 0;
    for (const auto& other : liveAircraft)
        if (other.simState == SimState::active)
            ++activeLive;
    // Aircraft still on their way into the simulator count too, otherwise the limit would be
    // overshot when they appear. With a limit of 40, 35 active, 3 in addingStack and 2 in the
    // backlog already require one to be removed first.
    if (activeLive + addingStack.size() + liveCreateBacklog.size() >= static_cast<size_t>(maxLive)) {
        const double d = gf_distanceNm(reports.front().pos, LatLon{userAcState.lat, userAcState.lon});
        if (!gf_removeFarthestLiveAc(d)) {
            aircraft.dropFromList = true;
            return;
        }
    }
    const std::string blocked = BLOCK_CALLSIGN.value.get();
    if (!blocked.empty() && aircraft.callsign == blocked) {
        aircraft.dropFromList = true;
        return;
    }
    if (aircraft.key.fromDatabase == 0) {
        if (const auto found = dbaseLookup(aircraft.registration))
            aircraft.key = *found;
        // Index 0 is treated as no airline, even after a successful lookup; the callsign then
        // supplies it, with PVT as the last resort.
        if (aircraft.key.airlineIndex == 0) {
            const auto airline = airlineFromCallsign(aircraft.callsign);
            aircraft.key.airlineIndex = gf_airlineIndex(airline ? *airline : std::string("PVT"));
        }
    }
    // The registration stands in for an unusable callsign and has to pass the same test. The twin
    // check below therefore sees the final callsign.
    if (!isRealCallsign(aircraft)) {
        aircraft.callsign = aircraft.registration;
        if (!isRealCallsign(aircraft)) {
            aircraft.dropFromList = true;
            return;
        }
    }
    if (unmatchedAircraft.contains(typeAndRegistration(aircraft))) {
        aircraft.dropFromList = true;
        return;
    }
    if (!aircraft.callsign.empty() && aircraft.callsign.back() == '_' && lf_hasRealTwin(aircraft.callsign)) {
        aircraft.dropFromList = true;
        return;
    }
    spawnLiveAc(aircraft);
}

// Returns true when the caller is to drop the record from the list. A record in adding2sim matches
// no branch and just waits.
bool updateLiveAc(LiveAc& aircraft) {
    try {
        if (aircraft.simState == SimState::buffer) {
            lf_consumeBufferedStream(aircraft);
        } else if (aircraft.simState == SimState::active && !aircraft.reports.empty()) {
            if (aircraft.reports.front().dueTick <= lf_clock())
                nextPosMain(aircraft);
            aircraft.simPos.verticalSpeed = aircraft.verticalRate / 60.0;
            // Read again after nextPosMain, which may have used up the queue or changed simState.
            // A standing aircraft gets no airspeed and isn't moved, but its position is still
            // sent.
            const bool standing = !aircraft.reports.empty() && aircraft.reports.front().standing;
            aircraft.simPos.trueAirspeed = standing ? 0.0 : aircraft.airspeed;
            if (aircraft.simState == SimState::active && !standing)
                moveOneTick(aircraft);
            if (aircraft.objectId != 0) {
                enginePositions->push_back(AiPositionUpdate{aircraft.simPos, aircraft.objectId});
            } else {
                gf_log(fmt::format("{} objectid=0? hexid: {},cs:{}, reg:{}, aimo:{} sz:{}", "updateLiveAc",
                                   aircraft.hexid, aircraft.callsign, aircraft.registration,
                                   gf_modelCode(aircraft.key.modelIndex), aircraft.reports.size()));
                removeAircraftFromSim(aircraft);
            }
        } else if (aircraft.simState == SimState::active) {
            gf_log(fmt::format(
                "{} stream empty ? {}, hexid:{}, objectid:{}, alt:{:.0f} ft, lalo:{}, TAS:{:.0f}",
                "updateLiveAc", idText(aircraft), aircraft.hexid, aircraft.objectId, aircraft.simPos.altitude,
                fmt::format("{:.6f},{:.6f}", aircraft.simPos.lat, aircraft.simPos.lon),
                aircraft.simPos.trueAirspeed));
            // An active aircraft with no report left has nowhere to fly to, so it is taken out of
            // the simulator.
            removeAircraftFromSim(aircraft);
        }
    } catch (const std::exception& e) {
        // The exception ends here. Only dropFromList counts in this case, so a failed step doesn't
        // by itself drop the record.
        gf_log(gf_stepFailureLine("updateLiveAc", e, idText(aircraft), aircraft));
        return aircraft.dropFromList;
    }
    return aircraft.dropFromList || aircraft.removed;
}

} // namespace ovd
