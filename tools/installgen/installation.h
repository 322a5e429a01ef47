#pragma once

// A seeded installation at the size of a real one, for the benchmarks and for a person
// who wants to try the program on it: a simulator's SimObjects tree of aircraft.cfg and
// sim.cfg folders (each livery with its model and texture folders and its .air file), a
// program folder with the enciphered dbase, airport table and registration codes, the
// airport files of many airports and a LiveriesScanned.xml. The same seed and sizes give
// the same files (but for the random headers of the enciphered ones).
//
// Always into a folder of its own outside the source tree (a temporary folder): it
// writes tens of thousands of files.
//
// Layout below the root:
//   sim/SimObjects/Airplanes/<folder>/aircraft.cfg or sim.cfg, model.<m>/, texture.<t>/, <sim>.air
//   program/docs/, program/input/{data.key,dbase.enc,airports.enc,AIG-regcodes.enc},
//   program/airports/my_thirdparty/<code>.xml, program/output/LiveriesScanned.xml

#include "foundation/files.h"
#include "liveries/liveries_file.h"
#include "liveries/livery_data.h"
#include "refdata/code_tables.h"
#include "refdata/data_key.h"
#include "refdata/encipher.h"
#include "stands/airport_file.h"
#include "stands/stand.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace ovd::installgen {

namespace fs = std::filesystem;

struct Sizes {
    size_t aircraftFolders = 20000; // aircraft.cfg or sim.cfg folders
    size_t airlines = 2000;
    size_t models = 400;
    size_t liveries = 100000; // in LiveriesScanned.xml, and about as many in the tree
    size_t registrations = 500000;
    size_t airportFiles = 3000;
};

// A tenth of a hundredth: enough to show that everything still runs.
inline Sizes quickSizes() {
    return Sizes{200, 40, 20, 1000, 5000, 30};
}

// A code of `letters` capitals from an index: AAA, AAB, ...
inline std::string code(size_t index, size_t letters) {
    std::string text(letters, 'A');
    for (size_t i = letters; i-- > 0; index /= 26)
        text[i] = static_cast<char>('A' + index % 26);
    return text;
}

// A registration in one of the common national forms.
inline std::string registration(std::mt19937& engine) {
    static const char* const letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const auto letter = [&] { return letters[engine() % 26]; };
    const auto digit = [&] { return static_cast<char>('0' + engine() % 10); };
    std::string r;
    switch (engine() % 5) {
    case 0:
        r = "N";
        for (unsigned i = 0, count = 2 + engine() % 4; i < count; ++i)
            r += digit();
        break;
    case 1:
        r = {"DGFI"[engine() % 4], '-', letter(), letter(), letter(), letter()};
        break;
    case 2:
        r = {'P', 'H', '-', letter(), letter(), letter()};
        break;
    case 3:
        r = {'J', 'A', digit(), digit(), digit(), letter()};
        break;
    default:
        r = {'B', '-', digit(), digit(), digit(), digit()};
        break;
    }
    return r;
}

// Most of the weight on the first of n codes, as real fleets are.
inline size_t skewed(std::mt19937& engine, size_t n) {
    const double u = std::uniform_real_distribution<double>(0.0, 1.0)(engine);
    return std::min(n - 1, static_cast<size_t>(u * u * static_cast<double>(n)));
}

