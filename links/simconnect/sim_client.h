#pragma once

// The SimClient thread owns the simulator connection: it opens it (again and again
// until the simulator runs), sets it up, dispatches the simulator's messages every
// millisecond and so sends the engine's queued work on each frame.

#include <atomic>
#include <cstdint>
#include <stop_token>

namespace ovd {

// The thread body; started as a stoppable thread after gf_prepareSimConnectQueues.
void SimClient(std::stop_token stop);

// The simulator is gone: the run ends with exit reason 1. `ran` is the calling thread's
// own flag; a second call with it does nothing.
void gf_simGone(bool& ran);

// Clean-up when the thread ends after a connection was opened.
void gf_onSimClosed();

// How long SimClient waits before it connects again after the simulator was refused (a
// wrong simulator or version, or another condition the user must fix): a new attempt
// at once would only repeat the refusal. Tests shorten it.
inline constexpr int64_t defaultSimRefusedRetryMs = 10000;
extern std::atomic<int64_t> simRefusedRetryMs;

} // namespace ovd
