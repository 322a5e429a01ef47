#include "links/realtraffic/traffic_parser.h"

#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/strings.h"
#include "foundation/value_types.h"
#include "links/realtraffic/outside_text.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <fmt/format.h>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace ovd {

namespace {

// Field indices of a traffic datagram.
constexpr size_t fHexid = 1;
constexpr size_t fLat = 2;
constexpr size_t fLon = 3;
constexpr size_t fAltitude = 4;
constexpr size_t fVerticalRate = 5;
constexpr size_t fTrack = 7;
constexpr size_t fGroundSpeed = 8;
constexpr size_t fCallsign = 9;
constexpr size_t fType = 10;
constexpr size_t fRegistration = 11;
constexpr size_t fOrigin = 12;
constexpr size_t fDestination = 13;
constexpr size_t fTimestamp = 14;
constexpr size_t fMessageType = 17;
constexpr size_t fTrueAirspeed = 20;
constexpr size_t fRoll = 23;
constexpr size_t fTrueHeading = 25;
constexpr size_t fCategory = 28;

constexpr size_t maxRegistrationLength = 12;
constexpr uint32_t highestStaticHexid = 10000;
constexpr double maxGroundDistanceNm = 5.0;
constexpr double airborneOnlyMinHeight = 150.0;

// High bit set in each byte of the eight at `bytes` that is a comma; exact (no carry
// from one byte into the next).
uint64_t lf_commaMask(const char* bytes) {
    uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
    const uint64_t x = word ^ 0x2C2C2C2C2C2C2C2CULL; // a comma becomes 0
    return ~(((x & low7) + low7) | x | low7);
}

} // namespace

bool lf_toDouble(std::string_view text, double& value) {
    // Most fields are short plain decimals ("52.308612", "-640"): with at most 15
    // digits and 22 decimals the digits and the power of ten are exact doubles, and
    // one division rounds correctly, as from_chars does. Anything else (exponents,
    // infinity, NaN, long digit strings) goes to from_chars.
    static constexpr std::array<double, 23> powersOfTen = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                           1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                           1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    size_t i = 0;
    const size_t size = text.size();
    const bool negative = size > 0 && text[0] == '-';
    i += negative ? 1 : 0;
    uint64_t digits = 0;
    size_t digitCount = 0;
    size_t decimals = 0;
    bool any = false;
    for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i, any = true)
        if (digits != 0 || text[i] != '0') {
            digits = digits * 10 + static_cast<uint64_t>(text[i] - '0');
            ++digitCount;
        }
    if (i < size && text[i] == '.') {
        for (++i; i < size && text[i] >= '0' && text[i] <= '9'; ++i, any = true) {
            ++decimals;
            if (digits != 0 || text[i] != '0') {
                digits = digits * 10 + static_cast<uint64_t>(text[i] - '0');
                ++digitCount;
            }
        }
    }
    const bool exponent = i < size && (text[i] == 'e' || text[i] == 'E');
    if (any && !exponent && digitCount <= 15 && decimals < powersOfTen.size()) {
        const double magnitude = static_cast<double>(digits) / powersOfTen[decimals];
        value = negative ? -magnitude : magnitude;
        return true;
    }
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)ptr;
    return ec == std::errc();
}

namespace {

double lf_readNumber(std::string_view text, const char* name) {
    double value = 0.0;
    if (!lf_toDouble(text, value))
        throw std::runtime_error(fmt::format("{}:{}", name, text));
    return value;
}

// The message type that carries a true heading, alone or behind the one-letter
// provider prefix that RealTraffic puts before its source names ("X_adsb_icao").
bool lf_isAdsbIcao(std::string_view type) {
    constexpr std::string_view adsbIcao = "adsb_icao";
    if (type == adsbIcao)
        return true;
    if (type.size() != adsbIcao.size() + 2 || type[1] != '_')
        return false;
    const char prefix = type[0];
    return ((prefix >= 'A' && prefix <= 'Z') || (prefix >= 'a' && prefix <= 'z')) &&
           type.substr(2) == adsbIcao;
}

RouteCode lf_readRouteCode(std::string_view text) {
    if (text == "null")
        return RouteCode();
    return RouteCode(text);
}

// The true airspeed assumed when the datagram has none.
double lf_defaultTrueAirspeed(double altitude) {
    if (altitude <= 2000.0)
        return 180.0;
    if (altitude <= 5000.0)
        return 220.0;
    if (altitude <= 10000.0)
        return 250.0;
    if (altitude <= 20000.0)
        return 350.0;
    return 430.0;
}

} // namespace