// The dbase as the shipped one looks: the code lists and sections, then the records
// sorted by registration. The registrations made go to `made` (every one distinct).
inline std::string dbaseXml(const Sizes& sizes, uint32_t seed, std::vector<std::string>& made) {
    std::mt19937 engine(seed);
    std::string models;
    for (size_t m = 0; m < sizes.models; ++m)
        models += (m > 0 ? "," : "") + code(m, 4);
    std::string airlines;
    for (size_t a = 0; a < sizes.airlines; ++a)
        airlines += (a > 0 ? "," : "") + code(a, 3);
    // A fifth of the models each Large, Heavy, Buzjet; the rest Large as well.
    std::string large;
    std::string heavy;
    std::string buzjet;
    for (size_t m = 0; m < sizes.models; ++m) {
        std::string& list = m % 5 == 1 ? heavy : m % 5 == 2 ? buzjet : large;
        list += (list.empty() ? "" : ",") + code(m, 4);
    }
    std::string xml = fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?>
<root>
  <aircrafts><aircraft types="{}"/></aircrafts>
  <cargo_types><cargo_type types="{}"/></cargo_types>
  <heavy><hvy types="{}"/></heavy>
  <large><lar types="{}"/></large>
  <buzjet><bzj types="{}"/></buzjet>
  <high_performance><hpf types="ZZHP"/></high_performance>
  <rotorcraft><rot types="ZZRO"/></rotorcraft>
  <similar_types><similar types="AAAA,AAAB"/></similar_types>
  <prefixes><similar types="D-,OE-,HB-"/><similar types="N,C-"/></prefixes>
  <ICAO_airlines><ICAO codes="{}"/></ICAO_airlines>
  <cargo_operators><ICAO codes="AAB"/></cargo_operators>
  <publishers><pub names="Bench Scenery, Bench"/></publishers>
  <wingspans><wingspan type="AAAA" meters="35.8"/><wingspan type="AAAB" meters="64.4"/></wingspans>
  <simaddonsP3D><simaddonP3D arpts="EHAM,EGLL"/></simaddonsP3D>
  <dbase>
)",
                                  models, code(3, 4), heavy, large, buzjet, airlines);
    std::unordered_set<std::string> seen;
    std::vector<std::pair<std::string, std::string>> records;
    records.reserve(sizes.registrations);
    while (records.size() < sizes.registrations) {
        std::string r = registration(engine);
        if (!seen.insert(r).second)
            continue;
        std::string line =
            fmt::format("    <d r=\"{}\" a=\"{}\"", r, code(skewed(engine, sizes.airlines), 3));
        if (engine() % 8 == 0)
            line += fmt::format(" o=\"{}\"", code(skewed(engine, sizes.airlines), 3));
        line += fmt::format(" m=\"{}\"", code(skewed(engine, sizes.models), 4));
        if (engine() % 20 == 0)
            line += " c=\"1\"";
        line += "/>\n";
        records.emplace_back(std::move(r), std::move(line));
    }
    std::sort(records.begin(), records.end());
    made.clear();
    made.reserve(records.size());
    for (auto& record : records) {
        xml += record.second;
        made.push_back(std::move(record.first));
    }
    xml += "  </dbase>\n</root>\n";
    return xml;
}

inline void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

inline void encipher(const fs::path& plain, const fs::path& enc, const DataKey& key) {
    gf_encipherFile(plain, enc, key);
    fs::remove(plain);
}

// One livery of the tree, as its [fltsim.N] section names it.
struct TreeLivery {
    std::string title;
    std::string airline;
    std::string model;
    std::string registration;
};

// The body of a configuration file beyond the liveries, as real ones carry it.
inline std::string cfgBody(const std::string& model) {
    std::string text = fmt::format("[General]\natc_type=BENCH\natc_model={}\nEditable=1\nperformance="
                                   "Cruise speed 450 kts, range 3000 nm\ncategory=airplane\n\n",
                                   model);
    text += "[WEIGHT_AND_BALANCE]\nmax_gross_weight=174200\nempty_weight=91300\nreference_datum_position="
            "0,0,0\nempty_weight_CG_position=-2.5,0,0\nmax_number_of_stations=50\n\n";
    text += "[contact_points]\n";
    for (int i = 0; i < 16; ++i)
        text +=
            fmt::format("point.{}=1, {:.2f}, {:.2f}, -9.5, 1600, 0, 1.1, 55, 0.6, 2.5, 0.9, 4, 4, 0, 0, 0\n",
                        i, -30.0 + i * 4.0, i % 2 == 0 ? -10.0 : 10.0);
    return text + "\n";
}

