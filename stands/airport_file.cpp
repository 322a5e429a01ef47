/*
 * Turns airport XML into entries of the shared parkStands list, and turns an AirportFileData
 * record back into XML. Reading makes two passes over the parkpos elements: the ids are checked
 * first, then each stand is built with its options, whose aircraft keys come from the aircraft
 * database or the code tables. Writing builds the whole document in memory and carries one success
 * flag through the helpers, so saving is the last step and happens only when nothing failed. The
 * kind of file and the handmade flag decide how much of each stand is written.
 */
#include "stands/airport_file.h"

#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/parameters_xml.h"
#include "foundation/strings.h"
#include "foundation/xml.h"
#include "records/descriptions.h"
#include "refdata/dbase_queries.h"
#include "stands/park_airport.h"

#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <system_error>
#include <unordered_set>

namespace ovd {

std::string airportFileName(const AirportCode& code) {
    return code.str() + ".xml";
}

fs::path airportFilePath(const AirportCode& code) {
    return fs::path(airportFileName(code));
}

fs::path airportLinkPath(const AirportCode& code) {
    return fs::path(code.str() + ".txt");
}

namespace {

// When root exists but lacks the section, the result is a null node; the document level is
// searched only if root itself is missing.
pugi::xml_node lf_sectionOf(const pugi::xml_document& document, const char* section) {
    const pugi::xml_node root = document.child("root");
    return root ? root.child(section) : document.child(section);
}

// Stored type codes are 16 bits; a number outside them is no parking type (and must not
// wrap round into one).
int16_t lf_typeCode(int value) {
    // Without this check 65541 would wrap to 5 and turn the stand into a cargo stand. The -1
    // returned instead is not 0, so gf_readParkpos also ignores the stand's cargo and ramp
    // attributes.
    if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max())
        return -1;
    return static_cast<int16_t>(value);
}

} // namespace

void gf_readParkpositions(const pugi::xml_document& document) {
    const pugi::xml_node positions = lf_sectionOf(document, "parkpositions");
    if (!positions)
        return;

    // Every id is checked before the first stand is added.
    std::vector<std::string> names;
    // Holds trimmed ids, so "A1" and "A1 " count as the same stand. Only this document's ids are
    // compared, not the stands already in parkStands.
    std::unordered_set<std::string> seen;
    int64_t count = 0;
    for (const pugi::xml_node element : positions.children("parkpos")) {
        // Counted from 1 and raised before the checks, so a message can point to an element that
        // has no usable id.
        ++count;
        const pugi::xml_attribute id = element.attribute("id");
        if (!id)
            throw UserErrorException(93,
                                     fmt::format("Parking position #{} has no '{}' attribute.", count, "id"));
        std::string name = gf_trim(id.as_string());
        if (name.empty())
            throw UserErrorException(93, fmt::format("Stand #{} has empty '{}' attribute.", count, "id"));
        if (!seen.insert(name).second)
            throw UserErrorException(94, fmt::format("Stand '{}' appears more than once.", name));
        names.push_back(std::move(name));
    }
    // An upper bound, since gf_readParkpos drops stands without usable numbers.
    parkStands.reserve(parkStands.size() + names.size());
    // The second pass visits the same elements in the same order, so index pairs each one with its
    // checked name. It advances in the call itself, and thus also for a stand that gf_readParkpos
    // drops; otherwise the later names would shift.
    size_t index = 0;
    for (const pugi::xml_node element : positions.children("parkpos"))
        gf_readParkpos(element, names[index++], 1);
}

OptionIdentity gf_readOptionIdentity(const pugi::xml_node& element) {
    OptionIdentity identity;
    const std::string_view cs = element.attribute("cs").as_string();
    // "KLM1234:KL1234" gives "KLM1234" and "KL1234"; "A:B:C" gives "A" and "B:C". Without a colon
    // the whole text is the first callsign and the second stays empty.
    if (const size_t colon = cs.find(':'); colon != std::string_view::npos) {
        identity.callsign1 = std::string(cs.substr(0, colon));
        identity.callsign2 = std::string(cs.substr(colon + 1));
    } else {
        identity.callsign1 = std::string(cs);
    }
    const std::string_view registration = element.attribute("reg").as_string();
    if (!registration.empty()) {
        // A database hit wins: airl and type are then not even read. An empty or unknown
        // registration falls through to the two codes.
        if (const std::optional<AircraftKey> key = dbaseLookup(registration)) {
            identity.key = *key;
            return identity;
        }
    }
    identity.key.airlineIndex = gf_airlineIndex(element.attribute("airl").as_string());
    identity.key.modelIndex = gf_modelIndex(element.attribute("type").as_string());
    return identity;
}