bool lf_isNonAircraftType(std::string_view type) {
    static constexpr std::array<std::string_view, 10> nonAircraft = {"BALL", "EMER", "GLID", "GRND", "GND",
                                                                     "PARA", "SERV", "SHIP", "VENT", "TWR"};
    if (type.size() > 4)
        return true;
    for (const std::string_view other : nonAircraft) {
        if (type == other)
            return true;
    }
    return false;
}

bool lf_isAircraftType(std::string_view type, std::string_view category) {
    if (type.empty() || type == "null")
        return false;
    if (category == "B1" || category == "B2" || category == "B4" || category == "C1" || category == "C2")
        return false;
    return !lf_isNonAircraftType(type);
}

std::string lf_latLonText(const LatLon& pos) {
    return fmt::format("{:.6f},{:.6f}", pos.lat, pos.lon);
}

TrafficParser::TrafficParser() {
    fieldViews.reserve(64);
}

void TrafficParser::setReferencePos(const LatLon& pos) {
    std::lock_guard lock(filterMutex_);
    filter_.referencePos = pos;
}

void TrafficParser::setParkElevation(std::optional<double> elevation) {
    std::lock_guard lock(filterMutex_);
    filter_.parkElevation = elevation;
}

void TrafficParser::setParkAirport(const AirportData& airport) {
    std::lock_guard lock(filterMutex_);
    filter_.parkAirport = airport;
}

TrafficFilterState TrafficParser::filterState() const {
    std::lock_guard lock(filterMutex_);
    return filter_;
}

void TrafficParser::startCollectingCallsigns() {
    std::lock_guard lock(callsignMutex_);
    collectedCallsigns_.clear();
    collectCallsigns.store(true);
}

std::set<std::string> TrafficParser::takeCollectedCallsigns() {
    std::lock_guard lock(callsignMutex_);
    collectCallsigns.store(false);
    return std::exchange(collectedCallsigns_, {});
}

void TrafficParser::clearCollectedCallsigns() {
    std::lock_guard lock(callsignMutex_);
    collectedCallsigns_.clear();
}

void TrafficParser::resetTrafficState() {
    lastRtTime.store(0.0);
    clearCollectedCallsigns();
}

void TrafficParser::lf_addCollectedCallsign(std::string_view callsign) {
    // The flag is looked at again under the lock: once takeCollectedCallsigns has
    // cleared it, no late insertion lands in the next round's set.
    std::lock_guard lock(callsignMutex_);
    if (collectCallsigns.load())
        collectedCallsigns_.emplace(callsign);
}

void TrafficParser::processLine(std::string_view datagram) noexcept {
    try {
        if (datagram.find(" VEH") != std::string_view::npos)
            return;
        // Fields are a few bytes each: eight bytes at a time, the commas found by their
        // bit mask, beat a search call (or a branch) per field. Nothing after the
        // category is read, so the cutting ends there.
        fieldViews.clear();
        const char* const text = datagram.data();
        const size_t size = datagram.size();
        size_t start = 0;
        bool complete = false;
        size_t block = 0;
        for (; block + 8 <= size && !complete; block += 8) {
            uint64_t commas = lf_commaMask(text + block);
            while (commas != 0) {
                const size_t at = block + static_cast<size_t>(std::countr_zero(commas)) / 8;
                commas &= commas - 1;
                fieldViews.emplace_back(text + start, at - start);
                start = at + 1;
                if (fieldViews.size() > lastFieldIndex) {
                    complete = true;
                    break;
                }
            }
        }
        for (size_t i = block; i < size && !complete; ++i) {
            if (text[i] != ',')
                continue;
            fieldViews.emplace_back(text + start, i - start);
            start = i + 1;
            complete = fieldViews.size() > lastFieldIndex;
        }
        if (!complete)
            fieldViews.emplace_back(text + start, size - start);
        datagram_ = datagram;
        processLineSub();
        datagram_ = {};
    } catch (...) {
        // Only a failing log write can get here; the datagram is lost either way.
        datagram_ = {};
    }
}