// The SimObjects tree below `airplanes`: folders of 1 to 9 liveries (about
// sizes.liveries / sizes.aircraftFolders on average), one in five with a sim.cfg, over
// sizes.airlines airlines and sizes.models models; half the liveries name a registration
// of the dbase. Returns the liveries in the order written.
inline std::vector<TreeLivery> writeAircraftTree(const fs::path& airplanes, const Sizes& sizes, uint32_t seed,
                                                 const std::vector<std::string>& registrations) {
    std::mt19937 engine(seed);
    std::vector<TreeLivery> all;
    all.reserve(sizes.liveries + sizes.aircraftFolders);
    const size_t mean = std::max<size_t>(1, sizes.liveries / std::max<size_t>(1, sizes.aircraftFolders));
    for (size_t f = 0; f < sizes.aircraftFolders; ++f) {
        const std::string model = code(skewed(engine, sizes.models), 4);
        const std::string airline = code(skewed(engine, sizes.airlines), 3);
        const fs::path folder = airplanes / fmt::format("Bench {} {} {:05}", airline, model, f);
        const std::string simName = fmt::format("{}_{}", model, f % 7);
        const bool simCfg = f % 5 == 4;
        fs::create_directories(folder / fmt::format("model.{}", model));
        writeText(folder / (simName + ".air"), "AIR");
        std::string text = cfgBody(model);
        const size_t count = 1 + engine() % (2 * mean - 1);
        for (size_t n = 0; n < count; ++n) {
            TreeLivery livery;
            // Now and then a livery of another airline in the same folder.
            livery.airline = engine() % 4 == 0 ? code(skewed(engine, sizes.airlines), 3) : airline;
            livery.model = model;
            livery.title = fmt::format("Bench {} {} {} livery {}", livery.airline, model, f, n);
            if (!registrations.empty() && engine() % 2 == 0)
                livery.registration = registrations[engine() % registrations.size()];
            const std::string texture = fmt::format("{}{}", livery.airline, n);
            fs::create_directory(folder / ("texture." + texture));
            text += fmt::format("[fltsim.{}]\ntitle={}\nsim={}\nmodel={}\ntexture={}\natc_airline=Bench "
                                "{}\natc_parking_types=GATE,RAMP\natc_parking_codes={}\n",
                                n, livery.title, simName, model, texture, livery.airline, livery.airline);
            if (!livery.registration.empty())
                text += fmt::format("atc_id={}\n", livery.registration);
            text +=
                fmt::format("ui_manufacturer=Bench\nui_type={}\nui_variation={} {}\ndescription=A livery of "
                            "{} for the {} made for the benchmarks.\n\n",
                            model, livery.airline, n, livery.airline, model);
            all.push_back(std::move(livery));
        }
        writeText(folder / (simCfg ? "sim.cfg" : "aircraft.cfg"), text);
    }
    return all;
}

// An airport file of a few stands for each of the codes.
inline void writeAirportFiles(const fs::path& folder, const std::vector<std::string>& codes, uint32_t seed) {
    std::mt19937 engine(seed);
    for (const std::string& c : codes) {
        AirportFileData record;
        record.code = AirportCode(c);
        record.name = "Bench airport " + c;
        record.publisher = "stock";
        record.altitude = static_cast<int32_t>(engine() % 3000);
        const double lat = -60.0 + static_cast<double>(engine() % 12000) / 100.0;
        const double lon = -180.0 + static_cast<double>(engine() % 36000) / 100.0;
        for (int s = 0, count = 5 + static_cast<int>(engine() % 40); s < count; ++s)
            record.stands.emplace_back(fmt::format("S{}", s), std::vector<StandOption>{},
                                       LatLon{lat + 0.0008 * s, lon}, 0.0, 30.0, 0, false, false, false);
        if (!gf_writeAirportFile(record, folder / (c + ".xml"), generatedFileKind, 5))
            throw std::runtime_error("cannot write the airport file of " + c);
    }
}

