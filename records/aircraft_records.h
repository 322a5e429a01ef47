#pragma once

// The aircraft records shared by the links, liveries, stands and the engine: plain
// value types with their constructors; no behaviour.

#include "foundation/value_types.h"
#include "records/ac_identity.h"
#include "records/position_report.h"
#include "records/week_slot.h"
#include "refdata/categories.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

namespace ovd {

// Where an aircraft record stands with the simulator.
enum class SimState : uint32_t {
    buffer = 0,          // known, not yet asked for; a live aircraft collects reports here
    adding2sim = 1,      // creation queued or sent, no object yet
    active = 2,          // the object exists and is driven
    liveryrespawn = 3,   // being removed to be created again with another livery
    removingfromsim = 4, // removal queued or sent
};

// What a live aircraft is doing.
enum class AcPhase : uint32_t {
    pushing_back = 0,
    pushed_back = 1,
    taxi = 2,
    take_off = 3,
    flying = 4,
    parking = 5,
    parked = 6,
    birth = 7, // new, not placed yet
};

// The position of one AI object exactly as the simulator link sends it: eight float64
// in the order of its position data definition, nothing else.
struct SimPosition {
    double lat = 0.0;           // degrees
    double lon = 0.0;           // degrees
    double pitch = 0.0;         // radians, negative is nose up
    double bank = 0.0;          // radians
    double heading = 0.0;       // radians true
    double altitude = 0.0;      // feet
    double verticalSpeed = 0.0; // feet per second
    double trueAirspeed = 0.0;  // knots
};
static_assert(sizeof(SimPosition) == 64, "SimPosition is sent as eight packed float64");
static_assert(std::is_standard_layout_v<SimPosition> && std::is_trivially_copyable_v<SimPosition>);
static_assert(offsetof(SimPosition, lon) == 8 && offsetof(SimPosition, pitch) == 16 &&
              offsetof(SimPosition, bank) == 24 && offsetof(SimPosition, heading) == 32 &&
              offsetof(SimPosition, altitude) == 40 && offsetof(SimPosition, verticalSpeed) == 48 &&
              offsetof(SimPosition, trueAirspeed) == 56);

// A quadratic Bezier ground path in a local flat frame: P0 = (0, 0) at the origin,
// P1 the control point, P2 the end point, in metres north and east. A NaN parameter or
// control point means there is no curve; a record starts without one.
struct GroundCurve {
    static constexpr double metersPerDegreeLat = 111132.95; // times cos(originLat) per degree of longitude

    double originLat = 0.0;
    double originLon = 0.0;
    double startParam = 0.0;
    double endNorth = 0.0;
    double endEast = 0.0;
    double endParam = 0.0;
    double ctrlEast = std::numeric_limits<double>::quiet_NaN();
    double ctrlNorth = std::numeric_limits<double>::quiet_NaN();
};

// An aircraft put into the simulator, live or static: the element of staticAircraft
// and the first part of every LiveAc. Plain value type; engine thread only.
struct AcRecord : AcIdentity {
    double halfSpan = 0.0;     // nautical miles
    double staticCg = 0.0;     // the object's static CG to ground, feet; 0 until it arrived
    double staticPitch = 0.0;  // the object's static pitch, radians
    double rotatePitch = 0.0;  // radians
    double climbPitch = 0.0;   // radians
    double categoryTurn = 0.0; // radians per tick
    double turnRate = 0.0;     // radians per tick, in use
    double climbStep = 0.0;    // feet per tick
    double standSpeed = 0.0;   // knots
    uint32_t hexid = 0;        // above 10000 live, 0..9999 static
    AircraftCategory category = AircraftCategory::Large;
    // The simulator title of the chosen livery; empty while none is chosen. It views a
    // title owned by the livery tables and owns nothing: those tables must outlive
    // every record and every creation request that carries this view. They are built
    // once on the start-up thread before the engine runs, never changed afterwards,
    // and kept over an internal restart, which is what makes the view safe.
    std::string_view liveryTitle;
    int32_t flareSlots = 0;
    uint32_t onGroundSlots = 0;
    int32_t rotateSlots = 0;
    int32_t climbSlots = 0;
    bool reverseAtTouchdown = false; // throttles to -100 % instead of +100 % at touch-down
    uint32_t objectId = 0;           // simulator object id; 0 while there is no object
    LatLon standPos;                 // assigned stand, degrees; 0,0 when none
    double standHeading = 0.0;       // radians
    WeekSlot weekSlot;               // when it was parked or placed
    int32_t standId = 0;             // 0 when none
    SimState simState = SimState::buffer;
    uint32_t throttleIndex = 0; // last throttle step sent 0..4; 5 = none sent yet
    int32_t flapsIndex = 0;     // last flaps step sent 0..4
    bool darkCabin = false;
    bool removalPending = false; // removal asked for while the creation was under way
    bool dropFromList = false;   // dropped at the next compaction, no simulator call
    bool removed = false;        // finished, dropped at the next compaction

