/*
 * Turns a traffic report into a fresh aircraft record: the model index leads to a category, and
 * the category selects the values from the tables.
 */
#include "records/aircraft_type.h"

#include "foundation/value_types.h"
#include "refdata/categories.h"
#include "refdata/code_tables.h"
#include "refdata/dbase.h"
#include "refdata/dbase_queries.h"

namespace ovd {

void makeAircraftType(AcRecord& target, const TrafficReport& report) {
    // Clearing first keeps a reused target from retaining old values. The report's hexid is not
    // copied, so target.hexid is 0 on return.
    target = AcRecord{};
    static_cast<AcIdentity&>(target) = report.identity;
    const uint16_t modelIndex = report.identity.key.modelIndex;
    target.halfSpan = gf_halfWingspan(modelIndex);
    // By the text of the index, so that an index outside the table counts as no model.
    target.category = typeCategory(gf_modelIndex(gf_modelCode(modelIndex)));
    const AircraftCategory category = target.category;
    target.flareSlots = categoryFlareSlots.at(category);
    target.onGroundSlots = static_cast<uint32_t>(categoryOnGroundSlots.at(category));
    target.rotateSlots = categoryRotateSlots.at(category);
    target.climbSlots = categoryClimbSlots.at(category);
    // The tables hold degrees; the variation is a percentage, applied before the conversion to
    // radians. Each pitch has its own call, so the two vary separately.
    target.rotatePitch = gf_randomVary(categoryRotatePitch.at(category), 2.5) * radiansPerDegree;
    target.climbPitch = gf_randomVary(categoryClimbPitch.at(category), 5.0) * radiansPerDegree;
    target.categoryTurn = categoryTurnRate.at(category);
}

} // namespace ovd
