#pragma once

// Stand-ins for what the liveries scan driver provides; the driver replaces them.

#include <atomic>
#include <cstdint>

namespace ovd {

// Worker threads of the liveries scan still running; the driver counts up when it
// starts one, the worker counts down when it ends.
extern std::atomic<int32_t> liveryScanRunning;

// Called by a scan worker at its end, however it ends.
void lf_releaseScanSlot();

} // namespace ovd
