/*
 * Turns configuration steps of an aircraft into simulator events and appends them to a queue under
 * simConnectMutex. Throttle and flaps remember their last step in the aircraft record, so asking
 * for the same step again queues nothing, while spoilers and gear have no such memory and queue an
 * event at each call. Flaps, spoilers and gear are skipped for rotorcraft.
 */
#include "engine/commands.h"

#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/value_types.h"
#include "links/simconnect/sim_ids.h"
#include "links/simconnect/sim_queues.h"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <mutex>

namespace ovd {

namespace {

constexpr std::array<uint32_t, 5> throttleValues{0, 4914, 8191, 11468, 16383};
constexpr std::array<uint32_t, 5> flapsValues{0, 3072, 10240, 16383, 0};
// One past the last table index: this step is stored but sends no event. Storing it makes the next
// real step differ from the remembered one, so that step is sent.
constexpr uint32_t throttleNone = 5;

// One log line per run for a refused throttle step is enough: a caller that asks for
// one asks every tick.
std::atomic<bool> badThrottleLogged{false};

} // namespace

void gf_queueEvent(uint32_t objectId, uint32_t eventId, uint32_t value) {
    if (objectId == 0)
        return;
    std::lock_guard lock(simConnectMutex);
    eventQueue.push_back(AiEventCommand{objectId, eventId, value});
}

void lf_setThrottle(AcRecord& aircraft, uint32_t step) {
    // step is unsigned, so a negative argument arrives as a large number and is refused here as
    // well.
    if (step > throttleNone) {
        if (!badThrottleLogged.exchange(true))
            gf_logWarning(
                fmt::format("lf_setThrottle: invalid throttle step {} for {}", step, aircraft.callsign));
        return;
    }
    if (step == aircraft.throttleIndex)
        return;
    aircraft.throttleIndex = step;
    if (step < throttleNone)
        gf_queueEvent(aircraft.objectId, THROTTLE_SET, throttleValues[step]);
}

void gf_setFlaps(AcRecord& aircraft, int32_t step) {
    if (aircraft.category == AircraftCategory::Rotorcraft)
        return;
    if (step < 0 || step > 4) {
        gf_logWarning("gf_setFlaps: invalid flaps index");
        return;
    }
    if (step == aircraft.flapsIndex)
        return;
    aircraft.flapsIndex = step;
    // Step 4 sends the same value as step 0 but is remembered as a different step, so going from
    // one to the other still queues an event.
    gf_queueEvent(aircraft.objectId, FLAPS_SET, flapsValues[static_cast<size_t>(step)]);
}

void lf_setSpoilers(AcRecord& aircraft, bool on) {
    if (aircraft.category == AircraftCategory::Rotorcraft)
        return;
    gf_queueEvent(aircraft.objectId, SPOILERS_SET, on ? 16383U : 0U);
}

void lf_setGear(AcRecord& aircraft, bool down) {
    if (aircraft.category == AircraftCategory::Rotorcraft)
        return;
    gf_queueEvent(aircraft.objectId, GEAR_SET, down ? 1U : 0U);
}

void lf_parkedReset(AcRecord& aircraft) {
    // Object id 0 is the user aircraft to the simulator.
    if (aircraft.objectId == 0)
        return;
    lf_setThrottle(aircraft, 0);
    gf_setFlaps(aircraft, 0);
    gf_queueEngineShutdown(aircraft.objectId);
    int32_t cabin = 1;
    // A dark cabin takes precedence over the random choice. With RANDOM set, a draw below 9 lights
    // the cabin; without it the cabin stays lit.
    if (aircraft.darkCabin)
        cabin = 0;
    else if (RANDOM.value)
        cabin = gf_randomIndex(10) < 9 ? 1 : 0;
    AiLights lights;
    lights.nav = NAV_LIGHTS_WHILE_PARKED.value ? 1 : 0;
    lights.logo = 1;
    lights.cabin = cabin;
    gf_queueLights(aircraft.objectId, lights);
}

} // namespace ovd
