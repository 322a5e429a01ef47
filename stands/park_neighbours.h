#pragma once

// What the park-airport loading uses of neighbouring code that is not in the tree yet:
// the "Now" and "Flush static" push buttons, and the park-airport values the main window
// paints. Small stand-ins with the names and meanings their owners will give them; when that code lands, its
// definitions replace the ones in park_neighbours.cpp and this header goes.

#include "foundation/parameters.h"
#include "foundation/sync_string.h"

#include <atomic>
#include <cstdint>

namespace ovd {

// ---- Push buttons and the controls' state --------------------------------------------

extern CommandButton nowButton;         // "Now"
extern CommandButton flushStaticButton; // "Flush static"
// The parking controls are enabled; the "Now" button's state while INITIAL_LOAD_ONLY
// is off.
extern std::atomic<bool> controlsReady;

// EnableWindow on the control when it exists.
void gf_enableControl(const ControlBinding& binding, bool enable);

// ---- What the main window shows of the park airport ----------------------------------

extern SyncString shownParkPublisher;
extern std::atomic<bool> shownHandmade;      // " (h)"
extern std::atomic<int64_t> shownStandCount; // "# stands: {:3}"
extern SyncString shownQualityText;
extern std::atomic<int32_t> shownRtTrafficWeek; // "wk={}"

// Asks the main window (when there is one) to repaint, with erasing.
void gf_repaintMainWindow();

} // namespace ovd
