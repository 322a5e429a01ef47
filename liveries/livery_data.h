#pragma once

// One installed livery as the liveries scan finds it, and the process-wide list the
// scan fills and the livery tables are built from.

#include "refdata/code_tables.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

namespace ovd {

// One accepted [fltsim.N] section of an aircraft configuration file. The default
// record (empty texts, all-zero key and folder) is the empty record.
struct LiveryData {
    // The name under which the simulator creates the aircraft (UTF-8).
    std::string title;
    // The registration written in the livery (atc_id), or empty.
    std::string regcode;
    AircraftKey key;
    // 1..10: the liveries folder it came from, in scan order; 0 when read back from
    // the scanned-liveries file.
    uint16_t folder = 0;

    friend bool operator==(const LiveryData&, const LiveryData&) = default;
};

// Linked, so that the scan splices its workers' lists onto it without copying and
// sorts and thins it in place. Start-up thread only.
extern std::list<LiveryData> liveryList;

// True when the airline or the model is missing: the mark of the empty record a
// refused title claim gives back.
bool isIncomplete(const LiveryData& livery);

// Order of liveryList: airline code text, operator code text, model code text (each
// byte-wise, a prefix before the longer text), then the title byte-wise. Cargo,
// registration, database flag and folder take no part.
bool liveryLess(const LiveryData& a, const LiveryData& b);

// Stable merge sort of liveryList by liveryLess.
void gf_sortLiveryList();

// Removes every livery equal to the one kept before it in title, airline, operator,
// model and registration (cargo and folder are not compared); on a sorted list that
// is every duplicate. The number removed.
size_t removeDuplicateLiveries();

} // namespace ovd
