#include "engine/park_airports.h"

#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/status_line.h"
#include "foundation/strings.h"
#include "foundation/text_files.h"
#include "refdata/airports.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace ovd {

std::list<ParkAirportEntry> parkAirportList;
std::optional<LatLon> parkAirportOrderPosition;

namespace {

constexpr std::string_view fileName = "my_park_airports.txt";
// More airports than this make every ordering of the list noticeably slow.
constexpr size_t manyParkAirports = 3000;

bool lf_holdsCode(const AirportCode& code) {
    return std::any_of(parkAirportList.begin(), parkAirportList.end(),
                       [&](const ParkAirportEntry& entry) { return entry.code == code; });
}

// The first comma item of a line, trimmed.
std::string lf_firstItem(std::string_view line) {
    return gf_trim(line.substr(0, line.find(',')));
}

void lf_dropTrailingCr(std::vector<std::string>& lines) {
    for (auto& line : lines)
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
}

// The file's lines in UTF-8, whatever encoding the user's editor saved it in.
// False when the file does not open (lines empty) or cannot be decoded (the reader
// has shown why).
bool lf_readFileLines(std::vector<std::string>& lines, bool& opened) {
    const Charset charset = detectCharset(myParkAirportsPath);
    opened = charset != Charset::none_found;
    if (!opened) {
        lines.clear();
        return false;
    }
    lines.reserve(256);
    if (!gf_readTextFileLines(charset, myParkAirportsPath, lines))
        return false;
    lf_dropTrailingCr(lines);
    return true;
}

// Replaces the file with the lines without ever leaving it half written: the lines
// go to a temporary file first, the old file is kept as one backup generation, and
// the temporary file is then renamed over it.
bool lf_replaceFile(const std::vector<std::string>& lines) {
    const std::string pathText = gf_pathToUtf8(myParkAirportsPath);
    fs::path temporary = myParkAirportsPath;
    temporary += ".tmp";
    std::error_code ec;
    fs::create_directories(myParkAirportsPath.parent_path(), ec);
    if (!gf_writeLines(lines, temporary)) {
        gf_logWarning(fmt::format("{}: could not write {}", fileName, gf_pathToUtf8(temporary)));
        fs::remove(temporary, ec);
        return false;
    }
    if (!gf_save1GenerationOf(myParkAirportsPath)) {
        fs::remove(temporary, ec);
        return false;
    }
    if (!gf_replaceFile(temporary, myParkAirportsPath, ec)) {
        gf_logWarning(fmt::format("{}: could not replace {}: {}", fileName, pathText, ec.message()));
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

} // namespace

bool lf_readMyParkAirports() {
    parkAirportList.clear();
    bool result = true;
    try {
        std::vector<std::string> lines;
        bool opened = false;
        const bool read = lf_readFileLines(lines, opened);
        if (!opened) {
            gf_log(fmt::format("{} not found", gf_pathToUtf8(myParkAirportsPath)));
        } else if (!read) {
            // The reader has already shown and logged the cause; with an unreadable
            // file nothing is added, as for any other failed reading.
            gf_logWarning(fmt::format("lf_readMyParkAirports: {} could not be read",
                                      gf_pathToUtf8(myParkAirportsPath)));
            return false;
        } else {
            std::set<std::string> seen;
            for (const std::string& line : lines) {
                if (gf_trim(line).empty())
                    continue;
                const std::vector<std::string> items = gf_splitComma(line);
                if (items.size() >= 3) {
                    gf_logWarning(fmt::format("{}:{} wrong syntax, skipped", fileName, line));
                    continue;
                }
                const std::string& text = items.front();
                if (seen.contains(text)) {
                    gf_logWarning(fmt::format("{}:{} double, skipped", fileName, text));
                    continue;
                }
                const AirportCode code(text); // an invalid code ends the reading
                const AirportData* airport = gf_findAirport(code);
                if (airport == nullptr) {
                    gf_setInfoText(fmt::format("airport {} is unknown", text), true);
                    result = false;
                    continue;
                }
                parkAirportList.push_back(ParkAirportEntry{items.size() == 2 ? items[1] : std::string(),
                                                           LatLon{airport->lat, airport->lon}, 0.0, code});
                seen.insert(text);
            }
        }
        const auto count = static_cast<int64_t>(parkAirportList.size());
        if (count > 0)
            gf_log(fmt::format("\n{:5} park airport{} read from '{}'", count, gf_plural(count), fileName));
        if (parkAirportList.size() > manyParkAirports)
            gf_setInfoText(fmt::format("Warning: There are a lot of airports ({}), that will cost NIMB much "
                                       "cpu time and may cause stutters",
                                       count),
                           true);
        gf_addMyThirdpartyAirports();
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{}: {}", "lf_readMyParkAirports", e.what()));
        return false;
    }
    return result;
}

void gf_addMyThirdpartyAirports() {
    std::error_code ec;
    if (!fs::is_directory(myThirdpartyFolder, ec))
        return;
    fs::directory_iterator it(myThirdpartyFolder, ec);
    if (ec) {
        gf_logWarning(fmt::format("gf_addMyThirdpartyAirports: {}: {}", gf_pathToUtf8(myThirdpartyFolder),
                                  ec.message()));
        return;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        std::error_code statusError;
        if (!it->is_regular_file(statusError))
            continue;
        // The folder holds airport files and link files named after their airport,
        // EHAM.xml or EHAM.txt: the name without its extension is the code.
        const std::string stem = gf_pathToUtf8(it->path().stem());
        if (stem.size() != 4)
            continue;
        AirportCode code;
        try {
            code = AirportCode(stem);
        } catch (const std::invalid_argument&) {
            continue;
        }
        if (lf_holdsCode(code))
            continue;
        if (const AirportData* airport = gf_findAirport(code))
            parkAirportList.push_back(ParkAirportEntry{{}, LatLon{airport->lat, airport->lon}, 0.0, code});
    }
    if (ec)
        gf_logWarning(fmt::format("gf_addMyThirdpartyAirports: {}: {}", gf_pathToUtf8(myThirdpartyFolder),
                                  ec.message()));
}

void gf_writeMyParkAirports() {
    if (parkAirportList.empty())
        return;
    const ParkAirportEntry& entry = parkAirportList.front();
    const std::string code = entry.code.empty() ? std::string(4, ' ') : entry.code.str();
    std::string newLine = code;
    if (!entry.stand.empty())
        newLine += "," + entry.stand;

    std::vector<std::string> lines;
    bool opened = false;
    const bool read = lf_readFileLines(lines, opened);
    if (opened && !read) {
        // Writing now would replace the user's airports by one line.
        gf_logWarning(fmt::format("{}:{} not written, the file could not be read", fileName, newLine));
        return;
    }
    if (!opened) {
        std::error_code ec;
        if (fs::exists(myParkAirportsPath, ec) || ec) {
            gf_logWarning(fmt::format("{}:{} not written, the file could not be opened", fileName, newLine));
            return;
        }
        lines = {newLine};
        gf_log(fmt::format("{} created with {}", fileName, newLine));
    } else {
        const auto match = std::find_if(lines.begin(), lines.end(),
                                        [&](const std::string& line) { return lf_firstItem(line) == code; });
        if (match != lines.end()) {
            *match = newLine;
            gf_log(fmt::format("{}:{} updated stand", fileName, newLine));
        } else {
            lines.insert(lines.begin(), newLine);
            gf_log(fmt::format("{}:{} new entry", fileName, newLine));
        }
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    lf_replaceFile(lines);
}

void gf_selectParkAirport(const AirportCode& code, const LatLon& position) {
    if (gf_bringParkAirportToFront(code) != nullptr)
        return;
    parkAirportList.push_front(ParkAirportEntry{{}, position, 0.0, code});
    gf_writeMyParkAirports();
}

ParkAirportEntry* gf_bringParkAirportToFront(const AirportCode& code) {
    const auto found = std::find_if(parkAirportList.begin(), parkAirportList.end(),
                                    [&](const ParkAirportEntry& entry) { return entry.code == code; });
    if (found == parkAirportList.end())
        return nullptr;
    parkAirportList.splice(parkAirportList.begin(), parkAirportList, found);
    return &parkAirportList.front();
}

void gf_updateParkAirportDistances(const LatLon& user) {
    if (parkAirportList.empty())
        return;
    if (parkAirportOrderPosition && std::abs(parkAirportOrderPosition->lat - user.lat) <= 1e-8 &&
        std::abs(parkAirportOrderPosition->lon - user.lon) <= 1e-8) {
        auto& first = parkAirportList.front();
        first.distance = gf_distanceNm(first.position, user);
        return;
    }
    parkAirportOrderPosition = user;
    if (!gf_trim(DESTINATION.value.get()).empty())
        return;
    for (auto& entry : parkAirportList)
        entry.distance = gf_distanceNm(entry.position, user);
    // list::sort is stable: airports at the same distance keep their order.
    parkAirportList.sort(
        [](const ParkAirportEntry& a, const ParkAirportEntry& b) { return a.distance < b.distance; });
}

} // namespace ovd
