#include "app/main_loop.h"

#include "app/auto_range.h"
#include "app/closing.h"
#include "app/controls.h"
#include "app/edit_boxes.h"
#include "app/main_loop_requests.h"
#include "app/main_window.h"
#include "engine/engine_state.h"
#include "engine/engine_tick.h"
#include "engine/park_airport_handling.h"
#include "engine/removal.h"
#include "engine/sim_messages.h"
#include "engine/spawn.h"
#include "engine/static_adjust.h"
#include "engine/static_placement.h"
#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/run_state.h"
#include "foundation/status_line.h"
#include "foundation/value_types.h"
#include "foundation/window_requests.h"
#include "links/realtraffic/rt_status.h"
#include "links/realtraffic/rt_tcp_link.h"
#include "links/realtraffic/traffic_report.h"
#include "links/realtraffic/udp_reader.h"
#include "links/realtraffic/week_slot.h"
#include "links/simconnect/sim_queues.h"
#include "links/simconnect/sim_state.h"
#include "liveries/matching_summary.h"
#include "platform/win32/timer_resolution.h"
#include "records/user_ac_state.h"
#include "stands/park_airport.h"
#include "stands/stand.h"
#include "stands/stand_search.h"

#include <fmt/format.h>

#include <thread>

namespace ovd {

std::atomic<int32_t> simSecondCount{0};
bool flightPaused = false;
int32_t notRunningTicks = 100;
std::atomic<bool> parkingUpdateRequested{false};
std::atomic<bool> parkingUpdatePhase{false};

namespace {

using namespace std::chrono_literals;

void lf_setTrafficProcessing(bool on) {
    std::lock_guard lock(trafficMutex);
    trafficProcessing = on;
}

// The 1 ms timer resolution for the loop, undone on every way out.
class LoopTimerResolution {
  public:
    LoopTimerResolution() : raised_(timeBeginPeriod(1) == TIMERR_NOERROR) {}
    ~LoopTimerResolution() {
        if (raised_)
            timeEndPeriod(1);
    }
    LoopTimerResolution(const LoopTimerResolution&) = delete;
    LoopTimerResolution& operator=(const LoopTimerResolution&) = delete;

