// ovd-trace_picture: draws the tracks of a stand-in simulator trace as a PNG, so a
// person can see what the engine made the AI aircraft do.
//
//     ovd-trace_picture TRACE.csv OUT.png [--stands AIRPORT.xml] [--title TEXT]
//
// Each object's "position" (and "create") lines become its track, drawn in metres
// east and north of the first point, coloured by phase: the phase named in the line's
// detail ("phase=taxi"), else "ground" or "air" by its on-ground column. The stands of
// the airport file, when given, are drawn as numbered points with their names. The
// drawing is gnuplot's (pngcairo); the program exits with 1 and a message on standard
// error when the trace cannot be read or gnuplot fails.

#include "foundation/value_types.h"
#include "platform/simconnect/trace_line.h"
#include "stands/airport_file.h"
#include "stands/stand.h"

#include <pugixml.hpp>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr double metersPerDegree = 111132.95;

struct Point {
    double lat = 0.0;
    double lon = 0.0;
    double alt = 0.0;
    bool ground = false;
    std::string kind;
};

bool toDouble(const std::string& text, double& value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end != nullptr && *end == '\0' && std::isfinite(value);
}

// The same colour for a phase in every picture and panel.
std::string colourOf(const std::string& kind) {
    static const std::map<std::string, std::string> colours{
        {"flying", "#1f77b4"},      {"take_off", "#ff7f0e"}, {"taxi", "#2ca02c"},
        {"parking", "#d62728"},     {"parked", "#9467bd"},   {"pushing_back", "#8c564b"},
        {"pushed_back", "#e377c2"}, {"birth", "#7f7f7f"},    {"air", "#1f77b4"},
        {"ground", "#2ca02c"},
    };
    const auto found = colours.find(kind);
    return found != colours.end() ? found->second : "#bcbd22";
}

// A text inside single quotes in a gnuplot script.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

// Tracks by object, in the trace's order. Columns: sim_seconds, zulu, event, object_id,
// atc_id, title, lat, lon, alt_ft, heading_deg, on_ground, detail.
bool readTrace(const fs::path& path, std::map<std::string, std::vector<Point>>& tracks, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path.string();
        return false;
    }
    std::string line;
    size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (number == 1 && line.rfind("sim_seconds", 0) == 0)
            continue;
        const std::vector<std::string> f = ovd::standin::splitTraceLine(line);
        if (f.size() < 12) {
            if (line.empty())
                continue;
            error = path.string() + ":" + std::to_string(number) + ": not a trace line";
            return false;
        }
        if (f[2] != "position" && f[2] != "create")
            continue;
        Point point;
        if (!toDouble(f[6], point.lat) || !toDouble(f[7], point.lon) || !toDouble(f[8], point.alt))
            continue;
        point.ground = f[10] == "1";
        const std::string& detail = f[11];
        if (detail.rfind("phase=", 0) == 0)
            point.kind = detail.substr(6);
        else
            point.kind = point.ground ? "ground" : "air";
        tracks[f[3] + " " + f[4]].push_back(point);
    }
    return true;
}