void gf_readParkpos(const pugi::xml_node& element, const std::string& name, int32_t origin) {
    const LatLon position{element.attribute("latitude").as_double(),
                          element.attribute("longitude").as_double()};
    // A missing attribute reads as 0, so an element with neither coordinate is caught here. One
    // zero alone is accepted, because it is a real place on the equator or the prime meridian. The
    // stand is dropped together with its options, and reading goes on with the next one.
    if ((position.lat == 0.0 && position.lon == 0.0) || !std::isfinite(position.lat) ||
        !std::isfinite(position.lon)) {
        gf_logWarning(fmt::format("stand {} has no valid lat/lon", name));
        return;
    }
    // The file holds metres and degrees; the heading becomes radians here, while the radius is
    // passed on in metres. Missing attributes give 0 and are accepted.
    const double radiusMeters = element.attribute("radius").as_double();
    const double heading = element.attribute("heading").as_double() * radiansPerDegree;
    // "nan" or "inf" would reach the placements and the heading sent to the simulator.
    if (!std::isfinite(radiusMeters) || !std::isfinite(heading)) {
        gf_logWarning(fmt::format("stand {} has no valid radius/heading", name));
        return;
    }
    // A missing type reads as 0, which is the one value that lets the cargo and ramp attributes
    // count.
    const int16_t type = lf_typeCode(element.attribute("type").as_int());
    bool cargo = false;
    bool ramp = false;
    // For example, type 5 with cargo="false" is still a cargo stand, and type 8 with cargo="true"
    // is not. The codes -1 and 8 both leave cargo and ramp false.
    if (type != 0) {
        // The parking type decides; the attributes only matter for stands without one.
        cargo = type == 5 || type == 6;
        ramp = (type >= 1 && type <= 4) || type == 14;
    } else {
        cargo = element.attribute("cargo").as_bool();
        ramp = element.attribute("ramp").as_bool();
    }
    const bool heli = element.attribute("heli").as_bool();

    std::vector<StandOption> options;
    // Counted beforehand so that the vector is allocated once; options skipped below only leave
    // spare room.
    size_t optCount = 0;
    for (const pugi::xml_node opt : element.children("opt")) {
        (void)opt;
        ++optCount;
    }
    options.reserve(optCount);
    for (const pugi::xml_node opt : element.children("opt")) {
        OptionIdentity identity = gf_readOptionIdentity(opt);
        const std::string_view hh = opt.attribute("hh").as_string();
        const unsigned day = opt.attribute("day").as_uint();
        // A missing day reads as 0 and is rejected like any other day outside 1 to daysPerWeek.
        // Only this option is skipped; the stand is kept, even if no option remains.
        if (hh.empty() || day < 1 || day > static_cast<unsigned>(daysPerWeek))
            continue;
        StandOption option;
        option.key = identity.key;
        // Kept even when the database does not know it, so that the writer can put it out again.
        option.registration = opt.attribute("reg").as_string();
        option.callsign1 = std::move(identity.callsign1);
        option.callsign2 = std::move(identity.callsign2);
        option.hours = gf_hours2bitset(hh);
        // Numbers run from 1 without gaps over the options that were kept: if the second of three
        // is skipped, the third gets number 2. Zero is never given here, and lf_appendOptions
        // leaves out options numbered 0.
        option.number = static_cast<int32_t>(options.size()) + 1;
        option.day = static_cast<int32_t>(day);
        option.origin = origin;
        // Inverted sense: soft="true" gives 0, and a missing attribute gives 1.
        option.real = opt.attribute("soft").as_bool() ? 0 : 1;
        option.cpl = opt.attribute("cpl").as_bool();
        options.push_back(std::move(option));
    }
    parkStands.emplace_back(name, std::move(options), position, heading, radiusMeters, type, cargo, ramp,
                            heli);
}