  private:
    bool raised_;
};

void lf_referencePosFromUser() {
    trafficReader.setReferencePos(LatLon{userAcState.lat, userAcState.lon});
}

// The static-parking update at a 15-sample boundary while one is requested.
void lf_parkingUpdatePhases() {
    if (!parkingUpdateRequested.load())
        return;
    if (!parkingUpdatePhase.load()) {
        parkingUpdatePhase = true;
        gf_disableParkingControls();
        trafficReader.startCollectingCallsigns();
        return;
    }
    parkingUpdatePhase = false;
    gf_clearErrorText();
    gf_clearInfoText();
    if (!parkAirport.code.empty() && !parkStands.empty())
        gf_adjustParking();
    gf_flushLog();
    parkingUpdateRequested = false;
}

} // namespace

SampleWork scheduleAt(int32_t n) {
    SampleWork work;
    const bool five = n % 5 == 0;
    work.parkAirportStep = !five && n % 16 == 0;
    work.readerLights = !five && n % 59 == 0;
    work.staticTwins = !five && n % 61 == 0;
    work.every5 = five;
    work.every15 = n % 15 == 0;
    work.every30 = n % 30 == 0;
    work.every60 = work.every30 && n % 60 == 0;
    work.every1200 = work.every60 && n % 1200 == 0;
    work.every86400 = work.every1200 && n % 86400 == 0;
    return work;
}

LoopClock gf_realLoopClock() {
    return LoopClock{[] { return std::chrono::steady_clock::now(); },
                     [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};
}

LoopTime lf_rebaseDeadline(LoopTime deadline, LoopTime now) {
    return now - deadline > lateLimit ? now + tickPeriod : deadline;
}

void lf_runTicks(const LoopClock& clock, LoopTime deadline, const std::function<bool()>& tick) {
    do {
        LoopTime now = clock.now();
        deadline = lf_rebaseDeadline(deadline, now);
        if (std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() >= 1) {
            while (now < deadline) {
                // The rest rounded up to whole milliseconds.
                clock.sleep(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
                now = clock.now();
            }
        }
        // Each sample re-bases the 10 ms grid on the clock.
        if (newSimSecond.load())
            deadline = now;
        deadline += tickPeriod;
    } while (tick());
}

void lf_mainLoop() {
    gf_handleParkAirport(true);
    gf_updateReaderLights();
    simSecondCount = 0;
    LoopTime deadline = std::chrono::steady_clock::now();
    weekNow = gf_weekSlotNow();
    lf_setTrafficProcessing(true);
    deadline += tickPeriod;
    gf_refillCallsignCombo();
    gf_enableControl(csOidButton, true);
    const LoopTimerResolution timer;
    if (!lf_tick())
        return;
    lf_runTicks(gf_realLoopClock(), deadline, &lf_tick);
}

bool lf_tick() {
    gf_actOnControlRequests();
    if (!simRunning.load() || simConnectBlocked.load()) {
        lf_flightNotRunning();
        return !gf_stopOrCloseRequested();
    }
    if (parkingAnnounceRequested.exchange(false))
        lf_announceParkingUpdate();
    lf_handleAddingStack();
    // A stop is seen on every tick, also while no samples come.
    if (!newSimSecond.exchange(false))
        return !gf_stopOrCloseRequested();
    lf_everySample();
    if (gf_stopOrCloseRequested())
        return false;
    const int32_t n = simSecondCount.load();
    const SampleWork work = scheduleAt(n);
    // Between an announcement and phase 1 the step would see the parking controls
    // disabled with no placements waiting and enable them again.
    if (work.parkAirportStep && !parkingUpdatePhase.load() && !parkingUpdateRequested.load())
        gf_handleParkAirport(false);
    if (work.readerLights)
        gf_updateReaderLights();
    if (work.staticTwins)
        gf_removeStaticTwinsOfLive();
    if (work.every5) {
        lf_referencePosFromUser();
        if (rtProfessional.load())
            gf_sendQs123(simUtcSeconds.load());
        if (!reservedStandName.empty())
            gf_clearStand(reservedStandName);
        lf_showParkingResult();
    }
    if (work.every15) {
        lf_parkingUpdatePhases();
        if (trafficReaderLight.load() == readerLightIdle || qnhReaderLight.load() == readerLightIdle)
            gf_updateReaderLights();
    }
    if (work.every30)
        lf_every30Samples(work);
    return true;
}

void lf_everySample() {
    if (flightPaused) {
        flightPaused = false;
        gf_log(fmt::format("{} Flight resumed", gf_utcClock()));
        lf_setTrafficProcessing(true);
    }
    gf_countStatusSecond();
    lf_updateDisplayCounts();
    weekNow = gf_weekSlotNow();
    simSecondCount = simSecondCount.load() + 1;
    if (!twinCheckQueue.empty()) {
        const uint32_t hexid = twinCheckQueue.front();
        twinCheckQueue.pop_front();
        for (LiveAc& aircraft : liveAircraft) {
            if (aircraft.hexid != hexid)
                continue;
            if (!aircraft.scheduleSearched) {
                aircraft.scheduleSearched = true;
                gf_findScheduledCallsigns(weekNow, aircraft);
            }
            removeStaticTwins(aircraft);
            break;
        }
    }
    if (flushStaticRequested.exchange(false)) {
        gf_removeAllStatic();
        if (!INITIAL_LOAD_ONLY.value.load()) {
            INITIAL_LOAD_ONLY.value = true;
            INITIAL_LOAD_ONLY.showInControl();
        }
    }
    if (callsignListRequested.exchange(false)) {
        gf_repaintControls();
        gf_fillCallsignList();
    }
    const bool onGround = userOnGround.load();
    if (onGround && COLLISION_USER_GND.value.load())
        gf_removeNearUserAc();
    if (!onGround && COLLISION_USER_AIR.value.load())
        gf_removeTrafficOnUserPath();
    if (COLLISION_LIVE_PARKED_GND.value.load())
        gf_removeStaticInTaxiPath();
    // Exchanged first: a request made while this one is carried out is kept.
    if (blockRequested.exchange(false))
        gf_removeBlockedCallsign(BLOCK_CALLSIGN.value.get());
    if (parkingBusy.load()) {
        placementCountShown = static_cast<int64_t>(staticPlacements.size());
        gf_repaintParkingPanel();
    }
}

void lf_flightNotRunning() {
    if (!flightPaused) {
        lf_setTrafficProcessing(false);
        flightPaused = true;
        notRunningTicks = 100;
        {
            std::lock_guard lock(simConnectMutex);
            for (auto& buffer : positionBuffers)
                buffer.clear();
        }
        gf_log(fmt::format("{} Flight not running", gf_utcClock()));
    }
    gf_processSimMessages();
    --notRunningTicks;
    if (notRunningTicks % 100 == 0) {
        lf_showParkingResult();
        gf_sendQs121();
    }
    if (notRunningTicks <= 0) {
        notRunningTicks = 100;
        lf_updateDisplayCounts();
        weekNow = gf_weekSlotNow();
    }
}

void lf_every30Samples(const SampleWork& work) {
    // Thirty samples into the loop the run has settled: an error that ends it later is
    // no lasting one of the start.
    gf_runHasSettled();
    // An aircraft without a livery is dropped at its spawn and matched again, at the new
    // depth, when its next report makes it anew: the spawn keeps no set to empty.
    depthRaised.exchange(false);
    if (AUTO_RANGE.value.load())
        lf_autoRadius();
    if (work.every60) {
        parkingMinutesLeft = parkingMinutesLeft.load() - 1;
        if (parkingMinutesLeft.load() <= 0) {
            parkingMinutesLeft = parkingUpdateMinutes;
            if (standsLoaded.load() && !INITIAL_LOAD_ONLY.value.load() && !parkingBusy.load() &&
                !parkingUpdateRequested.load())
                lf_announceParkingUpdate();
        }
        parkingMinutesShown = parkingMinutesLeft.load();
        gf_repaintControls();
        if (work.every1200)
            logUnmatched();
        if (work.every86400) {
            simSecondCount = 0;
            logMatchingSummary();
            chosenLiveryCache.clear();
        }
    }
    gf_flushLog();
}

void lf_announceParkingUpdate() {
    gf_disableParkingControls();
    const int32_t s = 15 - simSecondCount.load() % 15;
    if (s > 0)
        gf_setInfoText(fmt::format("{} will update static parking in {} second{} ...", productName, s,
                                   s == 1 ? "" : "s"),
                       false);
    parkingUpdateRequested = true;
}

void lf_showParkingResult() {
    if (!rereadRequested.load() || parkingBusy.load())
        return;
    // Exchanged before acting: a press that comes in meanwhile is kept for the next time.
    rereadRequested = false;
    std::string text;
    if (gf_checkReservedStands(true, text))
        gf_setInfoText(text, true);
    gf_enableControl(rereadButton, true);
    gf_enableControl(DESTINATION, true);
}

void gf_resetMainLoopState() {
    flightPaused = false;
    parkingUpdateRequested = false;
    simSecondCount = 0;
    parkingUpdatePhase = false;
    blockRequested = false;
    notRunningTicks = 100;
}

} // namespace ovd
