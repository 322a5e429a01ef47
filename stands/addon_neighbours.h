#pragma once

// What the add-on airport scan uses of the start-up and main-window code that is not in
// the tree yet: the stock scenery folder and the window's counts of scanned files. Small
// stand-ins with the names and meanings their owners will give them.

#include <atomic>
#include <cstdint>
#include <filesystem>

namespace ovd {

// The simulator's stock scenery folder; set by the start-up before the scan runs.
extern std::filesystem::path stockSceneryPath;

// The main window's counts of files in airports/my_ORBX and airports/my_thirdparty.
extern std::atomic<int64_t> myOrbxCount;
extern std::atomic<int64_t> myThirdpartyCount;

} // namespace ovd
