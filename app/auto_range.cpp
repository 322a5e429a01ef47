#include "app/auto_range.h"

#include "engine/park_airports.h"
#include "foundation/parameters.h"
#include "foundation/status_line.h"
#include "foundation/value_types.h"
#include "links/simconnect/sim_state.h"
#include "platform/win32/windows.h"
#include "stands/park_neighbours.h" // gf_enableControl

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace ovd {

namespace {

constexpr int64_t metresPerNm = 1852;
constexpr double noParkAirportNm = 10000.0;

// No range remembered yet: the first use takes RANGE's default.
constexpr int32_t nothingRemembered = std::numeric_limits<int32_t>::min();
std::atomic<int32_t> rememberedRange{nothingRemembered};

int32_t lf_rememberedRange() {
    const int32_t remembered = rememberedRange.load();
    return remembered == nothingRemembered ? RANGE.defaultValue : remembered;
}

void lf_selectComboIndex(HWND combo, int index) {
    if (combo != nullptr && index >= 0)
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

} // namespace

void gf_setRange(int32_t nm) {
    RANGE.value = RANGE.clamped(nm);
    lf_selectComboIndex(RANGE.hwnd.load(), RANGE.indexOf(RANGE.value.load()));
    // A range from a learned file may be any 32-bit number; its metres must not
    // overflow.
    const int64_t metres = static_cast<int64_t>(nm) * metresPerNm;
    rangeNm = static_cast<double>(nm);
    rangeMeters = static_cast<int32_t>(std::clamp<int64_t>(metres, std::numeric_limits<int32_t>::min(),
                                                           std::numeric_limits<int32_t>::max()));
}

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

float gf_maxFitHours(int32_t m) {
    if (m >= 44)
        return 24.0F;
    if (m >= 38)
        return 21.0F;
    if (m >= 32)
        return 18.0F;
    if (m >= 26)
        return 15.0F;
    if (m >= 22)
        return 12.0F;
    if (m >= 20)
        return 11.0F;
    if (m >= 10) // 10..11 -> 6 up to 18..19 -> 10
        return static_cast<float>(m / 2 + 1);
    if (m >= 1) // 1 -> 1 up to 9 -> 5, in half hours
        return static_cast<float>(m + 1) / 2.0F;
    return 0.5F;
}

int32_t gf_maxFitFromHours(float hours) {
    if (std::isnan(hours))
        return MAX_FIT.minimum;
    const double halfHours = std::round(static_cast<double>(hours) * 2.0) - 1.0;
    const double clamped =
        std::clamp(halfHours, static_cast<double>(MAX_FIT.minimum), static_cast<double>(MAX_FIT.maximum));
    return static_cast<int32_t>(clamped);
}

void gf_selectMaxFit() {
    const float hours = gf_maxFitHours(MAX_FIT.value.load());
    AMAX_FIT_FL.value = hours;
    const auto exact = std::find(AMAX_FIT_FL.choices.begin(), AMAX_FIT_FL.choices.end(), hours);
    if (exact != AMAX_FIT_FL.choices.end())
        lf_selectComboIndex(AMAX_FIT_FL.hwnd.load(), static_cast<int>(exact - AMAX_FIT_FL.choices.begin()));
}

} // namespace ovd
