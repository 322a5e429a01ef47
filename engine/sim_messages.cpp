#include "engine/sim_messages.h"

#include "engine/commands.h"
#include "engine/park_airports.h"
#include "engine/removal.h"
#include "engine/spawn.h"
#include "foundation/log.h"
#include "links/simconnect/flight_plan.h"
#include "links/simconnect/sim_ids.h"
#include "links/simconnect/sim_queues.h"
#include "links/simconnect/sim_state.h"
#include "liveries/matching_summary.h"
#include "records/user_ac_state.h"
#include "stands/park_airport.h"
#include "stands/stand_search.h"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace ovd {

namespace {

constexpr uint32_t lastStaticHexid = 10000;
constexpr double staticPitchFallback = 0.012217304763960306; // 0.7 degrees
constexpr double staticPitchLow = -0.017453292519943295;     // -1 degree
constexpr double staticPitchHigh = 0.04363323129985824;      // 2.5 degrees

std::atomic<bool> reservedStandRequested{false};

// Live aircraft by object id, kept from drain to drain. An entry is only a hint: it is
// checked against the record it names (the list is compacted and reordered between
// drains), and a drain that misses rebuilds the map once. So a drain costs its messages,
// not a scan of the list per message.
std::unordered_map<uint32_t, uint32_t> objectIndex;

class LiveIndex {
  public:
    LiveAc* find(uint32_t objectId) {
        if (objectId == 0)
            return nullptr;
        if (LiveAc* a = lf_lookUp(objectId))
            return a;
        if (rebuilt_)
            return nullptr;
        rebuilt_ = true;
        objectIndex.clear();
        objectIndex.reserve(liveAircraft.size());
        for (size_t i = 0; i < liveAircraft.size(); ++i)
            if (liveAircraft[i].objectId != 0)
                objectIndex[liveAircraft[i].objectId] = static_cast<uint32_t>(i);
        return lf_lookUp(objectId);
    }
    void objectChanged(uint32_t oldId, const LiveAc& a) {
        objectIndex.erase(oldId);
        if (a.objectId != 0)
            objectIndex[a.objectId] = static_cast<uint32_t>(&a - liveAircraft.data());
    }
    void erase(LiveAc& a) {
        const uint32_t erasedId = a.objectId;
        const uint32_t movedId = liveAircraft.back().objectId;
        lf_eraseLiveAc(a);
        objectIndex.erase(erasedId);
        if (&a != liveAircraft.data() + liveAircraft.size() && movedId != 0)
            objectIndex[movedId] = static_cast<uint32_t>(&a - liveAircraft.data());
    }

