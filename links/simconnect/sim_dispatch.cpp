#include "links/simconnect/sim_dispatch.h"

#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/run_state.h"
#include "foundation/status_line.h"
#include "foundation/strings.h"
#include "foundation/value_types.h"
#include "foundation/window_requests.h"
#include "links/realtraffic/rt_tcp_link.h"
#include "links/simconnect/frame_flush.h"
#include "links/simconnect/sim_hooks.h"
#include "links/simconnect/sim_ids.h"
#include "links/simconnect/sim_queues.h"
#include "links/simconnect/sim_state.h"
#include "links/simconnect/sim_status.h"
#include "refdata/categories.h"
#include "refdata/code_tables.h"
#include "refdata/dbase.h"
#include "refdata/dbase_queries.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace ovd {

// Read anew on each aging pass, so a changed value takes effect with the next frame event.
std::atomic<int64_t> pendingCreateLifetimeMs{defaultPendingCreateLifetimeMs};
// Once gf_identifyAnnouncedObjects has set this, lf_onAddRemove asks directly for the identity of
// each aircraft added above the user's id.
std::atomic<bool> identifyEveryAnnouncement{false};

namespace {

// The packed data of an object-data record starts here.
constexpr size_t dataOffset = sizeof(SIMCONNECT_RECV_SIMOBJECT_DATA) - sizeof(DWORD);
// The record ends in a DWORD that stands where the data begins: 44 bytes less 4 gives 40. Other
// packing of the SimConnect structures stops the build here instead of shifting the fields of each
// reply.
static_assert(dataOffset == 40);

constexpr size_t maxTitleCharacters = 48;
// Measured between two successive user-state replies; a longer jump ends the run as a new flight.
constexpr double teleportNm = 10.0;
constexpr double groundDataMaxHeightFt = 2500.0;
// A hexid above this value is reported to the engine as LiveCreated. 10000 itself and lower ones
// are reported as StaticCreated.
constexpr uint32_t firstLiveHexid = 10000;

// The reply to the static-CG request (definition 405).
struct StaticCgReply {
    // The reply's bytes are copied straight over the struct, so the order and types of the fields
    // must match the data definition. The same holds for ObjectGroundReply.
    double cgToGround;
    double pitch;
};
// One entry of the objects-in-range reply (definition 404); the object's TITLE
// (256 bytes) follows.
struct ObjectGroundReply {
    double heightAboveGround;
    double groundAltitude;
    int64_t onGround;
    char atcId[32];
};
// Three fields of 8 bytes and 32 bytes of text make 56 with no padding. lf_readIdentity relies on
// it: the title starts right behind the struct.
static_assert(sizeof(ObjectGroundReply) == 56);
constexpr size_t objectTitleBytes = 256;

// A copy of the record when the message holds all of it.
template <typename T> bool lf_read(const SIMCONNECT_RECV* data, DWORD size, T& out) {
    // A message shorter than its record is logged and dropped; without this test the copy would
    // read past its end.
    if (size < sizeof(T)) {
        gf_log(fmt::format("! SimConnect message dwID {} too short: {} bytes", data->dwID, size));
        return false;
    }
    std::memcpy(&out, data, sizeof(T));
    return true;
}

// The packed data of an object-data record.
struct DataBytes {
    // Points into the message itself and owns nothing: it must not be kept after the handler
    // returns.
    const char* bytes = nullptr;
    size_t size = 0;
};

DataBytes lf_dataOf(const SIMCONNECT_RECV_SIMOBJECT_DATA* data, DWORD size) {
    // A message that ends at the header gives a null pointer and size 0, so callers test the size
    // before they read.
    if (size <= dataOffset)
        return {};
    return {reinterpret_cast<const char*>(data) + dataOffset, size - dataOffset};
}

template <typename T> bool lf_readData(const DataBytes& data, DWORD requestId, T& out) {
    if (data.size < sizeof(T)) {
        gf_log(fmt::format("! SimConnect reply to request {} too short: {} bytes", requestId, data.size));
        return false;
    }
    // Copied rather than cast, so the bytes need no particular alignment. Data beyond the size of
    // T is ignored.
    std::memcpy(&out, data.bytes, sizeof(T));
    return true;
}

// A text field of at most `capacity` bytes, up to its first NUL.
std::string lf_textOf(const char* bytes, size_t capacity) {
    // A field filled to its last byte has no NUL. The search stops at the capacity and the whole
    // field becomes the text, for example all 32 bytes of an ATC id.
    const void* end = std::memchr(bytes, '\0', capacity);
    return std::string(bytes, end == nullptr ? capacity
                                             : static_cast<size_t>(static_cast<const char*>(end) - bytes));
}

// At most `count` characters of a UTF-8 text, never cutting one in two.
std::string lf_firstCharacters(std::string_view text, size_t count) {
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // In UTF-8 a byte of the form 10xxxxxx continues a character, so only the other bytes are
        // counted. With count 1 and the text "éa", the two bytes of "é" count once, and the cut
        // comes before "a", after 2 bytes.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (characters == count)
                return std::string(text.substr(0, i));
            ++characters;
        }
    }
    return std::string(text);
}

