#include "system/demo_layout.h"

#include "platform/win32/registry.h"
#include "platform/win32/unicode.h"

#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace ovd::test::sys {

namespace fs = std::filesystem;

namespace {

const wchar_t* const simulatorKey = L"SOFTWARE\\Lockheed Martin\\Prepar3D v5";

fs::path lf_simulatorFolder(const Installation& installation) {
    return installation.sim / L"Prepar3D v5";
}

} // namespace

// The test program cannot run the layout script itself: scripts/test-windows lays the
// demo out before the start and names it in OVD_TEST_DEMO; each test program copies it
// and gives its settings this system's paths.
void layOutDemo(const Installation& installation) {
    const char* source = std::getenv("OVD_TEST_DEMO");
    if (source == nullptr || *source == '\0')
        throw std::runtime_error(
            "OVD_TEST_DEMO names no demo installation (scripts/test-windows lays it out)");
    std::error_code ec;
    fs::remove_all(installation.demo, ec);
    fs::copy(path_from_utf8(source), installation.demo, fs::copy_options::recursive, ec);
    if (ec)
        throw std::runtime_error(std::string("the demo installation could not be copied from ") + source +
                                 ": " + ec.message());
    const fs::path settings = installation.appdata / L"Nimbara_P3D" / L"parameters.xml";
    pugi::xml_document document;
    if (!document.load_file(settings.c_str()))
        throw std::runtime_error("the demo's parameters.xml does not read");
    for (pugi::xml_node p : document.child("root").child("parameters").children("parameter"))
        if (std::string(p.attribute("name").value()) == "lfolder0")
            p.attribute("value") =
                path_to_utf8(lf_simulatorFolder(installation) / L"SimObjects" / L"Airplanes").c_str();
    if (!document.save_file(settings.c_str()))
        throw std::runtime_error("the demo's parameters.xml could not be written");
}

void pointAtDemoSimulator(const Installation& installation) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, simulatorKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("the simulator's registry key could not be made");
    const std::wstring value = lf_simulatorFolder(installation).wstring() + L"\\";
    const LONG result =
        RegSetValueExW(key, L"SetupPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    if (result != ERROR_SUCCESS)
        throw std::runtime_error("the simulator's SetupPath could not be written");
}

void forgetDemoSimulator() {
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, simulatorKey, KEY_WOW64_64KEY, 0);
}

} // namespace ovd::test::sys
