#include "app/main_loop_requests.h"

#include "app/auto_range.h"
#include "engine/engine_state.h"
#include "engine/park_airports.h"
#include "engine/removal.h"
#include "foundation/log.h"
#include "foundation/parameters.h"
#include "links/simconnect/sim_queues.h"

#include <fmt/format.h>

#include <exception>
#include <mutex>

namespace ovd {

std::atomic<bool> flushStaticRequested{false};
std::atomic<bool> callsignListRequested{false};
std::atomic<bool> rereadRequested{false};
std::atomic<bool> depthRaised{false};
std::atomic<bool> blockRequested{false};
std::atomic<bool> parkingAnnounceRequested{false};

std::atomic<bool> parkingBusy{false};
std::atomic<int32_t> parkingMinutesLeft{20};
std::atomic<int32_t> parkingMinutesShown{0};

std::atomic<bool> navLightsRequested{false};
std::atomic<bool> liveLimitRequested{false};
std::atomic<bool> autoRangeRequested{false};

namespace {

std::mutex destinationMutex;
std::optional<DestinationRequest> pendingDestination;

void lf_setParkedNavLights() {
    const uint32_t value = NAV_LIGHTS_WHILE_PARKED.value.load() ? 1 : 0;
    for (const AcRecord& aircraft : staticAircraft)
        if (aircraft.simState == SimState::active)
            gf_queueNavLights(aircraft.objectId, value);
    for (const LiveAc& aircraft : liveAircraft)
        if (aircraft.simState == SimState::active && aircraft.phase == AcPhase::parked)
            gf_queueNavLights(aircraft.objectId, value);
}

void lf_fitLiveLimit() {
    int64_t active = 0;
    for (const LiveAc& aircraft : liveAircraft)
        if (aircraft.simState == SimState::active)
            ++active;
    const int64_t limit = MAX_LIVE_SEL.value.load();
    // One farthest aircraft at a time, with no distance limit; stop early should
    // nothing be left to remove.
    for (int64_t n = active; n > limit; --n)
        if (!gf_removeFarthestLiveAc(-1.0)) // true when one was removed
            break;
}

template <typename Step> void lf_runStep(const char* name, Step step) {
    try {
        step();
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{} exception {}", name, e.what()));
    } catch (...) {
        gf_logWarning(fmt::format("{} exception {}", name, "unknown"));
    }
}

} // namespace

void gf_requestDestination(const AirportCode& code, const LatLon& position) {
    std::lock_guard lock(destinationMutex);
    pendingDestination = DestinationRequest{code, position};
}

std::optional<DestinationRequest> gf_takeDestinationRequest() {
    std::lock_guard lock(destinationMutex);
    std::optional<DestinationRequest> taken;
    taken.swap(pendingDestination);
    return taken;
}

void gf_actOnControlRequests() {
    if (navLightsRequested.exchange(false))
        lf_runStep("lf_setParkedNavLights", &lf_setParkedNavLights);
    if (liveLimitRequested.exchange(false))
        lf_runStep("lf_fitLiveLimit", &lf_fitLiveLimit);
    if (autoRangeRequested.exchange(false))
        lf_runStep("gf_applyAutoRange", &gf_applyAutoRange);
    if (const auto destination = gf_takeDestinationRequest())
        lf_runStep("gf_selectParkAirport",
                   [&destination] { gf_selectParkAirport(destination->code, destination->position); });
}

void gf_clearControlRequests() {
    for (std::atomic<bool>* flag :
         {&flushStaticRequested, &callsignListRequested, &rereadRequested, &depthRaised, &blockRequested,
          &parkingAnnounceRequested, &navLightsRequested, &liveLimitRequested, &autoRangeRequested})
        flag->store(false);
    gf_takeDestinationRequest();
}

} // namespace ovd
