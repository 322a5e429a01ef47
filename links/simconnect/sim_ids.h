#pragma once

// The numbers this program gives its system events, client events, data definitions,
// requests and notification group on the simulator connection. Every part of the
// program that talks to the simulator shares them.

#include <cstdint>
#include <string_view>

namespace ovd {

enum SimEventId : uint32_t {
    // System events.
    EVENT_SIM = 201,
    EVENT_OBJECT_ADDED = 202,
    EVENT_OBJECT_REMOVED = 203,
    EVENT_FRAME = 204,
    EVENT_POSITION_CHANGED = 205,
    EVENT_FLIGHT_LOADED = 206,
    // Client events sent to AI objects; each is mapped to the simulator event of its
    // own name.
    BEACON_LIGHTS_SET = 207,
    NAV_LIGHTS_SET = 208,
    TAXI_LIGHTS_SET = 209,
    STROBES_SET = 210,
    LANDING_LIGHTS_SET = 211,
    CABIN_LIGHTS_SET = 212,
    LOGO_LIGHTS_SET = 213,
    ALL_LIGHTS_TOGGLE = 214,
    FREEZE_LATITUDE_LONGITUDE_SET = 215,
    FREEZE_ALTITUDE_SET = 216,
    FREEZE_ATTITUDE_SET = 217,
    FLAPS_SET = 218,
    SPOILERS_SET = 219,
    GEAR_SET = 220,
    ENGINE_AUTO_START = 221,
    ENGINE_AUTO_SHUTDOWN = 222,
    THROTTLE_SET = 223,
};

enum SimGroupId : uint32_t {
    GROUP_AI = 301,
};

enum SimDefinitionId : uint32_t {
    DEF_AI_SPOILERS_THROTTLE = 401,
    DEF_AI_POSITION = 402,
    DEF_USER_STATE = 403,
    DEF_OBJECT_GROUND = 404,
    DEF_STATIC_CG = 405,
    DEF_LIGHT_ON_STATES = 406,
    DEF_USER_TITLE = 407,
    DEF_USER_ATC_MODEL = 408,
    DEF_USER_ON_GROUND = 409,
};

enum SimRequestId : uint32_t {
    REQ_OBJECTS_IN_RANGE = 101,
    REQ_STATIC_CG = 102,
    REQ_RELEASE_CONTROL = 103,
    REQ_CREATE_AI = 104,
    REQ_REMOVE_AI = 105,
    REQ_USER_TITLE = 106,
    REQ_USER_ATC_MODEL = 107,
    REQ_USER_ON_GROUND = 108,
    REQ_USER_STATE = 109,
    REQ_SET_FLIGHT_PLAN = 110,
    // Definition 404 of one object the simulator announced, asked for when it may be
    // out of the range of the by-type request (see gf_agePendingCreates).
    REQ_OBJECT_IDENTITY = 111,
};

// The name of a client event (207..223), which is also the simulator event it is mapped
// to: "GEAR_SET" for GEAR_SET. The empty text for any other id.
std::string_view gf_simEventName(uint32_t eventId);

} // namespace ovd
