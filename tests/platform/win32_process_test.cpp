// The process calls of the entry: command-line splitting by the system's rules, the
// named mutex across processes, the registry stand-in's file, window placement, the
// string resources.

#include "platform/win32/placement.h"
#include "platform/win32/process.h"
#include "platform/win32/registry.h"
#include "platform/win32/resources.h"
#include "platform/win32/windows.h"
#include "support/scoped_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using Args = std::vector<std::u16string>;

struct SplitCase {
    const char* name;
    std::u16string line;
    Args args;
};

TEST(CommandLine, SplitsByTheSystemsRules) {
    const std::vector<SplitCase> cases{
        {"name only", u"prog.exe", {u"prog.exe"}},
        {"quoted name keeps backslashes", u"\"C:\\a b\\prog.exe\" x", {u"C:\\a b\\prog.exe", u"x"}},
        {"blanks and tabs", u"p  a\t\tb ", {u"p", u"a", u"b"}},
        {"quoted blank", u"p \"a b\" c", {u"p", u"a b", u"c"}},
        {"backslashes not before a quote", u"p a\\\\b", {u"p", u"a\\\\b"}},
        {"2n backslashes and a quote", u"p a\\\\\"b c\"", {u"p", u"a\\b c"}},
        {"2n+1 backslashes and a quote", u"p a\\\"b", {u"p", u"a\"b"}},
        {"empty quoted argument", u"p \"\" x", {u"p", u"", u"x"}},
        {"three quotes inside quoting", u"p \"a\"\"\"b\"", {u"p", u"a\"b"}},
        {"quote pair outside quoting", u"p a\"\"b", {u"p", u"ab"}},
        {"open quote to the end", u"p \"a b", {u"p", u"a b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ovd::win32::splitCommandLine(c.line), c.args);
        int count = 0;
        char16_t** argv = CommandLineToArgvW(c.line.c_str(), &count);
        ASSERT_NE(argv, nullptr);
        ASSERT_EQ(count, static_cast<int>(c.args.size()));
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(std::u16string(argv[i]), c.args[static_cast<size_t>(i)]);
        EXPECT_EQ(argv[count], nullptr);
        LocalFree(argv);
    }
}

TEST(CommandLine, ArgumentsOfMainComeBackUnchanged) {
    const std::vector<std::string> args{"/opt/my prog/Nimbara_P3D",
                                        "--production",
                                        "a b",
                                        "say \"hi\"",
                                        "trail\\",
                                        "trail two\\\\",
                                        "",
                                        "x\\\"y"};
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    ovd::win32::setCommandLine(static_cast<int>(argv.size()), argv.data());
    const Args back = ovd::win32::splitCommandLine(GetCommandLineW());
    ASSERT_EQ(back.size(), args.size());
    for (size_t i = 0; i < args.size(); ++i)
        EXPECT_EQ(back[i], std::u16string(args[i].begin(), args[i].end())) << i;
}

class NamedMutexTest : public ::testing::Test {
  protected:
    void SetUp() override { ::setenv("OVD_SESSION_DIR", (folder_.path() / "session").c_str(), 1); }
    void TearDown() override { ::unsetenv("OVD_SESSION_DIR"); }

    // Whether another process finds the name taken.
    static bool takenForAnotherProcess(const char16_t* name) {
        const pid_t child = ::fork();
        if (child == 0) {
            const HANDLE h = CreateMutexW(nullptr, FALSE, name);
            ::_exit(h != nullptr && GetLastError() == ERROR_ALREADY_EXISTS ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    ovd::test::TempFolder folder_{"mutex"};
};

TEST_F(NamedMutexTest, SecondCreateSeesTheFirstUntilItIsClosed) {
    const char16_t* name = u"Local\\$NIMB_P3D$";
    EXPECT_FALSE(takenForAnotherProcess(name));
    const HANDLE first = CreateMutexW(nullptr, FALSE, name);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(takenForAnotherProcess(name));
    EXPECT_FALSE(takenForAnotherProcess(u"Local\\another name"));
    // In the same process: "already exists", a second handle to it.
    const HANDLE again = CreateMutexW(nullptr, FALSE, name);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    ASSERT_NE(again, nullptr);
    CloseHandle(again);
    EXPECT_TRUE(takenForAnotherProcess(name)) << "one handle is still open";
    CloseHandle(first);
    EXPECT_FALSE(takenForAnotherProcess(name));
}

class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = folder_.path() / "registry.txt";
        ::setenv("OVD_REGISTRY_FILE", path_.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("OVD_REGISTRY_FILE"); }

    void write(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }

    // The SetupPath of the key, or nothing when the key or the value is absent.
    static std::optional<std::u16string> setupPath(const char16_t* key) {
        HKEY h = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS)
            return std::nullopt;
        DWORD type = 0;
        DWORD bytes = 0;
        std::optional<std::u16string> result;
        if (RegQueryValueExW(h, u"SetupPath", nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS) {
            std::u16string text(bytes / 2, u'\0');
            DWORD small = 2;
            EXPECT_EQ(RegQueryValueExW(h, u"SetupPath", nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                                       &small),
                      bytes > 2 ? ERROR_MORE_DATA : ERROR_SUCCESS);
            EXPECT_EQ(RegQueryValueExW(h, u"SetupPath", nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                                       &bytes),
                      ERROR_SUCCESS);
            EXPECT_EQ(type, REG_SZ);
            text.resize(bytes / 2 - 1);
            result = text;
        }
        RegCloseKey(h);
        return result.has_value() ? result : std::optional<std::u16string>(u"<no value>");
    }

    ovd::test::TempFolder folder_{"registry"};
    std::filesystem::path path_;
};

TEST_F(RegistryTest, KeysAndValuesFromTheFile) {
    const char16_t* v5 = u"SOFTWARE\\Lockheed Martin\\Prepar3D v5";
    const char16_t* v6 = u"SOFTWARE\\Lockheed Martin\\Prepar3D v6";
    EXPECT_EQ(setupPath(v5), std::nullopt) << "no file: every key is absent";
    write("# sims\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lockheed Martin\\Prepar3D v5]\r\n"
          "  setuppath =  /opt/sims/Prepar3D v5/  \n\n[HKEY_LOCAL_MACHINE/software/lockheed martin/prepar3d "
          "v6/]\n"
          "Other = x\n");
    EXPECT_EQ(setupPath(v5), u"/opt/sims/Prepar3D v5/");
    EXPECT_EQ(setupPath(v6), u"<no value>") << "the key is there, its SetupPath is not";
    EXPECT_EQ(setupPath(u"SOFTWARE\\Lockheed Martin"), std::nullopt);
    HKEY h = nullptr;
    EXPECT_EQ(RegOpenKeyExW(reinterpret_cast<HKEY>(0x80000001u), v5, 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, AWrongLineMakesEveryKeyAbsent) {
    write("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lockheed Martin\\Prepar3D v5]\nSetupPath = /x\nthis is no value\n");
    EXPECT_EQ(setupPath(u"SOFTWARE\\Lockheed Martin\\Prepar3D v5"), std::nullopt);
    std::string error;
    EXPECT_FALSE(ovd::win32::parseRegistryText("SetupPath = /x\n", error).has_value());
    EXPECT_NE(error.find("line 1"), std::string::npos) << error;
    EXPECT_FALSE(ovd::win32::parseRegistryText("[]\n", error).has_value());
    EXPECT_FALSE(ovd::win32::parseRegistryText("[K]\n= v\n", error).has_value());
    EXPECT_TRUE(ovd::win32::parseRegistryText("; c\n[K]\nA=\n", error).has_value());
}

class PlacementTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ovd::platform::resetWindowModel();
        ovd::win32::resetPlacements();
        WNDCLASSEXW wc;
        wc.lpfnWndProc = &DefWindowProcW;
        wc.lpszClassName = u"placement";
        RegisterClassExW(&wc);
        window_ = CreateWindowExW(0, u"placement", u"w", WS_CAPTION, 400, 20, 880, 516, nullptr, nullptr,
                                  nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        ovd::win32::setWorkArea(RECT{0, 0, 1920, 1040});
        ovd::win32::resetPlacements();
        ovd::platform::resetWindowModel();
    }
    HWND window_ = nullptr;
};

TEST_F(PlacementTest, MinimisedWindowKeepsItsNormalRectangleInWorkspaceCoordinates) {
    // A taskbar at the top: workspace coordinates are 40 pixels above screen ones.
    ovd::win32::setWorkArea(RECT{0, 40, 1920, 1080});
    ASSERT_TRUE(ovd::win32::setWindowShowState(window_, SW_MINIMIZE));
    EXPECT_TRUE(IsIconic(window_));
    RECT now{};
    GetWindowRect(window_, &now);
    EXPECT_EQ(now.left, -32000);
    WINDOWPLACEMENT p;
    ASSERT_TRUE(GetWindowPlacement(window_, &p));
    EXPECT_EQ(p.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
    EXPECT_EQ(p.rcNormalPosition, (RECT{400, -20, 1280, 496}));
    ASSERT_TRUE(ovd::win32::setWindowShowState(window_, SW_RESTORE));
    EXPECT_FALSE(IsIconic(window_));
    GetWindowRect(window_, &now);
    EXPECT_EQ(now, (RECT{400, 20, 1280, 536}));
    ASSERT_TRUE(ovd::win32::setWindowShowState(window_, SW_SHOWMAXIMIZED));
    EXPECT_TRUE(IsZoomed(window_));
    GetWindowRect(window_, &now);
    EXPECT_EQ(now, (RECT{0, 40, 1920, 1080}));
    WINDOWPLACEMENT bad;
    bad.length = 0;
    EXPECT_FALSE(GetWindowPlacement(window_, &bad));
}

TEST(StringResources, TitleAndMissingString) {
    char16_t title[101] = {};
    EXPECT_EQ(LoadStringW(nullptr, 101, title, 100), 11);
    EXPECT_EQ(std::u16string(title), u"Nimbara_P3D");
    char16_t small[5] = {};
    EXPECT_EQ(LoadStringW(nullptr, 101, small, 5), 4);
    EXPECT_EQ(std::u16string(small), u"Nimb");
    EXPECT_EQ(LoadStringW(nullptr, 102, title, 100), 0);
}

} // namespace
