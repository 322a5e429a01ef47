#pragma once

// The aircraft.cfg reports and the claimed titles emptied before each input of a cfg
// fuzz target: gathered over the whole run they would make the memory grow with it.

#include "liveries/aircraft_cfg.h"
#include "liveries/scan_reports.h"

namespace ovd::fuzz {

inline void clearCfgReports() {
    emptyCfgFiles.clear();
    invalidCfgFiles.clear();
    incompleteSections.clear();
    invalidAirlineCodes.clear();
    invalidModelCodes.clear();
    modelFixReports.clear();
    gf_clearClaimedTitles();
}

} // namespace ovd::fuzz
