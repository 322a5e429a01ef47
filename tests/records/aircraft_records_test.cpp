/*
 * Checks how aircraft records are built, copied and exchanged. A filled record from lf_typedRecord
 * goes into the constructors of AcRecord and LiveAc, and the tests read back which values came
 * along and which fell back to their start values. The later tests follow the report stream a
 * LiveAc owns: a copy gets its own, moveAssignLiveAc swaps the two streams, and compacting a list
 * leans on that swap. The record helper sets run state to values unlike the defaults, so a value
 * that slips through shows up.
 */
#include "records/aircraft_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using namespace ovd;

// Latitude and due tick vary so that the tests can tell reports apart; the rest is fixed.
PositionReport lf_report(double lat, int32_t dueTick) {
    PositionReport report;
    report.pos = {lat, 4.76};
    report.altitude = 1200.0;
    report.dueTick = dueTick;
    report.airborne = true;
    return report;
}

AcRecord lf_typedRecord() {
    AcRecord record;
    record.callsign = "KLM1234";
    record.scheduleCallsign1 = "KLM1234";
    record.registration = "PH-BXA";
    record.key.modelIndex = 7;
    record.halfSpan = 0.0097;
    record.rotatePitch = -0.1;
    record.categoryTurn = 0.002;
    record.turnRate = 0.003;
    record.hexid = 123456;
    record.category = AircraftCategory::Heavy;
    record.liveryTitle = "Boeing 737-800 KLM";
    record.flareSlots = 450;
    record.reverseAtTouchdown = true;
    // What must not survive into a new record.
    record.objectId = 77;
    record.standPos = {52.0, 4.0};
    record.standHeading = 1.0;
    record.weekSlot = {3, 17};
    record.standId = 12;
    record.simState = SimState::active;
    record.throttleIndex = 2;
    record.flapsIndex = 1;
    record.darkCabin = true;
    record.removalPending = true;
    record.dropFromList = true;
    record.removed = true;
    return record;
}

TEST(AircraftRecords, SimPositionIsEightPackedDoublesInOrder) {
    SimPosition position{1, 2, 3, 4, 5, 6, 7, 8};
    double raw[8];
    // Padding or a ninth double would change the size and stop the build, before memcpy copies
    // sizeof raw bytes without looking at the members.
    static_assert(sizeof raw == sizeof position);
    std::memcpy(raw, &position, sizeof raw);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(raw[i], i + 1.0);
}

// A live aircraft made from a record that has been in the simulator before (a respawn
// reuses its record) keeps the identity and type values but none of the run state.
TEST(AircraftRecords, ALiveAircraftFromAUsedRecordStartsFresh) {
    // The helper has already set run state; the lines below put in values of an aircraft on its
    // way out of the simulator, such as throttleIndex 2 where a fresh one has 5.
    AcRecord used = lf_typedRecord();
    used.objectId = 4711;
    used.simState = SimState::removingfromsim;
    used.throttleIndex = 2;
    used.flapsIndex = 1;
    used.standId = 3;
    used.standPos = {52.3, 4.7};
    used.weekSlot = {2, 20};
    used.darkCabin = true;
    used.removalPending = true;
    used.dropFromList = true;
    used.removed = true;
    const LiveAc ac(lf_report(52.3, 3000), used, 0.0);
    EXPECT_EQ(ac.objectId, 0u);
    EXPECT_EQ(ac.simState, SimState::buffer);
    EXPECT_EQ(ac.throttleIndex, 5u);
    EXPECT_EQ(ac.flapsIndex, 4);
    EXPECT_EQ(ac.standId, 0);
    EXPECT_EQ(ac.standPos, LatLon{});
    EXPECT_EQ(ac.weekSlot, WeekSlot{});
    EXPECT_FALSE(ac.darkCabin || ac.removalPending || ac.dropFromList || ac.removed);
    EXPECT_EQ(ac.callsign, used.callsign);
    EXPECT_DOUBLE_EQ(ac.halfSpan, used.halfSpan);
}

