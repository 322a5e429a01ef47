#include "system/system_support.h"

#include "platform/simconnect/trace_line.h"
#include "support/scoped_folder.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace ovd::test::sys {

namespace fs = std::filesystem;

std::vector<std::string> splitCsvLine(std::string_view line) {
    return standin::splitTraceLine(line);
}

namespace {

double lf_number(const std::string& text, int lineNumber, const char* what) {
    if (text.empty())
        return 0;
    size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // "nan" and "inf" are read too: a non-finite value is a finding of the checks, not
    // a broken line.
    if (used != text.size())
        throw std::runtime_error(
            fmt::format("trace line {}: {} '{}' is not a number", lineNumber, what, text));
    return value;
}

bool lf_validPosition(double lat, double lon, double altitudeFt, double headingDeg) {
    return std::isfinite(lat) && std::isfinite(lon) && std::isfinite(altitudeFt) &&
           std::isfinite(headingDeg) && lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180 &&
           altitudeFt > -2000 && altitudeFt < 100000;
}

} // namespace

std::vector<TraceLine> parseTrace(std::string_view text) {
    std::vector<TraceLine> trace;
    // A running simulator may be half-way through its last line: only whole lines count.
    const size_t end = text.rfind('\n');
    text = end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
    std::istringstream in{std::string(text)};
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.rfind("sim_seconds,", 0) == 0)
            continue;
        // A quoted title may hold a line end: join until the quotes balance.
        while (std::count(line.begin(), line.end(), '"') % 2 != 0) {
            std::string more;
            if (!std::getline(in, more))
                throw std::runtime_error(fmt::format("trace line {}: unbalanced quotes", number));
            ++number;
            line += "\n" + more;
        }
        const std::vector<std::string> f = splitCsvLine(line);
        if (f.size() != 12)
            throw std::runtime_error(fmt::format("trace line {}: {} fields, not 12", number, f.size()));
        TraceLine t;
        t.lineNumber = number;
        t.simSeconds = lf_number(f[0], number, "sim_seconds");
        t.zulu = f[1];
        t.event = f[2];
        t.objectId = static_cast<std::uint32_t>(lf_number(f[3], number, "object_id"));
        t.atcId = f[4];
        t.title = f[5];
        t.lat = lf_number(f[6], number, "lat");
        t.lon = lf_number(f[7], number, "lon");
        t.altitudeFt = lf_number(f[8], number, "alt_ft");
        t.headingDeg = lf_number(f[9], number, "heading_deg");
        t.onGround = f[10];
        t.detail = f[11];
        trace.push_back(std::move(t));
    }
    return trace;
}

std::vector<TraceLine> readTrace(const fs::path& path) {
    return parseTrace(readFile(path));
}

std::vector<TraceLine> traceEvents(const std::vector<TraceLine>& trace, std::string_view event) {
    std::vector<TraceLine> lines;
    for (const TraceLine& t : trace)
        if (t.event == event)
            lines.push_back(t);
    return lines;
}

std::vector<std::string> checkSimulatorSide(const SimulatorView& view) {
    std::vector<std::string> problems;
    std::set<std::uint32_t> made;
    std::set<std::uint32_t> gone;
    for (const TraceLine& t : view.trace) {
        if (t.event == "create") {
            if (!made.insert(t.objectId).second)
                problems.push_back(
                    fmt::format("trace line {}: object {} made twice", t.lineNumber, t.objectId));
        } else if (t.event == "remove" || t.event == "removed_by_sim" || t.event == "removed_on_close") {
            if (t.event != "removed_by_sim" && !made.count(t.objectId))
                problems.push_back(
                    fmt::format("trace line {}: object {} removed but never made", t.lineNumber, t.objectId));
            if (!gone.insert(t.objectId).second)
                problems.push_back(
                    fmt::format("trace line {}: object {} removed twice", t.lineNumber, t.objectId));
        }
        if ((t.event == "position" || t.event == "create") &&
            !lf_validPosition(t.lat, t.lon, t.altitudeFt, t.headingDeg))
            problems.push_back(fmt::format("trace line {}: object {} at {} {} {} ft heading {}", t.lineNumber,
                                           t.objectId, t.lat, t.lon, t.altitudeFt, t.headingDeg));
    }
    for (const standin::ObjectInfo& o : view.objects)
        if (o.createdByClient &&
            !lf_validPosition(o.lat, o.lon, o.altitudeFt, o.headingRad * 180.0 / 3.14159265358979323846))
            problems.push_back(
                fmt::format("object {} ({}) is at {} {} {} ft", o.id, o.atcId, o.lat, o.lon, o.altitudeFt));

    std::set<std::string> removedOk;
    for (size_t i = 0; i < view.calls.size(); ++i) {
        const standin::ClientCall& call = view.calls[i];
        if (call.operation == "SetDataOnSimObject" && call.arguments.size() >= 2) {
            // Arguments: definition, object id, flags, count, unit size. Object 0 is the
            // simulator's name for the user aircraft.
            const long long id = std::stoll(call.arguments[1]);
            if (id <= static_cast<long long>(view.userObjectId))
                problems.push_back(fmt::format("call {}: data set on object {}, at or below the user's ({})",
                                               i, id, view.userObjectId));
        } else if (call.operation == "AIRemoveObject" && !call.arguments.empty()) {
            const std::string& id = call.arguments[0];
            if (removedOk.count(id))
                problems.push_back(
                    fmt::format("call {}: removal of object {} asked again after it was removed", i, id));
            if (call.result >= 0)
                removedOk.insert(id);
        }
    }
    return problems;
}

