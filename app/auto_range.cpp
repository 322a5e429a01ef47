/*
 * Picks the traffic radius from the user aircraft's height and its distance to the first park
 * airport, or puts back the range that was held before automatic mode. Both ways end in
 * gf_setRange. The earlier range waits in one atomic, shared by the switch and the reset.
 */
#include "app/auto_range.h"

#include "engine/park_airports.h"
#include "foundation/parameters.h"
#include "foundation/range_fit.h"
#include "foundation/status_line.h"
#include "foundation/value_types.h"
#include "foundation/window_requests.h"
#include "links/simconnect/sim_state.h"
#include "stands/park_airport.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace ovd {

namespace {

// Lies far beyond the 37 nm limit, so with no park airport the distance rule gives 40.
constexpr double noParkAirportNm = 10000.0;

// No range remembered yet: the first use takes RANGE's default.
constexpr int32_t nothingRemembered = std::numeric_limits<int32_t>::min();
std::atomic<int32_t> rememberedRange{nothingRemembered};

int32_t lf_rememberedRange() {
    const int32_t remembered = rememberedRange.load();
    return remembered == nothingRemembered ? RANGE.defaultValue : remembered;
}

} // namespace

int32_t gf_autoRangeFor(bool onGround, double altitudeFt, double distanceNm) {
    if (onGround)
        return 10;
    if (altitudeFt > static_cast<double>(AR_ABOVE_HEIGHT.value.load()))
        return 100;
    if (altitudeFt > static_cast<double>(AIRP_HEIGHT.value.load()))
        return 40;
    if (distanceNm <= 7.0)
        return 10;
    if (distanceNm >= 37.0)
        return 40;
    const long n = std::lround(distanceNm);
    struct Step {
        long from;
        int32_t range;
    };
    // Runs from far to near because the first row reached wins: 21.6 nm rounds to 22, misses 23
    // and takes the row from 19, so range 20. 7.4 nm rounds to 7, reaches no row and falls through
    // to 8.
    static constexpr Step steps[] = {{33, 35}, {28, 30}, {23, 25}, {19, 20}, {17, 18},
                                     {15, 16}, {13, 14}, {11, 12}, {9, 10}};
    for (const Step& step : steps)
        if (n >= step.from)
            return step.range;
    return 8;
}

void lf_autoRadius() {
    const UserAcState user = userAcReply.get();
    const double distance = parkAirportList.empty()
                                ? noParkAirportNm
                                : gf_distanceNm(LatLon{user.lat, user.lon}, parkAirportList.front().position);
    gf_setRange(gf_autoRangeFor(userOnGround.load(), user.altitude, distance));
}

void gf_applyAutoRange() {
    if (AUTO_RANGE.value.load()) {
        // RANGE is read first, because lf_autoRadius sets a new range and the earlier one could
        // not be recovered afterwards.
        rememberedRange = RANGE.value.load();
        lf_autoRadius();
    } else {
        gf_setRange(lf_rememberedRange());
        gf_clearInfoText();
    }
    gf_enableControl(RANGE, !AUTO_RANGE.value.load());
}

void gf_forgetRememberedRange() {
    rememberedRange = nothingRemembered;
}

} // namespace ovd
