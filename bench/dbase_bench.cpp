// Reading the dbase: deciphering and loading a generated dbase of 500,000
// registrations against the floor of deciphering into memory and parsing alone, with
// the memory it takes; and
// the search for a registration in livery titles, with the index and by walking.

#include "foundation/files.h"
#include "refdata/data_key.h"
#include "refdata/dbase.h"
#include "refdata/dbase_queries.h"
#include "refdata/decipher.h"
#include "refdata/encipher.h"

#include "bench_quick.h"
#include "work_folder.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sodium.h>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace ovd;

const size_t registrationCount = ovd::bench::sized<size_t>(500000, 20000);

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

// Resident memory of the process, in MB: now (VmRSS) or the peak since the last reset
// (VmHWM). Linux only; 0 when the status cannot be read.
double lf_residentMb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::strtod(line.c_str() + std::strlen(field), nullptr) / 1024.0;
    return 0.0;
}

// Starts a new peak (the kernel's clear_refs "5" resets VmHWM to the current size).
void lf_resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A three-letter code from an index: AAA, AAB, ...
std::string lf_code(size_t index, size_t letters) {
    std::string code(letters, 'A');
    for (size_t i = letters; i-- > 0; index /= 26)
        code[i] = static_cast<char>('A' + index % 26);
    return code;
}

// A dbase as the shipped one looks: the lists and sections before the records, 2,000
// airlines and 400 models (drawn with a Zipf-like skew, as real fleets are), about one
// record in eight with an operator and one in twenty cargo, and the records either
// sorted by registration (as shipped) or in generation order.
std::string lf_generateDbase(bool sorted) {
    std::mt19937 engine(20240601);
    constexpr size_t airlines = 2000;
    constexpr size_t models = 400;
    const auto skewed = [&](size_t n) {
        // Squaring a uniform draw puts most of the weight on the first codes.
        const double u = std::uniform_real_distribution<double>(0.0, 1.0)(engine);
        return static_cast<size_t>(u * u * static_cast<double>(n));
    };
    std::string modelList;
    for (size_t m = 0; m < models; ++m) {
        if (m > 0)
            modelList += ',';
        modelList += lf_code(m, 4);
    }
    std::string airlineList;
    for (size_t a = 0; a < airlines; ++a) {
        if (a > 0)
            airlineList += ',';
        airlineList += lf_code(a, 3);
    }
    std::string xml = fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?>
<root>
  <aircrafts><aircraft types="{}"/></aircrafts>
  <cargo_types><cargo_type types="AAAB,AAAC"/></cargo_types>
  <heavy><hvy types="AAAA,AAAD,AAAE"/></heavy>
  <large><lar types="AAAF,AAAG,AAAH"/></large>
  <buzjet><bzj types="AAAI"/></buzjet>
  <high_performance><hpf types="AAAJ"/></high_performance>
  <rotorcraft><rot types="AAAK"/></rotorcraft>
  <similar_types><similar types="AAAA,AAAD"/><similar types="AAAF,AAAG,AAAH"/></similar_types>
  <prefixes><similar types="D-,OE-,HB-"/><similar types="N,C-"/></prefixes>
  <ICAO_airlines><ICAO codes="{}"/></ICAO_airlines>
  <cargo_operators><ICAO codes="FDX,UPS"/></cargo_operators>
  <publishers>
)",
                                  modelList, airlineList);
    for (int p = 0; p < 300; ++p)
        xml += fmt::format("    <pub names=\"Publisher{0}, Pub{0} Studios\"/>\n", p);
    xml += "  </publishers>\n  <wingspans><wingspan type=\"AAAA\" meters=\"64.4\"/></wingspans>\n";
    xml += "  <simaddonsP3D><simaddonP3D arpts=\"EHAM,EGLL\"/></simaddonsP3D>\n  <dbase>\n";
    std::unordered_set<std::string> seen;
    std::vector<std::pair<std::string, std::string>> records;
    records.reserve(registrationCount);
    while (records.size() < registrationCount) {
        std::string registration = lf_registration(engine);
        if (!seen.insert(registration).second)
            continue;
        std::string line =
            fmt::format("    <d r=\"{}\" a=\"{}\"", registration, lf_code(skewed(airlines), 3));
        if (engine() % 8 == 0)
            line += fmt::format(" o=\"{}\"", lf_code(skewed(airlines), 3));
        line += fmt::format(" m=\"{}\"", lf_code(skewed(models), 4));
        if (engine() % 20 == 0)
            line += " c=\"1\"";
        line += "/>\n";
        records.emplace_back(std::move(registration), std::move(line));
    }
    if (sorted)
        std::sort(records.begin(), records.end());
    for (const auto& record : records)
        xml += record.second;
    xml += "  </dbase>\n</root>\n";
    return xml;
}

struct BenchData {
    bench::WorkFolder folder{"dbase", "input"};
    std::array<std::string, 2> plainXml; // [0] unsorted, [1] sorted
    std::array<fs::path, 2> encFiles;
    std::vector<std::string> titles;
    DataKey key;