TEST(AircraftRecords, StaticAircraftRecord) {
    const AcRecord type = lf_typedRecord();
    const AcRecord record(type, 42, {52.31, 4.76}, 2.5, true);
    // The type record has darkCabin set, so only a false argument proves that the flag comes from
    // the constructor's last parameter and is not inherited.
    EXPECT_FALSE(AcRecord(type, 42, {}, 0.0, false).darkCabin);
    // Identity and type values come along.
    EXPECT_EQ(record.callsign, "KLM1234");
    EXPECT_EQ(record.registration, "PH-BXA");
    EXPECT_EQ(record.key.modelIndex, 7);
    EXPECT_DOUBLE_EQ(record.halfSpan, 0.0097);
    EXPECT_EQ(record.hexid, 123456u);
    EXPECT_EQ(record.category, AircraftCategory::Heavy);
    EXPECT_EQ(record.liveryTitle, "Boeing 737-800 KLM");
    EXPECT_EQ(record.flareSlots, 450);
    EXPECT_TRUE(record.reverseAtTouchdown);
    // Placed at its stand, nothing in the simulator yet.
    EXPECT_EQ(record.standId, 42);
    EXPECT_EQ(record.standPos, (LatLon{52.31, 4.76}));
    EXPECT_DOUBLE_EQ(record.standHeading, 2.5);
    EXPECT_TRUE(record.darkCabin);
    EXPECT_EQ(record.objectId, 0u);
    // The stand is given to the constructor but the week slot is not, so the type record's {3, 17}
    // must give way to the default.
    EXPECT_EQ(record.weekSlot, WeekSlot{});
    EXPECT_EQ(record.simState, SimState::buffer);
    EXPECT_EQ(record.throttleIndex, 5u);
    EXPECT_EQ(record.flapsIndex, 4);
    EXPECT_FALSE(record.removalPending);
    EXPECT_FALSE(record.dropFromList);
    EXPECT_FALSE(record.removed);
}

TEST(AircraftRecords, NewLiveAircraft) {
    const AcRecord type = lf_typedRecord();
    const PositionReport first = lf_report(52.3, 3000);
    const LiveAc ac(first, type, 1700000000.5);
    EXPECT_EQ(ac.phase, AcPhase::birth);
    EXPECT_EQ(ac.prevPhase, AcPhase::birth);
    EXPECT_EQ(ac.simState, SimState::buffer);
    // This has to be an ASSERT, since front() on an empty stream in the next lines would be
    // undefined.
    ASSERT_EQ(ac.reports.size(), 1u);
    EXPECT_EQ(ac.reports.front().pos, first.pos);
    EXPECT_EQ(ac.reports.front().dueTick, 3000);
    // The first report says 1200, so this start height is not copied from its altitude.
    EXPECT_DOUBLE_EQ(ac.heightAgl, 2500.0);
    EXPECT_EQ(ac.spacingMin, 1000);
    EXPECT_EQ(ac.spacingMax, 1000);
    EXPECT_EQ(ac.slotCounter, 1);
    EXPECT_EQ(ac.pushbackStep, 0);
    EXPECT_EQ(ac.throttleIndex, 5u);
    EXPECT_EQ(ac.flapsIndex, 4);
    EXPECT_DOUBLE_EQ(ac.lastReportTime, 1700000000.5);
    EXPECT_EQ(ac.objectId, 0u);
    EXPECT_EQ(ac.standId, 0);
    EXPECT_EQ(ac.standPos, LatLon{});
    EXPECT_EQ(ac.weekSlot, WeekSlot{});
    EXPECT_EQ(ac.parkedSince, 0u);
    EXPECT_EQ(ac.lastCheckPos, LatLon{});
    EXPECT_FALSE(ac.darkCabin);
    EXPECT_FALSE(ac.removalPending);
    EXPECT_FALSE(ac.dropFromList);
    EXPECT_FALSE(ac.removed);
    EXPECT_TRUE(ac.reverseAtTouchdown) << "a type value";
    EXPECT_FALSE(ac.pushbackHeading.has_value());
    EXPECT_FALSE(ac.groundElevation.has_value());
    EXPECT_DOUBLE_EQ(ac.simPos.lat, 0.0);
    EXPECT_DOUBLE_EQ(ac.airspeed, 0.0);
    // No curve: the control point is NaN, the rest zero.
    EXPECT_TRUE(std::isnan(ac.curve.ctrlEast));
    EXPECT_TRUE(std::isnan(ac.curve.ctrlNorth));
    EXPECT_DOUBLE_EQ(ac.curve.startParam, 0.0);
    EXPECT_DOUBLE_EQ(ac.curve.endParam, 0.0);
    // The record part is the type record's.
    EXPECT_EQ(ac.callsign, "KLM1234");
    EXPECT_EQ(ac.hexid, 123456u);
    EXPECT_DOUBLE_EQ(ac.turnRate, 0.003);
    EXPECT_EQ(ac.liveryTitle, "Boeing 737-800 KLM");
}

