#include "foundation/range_fit.h"

#include "foundation/parameters.h"
#include "platform/win32/windows.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ovd {

namespace {

constexpr int64_t metresPerNm = 1852;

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
