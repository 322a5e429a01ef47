#include "foundation/run_flags.h"

namespace ovd {

std::atomic<bool> stopRequested{false};
std::atomic<bool> closingRequested{false};

} // namespace ovd
