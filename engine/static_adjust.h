#pragma once

// The adjustment of the static parked aircraft while a park airport stays loaded: the
// selection runs again for the current half-hour, static aircraft whose schedule still
// holds stay, those whose schedule ended or whose flight is live go, those whose stay
// ends now are replaced by their schedule's second callsign, and the total is trimmed to
// the wanted number. Engine thread.

#include "records/aircraft_records.h"
#include "records/week_slot.h"
#include "stands/stand_search.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ovd {

// A static aircraft in the simulator that stays.
struct KeptStatic {
    std::string callsign;
    std::string scheduleCallsign1;
    std::string scheduleCallsign2;
    std::string registration;
    AircraftKey key;
    WeekSlot weekSlot;
    int32_t standId = 0;
    bool endsNow = false; // its stay ends with the current half-hour: it is replaced
};

// A static aircraft to be removed.
struct StaticRemoval {
    std::string callsign;
    int32_t standId = 0;
};

extern std::vector<KeptStatic> keptStatics;
extern std::vector<StaticRemoval> staticRemovals;

// One adjustment (the static-parking update, every 20 minutes or on "Now").
void gf_adjustParking();
void lf_resolveStatics(const WeekSlot& now);
void lf_keepOrReplaceStatic(const AcRecord& aircraft, const StaticPlacement& placement);

} // namespace ovd
