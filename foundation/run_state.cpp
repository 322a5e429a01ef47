#include "foundation/run_state.h"

namespace ovd {

std::atomic<bool> stopRequested{false};
std::atomic<bool> closingRequested{false};
std::atomic<ExitReason> exitReason{ExitReason::notYetSet};
std::atomic<int32_t> restartDelay{0};

bool gf_requestStop(ExitReason reason, int32_t delay) {
    if (stopRequested.exchange(true))
        return false;
    restartDelay.store(delay);
    exitReason.store(reason);
    return true;
}

} // namespace ovd
