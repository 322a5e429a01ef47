#pragma once

#include <cstdint>

namespace ovd {

// Right after every successful open, on the connection in simConnectHandle: subscribes
// the system events, builds the nine data definitions, maps the client events and puts
// them into the AI notification group. Results are not checked: a call the simulator
// does not accept comes back as an exception message.
void gf_setupSimConnect();

// Adds the client event to the AI notification group, maskable.
void gf_mapSimEvent(uint32_t eventId);

} // namespace ovd
