#include "stands/stand_search.h"

#include "stands/stand.h"

namespace ovd {

namespace {

Stand* lf_standById(int32_t standId) {
    if (standId <= 0)
        return nullptr;
    for (auto& stand : parkStands)
        if (stand.id == standId)
            return &stand;
    return nullptr;
}

} // namespace

std::string lf_standName(int32_t standId) {
    if (standId == 0)
        return "sid==0?";
    const Stand* stand = lf_standById(standId);
    return stand != nullptr ? stand->name : "sid==?";
}

void gf_setStandLiveOccupied(int32_t standId, bool occupied) {
    if (Stand* stand = lf_standById(standId))
        stand->liveOccupied = occupied;
}

} // namespace ovd
