#include "engine/park_airport_handling.h"

#include "engine/engine_state.h"
#include "engine/park_airports.h"
#include "engine/removal.h"
#include "engine/static_adjust.h"
#include "engine/static_selection.h"
#include "foundation/downloader.h"
#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/run_state.h"
#include "foundation/status_line.h"
#include "foundation/window_requests.h"
#include "links/realtraffic/udp_reader.h"
#include "links/realtraffic/week_slot.h"
#include "links/simconnect/sim_state.h"
#include "links/simconnect/sim_status.h"
#include "records/user_ac_state.h"
#include "refdata/airports.h"
#include "stands/airport_locator.h"
#include "stands/closest_airport.h"
#include "stands/park_airport.h"
#include "stands/stand.h"
#include "stands/stand_search.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>

namespace ovd {

bool parkAirportChanged = false;
std::string reservedStandName;
SyncString reservedStandText;
std::atomic<bool> reservedStandKnown{false};
std::atomic<bool> airportFileOk{false};
SyncString parkAirportNameText;
SyncString parkAirportCodeText;
std::atomic<ParkingMinutesHook> parkingMinutesHook{nullptr};

namespace {

bool lf_inSight(double distanceNm) {
    // Both limits are inclusive and both must hold, so climbing above AIRP_HEIGHT puts even an
    // airport straight below out of sight.
    return distanceNm <= AIRP_RANGE.value.load() && userAcState.heightAboveGround <= AIRP_HEIGHT.value.load();
}

LatLon lf_parkAirportPos() {
    return LatLon{parkAirport.lat, parkAirport.lon};
}

bool lf_firstEntryIsPark() {
    // The test for an empty code keeps a blank list entry from matching while there is no park
    // airport.
    return !parkAirportList.empty() && !parkAirport.code.empty() &&
           parkAirportList.front().code == parkAirport.code;
}

// Static aircraft and live aircraft that stay after the park airport changed keep no
// stand id: the ids are reused at the next airport, where they would name unrelated
// stands (and a live arrival would teach such a stand its schedule).
void lf_forgetStandIds() {
    for (LiveAc& a : liveAircraft)
        a.standId = 0;
    for (AcRecord& s : staticAircraft)
        s.standId = 0;
}

// What the park-airport step would have to download is fetched on a worker so that the
// 10 ms tick goes on (at most one download of each kind at a time); a later step takes
// the outcome: the archived file of the park airport, or the closest airport when it
// compares archived files.
// The worker's downloads end on the stop flags and on its own cancel flag, and it is
// joined when the airport is left, at the close and at the reset, so that no download
// outlives the run.
std::atomic<bool> workerCancelled{false};

bool lf_workerStops() {
    return workerCancelled.load() || gf_stopOrCloseRequested();
}

// An archived airport file is fetched on a worker so that the 10 ms tick goes on; a
// later park-airport step reads it.
struct PendingDownload {
    std::future<std::string> error; // empty text: fetched
    AirportCode code;
};
// The destructor of a future from std::async waits for its worker, so this is reset only after the
// result is ready; resetting it earlier would stall the tick.
std::optional<PendingDownload> pendingDownload;
// The outcome of the finished download for the park airport; none when nothing was
// fetched for it.
std::optional<std::string> fetchedError;

// The closest airport where the user aircraft stood when it was asked for.
struct PendingChoice {
    std::future<std::optional<AirportCode>> code; // none: no airport
    LatLon user;
};
std::optional<PendingChoice> pendingChoice;
// An answer is for the airport the user aircraft stands at: once it has moved this far,
// the question is asked anew.
constexpr double choiceMovedNm = 1.0;

template <typename T> bool lf_ready(const std::future<T>& f) {
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// The closest airport, in `airport`; false while the worker looks for it.
bool lf_closestAirport(const LatLon& user, const AirportData*& airport) {
    if (pendingChoice) {
        if (!lf_ready(pendingChoice->code))
            return false;
        const std::optional<AirportCode> code = pendingChoice->code.get();
        const LatLon askedAt = pendingChoice->user;
        pendingChoice.reset();
        if (gf_distanceNm(askedAt, user) <= choiceMovedNm) {
            airport = code ? gf_findAirport(*code) : nullptr;
            return true;
        }
    }
    if (!closestAirportFetches(user)) {
        airport = closestAirport(user);
        return true;
    }
    pendingChoice =
        PendingChoice{std::async(std::launch::async,
                                 [user]() -> std::optional<AirportCode> {
                                     const DownloadAbortScope scope(&lf_workerStops);
                                     try {
                                         const AirportData* a = closestAirport(user);
                                         if (a != nullptr)
                                             return a->code;
                                     } catch (const std::exception& e) {
                                         gf_logWarning(fmt::format("{}: {}", "closestAirport", e.what()));
                                     }
                                     return std::nullopt;
                                 }),
                      user};
    return false;
}

// True when the park airport's file can be read now; false while its download (or a
// download for an airport left meanwhile, which writes the same file) is under way.
bool lf_airportFileFetched() {
    if (pendingDownload) {
        if (!lf_ready(pendingDownload->error))
            return false;
        std::string error = pendingDownload->error.get();
        const bool mine = pendingDownload->code == parkAirport.code;
        pendingDownload.reset();
        if (mine) {
            fetchedError = std::move(error);
            return true;
        }
    }
    if (fetchedError)
        return true;
    const std::string path = findAirportFile(parkAirport.code);
    if (path.empty() || !gf_isArchivePath(path))
        return true;
    pendingDownload =
        PendingDownload{std::async(std::launch::async,
                                   [path]() -> std::string {
                                       const DownloadAbortScope scope(&lf_workerStops);
                                       try {
                                           return downloadAirportFile(path, gf_parkAirportDownloadPath());
                                       } catch (const std::exception& e) {
                                           return fmt::format("failed to download: {}", e.what());
                                       }
                                   }),
                        parkAirport.code};
    return false;
}

} // namespace

void gf_handleParkAirport(bool first) {
    // An empty staticPlacements while parking is busy is taken as the end of the calculation, so
    // controls and averages are brought up to date.
    if (lf_parkingBusy() && staticPlacements.empty()) {
        lf_enableParkingControls();
        gf_clearInfoText();
        gf_updateAverageFit(true);
        gf_updateAverageParkedTime(true);
    }
    if (parkAirportChanged) {
        // Returning with the flag still set makes the next step ask again; until then no airport
        // is chosen or checked for sight.
        if (!lf_airportFileFetched())
            return;
        gf_clearInfoText();
        // Cleared whatever the read brings. After an error lf_leaveParkAirport empties
        // parkAirport, so a later step chooses afresh instead of repeating the read.
        parkAirportChanged = false;
        const std::string error = lf_readParkedFile();
        if (!error.empty()) {
            lf_enableParkingControls();
            gf_setInfoText(error, true);
            lf_leaveParkAirport();
        } else {
            // Loaded once into a local so that the test and the call use the same pointer.
            if (const ParkingMinutesHook hook = parkingMinutesHook.load())
                hook();
            lf_calculateStaticParking();
        }
        gf_enableControl(DESTINATION, true);
        gf_logFlush("");
        return;
    }
    const LatLon user{userAcState.lat, userAcState.lon};
    if (!gf_positionKnown(user))
        return;
    // Refreshed before the branches below, which look only at the front entry of parkAirportList
    // while in the air.
    gf_updateParkAirportDistances(user);
    if (!parkAirport.code.empty())
        lf_checkParkAirportInSight(user);
    else
        lf_chooseParkAirport(user, first);
}

void lf_chooseParkAirport(const LatLon& user, bool show) {
    if (userOnGround.load()) {
        const AirportData* a = nullptr;
        if (!lf_closestAirport(user, a))
            return;
        if (a == nullptr) {
            gf_setInfoText("User aircraft on the ground, no RT supported airport in sight", true);
            return;
        }
        if (!airportFileAvailable(a->code)) {
            gf_setInfoText(
                fmt::format("User aircraft on the ground at {}, no airport file found", a->code.str()), true);
            return;
        }
        gf_log(fmt::format("User aircraft on the ground at {}", a->code.str()));
        const AirportCode code = a->code;
        if (lf_setParkAirport(code)) {
            parkAirportChanged = true;
            lf_startParkingCalculation(show);
        }
        return;
    }
    gf_enableControl(DESTINATION, true);
    if (parkAirportList.empty())
        return;
    const ParkAirportEntry entry = parkAirportList.front();
    const double d = gf_distanceNm(user, entry.position);
    if (lf_inSight(d) && lf_setParkAirport(entry.code)) {
        gf_setInfoText(fmt::format("{} in sight at {:.1F} nm", entry.code.str(), d), true);
        parkAirportChanged = true;
        lf_startParkingCalculation(false);
    }
}

void lf_checkParkAirportInSight(const LatLon& user) {
    // A user aircraft on the ground keeps its park airport, whatever the distance.
    if (userOnGround.load())
        return;
    const double d = gf_distanceNm(user, lf_parkAirportPos());
    if (lf_inSight(d)) {
        if (parkAirportList.empty())
            return;
        const ParkAirportEntry& other = parkAirportList.front();
        if (other.code == parkAirport.code)
            return;
        const double otherDistance = gf_distanceNm(user, other.position);
        // With both in sight, a park airport at 12 nm gives way to a front entry at 9 nm, and also
        // to one at exactly 12. The reset only leaves the old airport; a later step chooses the
        // new one.
        if (lf_inSight(otherDistance) && otherDistance <= d) {
            gf_log(fmt::format("\n{} {} is in sight ({:.1F} nm), parked aircraft at {} will be removed first",
                               gf_clockText(), other.code.str(), otherDistance,
                               airportDisplayName(parkAirport)));
            gf_resetParkAirport();
        }
        return;
    }
    // Logged before the reset, which blanks the parkAirport record the name is taken from.
    gf_log(fmt::format("\n{} {} is out of sight ({:.1F} nm), parked aircraft will be removed", gf_clockText(),
                       airportDisplayName(parkAirport), d));
    gf_resetParkAirport();
}

bool lf_setParkAirport(const AirportCode& code) {
    const AirportData* found = gf_findAirport(code);
    // An unknown code clears only the displayed code; the parkAirport record stays unchanged and
    // the caller must not raise parkAirportChanged.
    if (found == nullptr) {
        parkAirportCodeText.set("");
        gf_repaintStatusBlock();
        return false;
    }
    parkAirport = *found;
    // The Traffic Reader lets ground reports through only near the park airport.
    trafficReader.setParkAirport(parkAirport);
    gf_log(fmt::format("\nThe park airport is {}", code.str()));
    parkAirportCodeText.set(code.str());
    gf_repaintStatusBlock();
    return true;
}

void lf_startParkingCalculation(bool show) {
    lf_disableParkingControls();
    trafficReader.startCollectingCallsigns();
    if (show)
        gf_setInfoText("Calculating static parked aircraft ...", false);
}

std::string lf_readParkedFile() {
    gf_clearStands();
    const std::string path = findAirportFile(parkAirport.code);
    if (path.empty())
        return fmt::format("{} {} not found", "lf_readParkedFile", parkAirport.code.str());
    parkAirportInfo.name.clear();
    parkAirportInfo.publisher.clear();
    parkAirportInfo.altitude = 0;
    std::string error;
    if (fetchedError && gf_isArchivePath(path)) {
        if (fetchedError->empty()) {
            error = gf_readApf(path, parkAirportInfo, true);
        } else {
            error = *fetchedError;
            parkLearnedPath.clear();
        }
    } else {
        error = gf_readApf(path, parkAirportInfo);
    }
    fetchedError.reset();
    if (error.empty()) {
        if (userSampleSeen.load()) {
            const std::string n = gf_nearestStandName(LatLon{userAcState.lat, userAcState.lon});
            // A listed park airport comes first with its entry, whose reserved stand stays
            // unless the user aircraft stands at another one.
            if (ParkAirportEntry* entry = gf_bringParkAirportToFront(parkAirport.code)) {
                if (!n.empty() && n != entry->stand) {
                    entry->stand = n;
                    gf_writeMyParkAirports();
                }
            } else {
                parkAirportList.push_front(ParkAirportEntry{n, lf_parkAirportPos(), 0.0, parkAirport.code});
                gf_writeMyParkAirports();
            }
        }
        parkStands.shrink_to_fit();
        if (lf_firstEntryIsPark() && !parkAirportList.front().stand.empty()) {
            const std::string& name = parkAirportList.front().stand;
            const bool known = std::any_of(parkStands.begin(), parkStands.end(),
                                           [&](const Stand& s) { return s.name == name; });
            reservedStandName = known ? name : std::string();
            reservedStandText.set(reservedStandName);
            reservedStandKnown = known;
            gf_repaintStatusBlock();
        } else {
            reservedStandName.clear();
            reservedStandText.set("");
        }
    }
    airportFileOk = error.empty();
    parkAirportNameText.set(parkAirportInfo.name);
    gf_repaintStatusBlock();
    learnedUpdates = 0;
    return error;
}

void gf_resetParkAirport() {
    staticPlacements.clear();
    gf_removeAllStatic();
    for (LiveAc& a : liveAircraft) {
        switch (a.phase) {
        case AcPhase::parked:
        case AcPhase::pushing_back:
        case AcPhase::pushed_back:
        case AcPhase::taxi:
        case AcPhase::take_off:
            break;
        default:
            continue;
        }
        a.standPos = LatLon{};
        a.standHeading = 0.0;
        a.standId = 0;
        a.darkCabin = false;
        // A creation still stacked or queued is withdrawn, one already sent removed once
        // its object exists.
        if (a.simState == SimState::active || a.simState == SimState::liveryrespawn ||
            a.simState == SimState::adding2sim)
            removeAircraftFromSim(a);
    }
    std::erase_if(liveAircraft, [](const LiveAc& a) { return a.removed; });
    lf_forgetStandIds();
    lf_leaveParkAirport();
}

bool gf_parkAirportWorkerBusy() {
    return pendingDownload.has_value() || pendingChoice.has_value();
}

void gf_stopParkAirportWorker() {
    workerCancelled = true;
    if (pendingDownload)
        pendingDownload->error.wait();
    if (pendingChoice)
        pendingChoice->code.wait();
    pendingDownload.reset();
    pendingChoice.reset();
    fetchedError.reset();
    workerCancelled = false;
}

void lf_leaveParkAirport() {
    gf_stopParkAirportWorker();
    // The reservation belongs to the airport left.
    reservedStandName.clear();
    reservedStandText.set("");
    reservedStandKnown = false;
    if (standsLoaded.load()) {
        gf_writeLearnedFile();
        restoreAirportParameters();
    }
    handmadeAirport = false;
    standsLoaded = false;
    if (!INITIAL_LOAD_ONLY.value)
        gf_enableControl(nowButton, false);
    gf_enableControl(flushStaticButton, false);
    parkAirport = AirportData{};
    parkAirportCodeText.set("");
    gf_repaintStatusBlock();
    trafficReader.setParkAirport(parkAirport);
    trafficReader.setParkElevation(std::nullopt);
    if (learnedUpdates.exchange(0) != 0)
        gf_repaintStatusBlock();
    staticRemovals.clear();
    staticPlacements.clear();
    gf_clearStands();
    airportFileOk = false;
    parkAirportNameText.set("");
    shownParkPublisher.set("");
    shownHandmade = false;
    gf_repaintStatusBlock();
}

bool gf_checkReservedStands(bool reread, std::string& text) {
    // The list comes back in the file's (sorted) order: the airport chosen last stays
    // first, and the park airport's entry is the one with its code.
    const std::optional<AirportCode> first =
        parkAirportList.empty() ? std::nullopt : std::optional<AirportCode>(parkAirportList.front().code);
    const bool read = lf_readMyParkAirports();
    if (first)
        gf_bringParkAirportToFront(*first);
    if (!read)
        return false;
    const auto park =
        std::find_if(parkAirportList.begin(), parkAirportList.end(), [](const ParkAirportEntry& e) {
            return !parkAirport.code.empty() && e.code == parkAirport.code;
        });
    if (reread && userSampleSeen.load() && !lf_parkingBusy() && park != parkAirportList.end() &&
        userStandText.get().empty()) {
        const std::string stand = park->stand;
        if (!stand.empty() && stand != reservedStandName) {
            text = fmt::format("reserved stand changed from '{}' to '{}'", reservedStandName, stand);
            if (!reservedStandName.empty())
                for (Stand& s : parkStands)
                    if (s.name == reservedStandName) {
                        s.reserved = false;
                        break;
                    }
            reservedStandName = stand;
            reservedStandText.set(reservedStandName);
            gf_clearStand(reservedStandName);
            for (Stand& s : parkStands)
                if (s.name == reservedStandName) {
                    s.reserved = true;
                    break;
                }
            gf_repaintStatusBlock();
        }
    }
    if (text.empty())
        text = "park airports and stands are okay";
    return true;
}

} // namespace ovd