// The whole installation below `root` (created; it must not exist yet or be empty).
// `sourceDir` is the source tree, for the airport table and the registration codes of
// its test data. Leaves the code tables holding the installation's codes and the
// current folder where it was.
inline void writeInstallation(const fs::path& root, const fs::path& sourceDir, const Sizes& sizes,
                              uint32_t seed) {
    const fs::path program = root / "program";
    const fs::path airplanes = root / "sim" / "SimObjects" / "Airplanes";
    fs::create_directories(program / "docs");
    fs::create_directories(program / "output");
    fs::create_directories(program / "input");
    fs::create_directories(airplanes);
    writeText(program / "docs" / "README.txt", "A generated installation for the benchmarks.\n");

    DataKey key;
    key.generate();
    key.writeNewFile(program / dataKeyPath);
    std::vector<std::string> registrations;
    writeText(program / "input" / "dbase.plain", dbaseXml(sizes, seed, registrations));
    encipher(program / "input" / "dbase.plain", program / dbaseEncPath, key);
    fs::copy_file(sourceDir / "tests" / "data" / "airports_openflights.xml",
                  program / "input" / "airports.plain");
    encipher(program / "input" / "airports.plain", program / airportsEncPath, key);
    fs::copy_file(sourceDir / "tools" / "demo" / "AIG-regcodes.xml", program / "input" / "regcodes.plain");
    encipher(program / "input" / "regcodes.plain", program / aigRegcodesEncPath, key);

    // The airport files of the first airports of the table.
    pugi::xml_document table;
    if (!table.load_file((sourceDir / "tests" / "data" / "airports_openflights.xml").c_str()))
        throw std::runtime_error("cannot read the airport table");
    std::vector<std::string> codes;
    for (const pugi::xml_node ap : table.child("root").child("airports").children("ap")) {
        const std::string c = ap.attribute("c").as_string();
        if (c.size() == 4 && std::all_of(c.begin(), c.end(),
                                         [](char x) { return std::isalnum(static_cast<unsigned char>(x)); }))
            codes.push_back(c);
        if (codes.size() == sizes.airportFiles)
            break;
    }
    writeAirportFiles(program / myThirdpartyFolder, codes, seed + 1);

    const std::vector<TreeLivery> tree = writeAircraftTree(airplanes, sizes, seed + 2, registrations);

    // LiveriesScanned.xml of sizes.liveries liveries: those of the tree, and more of the
    // same kind when the tree holds fewer.
    std::mt19937 engine(seed + 3);
    liveryList.clear();
    for (size_t i = 0; i < sizes.liveries; ++i) {
        LiveryData livery;
        if (i < tree.size()) {
            const TreeLivery& t = tree[i];
            livery.title = t.title;
            livery.regcode = t.registration;
            livery.key.airlineIndex = gf_airlineIndex(t.airline);
            livery.key.modelIndex = gf_modelIndex(t.model);
        } else {
            const std::string airline = code(skewed(engine, sizes.airlines), 3);
            const std::string model = code(skewed(engine, sizes.models), 4);
            livery.title = fmt::format("Bench {} {} extra livery {}", airline, model, i);
            livery.key.airlineIndex = gf_airlineIndex(airline);
            livery.key.modelIndex = gf_modelIndex(model);
        }
        livery.folder = 1;
        liveryList.push_back(std::move(livery));
    }
    gf_sortLiveryList();
    const fs::path before = fs::current_path();
    fs::current_path(program);
    const bool written = writeLiveriesScanned();
    fs::current_path(before);
    liveryList.clear();
    if (!written)
        throw std::runtime_error("cannot write LiveriesScanned.xml");
}

} // namespace ovd::installgen
