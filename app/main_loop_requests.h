#pragma once

// Stand-in until the controls' requests to the main loop land under this name: the two
// values of theirs that the main window paints. Goes when the owner's header comes.

#include <atomic>
#include <cstdint>

namespace ovd {

// The static-parking update is busy (set and cleared by the parking-controls bracket).
extern std::atomic<bool> parkingBusy;
// Minutes to the next periodic static-parking update as the controls area paints it.
extern std::atomic<int32_t> parkingMinutesShown;

} // namespace ovd