// How long a given-up creation's object is still looked out for.
constexpr auto givenUpKeptFor = std::chrono::minutes(10);

// Titles are compared as the simulator compares them: ASCII letters in any case.
bool lf_sameTitle(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Bytes outside A to Z stay as they are, so accented letters must agree exactly and the
        // locale has no influence.
        const auto lowerOf = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lowerOf(a[i]) != lowerOf(b[i]))
            return false;
    }
    return true;
}

// What definition 404 says about one object.
struct ObjectIdentity {
    ObjectGroundReply ground{};
    std::string atcId;
    std::optional<std::string> title; // none: the record was too short to hold it
};

std::optional<ObjectIdentity> lf_readIdentity(const SIMCONNECT_RECV_SIMOBJECT_DATA* data, DWORD size) {
    const DataBytes bytes = lf_dataOf(data, size);
    ObjectIdentity identity;
    if (!lf_readData(bytes, data->dwRequestID, identity.ground))
        return std::nullopt;
    identity.atcId = lf_textOf(identity.ground.atcId, sizeof(identity.ground.atcId));
    // With 56 data bytes or fewer there is no title, and the object is matched by callsign alone.
    // With 100 data bytes the title is read from the remaining 44, and from 256 at most when the
    // reply is longer.
    if (bytes.size > sizeof(ObjectGroundReply))
        identity.title = lf_textOf(bytes.bytes + sizeof(ObjectGroundReply),
                                   std::min(objectTitleBytes, bytes.size - sizeof(ObjectGroundReply)));
    return identity;
}

// Asks for the identity of objects the by-type request may never list (out of its
// range): each reply goes the way of a new object in that reply.
void lf_requestIdentities(const std::vector<uint32_t>& objectIds) {
    // An empty list or a blocked connection sends nothing, and the objects stay in
    // justAddedObjects.
    if (objectIds.empty() || simConnectBlocked.load())
        return;
    // Callers must hold neither simConnectMutex, which is taken here, nor pendingListsMutex, which
    // gf_createAiAircraft takes while it holds this one.
    std::lock_guard lock(simConnectMutex);
    for (const uint32_t id : objectIds)
        SimConnect_RequestDataOnSimObject(simConnectHandle.load(), REQ_OBJECT_IDENTITY, DEF_OBJECT_GROUND, id,
                                          SIMCONNECT_PERIOD_ONCE);
}

bool lf_givenUpCreationsWaiting() {
    std::lock_guard lock(pendingListsMutex);
    return !givenUpCreates.empty();
}

