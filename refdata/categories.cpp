#include "refdata/categories.h"

#include "foundation/value_types.h"
#include "refdata/code_tables.h"
#include "refdata/dbase.h"
#include "refdata/dbase_queries.h"

namespace ovd {

AircraftCategory typeCategory(uint16_t modelIndex) {
    if (largeModels.contains(modelIndex))
        return AircraftCategory::Large;
    if (heavyModels.contains(modelIndex))
        return AircraftCategory::Heavy;
    if (buzjetModels.contains(modelIndex))
        return AircraftCategory::Buzjets;
    if (rotorcraftModels.contains(modelIndex))
        return AircraftCategory::Rotorcraft;
    if (highPerformanceModels.contains(modelIndex))
        return AircraftCategory::HighPerf;
    return AircraftCategory::Light;
}

AircraftCategory modelCodeCategory(std::string_view modelCode) {
    return typeCategory(gf_modelIndex(modelCode));
}

const std::string& categoryName(AircraftCategory category) {
    static const CategoryTable<std::string> names{
        {"Light", "Buzjets", "Large", "Heavy", "HighPerf", "Rotorcraft"}};
    return names.at(category);
}

} // namespace ovd