std::vector<std::string> checkClosedBalance(const SimulatorView& view) {
    std::vector<std::string> problems;
    std::map<std::uint32_t, int> open;
    for (const TraceLine& t : view.trace) {
        if (t.event == "create")
            ++open[t.objectId];
        else if (t.event == "remove" || t.event == "removed_by_sim")
            --open[t.objectId];
        else if (t.event == "removed_on_close")
            problems.push_back(
                fmt::format("trace line {}: object {} ({}) was left for the simulator to remove on closing",
                            t.lineNumber, t.objectId, t.atcId));
    }
    for (const auto& [id, count] : open)
        if (count > 0)
            problems.push_back(fmt::format("object {} made and never removed", id));
    for (const standin::ObjectInfo& o : view.objects)
        if (o.createdByClient)
            problems.push_back(fmt::format("object {} ({}) still in the simulator", o.id, o.atcId));
    return problems;
}

std::vector<std::string> checkRecordsMatchObjects(const std::vector<RecordObject>& records,
                                                  const std::vector<standin::ObjectInfo>& objects) {
    std::vector<std::string> problems;
    std::map<std::uint32_t, std::vector<std::string>> byObject;
    for (const RecordObject& r : records)
        if (r.objectId != 0)
            byObject[r.objectId].push_back(r.callsign);
    std::set<std::uint32_t> present;
    for (const standin::ObjectInfo& o : objects) {
        if (!o.createdByClient)
            continue;
        present.insert(o.id);
        const auto it = byObject.find(o.id);
        if (it == byObject.end())
            problems.push_back(fmt::format("object {} ({}) has no record", o.id, o.atcId));
        else if (it->second.size() > 1)
            problems.push_back(
                fmt::format("object {} ({}) has {} records", o.id, o.atcId, it->second.size()));
    }
    for (const auto& [id, callsigns] : byObject)
        if (!present.count(id))
            problems.push_back(fmt::format("record {} holds object {}, which the simulator does not have",
                                           callsigns.front(), id));
    return problems;
}

std::vector<std::string> checkParametersFile(const fs::path& path,
                                             const std::map<std::string, std::string>& expected) {
    std::vector<std::string> problems;
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_file(path.c_str());
    if (!parsed) {
        problems.push_back(fmt::format("{} does not read: {}", path.string(), parsed.description()));
        return problems;
    }
    pugi::xml_node parameters = document.child("root").child("parameters");
    if (!parameters)
        parameters = document.child("parameters");
    if (!parameters) {
        problems.push_back(fmt::format("{} has no parameters element", path.string()));
        return problems;
    }
    for (const auto& [name, value] : expected) {
        int found = 0;
        for (pugi::xml_node parameter : parameters.children("parameter")) {
            if (name != parameter.attribute("name").value())
                continue;
            ++found;
            const std::string text =
                parameter.attribute("value") ? parameter.attribute("value").value() : parameter.text().get();
            if (text != value)
                problems.push_back(fmt::format("{} is '{}', not '{}'", name, text, value));
        }
        if (found == 0)
            problems.push_back(fmt::format("{} is missing", name));
    }
    return problems;
}

std::vector<std::string> checkInputFolder(const fs::path& inputFolder) {
    std::vector<std::string> problems;
    for (const char* plain : {"dbase.xml", "airports.xml", "AIG-regcodes.xml"})
        if (fs::exists(inputFolder / plain))
            problems.push_back(fmt::format("plain data file {} left in {}", plain, inputFolder.string()));
    return problems;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

std::string trafficDatagram(const AircraftReport& r) {
    return fmt::format(
        "RTTFC,{},{:.5f},{:.5f},{:.0f},{:.0f},{},{:.1f},{:.0f},{},{},{},AMS,LHR,{:.3f},1,1000,adsb_icao,"
        "{:.0f},240,{:.0f},0.400,0.0,0.0,{:.1f},{:.1f},{:.0f},none,A3",
        r.hexid, r.lat, r.lon, r.altitudeFt, r.verticalRateFpm, r.airborne ? 1 : 0, r.trackDeg,
        r.groundSpeedKt, r.callsign, r.type, r.registration, r.timeStamp, r.altitudeFt + 75,
        r.groundSpeedKt + 5, r.trackDeg - 1.2, r.trackDeg, r.verticalRateFpm);
}

std::string withField(std::string_view datagram, std::size_t field, std::string_view text) {
    std::vector<std::string> fields = splitCsvLine(datagram);
    fields.at(field) = text;
    std::string joined;
    for (std::size_t f = 0; f < fields.size(); ++f)
        joined += (f ? "," : "") + fields[f];
    return joined;
}

std::string randomBytes(std::size_t count, std::mt19937& random) {
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() % 256);
    return bytes;
}

long residentKiB() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

} // namespace ovd::test::sys
