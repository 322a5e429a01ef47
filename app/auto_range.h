#pragma once

// The range and maximum-fit rules behind two combo boxes of the main window.
//
// The range is the radius within which live traffic is taken and aircraft are asked
// from the simulator: the user picks it (RANGE) or, with AUTO_RANGE on, it follows the
// user aircraft's situation. The maximum fit is kept as a count of half hours
// (MAX_FIT) and shown in hours (AMAX_FIT_FL).

#include "foundation/range_fit.h"

#include <cstdint>

namespace ovd {

// The range the automatic rules pick: on the ground 10; above AR_ABOVE_HEIGHT 100;
// above AIRP_HEIGHT 40; otherwise by the distance d in nm to the first park airport
// (10000 without one): d <= 7 gives 10, d >= 37 gives 40, else a step of the table by
// d rounded to whole nm.
int32_t gf_autoRangeFor(bool onGround, double altitudeFt, double distanceNm);

// Chooses and sets the range from the user aircraft's situation (userOnGround, the
// altitude of the last user-state reply, the first entry of parkAirportList). Reads
// parkAirportList, so it runs on the thread that owns that list.
void lf_autoRadius();

// Carries out a change of AUTO_RANGE: on, the current range is remembered and the
// automatic range set; off, the remembered range (RANGE's default before the first
// use) is set again and the info text cleared. The RANGE combo box is enabled exactly
// while AUTO_RANGE is off.
void gf_applyAutoRange();

// Forgets the remembered range, as in a fresh process (for tests).
void gf_forgetRememberedRange();

} // namespace ovd