// An object the simulator announced is seen with its data for the first time: adopted
// by its own creation (callsign and title), removed when it belongs to a creation
// given up, else logged as another program's.
void lf_onNewObject(uint32_t objectId, const ObjectIdentity& identity) {
    const ObjectGroundReply& reply = identity.ground;
    const std::string& atcId = identity.atcId;
    const uint32_t onGround = reply.onGround != 0 ? 1 : 0;
    // The callsign must agree exactly and the title in any letter case. A missing title does not
    // rule out a match.
    const auto matches = [&](const std::string& callsign, const std::string& title) {
        return callsign == atcId && (!identity.title || lf_sameTitle(title, *identity.title));
    };
    // The entry found is moved out under the lock and acted on after it is released, because the
    // work below takes simConnectMutex.
    std::optional<PendingCreate> own;
    std::optional<GivenUpCreate> givenUp;
    {
        std::lock_guard lock(pendingListsMutex);
        // The oldest creation with this callsign and title: two creations alike are
        // taken in the order they were sent, each once.
        const auto it =
            std::find_if(pendingCreates.begin(), pendingCreates.end(),
                         [&](const PendingCreate& p) { return matches(p.callsign, p.liveryTitle); });
        // Waiting creations are searched before given-up ones. If both have the same callsign and
        // title, the object is adopted rather than removed.
        if (it != pendingCreates.end()) {
            own = std::move(*it);
            pendingCreates.erase(it);
        } else {
            const auto gone =
                std::find_if(givenUpCreates.begin(), givenUpCreates.end(),
                             [&](const GivenUpCreate& g) { return matches(g.callsign, g.liveryTitle); });
            if (gone != givenUpCreates.end()) {
                givenUp = std::move(*gone);
                givenUpCreates.erase(gone);
            }
        }
    }
    if (givenUp) {
        gf_log(fmt::format("Object {} of the given-up creation of '{}' ('{}') came late, removed", objectId,
                           givenUp->callsign, givenUp->liveryTitle));
        // The removal is only queued: the next frame flush that gets the lock sends it, together
        // with the engine's own removals.
        std::lock_guard lock(simConnectMutex);
        removeQueue.push_back(objectId);
        return;
    }
    if (!own) {
        gf_log(fmt::format("just spawned, but not by {}, oid: {}, callsign '{}', altaboveGnd:{:.0f} ft, "
                           "onground:{}, gnd_alt:{:.0f} ft",
                           productName, objectId, atcId, reply.heightAboveGround, onGround,
                           reply.groundAltitude));
        return;
    }
    {
        // The object stays where it was created, frozen, until the engine drives it.
        std::lock_guard lock(simConnectMutex);
        // The release goes out at once, while the freeze events wait for the next flush. The AI
        // has therefore been told to let go before the object is frozen.
        SimConnect_AIReleaseControl(simConnectHandle.load(), objectId, REQ_RELEASE_CONTROL);
        eventQueue.push_back(AiEventCommand{objectId, FREEZE_LATITUDE_LONGITUDE_SET, 1});
        eventQueue.push_back(AiEventCommand{objectId, FREEZE_ALTITUDE_SET, 1});
        eventQueue.push_back(AiEventCommand{objectId, FREEZE_ATTITUDE_SET, 1});
    }
    // The engine gets the hexid from the creation and the object id from the simulator, which ties
    // the two together. A live aircraft also brings its height above ground; a static one is
    // reported with 0.
    if (own->hexid > firstLiveHexid)
        post(SimMessage{objectId, own->hexid, 0, SimMessageType::LiveCreated, 0.0, reply.heightAboveGround});
    else
        post(SimMessage{objectId, own->hexid, 0, SimMessageType::StaticCreated, 0.0, 0.0});
}

// Takes the object out of justAddedObjects; false when it was not there.
bool lf_takeJustAdded(uint32_t objectId) {
    // Finding and erasing happen under one lock, which makes this the test for "first reply". An
    // object may be described by both the by-type reply and the direct one; whichever comes first
    // gets true, and the later one is no longer taken for a new object.
    std::lock_guard lock(pendingListsMutex);
    const auto added = std::find(justAddedObjects.begin(), justAddedObjects.end(), objectId);
    if (added == justAddedObjects.end())
        return false;
    justAddedObjects.erase(added);
    return true;
}

// Reached from the position-changed, flight-loaded and file events and from a teleport seen in the
// user state. One flight change may raise several of them, so the stop can be requested more than
// once.
void lf_newFlight() {
    gf_requestStop(ExitReason::newFlight, 30);
}

