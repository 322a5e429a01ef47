#include "links/realtraffic/rt_status.h"

namespace ovd {

std::atomic<uint32_t> trafficReaderLight{readerLightStopped};
std::atomic<uint32_t> qnhReaderLight{readerLightStopped};
std::atomic<bool> rtLight{false};
std::atomic<bool> rtStoppedMark{true};
std::atomic<bool> trafficFlowing{true};
std::atomic<bool> qnhFlowing{true};
std::atomic<int32_t> qnhShown{0};
SyncString rtEditionText;

} // namespace ovd