namespace {

const char* lf_boolText(bool value) {
    return value ? "true" : "false";
}

// Writes what gf_readParkpos needs to rebuild the stand, converting back from radians to degrees
// and from nautical miles to metres. In each line the append stands before "&& ok"; the other way
// round, the first failure would short-circuit all later appends.
bool lf_appendFullAttributes(pugi::xml_node element, const Stand& stand) {
    bool ok = gf_appendAttribute(element, "latitude", fmt::format("{:.6f}", stand.position.lat));
    ok = gf_appendAttribute(element, "longitude", fmt::format("{:.6f}", stand.position.lon)) && ok;
    ok =
        gf_appendAttribute(element, "heading", fmt::format("{:.1f}", stand.heading * degreesPerRadian)) && ok;
    ok = gf_appendAttribute(element, "radius", fmt::format("{:.1f}", stand.radius * metersPerNm)) && ok;
    ok = gf_appendAttribute(element, "type", fmt::format("{}", stand.type)) && ok;
    ok = gf_appendAttribute(element, "cargo", lf_boolText(stand.cargo)) && ok;
    ok = gf_appendAttribute(element, "ramp", lf_boolText(stand.ramp)) && ok;
    // Written only when true, because a missing attribute reads as false.
    if (stand.heli)
        ok = gf_appendAttribute(element, "heli", "true") && ok;
    if (stand.manual)
        ok = gf_appendAttribute(element, "manual", "true") && ok;
    return ok;
}

bool lf_appendOptions(pugi::xml_node element, const Stand& stand) {
    bool ok = true;
    for (const StandOption& option : stand.options) {
        if (option.number == 0)
            continue;
        // An hour set that cannot be expressed as text costs only this option. It is logged, but
        // the result stays true, so the rest of the file is still saved.
        const std::optional<std::string> hh = gf_bitset2hoursRange(option.hours);
        if (!hh) {
            gf_logWarning(fmt::format("bit set problem: {} {} {}", typeText(option.key), option.registration,
                                      option.callsign1));
            continue;
        }
        // Also skipped without lowering the result, so such options do not stop the save.
        if (option.registration.empty())
            continue;
        pugi::xml_node opt = element.append_child("opt");
        if (!opt)
            return false;
        ok = gf_appendAttribute(opt, "reg", option.registration) && ok;
        // With a key from the database the registration alone is enough to find it again.
        // Otherwise the two codes must be stored, as gf_readOptionIdentity falls back on them.
        if (option.key.fromDatabase == 0) {
            ok = gf_appendAttribute(opt, "airl", gf_airlineCode(option.key.airlineIndex)) && ok;
            ok = gf_appendAttribute(opt, "type", gf_modelCode(option.key.modelIndex)) && ok;
        }
        // Absence means real, matching the default in gf_readParkpos.
        if (option.real == 0)
            ok = gf_appendAttribute(opt, "soft", "true") && ok;
        ok = gf_appendAttribute(opt, "day", fmt::format("{}", option.day)) && ok;
        ok = gf_appendAttribute(opt, "hh", *hh) && ok;
        // A second callsign alone is kept too (":AB" reads back as it was).
        if (!option.callsign1.empty() || !option.callsign2.empty()) {
            // The colon appears only with a second callsign: "KLM1234" alone stays as it is, while
            // "KLM1234" and "KL1234" become "KLM1234:KL1234".
            const std::string cs =
                option.callsign2.empty() ? option.callsign1 : option.callsign1 + ":" + option.callsign2;
            ok = gf_appendAttribute(opt, "cs", cs) && ok;
        }
        if (option.cpl)
            ok = gf_appendAttribute(opt, "cpl", "true") && ok;
    }
    return ok;
}

// Name, publisher and Facilities go into every file. Altitude goes into handmade and generated
// ones, the stand count into generated ones only, the two Qf values into handmade ones only.
bool lf_appendParameters(pugi::xml_node parameters, const AirportFileData& record, int32_t kind,
                         bool handmade) {
    bool ok = gf_appendStringParameter(parameters, "airport_name", record.name);
    ok = gf_appendStringParameter(parameters, "publisher", record.publisher) && ok;
    if (handmade)
        ok = gf_appendBoolParameter(parameters, "handmade", true) && ok;
    if (handmade || kind == generatedFileKind)
        ok = gf_appendIntParameter(parameters, "altitude", record.altitude) && ok;
    if (kind == generatedFileKind)
        ok = gf_appendIntParameter(parameters, "num_parkpos", static_cast<int32_t>(record.stands.size())) &&
             ok;
    ok = gf_appendBoolParameter(parameters, "Facilities", record.facilities) && ok;
    if (handmade) {
        ok = gf_appendIntParameter(parameters, "Qf_real", record.qfReal) && ok;
        ok = gf_appendIntParameter(parameters, "Qf_soft", record.qfSoft) && ok;
    }
    if (record.publisher.empty())
        ok = gf_appendStringParameter(parameters, "BGLpath", record.bglPath) && ok;
    // These values are taken from the current parameters, not from the record. In the fit
    // conversion lround rounds halves away from zero: 12.25 hours give 24.5, rounded to 25, less 1
    // is 24.
    if (kind == learnedFileKind) {
        // The maximum fit is kept as a number of half-hours: 24 hours give 47.
        const auto maxFit =
            static_cast<int32_t>(std::lround(2.0 * static_cast<double>(AMAX_FIT_FL.value.load())) - 1);
        ok = gf_appendIntParameter(parameters, RANGE.name, RANGE.value.load()) && ok;
        ok = gf_appendBoolParameter(parameters, AUTO_RANGE.name, AUTO_RANGE.value.load()) && ok;
        ok = gf_appendBoolParameter(parameters, WEEK.name, WEEK.value.load()) && ok;
        ok = gf_appendBoolParameter(parameters, PARK_SOFT.name, PARK_SOFT.value.load()) && ok;
        ok =
            gf_appendIntParameter(parameters, parking_percentage.name, parking_percentage.value.load()) && ok;
        ok = gf_appendBoolParameter(parameters, INITIAL_LOAD_ONLY.name, INITIAL_LOAD_ONLY.value.load()) && ok;
        ok = gf_appendIntParameter(parameters, MAX_FIT.name, maxFit) && ok;
        ok = gf_appendIntParameter(parameters, MAX_LIVE_SEL.name, MAX_LIVE_SEL.value.load()) && ok;
    }
    return ok;
}

} // namespace

