#include "links/simconnect/sim_state.h"

namespace ovd {

Guarded<UserAcState> userAcReply;
std::atomic<uint32_t> userObjectId{2};
Guarded<LatLon> lastUserPos;
SyncString userStandName;
std::atomic<bool> userOnGround{false};
std::atomic<bool> userSampleSeen{false};
std::atomic<bool> newSimSecond{false};
std::atomic<int64_t> simUtcSeconds{0};
SyncString userAcTitle;
AtomicOptionalDouble userHalfSpan;
std::atomic<int32_t> userCategory{0};
std::atomic<bool> simRunning{false};
std::atomic<bool> simQuitReceived{false};

int64_t gf_daysSince1970(int64_t year, int64_t dayOfYear) {
    // Days from 1970-01-01 to January 1st of the year, in the proleptic Gregorian
    // calendar (eras of 400 years, counted from March so that the leap day comes last).
    const int64_t y = year - 1; // January lies in the "year" that began the March before
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yearOfEra = y - era * 400;
    const int64_t dayOfEraYear = 306; // January 1st is day 306 of a March-based year
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfEraYear;
    const int64_t januaryFirst = era * 146097 + dayOfEra - 719468;
    return januaryFirst + (dayOfYear - 1);
}

} // namespace ovd
