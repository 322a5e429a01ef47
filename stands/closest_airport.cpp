#include "stands/closest_airport.h"

#include "foundation/log.h"
#include "refdata/airports.h"
#include "stands/airport_locator.h"

#include <exception>
#include <filesystem>
#include <fmt/format.h>
#include <pugixml.hpp>
#include <system_error>

namespace ovd {

namespace {

namespace fs = std::filesystem;

// Where an archived airport file is put for the look-up.
const fs::path downloadedAirportPath = "airport.xml";

// An empty code shows as four blanks, so the log columns stay.
std::string lf_codeText(const AirportCode& code) {
    return code.empty() ? std::string(4, ' ') : code.str();
}

// The stand list lies below root in every file the program writes; a file without
// root holds it at the top level (as the stand list reader accepts).
pugi::xml_node lf_parkpositions(const pugi::xml_document& document) {
    const pugi::xml_node root = document.child("root");
    return root ? root.child("parkpositions") : document.child("parkpositions");
}

// Removes the downloaded copy on every way out of the look-up, also when it could not
// be loaded (a broken download is of no further use).
struct DownloadedFileRemover {
    ~DownloadedFileRemover() {
        std::error_code error;
        fs::remove(downloadedAirportPath, error);
    }
};

} // namespace

double gf_readDestApfForClosestStand(const AirportCode& code, const LatLon& position,
                                     std::string& standName) {
    standName.clear();
    try {
        const std::string source = findAirportFile(code);
        if (source.empty())
            return noStandDistanceNm;
        const DownloadedFileRemover remover;
        fs::path path;
        if (source.starts_with("airports")) {
            path = source;
        } else {
            if (!downloadAirportFile(source, downloadedAirportPath).empty())
                return noStandDistanceNm;
            path = downloadedAirportPath;
        }
        pugi::xml_document document;
        if (!document.load_file(path.c_str()))
            return noStandDistanceNm;
        const pugi::xml_node positions = lf_parkpositions(document);
        double best = noStandDistanceNm;
        for (const pugi::xml_node stand : positions.children("parkpos")) {
            const LatLon standPos{stand.attribute("latitude").as_double(),
                                  stand.attribute("longitude").as_double()};
            const double d = gf_distanceNm(position, standPos);
            if (d < best) {
                best = d;
                standName = stand.attribute("id").value();
            }
        }
        return best;
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{}: {}", "gf_readDestApfForClosestStand", e.what()));
        standName.clear();
        return noStandDistanceNm;
    }
}

namespace {

struct Candidates {
    const AirportData* choice = nullptr;
    const AirportData* neighbour = nullptr;
};

Candidates lf_candidates(const LatLon& position) {
    // The nearest airport within the limit (the first in table order of equally near
    // ones), then the nearest other airport within the limit, whatever their order in the
    // table. A code listed twice is one airport.
    const AirportData* choice = nullptr;
    double best = noStandDistanceNm;
    for (const AirportData& airport : airportTable) {
        const double d = gf_distanceNm(position, LatLon{airport.lat, airport.lon});
        if (d <= closestAirportLimitNm && d < best) {
            choice = &airport;
            best = d;
        }
    }
    if (choice == nullptr)
        return {};
    const AirportData* neighbour = nullptr;
    double second = noStandDistanceNm;
    for (const AirportData& airport : airportTable) {
        if (airport.code == choice->code)
            continue;
        const double d = gf_distanceNm(position, LatLon{airport.lat, airport.lon});
        if (d <= closestAirportLimitNm && d < second) {
            neighbour = &airport;
            second = d;
        }
    }
    return Candidates{choice, neighbour};
}

} // namespace

bool closestAirportFetches(const LatLon& position) {
    const Candidates c = lf_candidates(position);
    if (c.neighbour == nullptr)
        return false;
    try {
        for (const AirportData* airport : {c.choice, c.neighbour}) {
            const std::string source = findAirportFile(airport->code);
            if (!source.empty() && !source.starts_with("airports"))
                return true;
        }
        return false;
    } catch (const std::exception&) {
        return true; // the look-up itself deals with it
    }
}

const AirportData* closestAirport(const LatLon& position) {
    const auto [choice, neighbour] = lf_candidates(position);
    if (choice == nullptr)
        return nullptr;
    if (neighbour == nullptr)
        return choice;

    gf_log(fmt::format("Airport {} is closest, neighbour is {}", lf_codeText(choice->code),
                       lf_codeText(neighbour->code)));
    std::string choiceStand;
    std::string neighbourStand;
    const double t = gf_readDestApfForClosestStand(choice->code, position, choiceStand);
    const double v = gf_readDestApfForClosestStand(neighbour->code, position, neighbourStand);
    if (t <= v)
        return choice;
    gf_log(fmt::format("Airport {} is closest, but stand {} at neighbouring airport {} is closer at {:.0F} "
                       "meters ...",
                       lf_codeText(choice->code), neighbourStand, lf_codeText(neighbour->code),
                       v * metersPerNm));
    return neighbour;
}

} // namespace ovd
