#pragma once

// What the engine-tick benchmarks share: a fleet of active live aircraft flying north at
// cruise, each reporting every 2 s, its stream filled as after half a minute of reports;
// and the percentile of the ticks they time.

#include "foundation/value_types.h"
#include "links/realtraffic/traffic_report.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ovd::bench {

inline constexpr int32_t fleetReportEvery = 200; // ticks: every 2 s
inline constexpr double feedTimeBase = 1000.0;   // the feed's clock in seconds at tick 0

// Aircraft i of the fleet: hexid 100000 + i, called `callsignPrefix` + i, an A320 at
// 20,000 ft and 250 kt, starting on a grid of 0.01 degrees from `origin` (`perColumn`
// aircraft on one meridian) and moving `degreesPerTick` north.
struct LiveFleet {
    std::string callsignPrefix;
    LatLon origin;
    int64_t perColumn = 1;
    double degreesPerTick = 0.0;
    uint32_t firstObjectId = 0; // aircraft i's simulator object

    LatLon start(int64_t i) const;

    // Aircraft i's report received at tick t, the track swinging by 4 degrees from one
    // report to the next so that the intake does not take it for a straight leg without news.
    TrafficReport report(int64_t i, int32_t tick) const;

    // Adds `count` aircraft to liveAircraft, active and flying, each stream holding the
    // reports received in the last 30 s, the oldest due now (tick 0).
    void make(int64_t count) const;
};

// The value below which `share` of `values` lie; 0 for none.
double percentile(std::vector<double> values, double share);

} // namespace ovd::bench
