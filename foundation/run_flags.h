#pragma once

#include <atomic>

namespace ovd {

// Set by whoever first meets a reason to end the run (the closing code owns their
// meaning); every loop of the program reads them, the log writers too.
extern std::atomic<bool> stopRequested;
extern std::atomic<bool> closingRequested;

} // namespace ovd
