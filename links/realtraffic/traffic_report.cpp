/*
 * Holds the report queue with its lock, and reads engine ticks through a swappable function that
 * first yields 0.
 */
#include "links/realtraffic/traffic_report.h"

namespace ovd {

std::mutex trafficMutex;
std::deque<TrafficReport> reportQueue;
bool trafficProcessing = false;

namespace {
int32_t lf_noEngineYet() {
    return 0;
}
} // namespace

std::atomic<EngineTickSource> engineTickSource{&lf_noEngineYet};

int32_t gf_engineTick() {
    return engineTickSource.load()();
}

} // namespace ovd