    // All zero, category Large; makeAircraftType fills a live aircraft's record.
    AcRecord() = default;
    // A static parked aircraft: identity and type values (halfSpan to
    // reverseAtTouchdown) from the record given, placed at the stand; no object yet,
    // state buffer, nothing sent.
    AcRecord(const AcRecord& type, int32_t standId, const LatLon& standPos, double standHeading,
             bool darkCabin);
};

// One live aircraft: its record, its report stream and its motion state.
struct LiveAc : AcRecord {
    SimPosition simPos;                 // last computed and sent
    std::deque<PositionReport> reports; // front: the report flown towards
    double lastReportTime = 0.0;        // datagram time stamp of the newest merged report
    LatLon lastCheckPos;                // at the last check for static aircraft in the way
    uint64_t parkedSince = 0;           // system clock, 100 ns units
    int32_t holdCount = 0;              // 0 none, > 0 steps to go, -1 finished
    int32_t holdStartTick = 0;
    AcPhase phase = AcPhase::birth;
    AcPhase prevPhase = AcPhase::birth;
    bool reportedAtStand = false;
    bool onGroundInSim = false;
    bool hasFlightPlan = false;
    bool nearUser = false;
    bool holding = false;
    double stepLat = 0.0; // per tick, degrees
    double stepLon = 0.0;
    double stepPitch = 0.0; // per tick, radians
    double stepBank = 0.0;
    double stepHeading = 0.0;
    double stepAlt = 0.0;      // per tick, feet
    double verticalRate = 0.0; // feet per minute
    double airspeed = 0.0;     // knots; negative while pushing back
    GroundCurve curve;
    double curveParam = 0.0;
    double curveStep = 0.0;
    double curveAngle = 0.0; // degrees
    PositionReport insertReport;
    LatLon lastParkTry;
    int32_t spacingMin = 1000; // report spacing accepted, ticks
    int32_t spacingMax = 1000;
    int32_t slotCounter = 1;
    int32_t pushbackStep = 0;
    int32_t standMoveCount = 0;
    double targetHeading = 0.0; // radians
    double heightAgl = 2500.0;  // feet
    double minHeightAgl = 0.0;
    double touchdownHeading = 0.0;
    double moveDist = 0.0; // nautical miles
    double standDist0 = 0.0;
    double standDist = 0.0;
    double headingDiffDeg = 0.0;
    std::optional<double> pushbackHeading; // radians, kept over a livery respawn
    bool pushbackTurnIncreasing = false;   // the push-back turn increases the heading
    bool pushbackTurnPending = false;
    std::optional<double> groundElevation; // feet; none: the park airport's altitude
    int32_t flareStage = 0;
    bool approachSet = false;
    bool landed = false;
    bool towed = false;
    bool climbSet = false;
    bool departing = false;
    bool lightsHigh = false;
    bool lightsLow = false;
    bool settling = false;
    bool rollOut = false;
    bool leaveStand = false;
    bool turning = false;

    LiveAc();
    // A new live aircraft from its first report: state buffer, phase birth, no object,
    // no stand, nothing sent yet, the report as its whole stream.
    LiveAc(const PositionReport& first, const AcRecord& record, double reportTime);
};

// For compacting liveAircraft: target takes the record part and the motion values of
// source, and the two report streams change places, so no report is copied and source
// keeps target's old stream.
void moveAssignLiveAc(LiveAc& target, LiveAc& source);

} // namespace ovd
