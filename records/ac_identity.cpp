#include "records/ac_identity.h"

#include <utility>

namespace ovd {

void moveAcIdentity(AcIdentity& target, AcIdentity& source) {
    target.key = source.key;
    target.origin = source.origin;
    target.destination = source.destination;
    // A moved-from string is only "valid but unspecified"; callers rely on empty.
    target.callsign = std::exchange(source.callsign, std::string());
    target.scheduleCallsign1 = std::exchange(source.scheduleCallsign1, std::string());
    target.scheduleCallsign2 = std::exchange(source.scheduleCallsign2, std::string());
    target.registration = std::exchange(source.registration, std::string());
    target.scheduleSearched = source.scheduleSearched;
}

} // namespace ovd