  private:
    static LiveAc* lf_lookUp(uint32_t objectId) {
        const auto it = objectIndex.find(objectId);
        if (it == objectIndex.end() || it->second >= liveAircraft.size())
            return nullptr;
        LiveAc& a = liveAircraft[it->second];
        return a.objectId == objectId ? &a : nullptr;
    }
    bool rebuilt_ = false;
};

LiveIndex* currentIndex = nullptr;

LiveAc* lf_liveByHexid(uint32_t hexid) {
    for (LiveAc& a : liveAircraft)
        if (a.hexid == hexid)
            return &a;
    return nullptr;
}

template <typename Pred> void lf_eraseStatic(Pred pred) {
    for (size_t i = 0; i < staticAircraft.size(); ++i)
        if (pred(staticAircraft[i])) {
            if (i + 1 != staticAircraft.size())
                staticAircraft[i] = std::move(staticAircraft.back());
            staticAircraft.pop_back();
            return;
        }
}

// Spoilers out and the throttle levers to reverse (or to full) at touch-down, written
// to the object directly.
void lf_writeTouchdownLevers(const LiveAc& a) {
    const double levers = a.reverseAtTouchdown ? -100.0 : 100.0;
    const std::array<double, 3> data{100.0, levers, levers};
    if (simConnectBlocked.load())
        return;
    HRESULT result = S_OK;
    {
        std::lock_guard lock(simConnectMutex);
        if (simConnectBlocked.load())
            return;
        result =
            SimConnect_SetDataOnSimObject(simConnectHandle.load(), DEF_AI_SPOILERS_THROTTLE, a.objectId, 0, 0,
                                          static_cast<DWORD>(sizeof(data)), const_cast<double*>(data.data()));
    }
    if (FAILED(result))
        gf_logWarning(fmt::format("SimConnect touch-down levers of {} fail", a.callsign));
}

void lf_onGroundData(LiveAc& a, const SimMessage& m) {
    if (m.arg == 1 && !a.onGroundInSim && a.slotCounter <= 1 && a.simState != SimState::removingfromsim &&
        a.phase != AcPhase::take_off) {
        if (a.flareStage != 0 || a.approachSet) {
            a.settling = true;
            a.rollOut = true;
            fastGroundPolling = false;
            a.touchdownHeading = a.simPos.heading;
            a.approachSet = false;
            a.landed = true;
            lf_setSpoilers(a, true);
            if (a.category != AircraftCategory::Light)
                lf_writeTouchdownLevers(a);
            if (a.onGroundSlots == 0) {
                gf_log(fmt::format("{} ! onGround slots {:.1f}", a.callsign,
                                   static_cast<double>(a.onGroundSlots)));
                a.stepBank = 0.0;
                a.stepPitch = a.staticPitch;
            } else {
                const double slots = static_cast<double>(a.onGroundSlots);
                a.stepBank = -a.simPos.bank / slots;
                a.stepPitch = (a.staticPitch - a.simPos.pitch) / slots;
            }
            twinCheckQueue.push_back(a.hexid);
        }
        a.onGroundInSim = true;
        a.stepAlt = 0.0;
        a.slotCounter = 1;
    }
    a.heightAgl = m.valueB;
    if (a.onGroundInSim || a.slotCounter > 1)
        a.simPos.altitude = m.valueA + a.staticCg;
}

void lf_onStaticCg(LiveAc& a, const SimMessage& m) {
    if (m.valueA >= 1.0 && m.valueA <= 35.0)
        a.staticCg = m.valueA;
    a.staticPitch =
        (m.valueB <= staticPitchLow || m.valueB > staticPitchHigh) ? staticPitchFallback : m.valueB;
}

// No object came in time for the creation: the record goes without blaming the livery
// (new reports bring the aircraft back); its object, should it come, is removed by the
// simulator link.
void lf_onCreateGivenUp(uint32_t hexid) {
    if (hexid > lastStaticHexid) {
        if (LiveAc* a = lf_liveByHexid(hexid);
            a != nullptr && a->simState == SimState::adding2sim && a->objectId == 0)
            currentIndex->erase(*a);
    } else {
        lf_eraseStatic(
            [&](const AcRecord& s) { return s.hexid == hexid && s.simState == SimState::adding2sim; });
    }
}

void lf_onCreateFailed(uint32_t hexid) {
    AcRecord failed;
    bool found = false;
    if (hexid > lastStaticHexid) {
        if (LiveAc* a = lf_liveByHexid(hexid)) {
            failed = *a;
            found = true;
            currentIndex->erase(*a);
        }
    } else {
        lf_eraseStatic([&](const AcRecord& s) {
            if (s.hexid != hexid)
                return false;
            failed = s;
            found = true;
            return true;
        });
    }
    // Erased first: the bookkeeping may end the run (too many refused liveries).
    if (found)
        liveryCreationFailed(failed);
}

void lf_onLiveCreated(const SimMessage& m) {
    LiveAc* a = lf_liveByHexid(m.arg);
    if (a == nullptr)
        return;
    if (a->simState != SimState::adding2sim || a->objectId != 0) {
        // The record no longer waits for an object: nothing would ever remove this one.
        gf_queueObjectRemoval(m.objectId);
        return;
    }
    const uint32_t before = a->objectId;
    if (onAiCreated(*a, m)) {
        currentIndex->objectChanged(before, *a);
        createdThisTick.push_back(m);
    }
}

void lf_handleMessage(const SimMessage& m, LiveIndex& index) {
    switch (m.type) {
    case SimMessageType::LiveCreated:
        lf_onLiveCreated(m);
        break;
    case SimMessageType::StaticCreated:
        createdThisTick.push_back(m);
        break;
    case SimMessageType::ObjectRemoved:
        gf_objectRemovalDone(m.objectId);
        gf_removeFlightPlan(m.objectId);
        break;
    case SimMessageType::ObjectGroundData:
        if (LiveAc* a = index.find(m.objectId))
            lf_onGroundData(*a, m);
        break;
    case SimMessageType::StaticCg:
        if (LiveAc* a = index.find(m.objectId))
            lf_onStaticCg(*a, m);
        break;
    case SimMessageType::CreateFailed:
        lf_onCreateFailed(m.arg);
        break;
    case SimMessageType::CreateGivenUp:
        lf_onCreateGivenUp(m.arg);
        break;
    }
}

} // namespace

