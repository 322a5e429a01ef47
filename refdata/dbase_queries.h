#pragma once

#include "refdata/code_tables.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovd {

// Look-ups in the dbase tables (refdata/dbase.h). They only read the tables, without
// locks, from any thread once readDbase is done; prefixAlternatives alone reorders a
// stored list and is for the main thread.

bool isKnownModelCode(std::string_view code);
bool isKnownAirlineCode(std::string_view code);

// Half wingspan in nautical miles of a model index; 0 for a model without a wingspan.
// A model index without a slot (codes interned at run time) gives
// fallbackHalfWingspanNm and logs "hwsp: {} what: {}" once for that index.
double gf_halfWingspan(uint16_t modelIndex);
// 35 m, the half span of a large airliner, in nautical miles.
inline constexpr double fallbackHalfWingspanNm = 35.0 / 1852.0;

// The other prefixes of the prefix's group; the empty list for a prefix in no group.
// While RANDOM is on the stored list is shuffled first, so the order changes from
// call to call. Main thread only.
const std::vector<std::string>& prefixAlternatives(std::string_view prefix);

// Spellings of a registration to try in order: PHBXA gives PH-BXA, P-HBXA, PHBXA.
std::vector<std::string> registrationSpellings(std::string_view registration);

// The key of the registration (any of its spellings) in the dbase.
std::optional<AircraftKey> dbaseLookup(std::string_view registration);

// The dbase registration of at most five characters that occurs in the text (a livery
// title); of several, the one first in registration order.
std::optional<std::string> findRegistrationInText(std::string_view text);
// The same answer by walking every record, as a reference for tests and benchmarks.
std::optional<std::string> lf_findRegistrationInTextByScan(std::string_view text);
// Rebuilds the index behind findRegistrationInText from dbaseRecords. readDbase
// calls it; code that fills dbaseRecords itself calls it afterwards.
void gf_buildRegistrationIndex();

// The needle occurs in the text, comparing ASCII letters without case; an empty
// needle always occurs.
bool lf_containsNoCase(std::string_view text, std::string_view needle);

// The publisher (the first name of its group) one of whose names occurs in the text.
std::optional<std::string> lf_publisherOfText(std::string_view text);

// Sets the publisher of a scanned add-on airport from its scenery file name: "simaddon"
// for a name containing ORBX in any case (adding "from filename => publisher simaddon"
// to the scan's report lines), else a publisher of the dbase named in it; otherwise the
// publisher stays as it is.
void publisherFromFileName(std::string_view fileName, std::string& publisher,
                           std::vector<std::string>& reportLines);

} // namespace ovd
