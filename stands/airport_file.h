#pragma once

// Airport files: the stands of one airport and, optionally, which aircraft use them at
// which half-hours of the week. One XML format serves the archived files, the user's
// own files, the files the add-on scan generates and the learned files:
//
//     <root>
//       <meta> ... </meta>
//       <parameters> <parameter name="airport_name" value="..." /> ... </parameters>
//       <parkpositions>
//         <parkpos id="A1" latitude="52.300000" longitude="4.760000" heading="90.0"
//                  radius="30.0" type="8" cargo="false" ramp="false">
//           <opt reg="PH-BXA" day="1" hh="20:23" cs="KLM1234:KL1234" />
//         </parkpos>
//       </parkpositions>
//     </root>
//
// When `root` is missing, `parkpositions` and `parameters` are looked for directly
// below the document.

#include "foundation/value_types.h"
#include "refdata/code_tables.h"
#include "stands/stand.h"

#include <cstdint>
#include <filesystem>
#include <pugixml.hpp>
#include <string>
#include <vector>

namespace ovd {

namespace fs = std::filesystem;

// "EHAM.xml" for EHAM.
std::string airportFileName(const AirportCode& code);
fs::path airportFilePath(const AirportCode& code);
// "EHAM.txt": the link file that names where the airport file lies.
fs::path airportLinkPath(const AirportCode& code);

// What the writer takes.
struct AirportFileData {
    AirportCode code;
    bool facilities = false;
    std::string name;
    fs::path sourcePath; // not written
    std::string bglPath; // written only when publisher is empty
    std::string publisher;
    int32_t qfReal = 0;
    int32_t qfSoft = 0;
    int32_t altitude = 0; // feet
    std::vector<Stand> stands;
};

// Appends the document's stands (parkpositions/parkpos) to parkStands with origin 1.
// Without parkpositions nothing is read. Throws UserErrorException 93 for a parkpos
// without id or with an empty one and 94 for an id that appears twice; the ids are all
// checked before anything is appended, so parkStands is left as it was then.
void gf_readParkpositions(const pugi::xml_document& document);

// Appends one stand with its options to parkStands; nothing (with a warning) when it
// has no position.
void gf_readParkpos(const pugi::xml_node& element, const std::string& name, int32_t origin);

struct OptionIdentity {
    std::string callsign1;
    std::string callsign2;
    AircraftKey key;
};
// The callsigns of `cs` (split at its first colon) and the key: from the aircraft
// database by `reg`, else from the codes `airl` and `type`.
OptionIdentity gf_readOptionIdentity(const pugi::xml_node& element);

inline constexpr int32_t learnedFileKind = 0;
inline constexpr int32_t generatedFileKind = 1;

// Writes the record as an airport file (kind 1) or a learned file (kind 0, with the
// park airport's eight per-airport parameters) with `sim` in its meta block. The
// folders of the path are created; the file is replaced in one step, so a failed write
// leaves an older file as it was. True when every element was added and it was saved.
bool gf_writeAirportFile(const AirportFileData& record, const fs::path& path, int32_t kind, int32_t sim);

} // namespace ovd
