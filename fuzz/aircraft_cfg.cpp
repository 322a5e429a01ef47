// The aircraft.cfg parser on any bytes: decoded as the text reader decodes a file, the
// lines are parsed without a crash, every livery it gives is complete, and the key
// readers answer as their whole-line expressions would.

#include "liveries/aircraft_cfg.h"
#include "cfg_reports.h"
#include "foundation/text_files.h"
#include "fuzz_folder.h"
#include "liveries/scan_reports.h"
#include "platform/win32/codepage.h"
#include "refdata/code_tables.h"
#include "refdata/dbase.h"
#include "refdata/dbase_queries.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <regex>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

[[noreturn]] void lf_fail(const std::string& what) {
    std::fprintf(stderr, "fuzz_aircraft_cfg: %s\n", what.c_str());
    std::abort();
}

// An aircraft folder with the parts that the sections below may name, and a little
// reference data, so that the deeper steps are reached.
const fs::path& lf_aircraftFolder() {
    static const ovd::fuzz::WorkFolder work("aircraft-cfg");
    static const fs::path folder = [] {
        const fs::path f = work.path();
        for (const char* dir : {"model", "model.a", "texture", "texture.a"})
            fs::create_directories(f / dir);
        for (const char* file : {"a.air", ".air"})
            std::fclose(std::fopen((f / file).c_str(), "w"));
        // Index 0 is none, as after the dbase reader.
        ovd::gf_airlineIndex("");
        ovd::gf_modelIndex("");
        ovd::knownAirlineCodes = {"DLH", "BAW", "ZZZ"};
        ovd::knownModelCodes = {"A320", "B744"};
        ovd::modelFixes = {{"B74F", "B744"}};
        ovd::heavyModels = {ovd::gf_modelIndex("B744")};
        ovd::dbaseRecords = {{"D-AIUA", {ovd::gf_airlineIndex("DLH"), 0, ovd::gf_modelIndex("A320"), 0, 1}},
                             {"N12", {0, 0, ovd::gf_modelIndex("A320"), 0, 1}}};
        ovd::gf_buildRegistrationIndex();
        ovd::dontUseTitles = {"X"};
        return f;
    }();
    return folder;
}

// The file's bytes as lines, as the text reader gives them.
bool lf_decode(std::string_view bytes, std::vector<std::string>& lines) {
    switch (ovd::gf_detectCharsetOf(bytes)) {
    case ovd::Charset::Unicode:
    case ovd::Charset::Unicode_big_endian:
        try {
            ovd::gf_decodeUtf16Lines(bytes, lines);
        } catch (const std::exception&) {
            return false;
        }
        return true;
    case ovd::Charset::ANSI:
        ovd::gf_splitLines(bytes, lines);
        for (auto& line : lines)
            line = ovd::gf_ansiToUtf8(line);
        return true;
    default:
        ovd::gf_splitLines(bytes, lines);
        return true;
    }
}

void lf_checkReader(const std::string& line, const char* key) {
    static const std::vector<std::pair<const char*, std::regex>> expressions = [] {
        std::vector<std::pair<const char*, std::regex>> list;
        for (const char* k : {"title", "atc_id", "sim"})
            list.emplace_back(k, std::regex(fmt::format("\\s*({})\\s*=\\s*(.*\\S)\\s*", k),
                                            std::regex::ECMAScript | std::regex::icase));
        return list;
    }();
    for (const auto& [k, expression] : expressions) {
        if (std::string_view(k) != key)
            continue;
        std::smatch match;
        const bool matches = std::regex_match(line, match, expression);
        const ovd::KeyValue got = ovd::lf_matchKeyValue(line, key);
        if (got.found != matches || got.value != (matches ? match[2].str() : std::string()))
            lf_fail(fmt::format("reader {} differs from its expression on '{}'", key, line));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& folder = lf_aircraftFolder();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    if (!lf_decode(bytes, lines))
        return 0;

    // Short lines against the expressions themselves (a backtracking matcher is only
    // safe on short lines).
    for (const std::string& line : lines)
        if (line.size() <= 64)
            for (const char* key : {"title", "atc_id", "sim"})
                lf_checkReader(line, key);

    ovd::fuzz::clearCfgReports();
    const std::list<ovd::LiveryData> liveries =
        ovd::lf_parseAircraftCfgLines(3, lines, folder / "aircraft.cfg", folder);
    for (const ovd::LiveryData& livery : liveries)
        if (ovd::isIncomplete(livery) || livery.title.empty() || livery.folder != 3 || livery.title == "X")
            lf_fail(fmt::format("bad livery '{}'", livery.title));
    if (ovd::claimedTitles.size() != liveries.size())
        lf_fail(fmt::format("{} titles claimed for {} liveries; {}", ovd::claimedTitles.size(),
                            liveries.size(), fmt::join(ovd::incompleteSections, " | ")));
    return 0;
}
