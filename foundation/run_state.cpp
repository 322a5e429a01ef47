#include "foundation/run_state.h"

#include <mutex>

namespace ovd {

std::atomic<bool> stopRequested{false};
std::atomic<bool> closingRequested{false};
std::atomic<ExitReason> exitReason{ExitReason::notYetSet};
std::atomic<int32_t> restartDelay{0};

namespace {

// Orders the reporters among themselves: the reason and the delay are in place before
// the flag rises, so a thread that sees the flag reads the reason that goes with it.
std::mutex stopMutex;
std::string stopErrorText; // under stopMutex

void lf_record(ExitReason reason, int32_t delay, std::string_view errorText) {
    stopErrorText.assign(errorText);
    restartDelay.store(delay);
    exitReason.store(reason);
    stopRequested.store(true);
}

} // namespace

bool gf_requestStop(ExitReason reason, int32_t delay) {
    return gf_requestStop(reason, delay, {});
}

bool gf_requestStop(ExitReason reason, int32_t delay, std::string_view errorText) {
    std::lock_guard lock(stopMutex);
    if (stopRequested.load())
        return false;
    lf_record(reason, delay, errorText);
    return true;
}

std::string gf_stopErrorText() {
    std::lock_guard lock(stopMutex);
    return stopErrorText;
}

void gf_clearStopReason() {
    std::lock_guard lock(stopMutex);
    stopErrorText.clear();
    exitReason.store(ExitReason::notYetSet);
}

bool gf_requestStopAfterSystemError(ExitReason reason, int32_t delay) {
    std::lock_guard lock(stopMutex);
    if (stopRequested.load() && exitReason.load() != ExitReason::systemError)
        return false;
    lf_record(reason, delay, {});
    return true;
}

} // namespace ovd
