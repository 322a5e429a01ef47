#pragma once

// RANGE and MAX_FIT set together with what follows them (the range in nm and metres,
// the maximum fit in hours) and their combo boxes. Any layer that reads settings may
// set them; the automatic range rules are the application shell's (app/auto_range.h).

#include <cstdint>

namespace ovd {

// RANGE := nm clamped to its limits (2..100), selected in its combo box when it is one
// of the choices; rangeNm and rangeMeters follow nm itself (a learned airport file may
// ask for a range beyond the combo box). rangeMeters saturates at the 32-bit limits.
void gf_setRange(int32_t nm);

// The hours a MAX_FIT count of half hours stands for (47 -> 24, 20 -> 11, 0 and less
// -> 0.5).
float gf_maxFitHours(int32_t halfHours);

// The way back, for hours picked in the combo box: round(hours x 2) - 1, clamped to
// MAX_FIT's limits (0..47). Every choice of the combo box survives the round trip.
int32_t gf_maxFitFromHours(float hours);

// AMAX_FIT_FL := gf_maxFitHours(MAX_FIT); the entry is selected in its combo box when
// the hours are one of its choices (11 hours is none: the selection stays as it was).
void gf_selectMaxFit();

} // namespace ovd