bool gf_writeAirportFile(const AirportFileData& record, const fs::path& path, int32_t kind, int32_t sim) {
    // Read once, so that the parameters and all stands follow the same choice even if the flag
    // changes during the write.
    const bool handmade = handmadeAirport.load();
    pugi::xml_document document;
    bool ok = gf_writeMeta(document, versionToString(programVersion), sim);
    pugi::xml_node root = document.child("root");
    // Reuses the root that holds the meta block, if there is one. A second root would not be seen
    // by lf_sectionOf, which takes the first.
    if (!root)
        root = document.append_child("root");
    pugi::xml_node parameters = root.append_child("parameters");
    if (!root || !parameters)
        return false;
    ok = lf_appendParameters(parameters, record, kind, handmade) && ok;

    pugi::xml_node positions = root.append_child("parkpositions");
    if (!positions)
        return false;
    for (const Stand& stand : record.stands) {
        pugi::xml_node element = positions.append_child("parkpos");
        if (!element)
            return false;
        ok = gf_appendAttribute(element, "id", stand.name) && ok;
        // Generated files describe stands only; the continue leaves out the options, even if the
        // stand has some.
        if (kind == generatedFileKind) {
            ok = lf_appendFullAttributes(element, stand) && ok;
            continue;
        }
        // A learned file normally stores only what differs, keyed by the id. Such an entry has no
        // position, so gf_readParkpos would drop it with a warning. Manual stands and those of a
        // handmade airport are written in full instead.
        if (stand.manual || handmade) {
            ok = lf_appendFullAttributes(element, stand) && ok;
        } else {
            if (stand.radiusChange) {
                ok = gf_appendAttribute(element, "radius_change", "true") && ok;
                ok = gf_appendAttribute(element, "radius",
                                        fmt::format("{:.1f}", stand.radius * metersPerNm)) &&
                     ok;
            }
            if (stand.cargoChange) {
                ok = gf_appendAttribute(element, "cargo_change", "true") && ok;
                ok = gf_appendAttribute(element, "cargo", lf_boolText(stand.cargo)) && ok;
            }
        }
        ok = lf_appendOptions(element, stand) && ok;
    }
    // A document that lacks a part is not saved: it would replace a whole older file.
    if (!ok)
        return false;
    // A bare "EHAM.xml" has no parent, and creating an empty path would be an error. The error
    // code is tested rather than the return value, which is also false when the folder already
    // exists.
    if (path.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec)
            return false;
    }
    return gf_saveXmlReplacing(document, path);
}

} // namespace ovd