void TrafficParser::processLineSub() {
    try {
        lf_processFields();
    } catch (const std::exception& e) {
        // The text may quote the datagram, from any host on the network.
        gf_logDropped("processLineSub",
                      fmt::format("exception in processLineSub: {}", gf_outsideText(e.what())));
    }
}

bool TrafficParser::lf_readRegistration(AcIdentity& identity) const {
    const std::string_view text = fieldViews[fRegistration];
    if (text.size() > maxRegistrationLength)
        return false;
    if (text == "null")
        identity.registration.clear();
    else
        identity.registration = gf_validUtf8(text); // from any host: bad bytes replaced
    return true;
}

bool TrafficParser::lf_readCallsign(AcIdentity& identity) const {
    const std::string_view text = fieldViews[fCallsign];
    if (text == "null" || text.find('@') != std::string_view::npos) {
        identity.callsign.clear();
        return true;
    }
    if (text == "ERARMTR1" || text == "AIRPORT1" || text == "00000000")
        return false;
    // The callsign becomes the simulator object's tail number, which the simulator
    // keeps in a 32-byte ATC ID; a longer one is cut so that the created object can
    // still be found by it.
    identity.callsign = gf_validUtf8(text);
    gf_cutUtf8(identity.callsign, maxCallsignBytes);
    return true;
}

bool TrafficParser::lf_readAltitude(PositionReport& position, const TrafficFilterState& state) const {
    const std::string_view text = fieldViews[fAltitude];
    double altitude = 0.0;
    if (!lf_toDouble(text, altitude))
        throw std::runtime_error(fmt::format("altitude {} incorrect, from: {}", text, datagram_));
    // An infinite altitude would pass as "on the ground" below; NaN would pass as
    // airborne. Neither is a position.
    if (!std::isfinite(altitude))
        return false;
    if (altitude <= 0.0)
        altitude = 0.0;
    if (altitude > 0.0 && altitude < 14000.0) {
        const double elevation = state.parkElevation.value_or(-1000.0);
        const double h = altitude - elevation;
        const double gs = position.groundSpeed;
        if (h <= 0.0)
            altitude = 0.0;
        else if ((h <= 42.0 && gs <= 120.0) || (h <= 84.0 && gs <= 80.0) || (h <= 108.0 && gs <= 43.0))
            altitude = 0.0;
    }
    if (position.groundSpeed <= 35.0 && altitude > 0.0)
        altitude = 0.0;
    position.altitude = altitude;
    if (!AIRBORNE_ONLY.value.load())
        return true;
    const double airportAltitude = state.parkAirport.code.empty() ? 0.0 : double{state.parkAirport.alt};
    return altitude - airportAltitude > airborneOnlyMinHeight;
}

