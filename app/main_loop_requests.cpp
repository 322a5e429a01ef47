#include "app/main_loop_requests.h"

namespace ovd {

std::atomic<bool> parkingBusy{false};
std::atomic<int32_t> parkingMinutesShown{0};

} // namespace ovd