TEST(AircraftRecords, CopyCopiesTheReportStream) {
    LiveAc a(lf_report(1.0, 1), lf_typedRecord(), 0.0);
    a.reports.push_back(lf_report(2.0, 2));
    // Changing and shortening b's stream must leave a with two reports and due tick 1. Had the
    // copy shared the stream, a would be left with one report and due tick 99.
    LiveAc b = a;
    b.reports.front().dueTick = 99;
    b.reports.pop_back();
    EXPECT_EQ(a.reports.size(), 2u);
    EXPECT_EQ(a.reports.front().dueTick, 1);
    EXPECT_EQ(b.reports.size(), 1u);
    EXPECT_EQ(b.callsign, "KLM1234");
}

TEST(AircraftRecords, MoveAssignExchangesTheStreams) {
    LiveAc target(lf_report(10.0, 10), AcRecord{}, 1.0);
    target.callsign = "OLD";
    LiveAc source(lf_report(20.0, 20), lf_typedRecord(), 2.0);
    source.reports.push_back(lf_report(21.0, 21));
    source.phase = AcPhase::taxi;
    source.stepLat = 0.5;
    source.curve.ctrlEast = 3.0;
    source.pushbackHeading = 1.25;
    // The addresses are taken after the last push_back to source and before the exchange, so they
    // name the reports as they stand when the streams change hands.
    const PositionReport* sourceFirst = &source.reports.front();
    const PositionReport* targetFirst = &target.reports.front();

    moveAssignLiveAc(target, source);
    // The target owns the source's reports, the very same objects: none was copied.
    ASSERT_EQ(target.reports.size(), 2u);
    EXPECT_EQ(&target.reports.front(), sourceFirst);
    EXPECT_EQ(target.reports.back().dueTick, 21);
    // The source keeps the target's old stream, still usable.
    ASSERT_EQ(source.reports.size(), 1u);
    EXPECT_EQ(&source.reports.front(), targetFirst);
    source.reports.push_back(lf_report(11.0, 11));
    EXPECT_EQ(source.reports.size(), 2u);
    // Record part and motion values are the source's.
    EXPECT_EQ(target.callsign, "KLM1234");
    EXPECT_EQ(target.hexid, 123456u);
    EXPECT_EQ(target.phase, AcPhase::taxi);
    EXPECT_DOUBLE_EQ(target.stepLat, 0.5);
    EXPECT_DOUBLE_EQ(target.curve.ctrlEast, 3.0);
    EXPECT_EQ(target.pushbackHeading, 1.25);
    EXPECT_DOUBLE_EQ(target.lastReportTime, 2.0);

    moveAssignLiveAc(target, target);
    EXPECT_EQ(target.reports.size(), 2u) << "onto itself changes nothing";
}

TEST(AircraftRecords, CompactingTheLiveListKeepsEveryStream) {
    std::vector<LiveAc> list;
    for (int i = 0; i < 5; ++i) {
        list.emplace_back(lf_report(i, i), lf_typedRecord(), i);
        // The number follows the due tick (10001 with 0, 10004 with 3), so the last loop can tell
        // whether a record still has its own stream.
        list.back().hexid = 10001 + i;
    }
    list[1].removed = true;
    list[3].removed = true;
    // kept is the next free place and never runs ahead of i, so a move overwrites only an entry
    // already handled. With 1 and 3 removed, 2 goes to place 1 and 4 to place 2. The moves swap
    // streams, so those of the removed aircraft end up in the tail that resize cuts off.
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].removed)
            continue;
        // Entries before the first removed one are already in place, here entry 0, and need no
        // move.
        if (kept != i)
            moveAssignLiveAc(list[kept], list[i]);
        ++kept;
    }
    list.resize(kept);
    ASSERT_EQ(list.size(), 3u);
    for (size_t i = 0; i < list.size(); ++i) {
        ASSERT_EQ(list[i].reports.size(), 1u);
        EXPECT_EQ(list[i].reports.front().dueTick, static_cast<int32_t>(list[i].hexid - 10001));
    }
}

} // namespace
