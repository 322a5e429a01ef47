/*
 * Defines the scan's stock folder path and its zeroed file counts.
 */
#include "stands/addon_neighbours.h"

namespace ovd {

std::filesystem::path stockSceneryPath;
std::atomic<int64_t> myOrbxCount{0};
std::atomic<int64_t> myThirdpartyCount{0};

} // namespace ovd
