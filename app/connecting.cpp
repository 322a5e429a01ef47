#include "app/connecting.h"

#include "app/auto_range.h"
#include "app/main_loop.h"
#include "engine/engine_state.h"
#include "engine/engine_tick.h"
#include "engine/park_airport_handling.h"
#include "engine/removal.h"
#include "engine/sim_messages.h"
#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/run_state.h"
#include "foundation/window_requests.h"
#include "links/realtraffic/rt_status.h"
#include "links/realtraffic/rt_tcp_link.h"
#include "links/realtraffic/traffic_report.h"
#include "links/realtraffic/udp_reader.h"
#include "links/realtraffic/week_slot.h"
#include "links/simconnect/sim_client.h"
#include "links/simconnect/sim_ids.h"
#include "links/simconnect/sim_queues.h"
#include "links/simconnect/sim_state.h"
#include "links/simconnect/sim_status.h"
#include "records/user_ac_state.h"
#include "stands/stand_search.h"

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ovd {

namespace {

using namespace std::chrono_literals;

// Process-wide thread objects; each run replaces their content.
std::mutex threadsMutex;
std::jthread simClientThread;
// Unlike the jthread above, a std::thread that is still joinable ends the process when it is
// assigned to or destroyed, so gf_joinReaders has to empty both of these first.
std::thread qnhReaderThread;
std::thread trafficReaderThread;

// Sleeps the time in steps of at most 100 ms; false as soon as a stop or close is
// requested.
bool lf_pause(std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (!gf_stopOrCloseRequested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return true;
        // Sleeps the shorter of the time left and 100 ms: with 30 ms left it sleeps 30 ms, so the
        // pause does not overshoot by a whole step.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, 100ms));
    }
    return false;
}

// Compares the whole part only, so a time of 0.4 still counts as no traffic.
bool lf_trafficArrived() {
    return std::trunc(trafficReader.lastRtTime.load()) != 0.0;
}

// While the start-up waits for RealTraffic in the TCP accept, a stop or close request
// (a scan switched on, the window closed) closes the link, which ends the accept; so
// the request takes effect however it was made.
class AcceptWatch {
  public:
    AcceptWatch()
        : thread_([](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  if (gf_stopOrCloseRequested()) {
                      gf_closeRealTrafficLink();
                      return;
                  }
                  // A sleep, not a wait on a condition with the stop token: the stop
                  // callback of the Windows build's C++ library can wait for ever.
                  std::this_thread::sleep_for(10ms);
              }
          }) {}

  private:
    std::jthread thread_;
};

} // namespace

void gf_askSimClientToStop() {
    std::lock_guard lock(threadsMutex);
    if (simClientThread.joinable())
        simClientThread.request_stop();
}

// Moves the thread out under the lock and joins it after the lock is released, so that
// gf_askSimClientToStop is not held up while the thread winds down. With no thread running it does
// nothing.
void gf_joinSimClient() {
    std::jthread ending;
    {
        std::lock_guard lock(threadsMutex);
        ending = std::move(simClientThread);
    }
    if (ending.joinable()) {
        ending.request_stop();
        ending.join();
    }
}

void gf_joinReaders() {
    std::thread qnh;
    std::thread traffic;
    {
        std::lock_guard lock(threadsMutex);
        qnh = std::move(qnhReaderThread);
        traffic = std::move(trafficReaderThread);
    }
    // Their stop flags are set by whoever ends the run; they look at them every second.
    if (qnh.joinable()) {
        // Set again before the join, which would otherwise wait without end if the caller had not
        // raised the flag.
        qnhReader.stopFlag = true;
        qnh.join();
    }
    if (traffic.joinable()) {
        trafficReader.stopFlag = true;
        traffic.join();
    }
}