void lf_onSimEvent(const SIMCONNECT_RECV_EVENT& event) {
    switch (event.uEventID) {
    case EVENT_SIM: {
        // The event's data is 1 when the flight runs; another value counts as not running.
        const bool running = event.dwData == 1;
        simRunning.store(running);
        flightRunningMark.store(running);
        gf_repaintStatusBlock();
        break;
    }
    case EVENT_POSITION_CHANGED:
        gf_logWarning("User ac position changed");
        lf_newFlight();
        break;
    case EVENT_FLIGHT_LOADED:
        gf_log("SimConnect: flight loaded event");
        gf_tellReservedStandFromUser();
        lf_newFlight();
        break;
    default:
        break;
    }
}

void lf_onAddRemove(const SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE& event) {
    // The simulator reports rotorcraft with the helicopter type.
    if (event.eObjType != SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT &&
        event.eObjType != SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER)
        return;
    // In an add or remove event the data field holds the object id.
    const uint32_t objectId = event.dwData;
    if (event.uEventID == EVENT_OBJECT_ADDED) {
        if (objectId > userObjectId.load()) {
            {
                // The object is listed before its identity is asked for, since a reply for an
                // unlisted object is ignored. The scope ends before lf_givenUpCreationsWaiting,
                // which takes the same mutex.
                std::lock_guard lock(pendingListsMutex);
                justAddedObjects.push_back(objectId);
            }
            // A creation given up may still bring its object, perhaps out of the
            // by-type range: it is looked at directly. So is every object while the
            // run closes, when no by-type request comes any more.
            if (identifyEveryAnnouncement.load() || lf_givenUpCreationsWaiting())
                lf_requestIdentities({objectId});
        }
    } else if (event.uEventID == EVENT_OBJECT_REMOVED) {
        {
            // An object that goes before it was recognised is not waited for any more.
            std::lock_guard lock(pendingListsMutex);
            std::erase(justAddedObjects, objectId);
        }
        // Posted for a removed aircraft or helicopter whoever created it, so the receiver must be
        // ready for ids it does not know.
        post(SimMessage{objectId, 0, 0, SimMessageType::ObjectRemoved, 0.0, 0.0});
    }
}

void lf_onUserState(uint32_t objectId, UserAcState state) {
    // Corrected before the state is shared, so readers of userAcReply get no negative altitude
    // from here.
    if (state.altitude < 0)
        state.altitude = 0;
    userAcReply.set(state);

    const LatLon position{state.lat, state.lon};
    // Before the first known position there is nothing to compare with, so the first sample is no
    // teleport. After that a step of 12 nm ends the run, and one of exactly 10 nm does not.
    const LatLon previous = lastUserPos.get();
    if (gf_positionKnown(previous) && gf_positionKnown(position) &&
        gf_distanceNm(previous, position) > teleportNm) {
        gf_log("Teleport");
        lf_newFlight();
    }
    // Stored after a teleport too: the next sample is compared with the new place and does not
    // report the same jump again.
    lastUserPos.set(position);

    const std::string stand = gf_askNearestStandName(position);
    const std::string shown = userStandName.get();
    // The status block is repainted only when the shown name changes: another stand was found, or
    // the last one was left. The same name again, or still none, causes no repaint.
    if (!stand.empty() && stand != shown) {
        userStandText.set(stand);
        gf_repaintStatusBlock();
    } else if (stand.empty() && !shown.empty()) {
        userStandText.set({});
        gf_repaintStatusBlock();
    }
    userStandName.set(stand);

    // The simulator's UTC date and time as seconds since 1970: whole days times 86400 plus the
    // seconds of the day. Day 19000 at 01:00:00 gives 1641600000 + 3600 = 1641603600.
    if (rtProfessional.load())
        simUtcSeconds.store(gf_daysSince1970(state.zuluYear, state.zuluDayOfYear) * 86400 + state.zuluTime);
    // This id is the border for the other handlers: added objects, range replies and removal
    // requests with this id or a lower one are not acted on.
    userObjectId.store(objectId);
}

} // namespace

