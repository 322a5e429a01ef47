// The program's registration-code list (input/AIG-regcodes.xml) from any bytes: no
// crash; an unloadable file is removed; every entry read has a title and no empty code.

#include "foundation/files.h"
#include "fuzz_folder.h"
#include "liveries/regcodes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ovd::fuzz::WorkFolder folder("aig-regcodes");
    std::filesystem::create_directories(ovd::aigRegcodesXmlPath.parent_path());
    {
        std::ofstream out(ovd::aigRegcodesXmlPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::vector<ovd::RegcodeEntry> entries;
    const bool read = ovd::readAigRegcodeXml(entries);
    pugi::xml_document document;
    if (!document.load_buffer(data, size) && std::filesystem::exists(ovd::aigRegcodesXmlPath))
        std::abort(); // an unloadable list must be removed
    if (read && entries.empty() &&
        document.child("root").child("aig").child("l").attribute("t").value()[0] != '\0')
        std::abort();
    for (const ovd::RegcodeEntry& entry : entries) {
        if (entry.title.empty())
            std::abort();
        for (const std::string& code : entry.regcodes)
            if (code.empty())
                std::abort();
    }
    return 0;
}
