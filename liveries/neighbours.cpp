/*
 * Counts a finished scan worker down with one atomic decrement.
 */
#include "liveries/neighbours.h"

namespace ovd {

std::atomic<int32_t> liveryScanRunning{0};

void lf_releaseScanSlot() {
    liveryScanRunning.fetch_sub(1);
}

} // namespace ovd