void gf_onSimOpen(const SIMCONNECT_RECV_OPEN& open) {
    const std::string name = lf_textOf(open.szApplicationName, sizeof(open.szApplicationName));
    if (name.empty()) {
        gf_log("! Simulator name empty?");
        return;
    }
    simLight.store(true);
    gf_repaintStatusBlock();

    std::string reduced;
    for (const char c : name) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ')
            reduced += c;
    }
    if (reduced == "KittyHawk" || reduced == "SunRise")
        throw UserErrorException(78, reduced + ", (MSFS) not being P3D connects ... ?");

    const std::string text =
        fmt::format("{} ({}.{}.{}.{})", name, open.dwApplicationVersionMajor, open.dwApplicationVersionMinor,
                    open.dwApplicationBuildMajor, open.dwApplicationBuildMinor);
    gf_log(fmt::format("{} connected", text));
    simulatorText.set(text);
    gf_repaintStatusBlock();

    // The connected simulator's version against the install path's, by the rule the
    // start-up uses for the path (gf_p3dVersionMark).
    if (const std::string connected = gf_p3dVersionMark(text); !connected.empty()) {
        if (gf_p3dVersionMark(SIM_INSTALL_PATH.value.get()) == connected ||
            std::to_string(simMajorVersion.load()) == connected) {
            gf_clearInfoText();
            return;
        }
    }
    ALL_INSTALL_PATH.enableControl();
    throw UserErrorException(78, fmt::format("wrong P3D version '{}' connects ... ?)", text));
}

void gf_onSimException(const SIMCONNECT_RECV_EXCEPTION& exception) {
    switch (exception.dwException) {
    case SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID:
        // Logged only once the user's position is known and while the run is not ending; at other
        // times the exception is dropped without a word.
        if (gf_positionKnown(userAcReply.get()) && !stopRequested.load() && !closingRequested.load())
            gf_logWarning("SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID");
        break;
    case SIMCONNECT_EXCEPTION_VERSION_MISMATCH:
        throw UserErrorException(95,
                                 fmt::format("SimConnect Version Mismatch, dwIndex: {}", exception.dwIndex));
    case SIMCONNECT_EXCEPTION_TOO_MANY_OBJECTS:
        gf_setInfoText("SimConnect: too many objects (max 1000)", true);
        break;
    case SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE:
        gf_log("SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE");
        break;
    case SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED: {
        // The hexid is copied out under the lock, as the entry is erased there and the message is
        // posted after the release.
        std::optional<uint32_t> hexid;
        {
            std::lock_guard lock(pendingListsMutex);
            // dwSendID names the call that failed. It is compared with the packet id
            // gf_createAiAircraft noted right after sending, which tells apart creations with the
            // same callsign and title.
            const auto it =
                std::find_if(pendingCreates.begin(), pendingCreates.end(),
                             [&](const PendingCreate& p) { return p.packetId == exception.dwSendID; });
            if (it != pendingCreates.end()) {
                hexid = it->hexid;
                pendingCreates.erase(it);
            }
        }
        // Nothing is posted when no waiting creation has this id, for instance because it was
        // given up before. The object id is 0, as no object came into being.
        if (hexid)
            post(SimMessage{0, *hexid, 0, SimMessageType::CreateFailed, 0.0, 0.0});
        break;
    }
    case SIMCONNECT_EXCEPTION_LOAD_FLIGHTPLAN_FAILED:
        gf_logWarning("SimConnect exception: load flight plan failed");
        break;
    case SIMCONNECT_EXCEPTION_OPERATION_INVALID_FOR_OBJECT_TYPE:
        gf_log("SIMCONNECT_EXCEPTION_OPERATION_INVALID_FOR_OBJECT_TYPE");
        break;
    default:
        gf_logWarning(fmt::format("SIMCONNECT_EXCEPTION #{}", exception.dwException));
        break;
    }
}