void TrafficParser::lf_processFields() {
    const std::vector<std::string_view>& f = fieldViews;
    // Every field up to the category is needed; a shorter datagram is not ours to
    // guess at (and must not move RealTraffic's clock either).
    if (f.size() <= lastFieldIndex)
        return;

    // A time stamp that converts advances RealTraffic's time even when the report is
    // dropped later; one that is not finite would poison the week-slot clock.
    const double timestamp = lf_readNumber(f[fTimestamp], "timestamp");
    if (!std::isfinite(timestamp))
        return;
    lastRtTime.store(timestamp);

    const TrafficFilterState state = filterState();

    TrafficReport report;
    PositionReport& pos = report.position;
    AcIdentity& identity = report.identity;

    pos.pos.lat = lf_readNumber(f[fLat], "lat");
    pos.pos.lon = lf_readNumber(f[fLon], "lon");
    // The negated comparisons count NaN as out of range.
    if (!(pos.pos.lat >= -90.0 && pos.pos.lat <= 90.0) || !(pos.pos.lon >= -180.0 && pos.pos.lon <= 180.0) ||
        (std::fabs(pos.pos.lat) <= 0.0001 && std::fabs(pos.pos.lon) <= 0.0001))
        throw std::runtime_error("invalid lalo: " + lf_latLonText(pos.pos));

    if (gf_distanceNm(state.referencePos, pos.pos) > rangeNm.load())
        return;

    if (!lf_readRegistration(identity))
        return;

    if (collectCallsigns.load()) {
        const std::string_view callsign = f[fCallsign];
        if (!callsign.empty() && callsign != "null" && callsign.find('@') == std::string_view::npos)
            lf_addCollectedCallsign(gf_validUtf8(callsign));
    }

    const std::string_view type = f[fType];
    if (!lf_isAircraftType(type, f[fCategory]))
        return;
    identity.key.modelIndex = gf_modelIndex(type);

    if (lf_isAdsbIcao(f[fMessageType])) {
        const double heading = lf_readNumber(f[fTrueHeading], "trueheading");
        if (heading > 360.0)
            throw std::runtime_error(fmt::format("trueheading: {:.2f}", heading));
        if (heading == 0.0)
            pos.trueHeading = 2.0 * pi;
        else if (heading > 0.0)
            pos.trueHeading = heading * pi / 180.0;
        // Negative or NaN: no true heading.
        pos.hasTrueHeading = pos.trueHeading.has_value();
    }

    const std::string_view hexText = f[fHexid];
    uint32_t hexid = 0;
    const auto [hexEnd, hexError] = std::from_chars(hexText.data(), hexText.data() + hexText.size(), hexid);
    (void)hexEnd;
    if (hexError != std::errc())
        throw std::runtime_error(fmt::format("hexid incorrect{}", hexText));
    if (hexid <= highestStaticHexid)
        return;

    pos.groundSpeed = lf_readNumber(f[fGroundSpeed], "gs");
    if (!std::isfinite(pos.groundSpeed))
        return;

    if (!lf_readAltitude(pos, state))
        return;
    pos.airborne = pos.altitude > 0.0;

    if (!lf_readCallsign(identity))
        return;
    if (identity.registration.empty() && identity.callsign.empty())
        return;

    // Ground traffic exists only at the park airport.
    if (!pos.airborne) {
        const AirportData& airport = state.parkAirport;
        if (airport.code.empty() ||
            !(gf_distanceNm(LatLon{airport.lat, airport.lon}, pos.pos) <= maxGroundDistanceNm))
            return;
    }

    const std::string_view trackText = f[fTrack];
    if (!trackText.empty()) {
        if (!lf_toDouble(trackText, pos.track))
            throw std::runtime_error(fmt::format("track incorrect {}", trackText));
        if (!std::isfinite(pos.track))
            return;
    } else {
        pos.track = 0.0;
    }
    if (pos.track == 0.0 && pos.hasTrueHeading)
        pos.track = *pos.trueHeading * degreesPerRadian;

    pos.verticalRate = lf_readNumber(f[fVerticalRate], "vs");
    if (!std::isfinite(pos.verticalRate))
        return;

    identity.origin = lf_readRouteCode(f[fOrigin]);
    identity.destination = lf_readRouteCode(f[fDestination]);

    if (pos.airborne) {
        const double roll = lf_readNumber(f[fRoll], "roll");
        if (!std::isfinite(roll))
            return;
        if (roll != -1.0 && roll != 0.0)
            pos.bank = -roll * pi / 180.0;
    }

    const std::string_view tasText = f[fTrueAirspeed];
    if (!lf_toDouble(tasText, pos.trueAirspeed))
        throw std::runtime_error(fmt::format("TAS incorrect{}", tasText));
    if (!std::isfinite(pos.trueAirspeed))
        return;
    if (pos.trueAirspeed == -1.0)
        pos.trueAirspeed = lf_defaultTrueAirspeed(pos.altitude);

    pos.standing = false;
    // Wraps like the clock itself would rather than overflow.
    pos.dueTick = static_cast<int32_t>(static_cast<uint32_t>(gf_engineTick()) +
                                       static_cast<uint32_t>(reportDelayTicks));

    std::lock_guard lock(trafficMutex);
    if (!trafficProcessing)
        return;
    TrafficReport& queued = reportQueue.emplace_back();
    moveAcIdentity(queued.identity, identity);
    queued.position = pos;
    queued.reportTime = timestamp;
    queued.hexid = hexid;
}

} // namespace ovd
