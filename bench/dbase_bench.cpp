// Reading the dbase: deciphering and loading a generated dbase of 500,000
// registrations, beside deciphering alone and XML parsing alone of the same bytes; and
// the search for a registration in livery titles, with the index and by walking.

#include "foundation/files.h"
#include "refdata/data_key.h"
#include "refdata/dbase.h"
#include "refdata/dbase_queries.h"
#include "refdata/decipher.h"
#include "refdata/encipher.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace ovd;

constexpr int registrationCount = 500000;

// A registration in one of the common national forms.
std::string lf_registration(std::mt19937& engine) {
    static const char* const letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const auto letter = [&] { return letters[engine() % 26]; };
    const auto digit = [&] { return static_cast<char>('0' + engine() % 10); };
    char r[8] = {};
    size_t n = 0;
    switch (engine() % 6) {
    case 0: // N1 .. N12345
        r[n++] = 'N';
        for (unsigned i = 0, count = 1 + engine() % 5; i < count; ++i)
            r[n++] = digit();
        break;
    case 1: // D-ABCD, G-ABCD, F-ABCD, I-ABCD
        for (char c : {"DGFI"[engine() % 4], '-', letter(), letter(), letter(), letter()})
            r[n++] = c;
        break;
    case 2: // PH-BXA
        for (char c : {'P', 'H', '-', letter(), letter(), letter()})
            r[n++] = c;
        break;
    case 3: // JA123A
        for (char c : {'J', 'A', digit(), digit(), digit(), letter()})
            r[n++] = c;
        break;
    case 4: // B-1234
        for (char c : {'B', '-', digit(), digit(), digit(), digit()})
            r[n++] = c;
        break;
    default: // HL12
        for (char c : {'H', 'L', digit(), digit()})
            r[n++] = c;
        break;
    }
    return std::string(r, n);
}

struct BenchData {
    fs::path folder;
    std::string plainXml;
    std::vector<std::string> titles;

    BenchData() {
        folder = fs::temp_directory_path() / fmt::format("ovd-dbase-bench-{}", ::getpid());
        fs::create_directories(folder / "input");
        fs::current_path(folder);

        std::mt19937 engine(20240601);
        static const char* const airlines[] = {"KLM", "DLH", "BAW", "AFR", "UAL", "DAL", "AAL", "SWR"};
        static const char* const models[] = {"A320", "B738", "B744", "B77W", "E190", "CRJ9", "A388", "A21N"};
        std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<root>
  <aircrafts><aircraft types="A320,B738,B744,B77W,E190,CRJ9,A388,A21N,C172,GLF5,H60,F16"/></aircrafts>
  <cargo_types><cargo_type types="B74F"/></cargo_types>
  <heavy><hvy types="B744,B77W,A388"/></heavy>
  <large><lar types="A320,B738,E190,CRJ9,A21N"/></large>
  <buzjet><bzj types="GLF5"/></buzjet>
  <high_performance><hpf types="F16"/></high_performance>
  <rotorcraft><rot types="H60"/></rotorcraft>
  <ICAO_airlines><ICAO codes="KLM,DLH,BAW,AFR,UAL,DAL,AAL,SWR"/></ICAO_airlines>
  <cargo_operators><ICAO codes="FDX,UPS"/></cargo_operators>
  <simaddonsP3D><simaddonP3D arpts="EHAM,EGLL"/></simaddonsP3D>
  <dbase>
)";
        std::unordered_set<std::string> seen;
        while (seen.size() < registrationCount) {
            std::string registration = lf_registration(engine);
            if (!seen.insert(registration).second)
                continue;
            xml +=
                fmt::format("    <d r=\"{}\" a=\"{}\" m=\"{}\"{}/>\n", registration, airlines[engine() % 8],
                            models[engine() % 8], engine() % 20 == 0 ? " c=\"true\"" : "");
        }
        xml += "  </dbase>\n</root>\n";
        plainXml = std::move(xml);

        {
            std::ofstream out("plain.xml", std::ios::binary);
            out.write(plainXml.data(), static_cast<std::streamsize>(plainXml.size()));
        }
        DataKey key;
        key.generate();
        key.writeNewFile(dataKeyPath);
        gf_encipherFile("plain.xml", dbaseEncPath, key);
        fs::remove("plain.xml");

        // Livery titles, about one in four naming a registration.
        static const char* const words[] = {"Boeing 737-800", "Airbus A320", "KLM Royal Dutch", "Lufthansa",
                                            "FSLTL",          "AIG",         "Embraer E190",    "Cargo",
                                            "Winglets",       "(2019)"};
        for (int i = 0; i < 10000; ++i) {
            std::string title =
                fmt::format("{} {} {}", words[engine() % 10], words[engine() % 10], words[engine() % 10]);
            if (engine() % 4 == 0) {
                title += ' ';
                title += lf_registration(engine);
            }
            titles.push_back(std::move(title));
        }
        if (!readDbase())
            throw std::runtime_error("generated dbase did not read");
    }
    ~BenchData() {
        std::error_code ec;
        fs::current_path(fs::temp_directory_path(), ec);
        fs::remove_all(folder, ec);
    }
};

BenchData& lf_data() {
    static BenchData data;
    return data;
}

void BM_ReadDbase_DecipherAndLoad(benchmark::State& state) {
    lf_data();
    for (auto _ : state)
        benchmark::DoNotOptimize(readDbase());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * lf_data().plainXml.size()));
    state.counters["records"] = static_cast<double>(dbaseRecords.size());
}
BENCHMARK(BM_ReadDbase_DecipherAndLoad)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_DecipherOnly(benchmark::State& state) {
    lf_data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(gf_streamDecrypt(dbaseEncPath, dbaseXmlPath));
        fs::remove(dbaseXmlPath);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * lf_data().plainXml.size()));
}
BENCHMARK(BM_DecipherOnly)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_PugixmlParseOnly(benchmark::State& state) {
    const std::string& xml = lf_data().plainXml;
    for (auto _ : state) {
        pugi::xml_document document;
        benchmark::DoNotOptimize(document.load_buffer(xml.data(), xml.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_PugixmlParseOnly)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The reading step alone, on a document parsed beforehand.
void BM_LoadTablesFromParsedDocument(benchmark::State& state) {
    const std::string& xml = lf_data().plainXml;
    pugi::xml_document document;
    document.load_buffer(xml.data(), xml.size());
    for (auto _ : state)
        gf_readDbaseDocument(document);
}
BENCHMARK(BM_LoadTablesFromParsedDocument)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// All 10,000 titles per iteration.
void BM_FindRegistrationInText_10000Titles(benchmark::State& state) {
    const auto& titles = lf_data().titles;
    size_t found = 0;
    for (auto _ : state)
        for (const auto& title : titles)
            found += findRegistrationInText(title).has_value() ? 1 : 0;
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * titles.size()));
}
BENCHMARK(BM_FindRegistrationInText_10000Titles)->Unit(benchmark::kMillisecond);

// Walking every record per title (the plain way) is too slow for 10,000 titles per
// iteration: one title per iteration, compare the items per second.
void BM_FindRegistrationByWalk_PerTitle(benchmark::State& state) {
    const auto& titles = lf_data().titles;
    size_t next = 0;
    size_t found = 0;
    for (auto _ : state) {
        found += lf_findRegistrationInTextByScan(titles[next]).has_value() ? 1 : 0;
        next = (next + 1) % titles.size();
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FindRegistrationByWalk_PerTitle)->Unit(benchmark::kMicrosecond);

} // namespace
