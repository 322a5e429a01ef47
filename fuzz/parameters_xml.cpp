// Feeds arbitrary bytes to the settings loader as the content of parameters.xml, then
// saves one parameter into whatever the load left. Whatever the bytes:
// - nothing crashes, and every integer parameter ends within its limits;
// - afterwards the file is well-formed and holds every registered parameter;
// - content the loader could not use is kept byte for byte as parameters0.xml;
// - no temporary file is left behind.
//
// The settings path is fixed before main runs, from $APPDATA. So the first start only
// points $APPDATA at a fresh temporary folder and starts the same program again; the
// user's own settings are never touched.

#include "foundation/parameters_xml.h"
#include "foundation/files.h"
#include "foundation/parameters.h"

#include <pugixml.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* preparedVariable = "OVD_FUZZ_APPDATA";
constexpr const char* folderPrefix = "/tmp/ovd-fuzz-parameters-";
std::string preparedFolder;

void lf_check(bool condition) {
    if (!condition)
        std::abort();
}

void lf_writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    lf_check(static_cast<bool>(out));
}

std::string lf_readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <typename Registry>
void lf_checkAllPresent(const pugi::xml_document& document, const Registry& registry) {
    for (const auto* p : registry)
        lf_check(static_cast<bool>(ovd::gf_readStringParameter(document, p->name)));
}

void lf_checkFileComplete() {
    pugi::xml_document document;
    lf_check(static_cast<bool>(document.load_file(ovd::parametersXmlPath.c_str())));
    lf_check(static_cast<bool>(ovd::gf_parametersNode(document)));
    lf_checkAllPresent(document, ovd::boolParameters);
    lf_checkAllPresent(document, ovd::checkBoxParameters);
    lf_checkAllPresent(document, ovd::intParameters);
    lf_checkAllPresent(document, ovd::comboParameters);
    lf_checkAllPresent(document, ovd::stringParameters);
    lf_checkAllPresent(document, ovd::editParameters);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** argv) {
    const char* prepared = std::getenv(preparedVariable);
    if (prepared == nullptr || *prepared == '\0') {
        std::string folder = std::string(folderPrefix) + "XXXXXX";
        if (::mkdtemp(folder.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        ::setenv("APPDATA", folder.c_str(), 1);
        ::setenv(preparedVariable, folder.c_str(), 1);
        ::execv("/proc/self/exe", *argv);
        std::perror("execv");
        std::abort();
    }
    // Never anywhere but in the folder made above, which goes when the run ends.
    preparedFolder = prepared;
    lf_check(preparedFolder.rfind(folderPrefix, 0) == 0);
    lf_check(ovd::parametersXmlPath.string().rfind(preparedFolder + "/", 0) == 0);
    fs::create_directories(ovd::parametersXmlPath.parent_path());
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(preparedFolder, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const fs::path& path = ovd::parametersXmlPath;
    const fs::path backup = ovd::gf_generationName(path.string());
    std::error_code ec;
    fs::remove(backup, ec);
    lf_writeFile(path, bytes);

    const bool rewritten = ovd::gf_loadParameters();
    for (const ovd::IntParameter* p : ovd::intParameters)
        lf_check(p->value >= p->minimum && p->value <= p->maximum);
    for (const ovd::ComboParameter* p : ovd::comboParameters)
        lf_check(p->value >= p->minimum && p->value <= p->maximum);
    if (rewritten)
        lf_check(lf_readFile(backup) == bytes);
    lf_checkFileComplete();

    // One value saved into what the load left, then read back.
    ovd::DESTINATION.value =
        std::string(bytes.substr(0, 8).find('\0') == std::string_view::npos ? bytes.substr(0, 8)
                                                                            : std::string_view("EHAM"));
    const std::string wanted = ovd::DESTINATION.value.get();
    ovd::DESTINATION.saveParameter();
    lf_checkFileComplete();
    pugi::xml_document document;
    lf_check(static_cast<bool>(document.load_file(path.c_str())));
    // Texts that are no valid XML characters (control bytes) may not come back as they
    // went in; everything else must.
    bool plain = true;
    for (char c : wanted)
        plain = plain && (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x80);
    if (plain)
        lf_check(ovd::gf_readStringParameter(document, "DESTINATION") == wanted);
    lf_check(!fs::exists(ovd::gf_replacementPathOf(path)));
    return 0;
}
