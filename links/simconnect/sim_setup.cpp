/*
 * Prepares a freshly opened simulator connection by walking constant tables and making one
 * SimConnect call per row. gf_setupSimConnect subscribes the system events, builds the data
 * definitions, binds the client events to simulator events through gf_simEventName and puts them
 * into GROUP_AI, whose priority it sets last. Two of the tables depend on their order: the rows of
 * the data fields fix the layout of the replies, and the event names must follow the event ids.
 */
#include "links/simconnect/sim_setup.h"

#include "links/simconnect/sim_ids.h"
#include "links/simconnect/sim_queues.h"
#include "platform/simconnect/simconnect.h"

#include <array>

namespace ovd {

namespace {

// Pairs the id that comes back with each notification with the simulator's own name for the event.
struct SystemEvent {
    SimEventId id;
    const char* name;
};

// "Frame" comes last, so that the first frames meet a connection that is fully set up.
constexpr std::array<SystemEvent, 6> systemEvents{{
    {EVENT_SIM, "Sim"},
    {EVENT_OBJECT_ADDED, "ObjectAdded"},
    {EVENT_OBJECT_REMOVED, "ObjectRemoved"},
    {EVENT_POSITION_CHANGED, "PositionChanged"},
    {EVENT_FLIGHT_LOADED, "FlightLoaded"},
    {EVENT_FRAME, "Frame"},
}};

// The arguments of one SimConnect_AddToDataDefinition call. Rows with the same definition id are
// appended to one record, so a definition has as many fields as it has rows.
struct Datum {
    SimDefinitionId definition;
    const char* variable;
    const char* unit; // null for texts
    SIMCONNECT_DATATYPE type;
};

// Both number types are eight bytes wide, so a definition made of them alone has no gaps:
// DEF_USER_STATE has eight f64 and four i64 fields, which makes 12 * 8 = 96 bytes per reply.
constexpr SIMCONNECT_DATATYPE f64 = SIMCONNECT_DATATYPE_FLOAT64;
constexpr SIMCONNECT_DATATYPE i64 = SIMCONNECT_DATATYPE_INT64;

// In the order of addition; the replies are packed in this order, which is what the
// records of the dispatch rely on.
constexpr Datum datums[] = {
    {DEF_USER_TITLE, "TITLE", nullptr, SIMCONNECT_DATATYPE_STRINGV},
    {DEF_USER_ATC_MODEL, "ATC MODEL", nullptr, SIMCONNECT_DATATYPE_STRING32},
    {DEF_USER_ON_GROUND, "SIM ON GROUND", "Bool", i64},

    {DEF_AI_POSITION, "Plane Latitude", "degree", f64},
    {DEF_AI_POSITION, "Plane Longitude", "degree", f64},
    {DEF_AI_POSITION, "Plane Pitch degrees", "radians", f64},
    {DEF_AI_POSITION, "Plane Bank degrees", "radians", f64},
    {DEF_AI_POSITION, "Plane Heading degrees true", "radians", f64},
    {DEF_AI_POSITION, "Plane Altitude", "feet", f64},
    {DEF_AI_POSITION, "Vertical Speed", "feet per second", f64},
    {DEF_AI_POSITION, "Airspeed True", "knots", f64},

    {DEF_USER_STATE, "Plane Latitude", "degree", f64},
    {DEF_USER_STATE, "Plane Longitude", "degree", f64},
    {DEF_USER_STATE, "Plane Pitch degrees", "radians", f64},
    {DEF_USER_STATE, "Plane Bank degrees", "radians", f64},
    {DEF_USER_STATE, "Plane Heading degrees true", "radians", f64},
    {DEF_USER_STATE, "Plane Altitude", "feet", f64},
    {DEF_USER_STATE, "Plane Alt Above Ground", "feet", f64},
    {DEF_USER_STATE, "Ground Velocity", "knots", f64},
    {DEF_USER_STATE, "ZULU TIME", "Seconds", i64},
    {DEF_USER_STATE, "ZULU DAY OF YEAR", "Number", i64},
    {DEF_USER_STATE, "ZULU YEAR", "Number", i64},
    {DEF_USER_STATE, "LIGHT STATES", "Mask", i64},

    {DEF_STATIC_CG, "Static CG to Ground", "feet", f64},
    {DEF_STATIC_CG, "Static Pitch", "radians", f64},

    {DEF_LIGHT_ON_STATES, "Light On States", "Mask", i64},

    {DEF_OBJECT_GROUND, "Plane Alt Above Ground", "feet", f64},
    {DEF_OBJECT_GROUND, "Ground Altitude", "feet", f64},
    {DEF_OBJECT_GROUND, "SIM ON GROUND", "Bool", i64},
    {DEF_OBJECT_GROUND, "ATC ID", nullptr, SIMCONNECT_DATATYPE_STRING32},
    // A new object is adopted by its title as well as its callsign.
    {DEF_OBJECT_GROUND, "TITLE", nullptr, SIMCONNECT_DATATYPE_STRING256},

    {DEF_AI_SPOILERS_THROTTLE, "SPOILERS HANDLE POSITION", "percent", f64},
    {DEF_AI_SPOILERS_THROTTLE, "GENERAL ENG THROTTLE LEVER POSITION:1", "percent", f64},
    {DEF_AI_SPOILERS_THROTTLE, "GENERAL ENG THROTTLE LEVER POSITION:2", "percent", f64},
};

// An id here must lie between BEACON_LIGHTS_SET and THROTTLE_SET, or gf_simEventName has no name
// to map it to. The order is free, since the name is found by id and not by the position in this
// table.
constexpr std::array<SimEventId, 17> mappedEvents{GEAR_SET,
                                                  ENGINE_AUTO_START,
                                                  ENGINE_AUTO_SHUTDOWN,
                                                  THROTTLE_SET,
                                                  FLAPS_SET,
                                                  SPOILERS_SET,
                                                  NAV_LIGHTS_SET,
                                                  BEACON_LIGHTS_SET,
                                                  LANDING_LIGHTS_SET,
                                                  TAXI_LIGHTS_SET,
                                                  STROBES_SET,
                                                  LOGO_LIGHTS_SET,
                                                  CABIN_LIGHTS_SET,
                                                  ALL_LIGHTS_TOGGLE,
                                                  FREEZE_LATITUDE_LONGITUDE_SET,
                                                  FREEZE_ALTITUDE_SET,
                                                  FREEZE_ATTITUDE_SET};

// ENGINE_AUTO_START is in no group: it is sent all the same.
constexpr std::array<SimEventId, 16> groupedEvents{NAV_LIGHTS_SET,
                                                   BEACON_LIGHTS_SET,
                                                   LANDING_LIGHTS_SET,
                                                   TAXI_LIGHTS_SET,
                                                   STROBES_SET,
                                                   LOGO_LIGHTS_SET,
                                                   CABIN_LIGHTS_SET,
                                                   ALL_LIGHTS_TOGGLE,
                                                   FLAPS_SET,
                                                   SPOILERS_SET,
                                                   GEAR_SET,
                                                   ENGINE_AUTO_SHUTDOWN,
                                                   THROTTLE_SET,
                                                   FREEZE_LATITUDE_LONGITUDE_SET,
                                                   FREEZE_ALTITUDE_SET,
                                                   FREEZE_ATTITUDE_SET};

// Indexed by event id minus BEACON_LIGHTS_SET, so the names must stand in the order of the ids,
// not in that of mappedEvents. Two names swapped here would make one client event trigger the
// other's simulator action.
constexpr std::array<std::string_view, 17> clientEventNames{
    "BEACON_LIGHTS_SET",
    "NAV_LIGHTS_SET",
    "TAXI_LIGHTS_SET",
    "STROBES_SET",
    "LANDING_LIGHTS_SET",
    "CABIN_LIGHTS_SET",
    "LOGO_LIGHTS_SET",
    "ALL_LIGHTS_TOGGLE",
    "FREEZE_LATITUDE_LONGITUDE_SET",
    "FREEZE_ALTITUDE_SET",
    "FREEZE_ATTITUDE_SET",
    "FLAPS_SET",
    "SPOILERS_SET",
    "GEAR_SET",
    "ENGINE_AUTO_START",
    "ENGINE_AUTO_SHUTDOWN",
    "THROTTLE_SET",
};

} // namespace

// An id outside the table gives an empty view. Otherwise the view points to constant text and
// stays valid for the whole run.
std::string_view gf_simEventName(uint32_t eventId) {
    // The lower bound also protects the unsigned subtraction below: BEACON_LIGHTS_SET - 1 would
    // wrap round to 4294967295.
    if (eventId < BEACON_LIGHTS_SET || eventId > THROTTLE_SET)
        return {};
    // BEACON_LIGHTS_SET + 3 gives index 3, "STROBES_SET". THROTTLE_SET has to give 16, the last
    // index of the 17 names.
    return clientEventNames[eventId - BEACON_LIGHTS_SET];
}

// Reads the handle itself, so the open connection must already be in simConnectHandle. It does not
// bind the id to a simulator event.
void gf_mapSimEvent(uint32_t eventId) {
    SimConnect_AddClientEventToNotificationGroup(simConnectHandle.load(), GROUP_AI, eventId, TRUE);
}

void gf_setupSimConnect() {
    const HANDLE handle = simConnectHandle.load();
    for (const auto& event : systemEvents)
        SimConnect_SubscribeToSystemEvent(handle, event.id, event.name);
    // The epsilon of 0 sets no threshold for a change, and SIMCONNECT_UNUSED gives the field no id
    // of its own: in a reply a field is known by its position alone.
    for (const auto& datum : datums)
        SimConnect_AddToDataDefinition(handle, datum.definition, datum.variable, datum.unit, datum.type, 0.0f,
                                       SIMCONNECT_UNUSED);
    // The call takes a C string, while a string_view promises no terminating zero. The temporary
    // string supplies one and lives until the call has returned.
    for (const auto event : mappedEvents)
        SimConnect_MapClientEventToSimEvent(handle, event, std::string(gf_simEventName(event)).c_str());
    // Comes after the mapping, so that an id already stands for a simulator event when it joins
    // the group.
    for (const auto event : groupedEvents)
        gf_mapSimEvent(event);
    // The priority belongs to the group, so one call covers its sixteen events.
    SimConnect_SetNotificationGroupPriority(handle, GROUP_AI, SIMCONNECT_GROUP_PRIORITY_HIGHEST);
}

} // namespace ovd