void gf_onSimObjectData(const SIMCONNECT_RECV_SIMOBJECT_DATA* data, DWORD size) {
    // The caller has made sure that the header is complete, so its fields can be read. The data
    // behind it may still be empty or too short, which each case deals with itself.
    const DataBytes bytes = lf_dataOf(data, size);
    const DWORD requestId = data->dwRequestID;
    switch (requestId) {
    case REQ_STATIC_CG: {
        StaticCgReply reply{};
        if (lf_readData(bytes, requestId, reply))
            post(SimMessage{data->dwObjectID, 0, 0, SimMessageType::StaticCg, reply.cgToGround, reply.pitch});
        break;
    }
    case REQ_USER_TITLE:
        gf_onUserAcTitle(bytes.size == 0 ? std::string() : lf_textOf(bytes.bytes, bytes.size));
        break;
    case REQ_USER_ATC_MODEL:
        // An empty reply is passed on as empty text, which gf_onUserAcModel turns into a user
        // error. Otherwise 32 bytes at most are read.
        gf_onUserAcModel(bytes.size == 0 ? std::string()
                                         : lf_textOf(bytes.bytes, std::min<size_t>(bytes.size, 32)));
        break;
    case REQ_USER_ON_GROUND: {
        int64_t onGround = 0;
        if (!lf_readData(bytes, requestId, onGround))
            break;
        // The ground contact counts only after a user-state reply has given a known position. The
        // new second is signalled in either case.
        if (gf_positionKnown(userAcReply.get())) {
            userOnGround.store(onGround != 0);
            userSampleSeen.store(true);
        }
        newSimSecond.store(true);
        break;
    }
    case REQ_USER_STATE: {
        UserAcState state{};
        if (lf_readData(bytes, requestId, state))
            lf_onUserState(data->dwObjectID, state);
        break;
    }
    case REQ_OBJECT_IDENTITY: {
        // Only an object still waiting to be recognised: the by-type reply may have
        // been first.
        const auto identity = lf_readIdentity(data, size);
        // lf_takeJustAdded must stay last in this condition, because it erases the entry. If it
        // ran before the other tests, an unusable reply would use up the object's one chance to be
        // recognised.
        if (identity && data->dwObjectID > userObjectId.load() && lf_takeJustAdded(data->dwObjectID))
            lf_onNewObject(data->dwObjectID, *identity);
        break;
    }
    default:
        break;
    }
}

void gf_onObjectsInRange(const SIMCONNECT_RECV_SIMOBJECT_DATA_BYTYPE* data, DWORD size) {
    const uint32_t objectId = data->dwObjectID;
    if (data->dwRequestID != REQ_OBJECTS_IN_RANGE || objectId <= userObjectId.load())
        return;
    const auto identity = lf_readIdentity(data, size);
    if (!identity)
        return;
    // The first reply for a new object serves to recognise it and posts no ground data; a later
    // reply does that.
    if (lf_takeJustAdded(objectId)) {
        lf_onNewObject(objectId, *identity);
        return;
    }
    // Not a new object: its ground contact for the engine. The program's static
    // aircraft (callsigns ending in '*') never need it.
    const ObjectGroundReply& reply = identity->ground;
    const std::string& atcId = identity->atcId;
    // An object with callsign "AB123" at 1800 ft above ground is posted. At 2600 ft, with "AB123*"
    // or with no callsign it is not.
    if (reply.heightAboveGround <= groundDataMaxHeightFt && !atcId.empty() && atcId.back() != '*')
        post(SimMessage{objectId, reply.onGround != 0 ? 1u : 0u, 0, SimMessageType::ObjectGroundData,
                        reply.groundAltitude, reply.heightAboveGround});
}

void gf_onUserAcTitle(std::string_view title) {
    if (title.empty()) {
        gf_log("! Title of your aircraft is empty?");
        return;
    }
    // Only the title kept for the display is shortened; the log line below gets the full text.
    const std::string shown = lf_firstCharacters(title, maxTitleCharacters);
    // exchange stores the new title and returns the old one in one step, so the repaint follows
    // only a real change.
    if (userAcTitle.exchange(shown) != shown)
        gf_repaintStatusBlock();
    gf_logIndented(fmt::format("SimConnect: User aircraft title: {}", title));
}

