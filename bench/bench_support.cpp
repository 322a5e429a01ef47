#include "bench_support.h"

#include "engine/engine_state.h"
#include "records/aircraft_records.h"
#include "refdata/categories.h"
#include "refdata/code_tables.h"

#include "tests/engine/motion_reports.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace ovd::bench {

LatLon LiveFleet::start(int64_t i) const {
    return {origin.lat + 0.01 * static_cast<double>(i % perColumn),
            origin.lon + 0.01 * static_cast<double>(i / perColumn)};
}

TrafficReport LiveFleet::report(int64_t i, int32_t tick) const {
    TrafficReport result;
    result.hexid = 100000 + static_cast<uint32_t>(i);
    result.identity.callsign = callsignPrefix + std::to_string(i);
    result.identity.key.modelIndex = gf_modelIndex("A320");
    result.reportTime = feedTimeBase + static_cast<double>(tick) / 100.0;
    LatLon pos = start(i);
    pos.lat += degreesPerTick * static_cast<double>(tick);
    result.position = test::reportAt(pos, 20000.0, 250.0, tick + reportDelayTicks);
    result.position.track = ((tick + 100000) / fleetReportEvery) % 2 == 0 ? 2.0 : 358.0;
    return result;
}

void LiveFleet::make(int64_t count) const {
    liveAircraft.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        AcRecord record;
        record.hexid = 100000 + static_cast<uint32_t>(i);
        record.callsign = callsignPrefix + std::to_string(i);
        record.key.modelIndex = gf_modelIndex("A320");
        record.category = AircraftCategory::Large;
        record.categoryTurn = categoryTurnRate.at(record.category);
        record.turnRate = record.categoryTurn;
        record.climbStep = 0.6;
        const auto first = static_cast<int32_t>(i % fleetReportEvery) - reportDelayTicks;
        const TrafficReport oldest = report(i, first);
        LiveAc aircraft(oldest.position, record, oldest.reportTime);
        for (int32_t r = first; r < 0; r += fleetReportEvery) {
            const TrafficReport next = report(i, r);
            aircraft.reports.push_back(next.position);
            aircraft.lastReportTime = next.reportTime;
        }
        aircraft.simState = SimState::active;
        aircraft.objectId = firstObjectId + static_cast<uint32_t>(i);
        aircraft.phase = AcPhase::flying;
        aircraft.simPos.lat = oldest.position.pos.lat;
        aircraft.simPos.lon = oldest.position.pos.lon;
        aircraft.simPos.altitude = 20000.0;
        aircraft.heightAgl = 20000.0;
        liveAircraft.push_back(std::move(aircraft));
    }
}

double percentile(std::vector<double> values, double share) {
    if (values.empty())
        return 0.0;
    const auto index =
        std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
    return values[index];
}

} // namespace ovd::bench