void gf_processSimMessages() {
    std::lock_guard lock(simMessageMutex);
    // Taken out first: should one message throw (a user error ends the run), the ones
    // handled are not handled again.
    std::vector<SimMessage> messages;
    messages.swap(simMessageQueue);
    LiveIndex index;
    currentIndex = &index;
    struct Restore {
        std::vector<SimMessage>& messages;
        ~Restore() {
            currentIndex = nullptr;
            messages.clear();
            if (simMessageQueue.empty())
                simMessageQueue.swap(messages); // keep the capacity
        }
    } restore{messages};
    // A message whose handling throws (a user error that ends the run) does not drop the
    // ones behind it: an object removed among them would keep its record, and the close
    // would wait for it. The first error goes on once every message is handled.
    std::exception_ptr error;
    for (const SimMessage& m : messages) {
        try {
            lf_handleMessage(m, index);
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
    }
    if (error)
        std::rethrow_exception(error);
    if (!createdThisTick.empty())
        gf_activateCreated();
}

void gf_removeFlightPlan(uint32_t objectId) {
    LiveIndex fallback;
    LiveIndex& index = currentIndex != nullptr ? *currentIndex : fallback;
    if (LiveAc* a = index.find(objectId)) {
        // The plan is the object's: a respawn writes one of its own for the new object.
        if (a->hasFlightPlan) {
            std::error_code ec;
            std::filesystem::remove(gf_flightPlanPath(objectId), ec);
            if (ec)
                gf_log(fmt::format("gf_removeFlightPlan: {}", ec.message()));
        }
        if (a->simState == SimState::liveryrespawn) {
            a->simState = SimState::buffer;
            a->throttleIndex = 5;
            a->flapsIndex = 4;
            a->objectId = 0;
            a->hasFlightPlan = false;
            index.objectChanged(objectId, *a);
            return;
        }
        index.erase(*a);
        return;
    }
    lf_eraseStatic([&](const AcRecord& s) { return s.objectId == objectId; });
}

void lf_eraseLiveAc(LiveAc& a) {
    LiveAc& last = liveAircraft.back();
    if (&a != &last)
        moveAssignLiveAc(a, last);
    liveAircraft.pop_back();
}

void gf_requestReservedStandFromUser() {
    reservedStandRequested.store(true);
}

bool gf_takeReservedStandRequest() {
    if (!reservedStandRequested.exchange(false))
        return false;
    gf_updateReservedStandFromUser();
    return true;
}

void gf_updateReservedStandFromUser() {
    if (!userSampleSeen.load())
        return;
    const UserAcState user = userAcReply.get();
    if (user.groundSpeed > 2.0)
        return;
    const std::string stand = gf_nearestStandName(LatLon{user.lat, user.lon});
    if (stand.empty() || parkAirportList.empty() || parkAirport.code.empty())
        return;
    ParkAirportEntry& first = parkAirportList.front();
    if (first.code != parkAirport.code || first.stand == stand)
        return;
    first.stand = stand;
    gf_writeMyParkAirports();
}

} // namespace ovd