bool lf_waitForSim() {
    // Both conditions must hold together: a running simulator whose connection is blocked is still
    // waited for.
    while (!simRunning.load() || simConnectBlocked.load()) {
        if (gf_stopOrCloseRequested())
            return false;
        std::this_thread::sleep_for(100ms);
    }
    if (gf_stopOrCloseRequested())
        return false;
    bool handleFailed = false;
    {
        std::lock_guard lock(simConnectMutex);
        const HANDLE handle = simConnectHandle.load();
        // The connection may have become blocked since the loop above. The request is then skipped
        // without counting as a failure, whereas a missing handle does count as one.
        if (!simConnectBlocked.load() &&
            (handle == nullptr || FAILED(SimConnect_RequestDataOnSimObject(
                                      handle, REQ_USER_ON_GROUND, DEF_USER_ON_GROUND,
                                      SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_SECOND)))) {
            gf_logWarning("SimConnect request ac gnd/air fails");
            // Outside the lock: the error reaction takes it itself.
            handleFailed = true;
        }
    }
    if (handleFailed)
        gf_simConnectError();
    // Asks again every 500 ms until a user sample has been seen and the position is known; either
    // one alone is not enough, since the range and the reference position below depend on it.
    while (!userSampleSeen.load() || !gf_positionKnown(userAcState)) {
        userAcState = gf_requestUserAcState();
        if (gf_stopOrCloseRequested())
            return false;
        std::this_thread::sleep_for(500ms);
    }
    gf_requestUserAcTitleModel();
    while (!gf_positionKnown(userAcState)) {
        userAcState = gf_requestUserAcState();
        if (gf_stopOrCloseRequested())
            return false;
        std::this_thread::sleep_for(200ms);
    }
    return true;
}

bool lf_connect() {
    rtLight = false;
    gf_repaintStatusBlock();
    simLight = false;
    gf_repaintStatusBlock();
    gf_reserveEngineContainers();
    gf_prepareSimConnectQueues(P3D_VERSION.value.load());
    gf_repaintStatusBlock();
    gf_joinSimClient();
    {
        std::lock_guard lock(threadsMutex);
        simClientThread = std::jthread(&SimClient);
    }
    if (!lf_waitForSim())
        return false;
    if (AUTO_RANGE.value.load())
        lf_autoRadius();
    if (rtDetected.load() && !AEROWINX.value.load()) {
        gf_startRealTrafficServer(PORT_NUMBER.value.get());
    } else {
        // No link to wait for: the light goes on at once.
        rtStoppedMark = false;
        rtLight = true;
        gf_repaintStatusBlock();
    }
    if (gf_stopOrCloseRequested())
        return false;
    gf_repaintStatusBlock();
    if (AEROWINX.value.load()) {
        rtProfessional = false;
    } else {
        {
            const AcceptWatch watch;
            gf_waitForRealTraffic();
        }
        if (rtProfessional.load())
            gf_sendQs123(simUtcSeconds.load());
    }
    if (gf_stopOrCloseRequested())
        return false;
    {
        std::lock_guard lock(trafficMutex);
        trafficProcessing = false;
    }
    gf_joinReaders();
    {
        std::lock_guard lock(threadsMutex);
        qnhReaderThread = std::thread(&gf_runQnhReader, qnhReaderPort);
    }
    if (!lf_pause(trafficReaderPause))
        return false;
    {
        std::lock_guard lock(threadsMutex);
        trafficReaderThread = std::thread(&gf_runTrafficReader, trafficReaderPort, rtDetected.load());
    }
    gf_sendQs121();
    trafficReader.setReferencePos(LatLon{userAcState.lat, userAcState.lon});
    const auto until = std::chrono::steady_clock::now() + firstTrafficWait;
    while (!lf_trafficArrived()) {
        if (gf_stopOrCloseRequested())
            return false;
        if (std::chrono::steady_clock::now() >= until) {
            gf_log("No traffic in this region?");
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    weekNow = gf_weekSlotNow();
    return true;
}

} // namespace ovd
