// The simulator's SetupPath read from the real registry: the keys of Prepar3D v5 and v6
// below HKEY_LOCAL_MACHINE in the 64-bit view, set here with the registry calls.

#include "app/startup.h"
#include "platform/win32/registry.h"
#include "platform/win32/windows.h"
#include "windows/windows_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace ovd {
namespace {

const wchar_t* const v5Key = L"SOFTWARE\\Lockheed Martin\\Prepar3D v5";
const wchar_t* const v6Key = L"SOFTWARE\\Lockheed Martin\\Prepar3D v6";

bool lf_keyExists(const wchar_t* key, REGSAM view) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ | view, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

// A value as the registry keeps it: its type and raw bytes.
struct RawValue {
    DWORD type;
    std::vector<BYTE> bytes;
};

RawValue lf_string(const std::wstring& text, bool terminated = true) {
    const size_t units = text.size() + (terminated ? 1 : 0);
    std::vector<BYTE> bytes(units * sizeof(wchar_t));
    std::memcpy(bytes.data(), text.c_str(), bytes.size());
    return {REG_SZ, bytes};
}

RawValue lf_dword(DWORD value) {
    std::vector<BYTE> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return {REG_DWORD, bytes};
}

class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A PC with the simulator installed keeps its keys: nothing here touches them.
        for (const wchar_t* key : {v5Key, v6Key})
            for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY})
                if (lf_keyExists(key, view)) {
                    GTEST_SKIP() << "Prepar3D's registry keys exist on this PC; they are left alone";
                }
        owned_ = true;
    }
    void TearDown() override {
        if (!owned_)
            return;
        for (const wchar_t* key : {v5Key, v6Key})
            for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY})
                RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key, view, 0);
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Lockheed Martin", KEY_WOW64_64KEY, 0);
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Lockheed Martin", KEY_WOW64_32KEY, 0);
    }

    // Makes the key in the view; with a value, sets SetupPath to it.
    static void makeKey(const wchar_t* key, REGSAM view, const std::optional<RawValue>& value) {
        HKEY handle = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_WRITE | view, nullptr, &handle,
                                  nullptr),
                  ERROR_SUCCESS);
        if (value) {
            EXPECT_EQ(RegSetValueExW(handle, L"SetupPath", 0, value->type, value->bytes.data(),
                                     static_cast<DWORD>(value->bytes.size())),
                      ERROR_SUCCESS);
        }
        RegCloseKey(handle);
    }

    bool owned_ = false;
};

struct SetupPathCase {
    const char* name;
    int version;        // the version asked for
    const wchar_t* key; // the key made, null for none
    REGSAM view;        // where it is made
    std::optional<RawValue> value;
    bool installed;        // what gf_p3dInstalled answers
    std::wstring expected; // what gf_p3dSetupPath answers
};

TEST_F(RegistryTest, SetupPathOfEachVersionFromItsKey) {
    const std::vector<SetupPathCase> cases = {
        {"v5", 5, v5Key, KEY_WOW64_64KEY, lf_string(L"D:\\Prepar3D v5\\"), true, L"D:\\Prepar3D v5\\"},
        {"v6 with a non-ASCII folder", 6, v6Key, KEY_WOW64_64KEY,
         lf_string(L"C:\\Spiele\\Prepar3D v6 J\u00fcrgen \u03a9\\"), true,
         L"C:\\Spiele\\Prepar3D v6 J\u00fcrgen \u03a9\\"},
        {"v5 asked, only v6 there", 5, v6Key, KEY_WOW64_64KEY, lf_string(L"E:\\P3D v6\\"), false, L""},
        {"no key at all", 6, nullptr, KEY_WOW64_64KEY, std::nullopt, false, L""},
        {"key without SetupPath", 5, v5Key, KEY_WOW64_64KEY, std::nullopt, true, L""},
        {"SetupPath a number", 6, v6Key, KEY_WOW64_64KEY, lf_dword(0x12345678), true, L""},
        {"SetupPath empty", 5, v5Key, KEY_WOW64_64KEY, lf_string(L""), true, L""},
        {"stored without its closing zero", 5, v5Key, KEY_WOW64_64KEY, lf_string(L"F:\\Sim v5", false), true,
         L"F:\\Sim v5"},
        // A 64-bit simulator's installer writes the 64-bit view; the 32-bit one is another key.
        {"only in the 32-bit view", 5, v5Key, KEY_WOW64_32KEY, lf_string(L"G:\\P3D v5\\"), false, L""},
    };
    for (const SetupPathCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        if (c.key != nullptr)
            makeKey(c.key, c.view, c.value);
        EXPECT_EQ(gf_p3dInstalled(c.version), c.installed);
        EXPECT_EQ(gf_p3dSetupPath(c.version), c.expected);
    }
}

TEST_F(RegistryTest, BothVersionsInstalledAreBothFound) {
    makeKey(v5Key, KEY_WOW64_64KEY, lf_string(L"D:\\Prepar3D v5\\"));
    makeKey(v6Key, KEY_WOW64_64KEY, lf_string(L"D:\\Prepar3D v6\\"));
    gf_probeP3dInstallations();
    EXPECT_TRUE(p3dV5Installed.load());
    EXPECT_TRUE(p3dV6Installed.load());
    EXPECT_EQ(gf_p3dSetupPath(5), L"D:\\Prepar3D v5\\");
    EXPECT_EQ(gf_p3dSetupPath(6), L"D:\\Prepar3D v6\\");
    TearDown();
    gf_probeP3dInstallations();
    EXPECT_FALSE(p3dV5Installed.load());
    EXPECT_FALSE(p3dV6Installed.load());
}

// A path far longer than MAX_PATH comes back whole: the value's size is asked first.
TEST_F(RegistryTest, LongSetupPathComesBackWhole) {
    std::wstring path = L"C:\\";
    while (path.size() < 1000)
        path += L"Ordner \u00e9\u00e8\u00ea\\";
    makeKey(v5Key, KEY_WOW64_64KEY, lf_string(path));
    EXPECT_EQ(gf_p3dSetupPath(5), path);
}

} // namespace
} // namespace ovd
