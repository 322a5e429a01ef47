// The set-up of a new connection: what the simulator is told, in which order, on every
// connection.

#include "sim_link_fixture.h"

#include <thread>

namespace ovd::test {
namespace {

// Checks that a connection is told a fixed list of system events, data definitions, event mappings
// and group settings, in a fixed order. expectedSetup() writes the list down as text, and
// setupsPerConnection() brings the recorded calls into the same form, so the two compare as plain
// vectors. The order matters beyond neatness: SimConnect lays out the values of a definition in
// the order in which they were added. Further tests repeat the comparison after a refused
// simulator and send an event that belongs to no group.
std::string datum(int definition, const char* variable, const char* unit, SIMCONNECT_DATATYPE type) {
    // The closing 0 and 4294967295 are SimConnect's defaults for the epsilon and the datum id.
    // Strings have no unit, so a null pointer is written as "(null)" instead of being passed to
    // fmt, which rejects it.
    return fmt::format("AddToDataDefinition {},{},{},{},0,4294967295", definition, variable,
                       unit == nullptr ? "(null)" : unit, static_cast<int>(type));
}

// What every connection is told right after it opened, written down from the list of
// ids, names and units the simulator link uses.
std::vector<std::string> expectedSetup() {
    constexpr auto f64 = SIMCONNECT_DATATYPE_FLOAT64;
    constexpr auto i64 = SIMCONNECT_DATATYPE_INT64;
    // The entries stand in the order of the calls, not of the ids: 204 follows 206.
    std::vector<std::string> calls = {
        "SubscribeToSystemEvent 201,Sim",
        "SubscribeToSystemEvent 202,ObjectAdded",
        "SubscribeToSystemEvent 203,ObjectRemoved",
        "SubscribeToSystemEvent 205,PositionChanged",
        "SubscribeToSystemEvent 206,FlightLoaded",
        "SubscribeToSystemEvent 204,Frame",
        datum(407, "TITLE", nullptr, SIMCONNECT_DATATYPE_STRINGV),
        datum(408, "ATC MODEL", nullptr, SIMCONNECT_DATATYPE_STRING32),
        datum(409, "SIM ON GROUND", "Bool", i64),
    };
    const std::vector<std::pair<const char*, const char*>> position = {
        {"Plane Latitude", "degree"},
        {"Plane Longitude", "degree"},
        {"Plane Pitch degrees", "radians"},
        {"Plane Bank degrees", "radians"},
        {"Plane Heading degrees true", "radians"},
        {"Plane Altitude", "feet"},
    };
    // Definition 402 is the one positions are sent with. These six values and the two after the
    // loop make eight FLOAT64, the 64 bytes that the queue test expects.
    for (const auto& [variable, unit] : position)
        calls.push_back(datum(402, variable, unit, f64));
    calls.push_back(datum(402, "Vertical Speed", "feet per second", f64));
    calls.push_back(datum(402, "Airspeed True", "knots", f64));
    // Definition 403 begins with the same six values and then goes on with six more of its own.
    for (const auto& [variable, unit] : position)
        calls.push_back(datum(403, variable, unit, f64));
    // The definitions come as 403, 405, 406, 404 and 401; sorting them by number would break the
    // comparison.
    for (const auto& text : {
             datum(403, "Plane Alt Above Ground", "feet", f64),
             datum(403, "Ground Velocity", "knots", f64),
             datum(403, "ZULU TIME", "Seconds", i64),
             datum(403, "ZULU DAY OF YEAR", "Number", i64),
             datum(403, "ZULU YEAR", "Number", i64),
             datum(403, "LIGHT STATES", "Mask", i64),
             datum(405, "Static CG to Ground", "feet", f64),
             datum(405, "Static Pitch", "radians", f64),
             datum(406, "Light On States", "Mask", i64),
             datum(404, "Plane Alt Above Ground", "feet", f64),
             datum(404, "Ground Altitude", "feet", f64),
             datum(404, "SIM ON GROUND", "Bool", i64),
             datum(404, "ATC ID", nullptr, SIMCONNECT_DATATYPE_STRING32),
             datum(404, "TITLE", nullptr, SIMCONNECT_DATATYPE_STRING256),
             datum(401, "SPOILERS HANDLE POSITION", "percent", f64),
             datum(401, "GENERAL ENG THROTTLE LEVER POSITION:1", "percent", f64),
             datum(401, "GENERAL ENG THROTTLE LEVER POSITION:2", "percent", f64),
         })
        calls.push_back(text);
    const std::vector<std::pair<int, const char*>> mapped = {
        {220, "GEAR_SET"},
        {221, "ENGINE_AUTO_START"},
        {222, "ENGINE_AUTO_SHUTDOWN"},
        {223, "THROTTLE_SET"},
        {218, "FLAPS_SET"},
        {219, "SPOILERS_SET"},
        {208, "NAV_LIGHTS_SET"},
        {207, "BEACON_LIGHTS_SET"},
        {211, "LANDING_LIGHTS_SET"},
        {209, "TAXI_LIGHTS_SET"},
        {210, "STROBES_SET"},
        {213, "LOGO_LIGHTS_SET"},
        {212, "CABIN_LIGHTS_SET"},
        {214, "ALL_LIGHTS_TOGGLE"},
        {215, "FREEZE_LATITUDE_LONGITUDE_SET"},
        {216, "FREEZE_ALTITUDE_SET"},
        {217, "FREEZE_ATTITUDE_SET"},
    };
    for (const auto& [id, name] : mapped)
        calls.push_back(fmt::format("MapClientEventToSimEvent {},{}", id, name));
    // Sixteen of the seventeen mapped events join the group: 221, ENGINE_AUTO_START, is left out,
    // which the last test of this suite relies on.
    for (const int id : {208, 207, 211, 209, 210, 213, 212, 214, 218, 219, 220, 222, 223, 215, 216, 217})
        calls.push_back(fmt::format("AddClientEventToNotificationGroup 301,{},1", id));
    // Priority 1 is the highest that SimConnect gives to a notification group.
    calls.push_back("SetNotificationGroupPriority 301,1");
    return calls;
}

// The calls of each connection from its open up to (not including) its first call that
// is not part of the set-up.
std::vector<std::vector<std::string>> setupsPerConnection() {
    std::vector<std::vector<std::string>> setups;
    const auto calls = standin::clientCalls();
    for (size_t i = 0; i < calls.size(); ++i) {
        // A failed open has no set-up to compare, so it gets no entry in the result.
        if (calls[i].operation != "Open" || FAILED(calls[i].result))
            continue;
        std::vector<std::string> setup;
        for (size_t j = i + 1; j < calls.size(); ++j) {
            const auto& call = calls[j];
            // Calls of different connections may be interleaved in the record. Those of another
            // connection are passed over and do not end this set-up.
            if (call.connection != calls[i].connection)
                continue;
            const bool part = call.operation == "SubscribeToSystemEvent" ||
                              call.operation == "AddToDataDefinition" ||
                              call.operation == "MapClientEventToSimEvent" ||
                              call.operation == "AddClientEventToNotificationGroup" ||
                              call.operation == "SetNotificationGroupPriority";
            // The first other call on this connection ends the set-up, so a definition added later
            // is not counted as part of it.
            if (!part)
                break;
            std::string text = call.operation;
            // A blank comes before the first argument and a comma before the others, giving for
            // example "SubscribeToSystemEvent 201,Sim".
            for (size_t k = 0; k < call.arguments.size(); ++k)
                text += (k == 0 ? " " : ",") + call.arguments[k];
            setup.push_back(text);
        }
        // Added even when empty, so a connection that was told nothing shows up as a difference
        // and not as a missing entry.
        setups.push_back(setup);
    }
    return setups;
}

class SetupTest : public SimLinkTest {};

TEST_F(SetupTest, NewConnectionIsToldEventsDefinitionsAndGroupInOrder) {
    // Taken before the connection is made, so that an exception raised by the set-up falls within
    // the lines checked at the end.
    LogMark mark;
    connect();
    const auto setups = setupsPerConnection();
    ASSERT_EQ(setups.size(), 1u);
    EXPECT_EQ(setups[0], expectedSetup());
    // The simulator took every name and unit: nothing came back as an exception.
    EXPECT_FALSE(mark.contains("SIMCONNECT_EXCEPTION"));
}

TEST_F(SetupTest, ReconnectAfterRefusalSetsUpTheNewConnectionAgain) {
    // A v6 simulator where v5 is expected is refused; SimClient connects again (soon,
    // for the test) and sets the new connection up anew.
    simRefusedRetryMs = 20;
    standin::setSimulator("Prepar3D v6");
    // The destructor of std::jthread requests a stop and joins, so a failed ASSERT below does not
    // leave the client running.
    std::jthread client(SimClient);
    // Two opens prove that the client tried again after a refusal; only then does the simulator
    // become the expected one.
    ASSERT_TRUE(standin::waitUntil([] { return callsOf("Open").size() >= 2; }, waitLimit));
    standin::setSimulator("Prepar3D v5");
    ASSERT_TRUE(standin::waitUntil([] { return simRunning.load(); }, waitLimit));
    client.request_stop();
    // Joined before the record is read, so the client adds no more calls while they are compared.
    client.join();

    const auto setups = setupsPerConnection();
    // Two opens against v6 and one against v5 make three. With a wait of only 20 ms there may be
    // more refused ones, hence no exact count.
    ASSERT_GE(setups.size(), 3u);
    for (size_t i = 0; i < setups.size(); ++i)
        EXPECT_EQ(setups[i], expectedSetup()) << "connection " << i + 1;
    const auto opens = callsOf("Open");
    // A different connection id shows that the client opened a new connection and did not go on
    // with the refused one.
    EXPECT_NE(opens.front().connection, opens.back().connection);
}

TEST_F(SetupTest, EngineStartIsSentAlthoughInNoGroup) {
    connect();
    const uint32_t id =
        standin::addAircraft("Some Title", "PH-ABC", {standin::defaultUserLat, standin::defaultUserLon});
    gf_queueEngineStart(id);
    frame();
    const auto object = standin::object(id);
    ASSERT_TRUE(object.has_value());
    // Event 221 is mapped but not in group 301, and it still reaches the object, exactly once.
    ASSERT_EQ(object->events.size(), 1u);
    EXPECT_EQ(object->events[0].name, "ENGINE_AUTO_START");
    EXPECT_EQ(object->events[0].value, 0u);
}

} // namespace
} // namespace ovd::test