    BenchData() {
        key.generate();
        key.writeNewFile(dataKeyPath);
        for (size_t sorted = 0; sorted < 2; ++sorted) {
            plainXml[sorted] = lf_generateDbase(sorted == 1);
            {
                std::ofstream out("plain.xml", std::ios::binary);
                out.write(plainXml[sorted].data(), static_cast<std::streamsize>(plainXml[sorted].size()));
            }
            encFiles[sorted] = folder.path / fmt::format("dbase-{}.enc", sorted == 1 ? "sorted" : "unsorted");
            gf_encipherFile("plain.xml", encFiles[sorted], key);
            fs::remove("plain.xml");
        }
        fs::copy_file(encFiles[0], dbaseEncPath, fs::copy_options::overwrite_existing);

        std::mt19937 engine(20240602);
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
};

BenchData& lf_data() {
    static BenchData data;
    return data;
}

// The floor for reading an enciphered XML file: libsodium's stream pull of the whole
// file into one buffer in memory, then pugixml parsing that buffer in place. Nothing of
// the project's code runs.
bool lf_decipherAndParseCeiling(const fs::path& encFile, const DataKey& key) {
    std::ifstream in(encFile, std::ios::binary);
    const std::string enc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (enc.size() < streamHeaderBytes)
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(enc.data());
    crypto_secretstream_xchacha20poly1305_state pull;
    if (crypto_secretstream_xchacha20poly1305_init_pull(&pull, bytes, key.data()) != 0)
        return false;
    const size_t chunks = (enc.size() - streamHeaderBytes + cipherChunkBytes - 1) / cipherChunkBytes;
    auto* plain = static_cast<char*>(pugi::get_memory_allocation_function()(chunks * plainChunkBytes + 1));
    size_t plainSize = 0;
    for (size_t offset = streamHeaderBytes; offset < enc.size(); offset += cipherChunkBytes) {
        const size_t length = std::min(cipherChunkBytes, enc.size() - offset);
        unsigned long long produced = 0;
        unsigned char tag = 0;
        if (crypto_secretstream_xchacha20poly1305_pull(
                &pull, reinterpret_cast<unsigned char*>(plain) + plainSize, &produced, &tag, bytes + offset,
                length, nullptr, 0) != 0) {
            pugi::get_memory_deallocation_function()(plain);
            return false;
        }
        plainSize += produced;
    }
    pugi::xml_document document;
    return static_cast<bool>(document.load_buffer_inplace_own(plain, plainSize));
}

double lf_millisecondsOf(const auto& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The project's start-up load (readDbase: decipher to the plain file, parse, build the
// tables) against the ceiling above, on the same file, alternately in one process:
// the ratio is what the goal is about. Also the resident memory: its peak during one
// load and what stays after it, beside the size of the plain XML.
void BM_ReadDbase_VersusDecipherParseCeiling(benchmark::State& state) {
    BenchData& data = lf_data();
    const size_t variant = static_cast<size_t>(state.range(0));
    fs::copy_file(data.encFiles[variant], dbaseEncPath, fs::copy_options::overwrite_existing);
    double loadMs = 0.0;
    double ceilingMs = 0.0;
    double peakMb = 0.0;
    double afterMb = 0.0;
    double beforeMb = 0.0;
    for (auto _ : state) {
        ceilingMs += lf_millisecondsOf([&] {
            if (!lf_decipherAndParseCeiling(data.encFiles[variant], data.key))
                state.SkipWithError("ceiling failed");
        });
        dbaseRecords.clear();
        dbaseRecords.shrink_to_fit();
        // The heap gives back what the last load freed, so that the figures below are
        // this load's own.
        ::malloc_trim(0);
        beforeMb = lf_residentMb("VmRSS:");
        lf_resetPeak();
        loadMs += lf_millisecondsOf([&] {
            if (!readDbase())
                state.SkipWithError("readDbase failed");
        });
        peakMb = lf_residentMb("VmHWM:");
        afterMb = lf_residentMb("VmRSS:");
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["load_ms"] = loadMs / n;
    state.counters["ceiling_ms"] = ceilingMs / n;
    state.counters["ratio"] = loadMs / ceilingMs;
    state.counters["xml_MB"] = static_cast<double>(data.plainXml[variant].size()) / (1024.0 * 1024.0);
    state.counters["peak_MB"] = peakMb - beforeMb;
    state.counters["kept_MB"] = afterMb - beforeMb;
    state.counters["records"] = static_cast<double>(dbaseRecords.size());
    state.SetLabel(variant == 1 ? "sorted file" : "unsorted file");
}
BENCHMARK(BM_ReadDbase_VersusDecipherParseCeiling)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The project's file-to-file decipher (gf_streamDecrypt: key file, read, pull, write).
void BM_ProjectStreamDecryptToFile(benchmark::State& state) {
    BenchData& data = lf_data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(gf_streamDecrypt(data.encFiles[0], dbaseXmlPath));
        fs::remove(dbaseXmlPath);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.plainXml[0].size()));
}
BENCHMARK(BM_ProjectStreamDecryptToFile)->Unit(benchmark::kMillisecond);

void BM_PugixmlParseOnly(benchmark::State& state) {
    const std::string& xml = lf_data().plainXml[0];
    for (auto _ : state) {
        pugi::xml_document document;
        benchmark::DoNotOptimize(document.load_buffer(xml.data(), xml.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_PugixmlParseOnly)->Unit(benchmark::kMillisecond);

// The table building alone (gf_readDbaseDocument), on a document parsed beforehand.
void BM_LoadTablesFromParsedDocument(benchmark::State& state) {
    const std::string& xml = lf_data().plainXml[static_cast<size_t>(state.range(0))];
    pugi::xml_document document;
    document.load_buffer(xml.data(), xml.size());
    for (auto _ : state)
        gf_readDbaseDocument(document);
    state.SetLabel(state.range(0) == 1 ? "sorted file" : "unsorted file");
}
BENCHMARK(BM_LoadTablesFromParsedDocument)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
