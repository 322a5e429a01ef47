#include "stands/park_airport.h"

#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/parameters_xml.h"
#include "foundation/range_fit.h"
#include "foundation/status_line.h"
#include "foundation/strings.h"
#include "foundation/value_types.h"
#include "foundation/window_requests.h"
#include "foundation/xml.h"
#include "links/realtraffic/udp_reader.h"
#include "records/descriptions.h"
#include "refdata/airports.h"
#include "refdata/dbase.h"
#include "stands/airport_file.h"
#include "stands/airport_locator.h"
#include "stands/stand.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <fmt/format.h>
#include <optional>
#include <pugixml.hpp>
#include <system_error>
#include <vector>

namespace ovd {

AirportData parkAirport;

CommandButton nowButton("Now", 32847, 313);
CommandButton flushStaticButton("Flush static", 32857, 369);
std::atomic<bool> controlsReady{false};

SyncString shownParkPublisher;
std::atomic<bool> shownHandmade{false};
std::atomic<int64_t> shownStandCount{0};
SyncString shownQualityText;
std::atomic<int32_t> shownRtTrafficWeek{0};

std::atomic<AutoRangeHook> autoRangeHook{nullptr};

ParkAirportInfo parkAirportInfo;
std::atomic<bool> handmadeAirport{false};
int32_t rtTrafficWeek = 0;
SavedAirportParameters savedAirportParameters;
std::atomic<bool> standsLoaded{false};
fs::path parkLearnedPath;

namespace {

// Where an archived airport file is put to be read; it stays until the next download.
const fs::path downloadedParkAirportPath = airportsFolder / "park_airport.xml";

// Learned files older than this lose the options they hold for the airport's stands.
const VersionData firstCurrentLearnedVersion(11, 10, 0);

pugi::xml_node lf_parkpositionsOf(const pugi::xml_document& document) {
    const pugi::xml_node root = document.child("root");
    return root ? root.child("parkpositions") : document.child("parkpositions");
}

// A combo box not yet created is left alone (the window fills it with the value later).
void lf_showCombo(const ComboParameter& parameter) {
    if (parameter.hwnd.load() != nullptr)
        parameter.showInControl();
}

void lf_logValue(std::string_view name, std::string_view value) {
    gf_logIndented(fmt::format("{:24}: {}", name, value));
}

// The eight per-airport parameters with the place of their saved value, in the order
// they are put back; `shown` is how the window follows a value put back.
struct AirportIntParameter {
    IntParameter& parameter;
    int32_t SavedAirportParameters::*saved;
    void (*shown)(int32_t value);
};
struct AirportBoolParameter {
    CheckBoxParameter& parameter;
    bool SavedAirportParameters::*saved;
    void (*shown)(bool value);
};

const std::array<AirportIntParameter, 4> airportIntParameters{{
    {MAX_LIVE_SEL, &SavedAirportParameters::maxLiveSel, [](int32_t) { lf_showCombo(MAX_LIVE_SEL); }},
    {MAX_FIT, &SavedAirportParameters::maxFit, nullptr},
    {RANGE, &SavedAirportParameters::range, [](int32_t value) { gf_setRange(value); }},
    {parking_percentage, &SavedAirportParameters::parkingPercentage,
     [](int32_t) { lf_showCombo(parking_percentage); }},
}};
const std::array<AirportBoolParameter, 4> airportBoolParameters{{
    {AUTO_RANGE, &SavedAirportParameters::autoRange,
     [](bool value) {
         gf_enableControl(RANGE, !value);
         gf_enableControl(AR_ABOVE_HEIGHT, value);
     }},
    {INITIAL_LOAD_ONLY, &SavedAirportParameters::initialLoadOnly, nullptr},
    {PARK_SOFT, &SavedAirportParameters::parkSoft, nullptr},
    {WEEK, &SavedAirportParameters::week, nullptr},
}};

// A check box of a learned file: taken, shown and logged when the file has it.
std::optional<bool> lf_applyLearnedBool(const pugi::xml_document& document, CheckBoxParameter& parameter) {
    const std::optional<bool> value = gf_readBoolParameter(document, parameter.name);
    if (value) {
        parameter.value = *value;
        parameter.showInControl();
    }
    return value;
}

void lf_selectMaxFitHours(float hours) {
    AMAX_FIT_FL.value = hours;
    const HWND combo = AMAX_FIT_FL.hwnd.load();
    const int index = AMAX_FIT_FL.indexOf(hours);
    if (combo != nullptr && index >= 0)
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// "Now" is off while INITIAL_LOAD_ONLY is on, else as the parking controls are.
void lf_showNowButton() {
    gf_enableControl(nowButton, !INITIAL_LOAD_ONLY.value.load() && controlsReady.load());
}

// Values not put back yet are the user's own ones and stay.
void lf_saveAirportParameters() {
    SavedAirportParameters& saved = savedAirportParameters;
    if (saved.valid)
        return;
    for (const AirportIntParameter& entry : airportIntParameters)
        saved.*entry.saved = entry.parameter.value.load();
    for (const AirportBoolParameter& entry : airportBoolParameters)
        saved.*entry.saved = entry.parameter.value.load();
    saved.valid = true;
}

Stand* lf_findStand(std::string_view name) {
    for (Stand& stand : parkStands) {
        if (stand.name == name)
            return &stand;
    }
    return nullptr;
}

bool lf_sameLearnedOption(const StandOption& a, const StandOption& b) {
    return a.day == b.day && a.real == b.real && a.registration == b.registration &&
           sameCodes(a.key, b.key) && (a.hours & b.hours).any();
}

// What a learned file says about one stand of the airport file: a new radius, a new
// cargo flag and (unless the file is old) options the airport file does not hold yet.
void applyLearnedStand(const pugi::xml_node& element, Stand& stand, bool fileIsOld) {
    if (element.attribute("radius_change").as_bool()) {
        stand.radius = element.attribute("radius").as_double() * nmPerMeter;
        stand.radiusChange = true;
    }
    if (element.attribute("cargo_change").as_bool()) {
        stand.cargo = element.attribute("cargo").as_bool();
        stand.cargoChange = true;
    }
    if (fileIsOld)
        return;

    // Numbers stay unique within the stand.
    int32_t next = static_cast<int32_t>(stand.options.size());
    if (!stand.options.empty())
        next = std::max(next, stand.options.back().number);
    ++next;
    for (const pugi::xml_node opt : element.children("opt")) {
        OptionIdentity identity = gf_readOptionIdentity(opt);
        const HalfHourSet hours = gf_hours2bitset(opt.attribute("hh").as_string());
        if (hours.none()) {
            gf_logWarning("empty bit set");
            continue;
        }
        StandOption candidate;
        candidate.key = identity.key;
        candidate.registration = opt.attribute("reg").as_string();
        candidate.callsign1 = std::move(identity.callsign1);
        candidate.callsign2 = std::move(identity.callsign2);
        candidate.hours = hours;
        candidate.number = next;
        candidate.day = opt.attribute("day").as_int();
        candidate.origin = 0;
        candidate.real = opt.attribute("soft").as_bool() ? 0 : 1;
        candidate.cpl = opt.attribute("cpl").as_bool();

        const bool known = std::any_of(stand.options.begin(), stand.options.end(), [&](const StandOption& o) {
            return lf_sameLearnedOption(o, candidate);
        });
        if (known) {
            const std::optional<std::string> list = gf_bitset2hoursList(candidate.hours);
            if (list)
                gf_logWarning(fmt::format("learned {}: day:{} {} {} cs:{} reg:{} already in airport file",
                                          stand.name, candidate.day, *list, typeText(candidate.key),
                                          candidate.callsign1, candidate.registration));
            else
                gf_logWarning(fmt::format(
                    "learned {}: day:{} 'empty hrs' {} cs:{} reg:{} already in airport file", stand.name,
                    candidate.day, typeText(candidate.key), candidate.callsign1, candidate.registration));
            continue;
        }
        stand.options.push_back(std::move(candidate));
        ++next;
    }
}

// The eight per-airport values of a learned file, each only when the file has it.
void lf_applyLearnedParameters(const pugi::xml_document& document) {
    if (const std::optional<int32_t> value = gf_readIntParameter(document, MAX_LIVE_SEL.name)) {
        MAX_LIVE_SEL.value = MAX_LIVE_SEL.clamped(*value);
        lf_showCombo(MAX_LIVE_SEL);
        lf_logValue(MAX_LIVE_SEL.name, fmt::format("{}", MAX_LIVE_SEL.value.load()));
    }
    const std::optional<int32_t> range = gf_readIntParameter(document, RANGE.name);
    if (range) {
        gf_setRange(*range);
        gf_enableControl(RANGE, true);
        lf_logValue(RANGE.name, fmt::format("{}", *range));
    }
    if (const std::optional<bool> value = lf_applyLearnedBool(document, AUTO_RANGE)) {
        if (const AutoRangeHook hook = autoRangeHook.load(); hook != nullptr)
            hook();
        // Switched off, the automatic range goes back to the range remembered from
        // before; the airport's own range comes first.
        if (!*value && range)
            gf_setRange(*range);
        lf_logValue(AUTO_RANGE.name, fmt::format("{}", *value));
    }
    // A percentage outside the choices would park more aircraft than there are stands.
    if (const std::optional<int32_t> value = gf_readIntParameter(document, parking_percentage.name)) {
        parking_percentage.value = parking_percentage.clamped(*value);
        lf_logValue(parking_percentage.name, fmt::format("{}", parking_percentage.value.load()));
    } else {
        parking_percentage.value = 30;
    }
    lf_showCombo(parking_percentage);
    if (const std::optional<bool> value = lf_applyLearnedBool(document, WEEK))
        lf_logValue(WEEK.name, fmt::format("{}", *value));
    if (const std::optional<bool> value = lf_applyLearnedBool(document, PARK_SOFT))
        lf_logValue(PARK_SOFT.name, fmt::format("{}", *value));
    if (const std::optional<int32_t> value = gf_readIntParameter(document, MAX_FIT.name)) {
        MAX_FIT.value = MAX_FIT.clamped(*value);
        gf_selectMaxFit();
        gf_logIndented(fmt::format("{:24}: {} (max number of half hours, is {:.1F} hrs decimal)",
                                   MAX_FIT.name, MAX_FIT.value.load(), AMAX_FIT_FL.value.load()));
    }
    if (const std::optional<bool> value = lf_applyLearnedBool(document, INITIAL_LOAD_ONLY)) {
        lf_showNowButton();
        lf_logValue(INITIAL_LOAD_ONLY.name, fmt::format("{}", *value));
    }
}

// A manual stand of a learned file: a new stand when its id is new and it has a
// position and a radius.
void lf_addManualStand(const pugi::xml_node& element, const std::string& name, const std::string& pathText) {
    if (lf_findStand(name) != nullptr) {
        gf_logWarning(fmt::format("manually created standid {} already exists in {}", name, pathText));
        return;
    }
    const double lat = element.attribute("latitude").as_double();
    const double lon = element.attribute("longitude").as_double();
    const double radius = element.attribute("radius").as_double();
    const size_t before = parkStands.size();
    if (!name.empty() && (std::fabs(lat) > 0.0001 || std::fabs(lon) > 0.0001) && std::isfinite(radius) &&
        radius != 0.0) {
        gf_readParkpos(element, name, 0);
        // The reader refuses a position that is no number; nothing is marked then.
        if (parkStands.size() > before) {
            parkStands.back().manual = true;
            return;
        }
    }
    gf_logWarning(fmt::format("manually created standid {} misses correct attributes in {}", name, pathText));
}

void lf_publishParkAirport() {
    shownParkPublisher = parkAirportInfo.publisher;
    shownHandmade = handmadeAirport.load();
    gf_repaintMainWindow();
}

// Without a learned file some values follow from the quality of the airport file and
// from the airport database (none of them is saved).
void lf_chooseParametersWithoutLearned() {
    const auto [real, soft] = parkQuality;
    if (real <= 2 && soft > 0) {
        PARK_SOFT.value = true;
        WEEK.value = true;
        PARK_SOFT.showInControl();
        WEEK.showInControl();
        lf_selectMaxFitHours(24.0F);
    } else if (real > 45) {
        PARK_SOFT.value = false;
        WEEK.value = false;
        PARK_SOFT.showInControl();
        WEEK.showInControl();
    }
    const AirportData* airport = gf_findAirport(parkAirport.code);
    const int32_t stands = airport != nullptr ? airport->stands : 0;
    parking_percentage.value = stands == 1 ? 100 : stands == 2 ? 50 : 30;
    gf_logIndented(fmt::format("{:24}: {}%", parking_percentage.name, parking_percentage.value.load()));
    lf_showCombo(parking_percentage);
    gf_enableControl(parking_percentage, true);
}

void lf_linkAdjacentStands() {
    for (size_t i = 0; i < parkStands.size(); ++i) {
        parkStands[i].id = static_cast<int32_t>(i) + 1;
    }
    // Every pair is looked at, but most are settled by a bound on their distance that
    // costs no trigonometry of the pair's own: the great-circle distance is at least the
    // earth's radius times the difference in latitude, and at least twice the radius
    // times sqrt(cos lat1 cos lat2) |sin(dlon / 2)|. Where either bound alone keeps the
    // two apart, the distance would too (a hair of margin covers the rounding).
    constexpr double earthRadiusNm = twoEarthRadiusNm / 2.0;
    constexpr double margin = 1.0 - 1e-9;
    std::vector<double> cosLat(parkStands.size());
    for (size_t i = 0; i < parkStands.size(); ++i)
        cosLat[i] = std::cos(parkStands[i].position.lat * radiansPerDegree);
    for (size_t i = 0; i < parkStands.size(); ++i) {
        Stand& p = parkStands[i];
        for (size_t j = 0; j < parkStands.size(); ++j) {
            const Stand& s = parkStands[j];
            if (s.id == p.id)
                continue;
            const double reach = p.radius + s.radius;
            const double byLat =
                earthRadiusNm * std::fabs(s.position.lat - p.position.lat) * radiansPerDegree;
            if (reach <= 1.1 * byLat * margin)
                continue;
            const double byLon =
                twoEarthRadiusNm * std::sqrt(std::max(0.0, cosLat[i] * cosLat[j])) *
                std::fabs(std::sin((s.position.lon - p.position.lon) * radiansPerDegree / 2.0));
            if (reach <= 1.1 * byLon * margin)
                continue;
            if (reach > 1.1 * gf_distanceNm(p.position, s.position))
                p.adjacentIds.push_back(s.id);
        }
        p.adjacentIds.shrink_to_fit();
    }
}

bool lf_fileExists(const fs::path& path) {
    if (path.empty())
        return false;
    std::error_code error;
    return fs::is_regular_file(path, error);
}

std::string lf_readApf(const std::string& path, ParkAirportInfo& info, bool downloaded) {
    fs::path loaded;
    if (path.rfind("airports", 0) == 0) {
        std::string local = path;
        std::replace(local.begin(), local.end(), '\\', '/');
        loaded = fs::path(local);
    } else {
        loaded = downloadedParkAirportPath;
        if (!downloaded) {
            std::string error = downloadAirportFile(path, loaded);
            if (!error.empty())
                return error;
        }
    }

    handmadeAirport = false;
    pugi::xml_document document;
    if (!document.load_file(loaded.c_str()))
        return fmt::format("{}: could not load file: {}", path, gf_pathToUtf8(loaded));
    if (!gf_readMeta(document, false))
        return fmt::format("{}: refused to load", path);

    rtTrafficWeek = gf_readIntParameter(document, "RT_traffic_week").value_or(0);
    info.publisher = gf_readStringParameter(document, "publisher").value_or(std::string());
    const std::optional<std::string> version = gf_readStringParameter(document, "version");
    const std::optional<std::string> facilities = gf_readStringParameter(document, "Facilities");
    const std::optional<int32_t> altitude = gf_readIntParameter(document, "altitude");
    if (!altitude)
        throw UserErrorException(65, fmt::format("Parameter {} not found", "altitude"));
    info.altitude = *altitude;
    parkAirport.alt = static_cast<float>(*altitude);
    info.name = gf_readStringParameter(document, "airport_name").value_or(std::string());

    gf_readParkpositions(document);

    const std::optional<int32_t> qfReal = gf_readIntParameter(document, "Qf_real");
    const std::optional<int32_t> qfSoft = gf_readIntParameter(document, "Qf_soft");
    // Without both factors in the file the stands just read are rated, not the
    // airport that was loaded before.
    parkQuality = qfReal && qfSoft ? std::pair<int32_t, int32_t>{*qfReal, *qfSoft} : gf_qualityFactors();

    lf_saveAirportParameters();

    parkLearnedPath = learnedFilePath(path, info.publisher);
    if (lf_fileExists(parkLearnedPath)) {
        lf_readLearned(parkLearnedPath, info);
        parkQuality = gf_qualityFactors();
        if (handmadeAirport.load())
            gf_log("A handmade airport file overruled the archived file!");
    } else {
        gf_logFlush("learned does not exist");
        lf_chooseParametersWithoutLearned();
    }

    shownStandCount = static_cast<int64_t>(parkStands.size());
    gf_repaintMainWindow();

    lf_linkAdjacentStands();

    gf_log(fmt::format("Airport file read from '{}' for {}",
                       handmadeAirport.load() ? gf_pathToUtf8(parkLearnedPath) : path, info.name));

    lf_publishParkAirport();
    lf_logValue("publisher", info.publisher);
    if (version)
        lf_logValue("version", *version);
    gf_logIndented(fmt::format("{:24}: {} ft", "altitude", info.altitude));
    lf_logValue("num_parkpos", fmt::format("{}", parkStands.size()));
    if (facilities)
        lf_logValue("Facilities", *facilities);
    lf_logValue("quality factor", gf_qualityText());
    lf_logValue("RT traffic week", fmt::format("{}", rtTrafficWeek));

    shownQualityText = gf_qualityText();
    shownRtTrafficWeek = rtTrafficWeek;
    standsLoaded = true;
    gf_enableControl(flushStaticButton, true);
    trafficReader.setParkElevation(static_cast<double>(parkAirport.alt));
    gf_repaintMainWindow();

    return parkStands.empty() ? "no stands found" : "";
}

// After a failure half-way the airport's values must not outlive the attempt: the
// park-airport handling restores them only for an airport whose stands were loaded.
void lf_restoreAfterFailure() {
    if (savedAirportParameters.valid && !standsLoaded.load())
        restoreAirportParameters();
}

} // namespace

const std::filesystem::path& gf_parkAirportDownloadPath() {
    return downloadedParkAirportPath;
}

std::string gf_readApf(const std::string& path, ParkAirportInfo& info, bool downloaded) {
    constexpr const char* self = "gf_readApf";
    // The previous airport's learned file is never this one's, whatever happens below.
    parkLearnedPath.clear();
    if (path.empty())
        return fmt::format("{}: xml is empty", self);
    if (parkAirport.code.empty())
        return fmt::format("{}: no park airport set", self);
    try {
        return lf_readApf(path, info, downloaded);
    } catch (const UserErrorException&) {
        lf_restoreAfterFailure();
        throw;
    } catch (const std::exception& e) {
        lf_restoreAfterFailure();
        return fmt::format("{}: {}", self, e.what());
    }
}

void lf_readLearned(const fs::path& path, ParkAirportInfo& info) {
    const std::string pathText = gf_pathToUtf8(path);
    try {
        pugi::xml_document document;
        const pugi::xml_parse_result result = document.load_file(path.c_str());
        if (!result) {
            gf_save1GenerationOf(path);
            gf_logWarning(fmt::format("{} found, but could not be loaded, saved as *.0.xml: {}", pathText,
                                      result.description()));
            return;
        }
        gf_logFlush(fmt::format("Read from learned airport file: '{}'", pathText));

        const std::optional<MetaInfo> meta = gf_readMeta(document, false);
        if (!meta)
            return;
        const bool fileIsOld = VersionData(meta->version) < firstCurrentLearnedVersion;
        if (fileIsOld)
            gf_log("\nThis learned file was created with and older NIMB version than 11.10.0,\nAll flights "
                   "will be "
                   "cleared, except for a handmade file\n");

        const std::string learnedName =
            gf_readStringParameter(document, "airport_name").value_or(std::string());
        if (learnedName != info.name)
            gf_setInfoText(fmt::format("Warning: learned file airport name: '{}' differs from archived file "
                                       "airport name: '{}'",
                                       learnedName, info.name),
                           true);

        lf_applyLearnedParameters(document);

        if (gf_readBoolParameter(document, "handmade").value_or(false)) {
            handmadeAirport = true;
            gf_clearStands();
            gf_readParkpositions(document);
            lf_logValue("handmade", "true");
            return;
        }

        handmadeAirport = false;
        for (const pugi::xml_node element : lf_parkpositionsOf(document).children("parkpos")) {
            const std::string name = gf_trim(element.attribute("id").as_string());
            if (element.attribute("manual").as_bool()) {
                lf_addManualStand(element, name, pathText);
            } else if (Stand* stand = lf_findStand(name)) {
                applyLearnedStand(element, *stand, fileIsOld);
            } else {
                gf_log(fmt::format("learned stand {} in {} not found?", name, pathText));
            }
        }
    } catch (const UserErrorException&) {
        throw;
    } catch (const std::exception& e) {
        gf_log(fmt::format("{}: {}", "lf_readLearned", e.what()));
    }
}

bool gf_writeLearnedFile() {
    // Written only where the next reading of this airport looks for it: a file the
    // reader never finds would only hide what was learned.
    if (parkLearnedPath.empty()) {
        gf_log(fmt::format("{} learned file of {} not saved: its airport file maps to no learned folder",
                           gf_utcClock(), parkAirport.code.str()));
        learnedUpdates = 0;
        return false;
    }
    AirportFileData record;
    record.code = parkAirport.code;
    record.name = parkAirportInfo.name;
    record.altitude = parkAirportInfo.altitude;
    record.publisher = parkAirportInfo.publisher;
    const bool handmade = handmadeAirport.load();
    if (handmade) {
        record.stands = parkStands;
        std::tie(record.qfReal, record.qfSoft) = gf_qualityFactors();
    } else {
        // The airport file's own options are not repeated; the stands in parkStands
        // keep theirs.
        for (const Stand& stand : parkStands) {
            Stand learned = stand;
            dropFileOptions(learned);
            if (learned.manual || !learned.options.empty() || learned.radiusChange || learned.cargoChange)
                record.stands.push_back(std::move(learned));
        }
    }

    const fs::path path = parkLearnedPath;
    const std::string pathText = gf_pathToUtf8(path);
    bool saved = false;
    try {
        saved = gf_writeAirportFile(record, path, learnedFileKind, simNumber.load());
    } catch (const std::exception& e) {
        gf_log(fmt::format("{} exception: {}", "gf_writeLearnedFile", e.what()));
    }
    const int32_t updates = learnedUpdates.load();
    if (saved)
        gf_log(fmt::format("{}{} '{}' saved with {} update{}", gf_utcClock(), handmade ? " handmade" : "",
                           pathText, updates, gf_plural(updates)));
    else
        gf_log(fmt::format("{} saving '{}' did not succeed", gf_utcClock(), pathText));
    learnedUpdates = 0;
    return saved;
}

void restoreAirportParameters() {
    SavedAirportParameters& saved = savedAirportParameters;
    if (!saved.valid)
        return;
    saved.valid = false;

    for (const AirportIntParameter& entry : airportIntParameters) {
        const int32_t value = saved.*entry.saved;
        if (entry.parameter.value.load() == value)
            continue;
        entry.parameter.value = entry.parameter.clamped(value);
        entry.parameter.saveParameter();
        if (entry.shown != nullptr)
            entry.shown(value);
    }
    // The hours follow MAX_FIT also when only they were chosen for the airport.
    if (AMAX_FIT_FL.value.load() != gf_maxFitHours(MAX_FIT.value.load()))
        gf_selectMaxFit();
    for (const AirportBoolParameter& entry : airportBoolParameters) {
        const bool value = saved.*entry.saved;
        if (entry.parameter.value.load() == value)
            continue;
        entry.parameter.value = value;
        entry.parameter.saveParameter();
        entry.parameter.showInControl();
        if (entry.shown != nullptr)
            entry.shown(value);
    }
}

} // namespace ovd