int run(int argc, char** argv) {
    const char* usage = "usage: ovd-trace_picture TRACE.csv OUT.png [--stands AIRPORT.xml] [--title TEXT]\n";
    std::vector<std::string> positional;
    fs::path airportPath;
    std::string title;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--stands" || arg == "--title") && i + 1 < argc) {
            if (arg == "--stands")
                airportPath = argv[i + 1];
            else
                title = argv[i + 1];
            ++i;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) {
        std::cerr << usage;
        return 2;
    }
    const fs::path tracePath = positional[0];
    const fs::path pngPath = positional[1];
    if (title.empty())
        title = tracePath.filename().string();

    std::map<std::string, std::vector<Point>> tracks;
    std::string error;
    if (!readTrace(tracePath, tracks, error)) {
        std::cerr << "ovd-trace_picture: " << error << "\n";
        return 1;
    }
    if (tracks.empty()) {
        std::cerr << "ovd-trace_picture: no positions in " << tracePath.string() << "\n";
        return 1;
    }
    const Point origin = tracks.begin()->second.front();
    const double cosLat = std::cos(origin.lat * ovd::radiansPerDegree);
    const auto east = [&](double lon) { return (lon - origin.lon) * metersPerDegree * cosLat; };
    const auto north = [&](double lat) { return (lat - origin.lat) * metersPerDegree; };

    std::error_code ec;
    const fs::path work = fs::temp_directory_path() / ("ovd-trace-picture-" + std::to_string(::getpid()));
    fs::create_directories(work, ec);
    if (ec) {
        std::cerr << "ovd-trace_picture: cannot make " << work.string() << ": " << ec.message() << "\n";
        return 1;
    }

    // One data file per phase: a block of consecutive points per stretch of a track;
    // the second set holds the points on the ground only, for the close-up.
    const auto writeKinds = [&](const std::string& prefix, bool groundOnly) {
        std::map<std::string, std::pair<fs::path, std::ofstream>> byKind;
        for (const auto& [object, points] : tracks) {
            const Point* previous = nullptr;
            for (const Point& p : points) {
                if (groundOnly && !p.ground) {
                    previous = nullptr;
                    continue;
                }
                auto& [file, out] = byKind[p.kind];
                if (!out.is_open()) {
                    file = work / (prefix + std::to_string(byKind.size()) + ".dat");
                    out.open(file);
                }
                // A new stretch: a block of its own, starting at the point before it so
                // the track has no gap.
                if (previous == nullptr || previous->kind != p.kind) {
                    out << "\n\n";
                    if (previous != nullptr)
                        out << east(previous->lon) << ' ' << north(previous->lat) << '\n';
                }
                out << east(p.lon) << ' ' << north(p.lat) << '\n';
                previous = &p;
            }
        }
        std::vector<std::pair<std::string, fs::path>> files;
        for (auto& [kind, entry] : byKind) {
            entry.second.close();
            files.emplace_back(kind, entry.first);
        }
        return files;
    };
    const auto kindFiles = writeKinds("track-", false);
    const auto groundFiles = writeKinds("ground-", true);

    fs::path standsFile;
    if (!airportPath.empty()) {
        pugi::xml_document document;
        if (!document.load_file(airportPath.c_str())) {
            std::cerr << "ovd-trace_picture: cannot read " << airportPath.string() << "\n";
            return 1;
        }
        ovd::parkStands.clear();
        ovd::gf_readParkpositions(document);
        standsFile = work / "stands.dat";
        std::ofstream out(standsFile);
        for (const auto& stand : ovd::parkStands)
            out << east(stand.position.lon) << ' ' << north(stand.position.lat) << " \"" << stand.name
                << "\"\n";
    }

    const fs::path script = work / "picture.gp";
    {
        std::ofstream gp(script);
        gp << "set terminal pngcairo size 1200,1000 font 'Sans,10'\n";
        gp << "set output " << quoted(pngPath.string()) << "\n";
        gp << "set title " << quoted(title) << " noenhanced\n";
        gp << "set grid\nset key outside right\nset xlabel 'east (m)'\nset ylabel 'north (m)'\n";
        const auto plotKinds = [&](const std::vector<std::pair<std::string, fs::path>>& files) {
            gp << "plot ";
            bool first = true;
            for (const auto& [kind, file] : files) {
                gp << (first ? "" : ", ") << quoted(file.string()) << " using 1:2 with lines lw 2 lc rgb "
                   << quoted(colourOf(kind)) << " title " << quoted(kind) << " noenhanced";
                first = false;
            }
            if (!standsFile.empty()) {
                gp << (first ? "" : ", ") << quoted(standsFile.string())
                   << " using 1:2 with points pt 4 ps 1.5 lc 'gray40' title 'stands'";
                gp << ", " << quoted(standsFile.string())
                   << " using 1:2:3 with labels offset 1,1 font ',8' tc 'gray40' notitle noenhanced";
            }
            gp << "\n";
        };
        // Above the whole tracks; below, at true scale, what happened on the ground.
        gp << "set multiplot layout " << (groundFiles.empty() ? 1 : 2) << ",1\n";
        gp << "set size ratio 0\n";
        plotKinds(kindFiles);
        if (!groundFiles.empty()) {
            gp << "set title 'on the ground'\nset size ratio -1\n";
            plotKinds(groundFiles);
        }
        gp << "unset multiplot\n";
    }

    char gnuplot[] = "gnuplot";
    std::string scriptText = script.string();
    char* args[] = {gnuplot, scriptText.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "gnuplot", nullptr, nullptr, args, environ) != 0) {
        std::cerr << "ovd-trace_picture: cannot start gnuplot (install gnuplot-nox)\n";
        return 1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    fs::remove_all(work, ec);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << "ovd-trace_picture: gnuplot failed\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "ovd-trace_picture: " << e.what() << "\n";
        return 1;
    }
}
