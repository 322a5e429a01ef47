/*
 * Builds records for parked and live aircraft by copying a type record and then resetting what
 * belongs to one placement, and moves a live aircraft to another slot without copying its reports.
 * A field neither constructor resets keeps the copied value, so a new per-placement field has to
 * be reset in both.
 */
#include "records/aircraft_records.h"

#include <utility>

namespace ovd {

// The delegated copy runs before the body, so the identity, hexid and liveryTitle carry over from
// type unless overwritten below.
AcRecord::AcRecord(const AcRecord& type, int32_t standId_, const LatLon& standPos_, double standHeading_,
                   bool darkCabin_)
    : AcRecord(type) {
    objectId = 0;
    standPos = standPos_;
    standHeading = standHeading_;
    weekSlot = WeekSlot{};
    standId = standId_;
    simState = SimState::buffer;
    throttleIndex = 5;
    flapsIndex = 4;
    darkCabin = darkCabin_;
    removalPending = false;
    dropFromList = false;
    removed = false;
}

LiveAc::LiveAc() {
    throttleIndex = 5;
    flapsIndex = 4;
}

LiveAc::LiveAc(const PositionReport& first, const AcRecord& record, double reportTime) : AcRecord(record) {
    objectId = 0;
    standPos = LatLon{};
    standHeading = 0.0;
    weekSlot = WeekSlot{};
    standId = 0;
    simState = SimState::buffer;
    throttleIndex = 5;
    flapsIndex = 4;
    // A new aircraft: nothing of a stand or of a removal carries over.
    darkCabin = false;
    removalPending = false;
    dropFromList = false;
    removed = false;
    lastReportTime = reportTime;
    reports.push_back(first);
}

void moveAssignLiveAc(LiveAc& target, LiveAc& source) {
    if (&target == &source)
        return;
    // Both streams are taken out first, so the field-wise copy copies no report.
    std::deque<PositionReport> targetStream;
    std::deque<PositionReport> sourceStream;
    targetStream.swap(target.reports);
    sourceStream.swap(source.reports);
    // Both report streams are empty here, so this copies only the record and motion values. With 2
    // reports in target and 5 in source, target ends with 5 and source with 2.
    target = source;
    target.reports.swap(sourceStream);
    source.reports.swap(targetStream);
}

} // namespace ovd
