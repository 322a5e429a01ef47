#pragma once

// The last step of the start-up before the main loop: the simulator link is started,
// the run waits for a running flight and the user aircraft's position, the RealTraffic
// TCP link is opened when RealTraffic runs on this PC, the two UDP readers start, the
// user position goes to RealTraffic, and the run waits a bounded time for traffic.
//
// Runs on the start-up thread. The threads started here belong to the process-wide
// thread objects below, so that the closing steps and the end of the process can wait
// for them.

#include <chrono>

namespace ovd {

// True when connected and ready for the main loop; false when a stop or a close was
// requested meanwhile.
bool lf_connect();
bool lf_waitForSim();

// The pause before the Traffic Reader starts and the longest wait for the first
// traffic report; both end within 100 ms of a stop or close request.
inline constexpr std::chrono::milliseconds trafficReaderPause{2000};
inline constexpr std::chrono::milliseconds firstTrafficWait{15000};

// The SimClient thread: asked to stop (the closing steps), or asked and waited for
// (the restart reset, the next run, the end of the process).
void gf_askSimClientToStop();
void gf_joinSimClient();
// Waits for the two reader threads of the run, whose stop flags are set.
void gf_joinReaders();

} // namespace ovd