void gf_onUserAcModel(std::string_view modelIn) {
    try {
        if (modelIn.empty())
            throw UserErrorException(
                71, "atc_model= in [General] section of your aircraft.cfg is empty or missing");
        std::string model(modelIn);
        gf_logIndented(fmt::format("model raw: {}", model));

        // These vehicles have no wingspan of their own here: they get the half span of an E190 and
        // category 0, count as known, and skip the lookups below.
        if (model.find("camerapod") != std::string::npos || model.find("Crew Vessel") != std::string::npos) {
            userHalfSpan.set(gf_halfWingspan(gf_modelIndex("E190")));
            userCategory.store(0);
            userModelKnown.store(true);
            gf_repaintStatusBlock();
            gf_logIndented(fmt::format("SimConnect: User aircraft model: {}", model));
            return;
        }

        std::string additions;
        // A name of five or more characters is no model code: the largest half span is
        // taken for it. (A model code whose span happens to be the largest is known.)
        const bool largestTaken = model.size() >= 5;
        // "B738" has four characters and is looked up in the tables. "AIRBUS" has six and starts
        // with the largest half span, which the title may still correct below.
        double halfSpan = largestTaken ? maxHalfWingspan : gf_halfWingspan(gf_modelIndex(model));
        if (largestTaken) {
            // The deduction works from the title stored by gf_onUserAcTitle, so that reply has to
            // be handled before the model. Without a title no family is found and the largest half
            // span stays.
            const std::string title = userAcTitle.get();
            std::string deduced;
            for (const char* family : {"A319", "A320", "A321"}) {
                if (title.starts_with(std::string("Aerosoft ") + family)) {
                    deduced = family;
                    break;
                }
            }
            if (!deduced.empty()) {
                model = deduced;
                gf_log(fmt::format("SimConnect: User aircraft model deduced from title: {}", model));
                halfSpan = gf_halfWingspan(gf_modelIndex(model));
                // A zero span from the tables would make the aircraft a point, so the largest is
                // taken for it.
                if (halfSpan == 0)
                    halfSpan = maxHalfWingspan;
            } else {
                userModelKnown.store(false);
                gf_repaintStatusBlock();
                gf_setInfoText(
                    "User aircraft wing span unknown, max is taken instead, please report in my Forum!",
                    true);
            }
        } else {
            userModelKnown.store(true);
            gf_repaintStatusBlock();
            // The half span is kept in nautical miles and converted for the log only: 0.01 nm
            // times 1852 is shown as 18.5 meter.
            additions += fmt::format(", half wing span: {:.1F} meter", halfSpan * metersPerNm);
        }
        userHalfSpan.set(halfSpan);

        // Uses the deduced model code when there is one, so the category fits the span chosen
        // above.
        const AircraftCategory category = modelCodeCategory(model);
        userCategory.store(static_cast<int32_t>(category));
        additions += fmt::format(", category: {}", categoryName(category));
        gf_logIndented(fmt::format("SimConnect: User aircraft model: {}{}", model, additions));
    } catch (const UserErrorException&) {
        // User errors keep their own number and text. Without this clause the handler below would
        // turn the empty-model error 71 into 73.
        throw;
    } catch (...) {
        throw UserErrorException(73, "It looks like you have not selected an aircraft as user vehicle");
    }
}

void gf_agePendingCreates() {
    const auto lifetime = std::chrono::milliseconds(pendingCreateLifetimeMs.load());
    const auto now = std::chrono::steady_clock::now();
    std::vector<PendingCreate> expired;
    std::vector<uint32_t> unrecognised;
    {
        std::lock_guard lock(pendingListsMutex);
        // Done before the early return below, so old entries are dropped even on frames where no
        // creation expires.
        std::erase_if(givenUpCreates,
                      [&](const GivenUpCreate& g) { return now - g.givenUpAt >= givenUpKeptFor; });
        // Creations are appended in the order they were sent: the oldest come first.
        auto end = pendingCreates.begin();
        // The search can stop at the first creation still young enough. With a lifetime of 5000 ms
        // and ages of 7000, 5200 and 900 ms, the first two expire and the third stays.
        while (end != pendingCreates.end() && now - end->sentAt >= lifetime)
            ++end;
        if (end == pendingCreates.begin())
            return;
        expired.assign(std::make_move_iterator(pendingCreates.begin()), std::make_move_iterator(end));
        pendingCreates.erase(pendingCreates.begin(), end);
        // Callsign and title are copied, not moved, because the warnings below still need them.
        // The entry lets lf_onNewObject recognise the object if it turns up late and have it
        // removed.
        for (const auto& create : expired)
            givenUpCreates.push_back(GivenUpCreate{create.callsign, create.liveryTitle, now});
        // Copied under the lock for the requests made after its release. As this lies behind the
        // early return, the objects are asked for only on a frame where a creation has expired.
        unrecognised = justAddedObjects;
    }
    for (const auto& create : expired) {
        gf_logWarning(fmt::format("Creation of '{}' (hexid {}) was never reported by the simulator, given up",
                                  create.callsign, create.hexid));
        // Not a refusal: the simulator may be slow, or the object out of the by-type
        // range. The livery stays offered.
        post(SimMessage{0, create.hexid, 0, SimMessageType::CreateGivenUp, 0.0, 0.0});
    }
    // The object may be in the simulator already, announced but never listed: each
    // announced object not recognised yet is looked at, and removed when it is one of
    // these.
    lf_requestIdentities(unrecognised);
}

