#pragma once

// The report stream of a live aircraft: which new reports enter the stream of a known
// aircraft, how a buffered aircraft consumes its stream until it can be placed, and
// what the per-tick update of one aircraft does with its stream. Engine thread only.

#include "engine/engine_state.h"
#include "records/aircraft_records.h"
#include "records/position_report.h"

namespace ovd {

// Positions closer than this in both coordinates (degrees) are the same position.
inline constexpr double samePositionDegrees = 1e-8;
// A stream longer than this is given up.
inline constexpr size_t maxStreamReports = 200;

// Both coordinates within samePositionDegrees.
bool gf_samePosition(const LatLon& a, const LatLon& b);

// An accepted report of a known aircraft enters (or is kept out of) its stream.
void decodeExisting(LiveAc& aircraft, PositionReport report);
// Phase-dependent checks of a new report before it may extend the stream; may change
// the report and the aircraft. True: accept.
bool checkExtendingSituations(LiveAc& aircraft, PositionReport& report);
// Checks of a new report while the aircraft approaches or rolls out after landing.
bool checkNewPosDuringLanding(LiveAc& aircraft, PositionReport& report);
// Compares the report with the newest of the stream: marks it standing, stops it or
// makes it a stop at the newest position, or rejects it.
bool lf_dedupPosition(LiveAc& aircraft, PositionReport& report);
// A parked or parking aircraft moves away from its stand.
void lf_leaveStand(LiveAc& aircraft, PositionReport& report);

// One tick of a buffered aircraft: drops stale reports, drops the record when it is
// not to be created, or spawns it.
void lf_consumeBufferedStream(LiveAc& aircraft);
// True when the oldest report was dropped because the aircraft is too close to the
// user aircraft.
bool lf_holdNearUser(LiveAc& aircraft);
// Per-tick update of one live aircraft; true when the record is to leave the list
// (dropFromList or removed).
bool updateLiveAc(LiveAc& aircraft);

// Sets the phase and remembers the one before.
void lf_setPhase(LiveAc& aircraft, AcPhase phase);

} // namespace ovd
