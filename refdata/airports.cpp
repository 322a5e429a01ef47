#include "refdata/airports.h"

#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/strings.h"
#include "refdata/decipher.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <optional>
#include <pugixml.hpp>
#include <stdexcept>

namespace ovd {

std::vector<AirportData> airportTable;
std::unordered_set<AirportCode, AirportCodeHash> airportCodeSet;
bool airportsRead = false;

namespace {

// A coordinate is usable only when the whole attribute (blanks aside) is a finite
// number: reading an unreadable text as 0 would put the airport at 0,0.
std::optional<double> lf_coordinate(const pugi::xml_attribute& attribute) {
    const std::string text = gf_trim(attribute.as_string());
    if (text.empty())
        return std::nullopt;
    const char* first = text.data();
    const char* last = first + text.size();
    if (*first == '+')
        ++first;
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || !std::isfinite(value))
        return std::nullopt;
    return value;
}

void lf_readAirportElement(const pugi::xml_node& element, const AirportCode& code) {
    const auto la = element.attribute("la");
    const auto lo = element.attribute("lo");
    if (!la || !lo) {
        gf_logWarning(fmt::format("Missing latLons for airport '{}'", code));
        return;
    }
    const auto a = element.attribute("a");
    if (!a) {
        gf_logWarning(fmt::format("Missing alt for airport '{}'", code));
        return;
    }
    const auto s = element.attribute("s");
    if (!s)
        gf_logWarning(fmt::format("Missing stands for airport '{}'", code));
    const auto i = element.attribute("i");
    try {
        const auto lat = lf_coordinate(la);
        const auto lon = lf_coordinate(lo);
        if (!lat || !lon) {
            gf_logWarning(fmt::format("Unreadable latLons for airport '{}', skipped", code));
            return;
        }
        // "nan" or "inf" would reach every distance and height worked out from it.
        const float alt = a.as_float();
        if (!std::isfinite(alt)) {
            gf_logWarning(fmt::format("Unreadable alt for airport '{}', skipped", code));
            return;
        }
        AirportData airport;
        airport.code = code;
        airport.code3 = i ? RouteCode(i.as_string()) : RouteCode("XXX");
        airport.lat = *lat;
        airport.lon = *lon;
        airport.alt = alt;
        airport.stands = s.as_int();
        airportTable.push_back(airport);
        airportCodeSet.insert(code);
    } catch (const std::exception& error) {
        gf_log(fmt::format("Error storing airport '{}' '{}': {}", code, i.as_string(), error.what()));
    }
}

} // namespace

void gf_readAirportDocument(const pugi::xml_document& document, std::string_view pathText) {
    const auto airports = document.child("root").child("airports");
    if (!airports)
        throw std::runtime_error(fmt::format("Missing <airports> root in: {}", pathText));
    for (const auto& element : airports.children("ap")) {
        const AirportCode code(element.attribute("c").as_string());
        lf_readAirportElement(element, code);
    }
    // Stable: two entries of one code keep their order in the file.
    std::stable_sort(airportTable.begin(), airportTable.end(),
                     [](const AirportData& x, const AirportData& y) { return x.code < y.code; });
    gf_log(fmt::format("{:5} airports read", airportTable.size()));
}

bool gf_readAirports() {
    if (airportsRead)
        return !airportTable.empty();
    // Declared before the plain file exists, so it goes again on every way out.
    PlainFileGuard plainGuard(airportsXmlPath);
    try {
        // A failed deciphering leaves no plain file; the parse below reports it.
        gf_streamDecrypt(airportsEncPath, airportsXmlPath);
    } catch (const std::exception& error) {
        gf_logWarning(fmt::format("{} exception : {}", "gf_readAirports", error.what()));
        throw;
    }
    // A read that failed part-way left what it had appended; start over.
    airportTable.clear();
    airportCodeSet.clear();
    if (airportTable.capacity() < 15000)
        airportTable.reserve(15000);
    const std::string pathText = gf_pathToUtf8(airportsXmlPath);
    try {
        pugi::xml_document document;
        const auto parsed = document.load_file(airportsXmlPath.c_str());
        if (!parsed)
            throw std::runtime_error(fmt::format("{} not loaded: {}", pathText, parsed.description()));
        gf_readAirportDocument(document, pathText);
    } catch (const std::exception& error) {
        throw UserErrorException(88, error.what());
    }
    plainGuard.removeNow();
    airportTable.shrink_to_fit();
    airportsRead = true;
    return !airportTable.empty();
}

bool isKnownAirport(const AirportCode& code) {
    return airportCodeSet.contains(code);
}

std::string airportDisplayName(const AirportData& airport) {
    static const RouteCode noCode3("XXX");
    std::string name = airport.code.empty() ? std::string("?") : airport.code.str();
    if (!airport.code3.empty() && airport.code3 != noCode3)
        name += fmt::format(" ({})", airport.code3);
    return name;
}

const AirportData* gf_findAirport(const AirportCode& code) {
    const auto found =
        std::lower_bound(airportTable.begin(), airportTable.end(), code,
                         [](const AirportData& airport, const AirportCode& c) { return airport.code < c; });
    if (found == airportTable.end() || found->code != code)
        return nullptr;
    return &*found;
}

const AirportData* gf_findAirport(std::string_view code) {
    try {
        return gf_findAirport(AirportCode(code));
    } catch (const std::invalid_argument&) {
        return nullptr;
    }
}

} // namespace ovd