void gf_identifyAnnouncedObjects() {
    // Set first: an object announced from now on is asked for by the dispatch, one
    // announced before is in the list (both is harmless, the second reply finds it
    // taken).
    identifyEveryAnnouncement.store(true);
    std::vector<uint32_t> announced;
    {
        std::lock_guard lock(pendingListsMutex);
        announced = justAddedObjects;
    }
    lf_requestIdentities(announced);
}

// True while a creation that was sent has been neither recognised, refused nor given up. Creations
// still in createQueue do not count, nor do the given-up ones.
bool gf_creationsInFlight() {
    std::lock_guard lock(pendingListsMutex);
    return !pendingCreates.empty();
}

void gf_simDispatch(SIMCONNECT_RECV* data, DWORD size, void* /*context*/) {
    // A message shorter than the common header has no dwID to go by, so it is dropped without a
    // log line.
    if (data == nullptr || size < sizeof(SIMCONNECT_RECV))
        return;
    switch (data->dwID) {
    case SIMCONNECT_RECV_ID_EXCEPTION: {
        SIMCONNECT_RECV_EXCEPTION exception{};
        if (lf_read(data, size, exception))
            gf_onSimException(exception);
        break;
    }
    case SIMCONNECT_RECV_ID_OPEN: {
        SIMCONNECT_RECV_OPEN open{};
        if (lf_read(data, size, open))
            gf_onSimOpen(open);
        break;
    }
    case SIMCONNECT_RECV_ID_QUIT:
        simRunning.store(false);
        // SimClient's dispatch loop tests and resets this flag after the batch, so messages taken
        // together with the quit are still handled before the connection is given up.
        simQuitReceived.store(true);
        break;
    case SIMCONNECT_RECV_ID_EVENT: {
        SIMCONNECT_RECV_EVENT event{};
        if (lf_read(data, size, event))
            lf_onSimEvent(event);
        break;
    }
    case SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE: {
        SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE event{};
        if (lf_read(data, size, event))
            lf_onAddRemove(event);
        break;
    }
    case SIMCONNECT_RECV_ID_EVENT_FILENAME:
        gf_logWarning("SimConnect: New file event");
        gf_tellReservedStandFromUser();
        lf_newFlight();
        break;
    case SIMCONNECT_RECV_ID_EVENT_FRAME:
        // Aging runs before the flush, so a creation sent on this frame is first looked at on a
        // later one.
        gf_agePendingCreates();
        gf_flushSimConnectQueues();
        break;
    case SIMCONNECT_RECV_ID_SIMOBJECT_DATA:
        // Object data varies in length, so it is passed on in place with its size instead of being
        // copied as a fixed record. The header must be complete, as the handler reads the request
        // and object ids from it at once.
        if (size >= dataOffset)
            gf_onSimObjectData(reinterpret_cast<const SIMCONNECT_RECV_SIMOBJECT_DATA*>(data), size);
        break;
    case SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE:
        if (size >= dataOffset)
            gf_onObjectsInRange(reinterpret_cast<const SIMCONNECT_RECV_SIMOBJECT_DATA_BYTYPE*>(data), size);
        break;
    // The assigned id is not used: a created object is tied to its creation by callsign and title
    // in lf_onNewObject.
    case SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID:
    case 16:
        break;
    default:
        gf_log(fmt::format("! Unknown Dispatch dwID {}", data->dwID));
        break;
    }
}

} // namespace ovd
