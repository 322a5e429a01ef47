#include "links/simconnect/sim_client.h"

#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/run_state.h"
#include "foundation/status_line.h"
#include "foundation/strings.h"
#include "foundation/value_types.h"
#include "foundation/window_requests.h"
#include "links/simconnect/sim_dispatch.h"
#include "links/simconnect/sim_hooks.h"
#include "links/simconnect/sim_queues.h"
#include "links/simconnect/sim_setup.h"
#include "links/simconnect/sim_state.h"
#include "links/simconnect/sim_status.h"
#include "platform/simconnect/simconnect.h"
#include "platform/win32/timer_resolution.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ovd {

std::atomic<int64_t> simRefusedRetryMs{defaultSimRefusedRetryMs};

namespace {

using namespace std::chrono_literals;

bool lf_runEnds(const std::stop_token& stop) {
    return stopRequested.load() || closingRequested.load() || stop.stop_requested();
}

// Waits the time, but ends within 10 ms once the thread is asked to stop or the run's
// stop flags are set. No wait on a condition with the stop token: its stop callback, in
// the C++ library of the Windows build, can miss the wake-up it waits for when it is
// removed while the stop runs it, and then waits for ever.
void lf_wait(const std::stop_token& stop, std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (!lf_runEnds(stop)) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, 10ms));
    }
}

// The 1 ms timer resolution while a connection is dispatched, undone on every way out.
class TimerResolution {
  public:
    TimerResolution() : raised_(timeBeginPeriod(1) == TIMERR_NOERROR) {}
    ~TimerResolution() {
        if (raised_)
            timeEndPeriod(1);
    }
    TimerResolution(const TimerResolution&) = delete;
    TimerResolution& operator=(const TimerResolution&) = delete;

  private:
    bool raised_;
};

// The messages one dispatch call took, copied (8-byte aligned) for handling after it.
struct DispatchBatch {
    std::vector<std::vector<std::uint64_t>> records;
    std::vector<DWORD> sizes;
};

void lf_collect(SIMCONNECT_RECV* data, DWORD size, void* context) {
    if (data == nullptr || context == nullptr)
        return;
    auto& batch = *static_cast<DispatchBatch*>(context);
    std::vector<std::uint64_t> copy((size + 7) / 8, 0);
    std::memcpy(copy.data(), data, size);
    batch.records.push_back(std::move(copy));
    batch.sizes.push_back(size);
}

// One dispatch: every call on the connection, this one too, is made under
// simConnectMutex; the messages are handled after it, without the lock, as their
// handlers take it themselves (and the frame flush only try-locks it).
HRESULT lf_dispatchOnce(HANDLE handle, DispatchBatch& batch) {
    batch.records.clear();
    batch.sizes.clear();
    HRESULT result = S_OK;
    {
        std::lock_guard lock(simConnectMutex);
        result = SimConnect_CallDispatch(handle, lf_collect, &batch);
    }
    for (size_t i = 0; i < batch.records.size(); ++i)
        gf_simDispatch(reinterpret_cast<SIMCONNECT_RECV*>(batch.records[i].data()), batch.sizes[i], nullptr);
    return result;
}

// Dispatches the open connection until the thread is asked to stop or the simulator is
// gone; false when it is gone.
bool lf_dispatchConnection(HANDLE handle, const std::stop_token& stop) {
    const TimerResolution timer;
    DispatchBatch batch;
    while (!stop.stop_requested()) {
        const HRESULT result = lf_dispatchOnce(handle, batch);
        // After its quit message the simulator takes no more calls; a failed dispatch
        // means the same: the connection is gone.
        if (FAILED(result) || simQuitReceived.exchange(false))
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace

void gf_simGone(bool& ran) {
    if (ran)
        return;
    ran = true;
    simRunning.exchange(false);
    if (stopRequested.load())
        return;
    gf_log(
        fmt::format("{} Flight Simulator no longer connected, {} will stop ...", gf_utcClock(), productName));
    gf_requestStop(ExitReason::simWasClosed, 0);
}

void gf_onSimClosed() {
    gf_tellReservedStandFromUser();
    simLight.store(false);
    gf_repaintStatusBlock();
    simConnectHandle.store(nullptr);
}

void SimClient(std::stop_token stop) {
    bool firstTurn = true;
    bool opened = false;
    bool goneReported = false;
    std::string libraryProblemShown;
    simQuitReceived.store(false);
    while (!lf_runEnds(stop)) {
        bool refused = false;
        try {
            if (firstTurn) {
                firstTurn = false;
                gf_log(" ");
                gf_setInfoText(fmt::format("Waiting for Prepar3Dv{} ...", gf_askSimulatorVersion()), true);
                std::lock_guard lock(logMutex);
                logStream.flush();
            }
            gf_closeSimConnect(simConnectHandle);
            // The simulator's client library is looked for beside the program, then in the
            // simulator's installation folder.
            simconnect::setLibraryFolders({SIM_INSTALL_PATH.value.get()});
            HANDLE handle = nullptr;
            if (FAILED(SimConnect_Open(&handle, productName, nullptr, 0, nullptr, 0)) || handle == nullptr) {
                // A missing client library is the user's to mend: said once (and again when the
                // reason changes), then looked for again at every retry.
                if (const std::string problem = simconnect::libraryProblem();
                    !problem.empty() && problem != libraryProblemShown) {
                    libraryProblemShown = problem;
                    gf_setErrorText(problem);
                }
                lf_wait(stop, 100ms);
                continue;
            }
            if (!libraryProblemShown.empty()) {
                libraryProblemShown.clear();
                gf_clearErrorText();
                gf_setInfoText(fmt::format("Waiting for Prepar3Dv{} ...", gf_askSimulatorVersion()), false);
            }
            opened = true;
            {
                // Set up before any other thread can use the new handle.
                std::lock_guard lock(simConnectMutex);
                simConnectHandle.store(handle);
                gf_setupSimConnect();
            }
            if (!lf_dispatchConnection(handle, stop)) {
                gf_simGone(goneReported);
                break;
            }
        } catch (const UserErrorException& e) {
            gf_setErrorText(e.what());
            refused = true;
        } catch (const std::exception& e) {
            const std::string text = e.what();
            gf_setErrorText(text.empty() ? fmt::format("Exception in {}", "SimClient") : text);
            gf_simGone(goneReported);
        } catch (...) {
            gf_setErrorText(fmt::format("Exception in {}", "SimClient"));
            gf_simGone(goneReported);
        }
        if (refused) {
            // The connection is closed and opened again, but not before the user had
            // time to see why (and, maybe, to start the right simulator).
            gf_closeSimConnect(simConnectHandle);
            lf_wait(stop, std::chrono::milliseconds(simRefusedRetryMs.load()));
        }
    }
    if (opened) {
        // Closed first: the clean-up forgets the handle.
        gf_closeSimConnect(simConnectHandle);
        gf_onSimClosed();
    }
}

} // namespace ovd
