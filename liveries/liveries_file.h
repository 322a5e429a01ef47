#pragma once

// output/LiveriesScanned.xml: the result of the liveries scan, kept for the start-ups
// that do not scan. The scan writes it once; every other start-up reads it back.

#include "liveries/livery_data.h"

#include <filesystem>
#include <list>

namespace pugi {
class xml_document;
}

namespace ovd {

// Writes liveryList, in list order, to liveriesScannedPath and logs
// "{} liveries in {}". An empty list writes and logs nothing. True when the file was
// written; a failed save is also logged as a warning.
bool writeLiveriesScanned();

// Replaces the content of liveryList by the liveries of liveriesScannedPath, sorted
// by liveryLess, and logs "{:5} liveries read from {}". Interns every airline,
// operator and model code it meets. Throws UserErrorException 51 (the file cannot be
// loaded or parsed), 52 (root without <liveries>), 999 (an element lacks a, m or t)
// or 533 (no livery); liveryList is then empty.
void readLiveriesScanned();

// The parse step of readLiveriesScanned on a loaded document: appends the document's
// liveries, in document order, to `liveries`. `path` only names the file in the error
// texts. Throws the UserErrorExceptions 52, 999 and 533 as above; on a throw,
// `liveries` may hold the elements read before the bad one.
void gf_readLiveriesDocument(const pugi::xml_document& document, const std::filesystem::path& path,
                             std::list<LiveryData>& liveries);

} // namespace ovd
