/*
 * Defines the status values; of the flags, only userModelKnown starts out true.
 */
#include "links/simconnect/sim_status.h"

namespace ovd {

std::atomic<bool> simLight{false};
std::atomic<bool> flightRunningMark{false};
SyncString simulatorText;
SyncString userStandText;
std::atomic<bool> userModelKnown{true};

} // namespace ovd
