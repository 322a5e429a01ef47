// The scanned-liveries file's parse step on any XML: it either gives liveries or one of
// its user errors, and what it gives survives a write and a read back unchanged.

#include "liveries/liveries_file.h"
#include "foundation/files.h"
#include "foundation/strings.h"
#include "fuzz_folder.h"
#include "liveries/livery_data.h"
#include "refdata/code_tables.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// A working folder of its own (removed at exit), with the output folder the writer
// needs.
void lf_prepareFolder() {
    static const ovd::fuzz::WorkFolder folder("liveries");
    static const bool ready = std::filesystem::create_directories(ovd::outputFolder) || true;
    (void)ready;
}

bool lf_known(std::string_view text) {
    return text.rfind("51: ", 0) == 0 || text.rfind("52: ", 0) == 0 || text.rfind("533: ", 0) == 0 ||
           text.rfind("999: ", 0) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lf_prepareFolder();
    // Each input starts with fresh code tables: interning every input's codes into one
    // table for the whole run would make the memory grow with the run.
    ovd::gf_clearCodeTables();
    ovd::gf_airlineIndex("");
    ovd::gf_modelIndex("");
    pugi::xml_document document;
    if (!document.load_buffer(data, size))
        return 0;
    std::list<ovd::LiveryData> liveries;
    try {
        ovd::gf_readLiveriesDocument(document, ovd::liveriesScannedPath, liveries);
    } catch (const ovd::UserErrorException& e) {
        if (!lf_known(e.what()))
            std::abort();
        return 0;
    }
    if (liveries.empty())
        std::abort();
    for (const ovd::LiveryData& l : liveries)
        if (l.folder != 0 || l.key.fromDatabase != 0)
            std::abort();

    // Texts with a NUL byte cannot survive XML; the rest must round-trip exactly.
    for (const ovd::LiveryData& l : liveries)
        if (l.title.find('\0') != std::string::npos || l.regcode.find('\0') != std::string::npos)
            return 0;
    liveries.sort(ovd::liveryLess);
    ovd::liveryList = liveries;
    if (!ovd::writeLiveriesScanned())
        std::abort();
    ovd::readLiveriesScanned();
    if (ovd::liveryList != liveries)
        std::abort();
    ovd::liveryList.clear();
    return 0;
}
