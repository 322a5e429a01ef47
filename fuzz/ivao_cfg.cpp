// An IVAO model-matching aircraft.cfg from any bytes: decoded as the text reader decodes
// a file, cut into sections and read without a crash; every livery it keeps has a
// title, an airline and the folder's model.

#include "liveries/ivao_cfg.h"
#include "cfg_reports.h"
#include "foundation/text_files.h"
#include "fuzz_folder.h"
#include "liveries/aircraft_cfg.h"
#include "liveries/livery_data.h"
#include "liveries/scan_reports.h"
#include "refdata/code_tables.h"
#include "refdata/dbase.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ovd::fuzz::WorkFolder work("ivao-cfg");
    static const fs::path folder = [] {
        const fs::path f = work.path() / "IVAO_MTL" / "IVAO_A320";
        for (const char* dir : {"model", "texture", "texture.DLH", "texture.BAW"})
            fs::create_directories(f / dir);
        ovd::knownAirlineCodes = {"DLH", "BAW", "KLM", "ZZZ"};
        ovd::knownModelCodes = {"A320", "B744"};
        return f;
    }();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    try {
        if (ovd::gf_detectCharsetOf(bytes) == ovd::Charset::Unicode ||
            ovd::gf_detectCharsetOf(bytes) == ovd::Charset::Unicode_big_endian)
            ovd::gf_decodeUtf16Lines(bytes, lines);
        else
            ovd::gf_splitLines(bytes, lines);
    } catch (const std::exception&) {
        return 0;
    }
    // Each input starts with fresh code tables and reports: gathered over the whole run
    // they would make the memory grow with it.
    ovd::fuzz::clearCfgReports();
    ovd::gf_clearCodeTables();
    ovd::gf_airlineIndex("");
    ovd::gf_modelIndex("");
    const uint16_t model = ovd::gf_modelIndex("A320");
    const auto liveries = ovd::lf_splitIvaoSections(3, lines, "A320", folder / "aircraft.cfg", folder);
    for (const ovd::LiveryData& livery : liveries)
        if (livery.title.empty() || livery.key.airlineIndex == 0 || livery.key.modelIndex != model)
            std::abort();
    return 0;
}
