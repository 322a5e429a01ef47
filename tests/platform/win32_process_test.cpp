// The process calls of the entry: command-line splitting by the system's rules, the
// named mutex across processes, the registry stand-in's file, window placement, the
// string resources.

#include "platform/win32/placement.h"
#include "platform/win32/process.h"
#include "platform/win32/registry.h"
#include "platform/win32/resources.h"
#include "platform/win32/shell.h"
#include "platform/win32/windows.h"
#include "support/scoped_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using Args = std::vector<ovd::wide_string>;

struct SplitCase {
    const char* name;
    ovd::wide_string line;
    Args args;
};

TEST(CommandLine, SplitsByTheSystemsRules) {
    const std::vector<SplitCase> cases{
        {"name only", TEXT("prog.exe"), {TEXT("prog.exe")}},
        {"quoted name keeps backslashes",
         TEXT("\"C:\\a b\\prog.exe\" x"),
         {TEXT("C:\\a b\\prog.exe"), TEXT("x")}},
        {"blanks and tabs", TEXT("p  a\t\tb "), {TEXT("p"), TEXT("a"), TEXT("b")}},
        {"quoted blank", TEXT("p \"a b\" c"), {TEXT("p"), TEXT("a b"), TEXT("c")}},
        {"backslashes not before a quote", TEXT("p a\\\\b"), {TEXT("p"), TEXT("a\\\\b")}},
        {"2n backslashes and a quote", TEXT("p a\\\\\"b c\""), {TEXT("p"), TEXT("a\\b c")}},
        {"2n+1 backslashes and a quote", TEXT("p a\\\"b"), {TEXT("p"), TEXT("a\"b")}},
        {"empty quoted argument", TEXT("p \"\" x"), {TEXT("p"), TEXT(""), TEXT("x")}},
        {"three quotes inside quoting", TEXT("p \"a\"\"\"b\""), {TEXT("p"), TEXT("a\"b")}},
        {"quote pair outside quoting", TEXT("p a\"\"b"), {TEXT("p"), TEXT("ab")}},
        {"open quote to the end", TEXT("p \"a b"), {TEXT("p"), TEXT("a b")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ovd::win32::splitCommandLine(c.line), c.args);
        int count = 0;
        WCHAR** argv = CommandLineToArgvW(c.line.c_str(), &count);
        ASSERT_NE(argv, nullptr);
        ASSERT_EQ(count, static_cast<int>(c.args.size()));
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(ovd::wide_string(argv[i]), c.args[static_cast<size_t>(i)]);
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
        EXPECT_EQ(back[i], ovd::wide_string(args[i].begin(), args[i].end())) << i;
}

class NamedMutexTest : public ::testing::Test {
  protected:
    void SetUp() override { ::setenv("OVD_SESSION_DIR", (folder_.path() / "session").c_str(), 1); }
    void TearDown() override { ::unsetenv("OVD_SESSION_DIR"); }

    // Whether another process finds the name taken.
    static bool takenForAnotherProcess(const WCHAR* name) {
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
    const WCHAR* name = TEXT("Local\\$NIMB_P3D$");
    EXPECT_FALSE(takenForAnotherProcess(name));
    const HANDLE first = CreateMutexW(nullptr, FALSE, name);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(takenForAnotherProcess(name));
    EXPECT_FALSE(takenForAnotherProcess(TEXT("Local\\another name")));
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
    static std::optional<ovd::wide_string> setupPath(const WCHAR* key) {
        HKEY h = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS)
            return std::nullopt;
        DWORD type = 0;
        DWORD bytes = 0;
        std::optional<ovd::wide_string> result;
        if (RegQueryValueExW(h, TEXT("SetupPath"), nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS) {
            ovd::wide_string text(bytes / 2, TEXT('\0'));
            DWORD small = 2;
            EXPECT_EQ(RegQueryValueExW(h, TEXT("SetupPath"), nullptr, &type,
                                       reinterpret_cast<BYTE*>(text.data()), &small),
                      bytes > 2 ? ERROR_MORE_DATA : ERROR_SUCCESS);
            EXPECT_EQ(RegQueryValueExW(h, TEXT("SetupPath"), nullptr, &type,
                                       reinterpret_cast<BYTE*>(text.data()), &bytes),
                      ERROR_SUCCESS);
            EXPECT_EQ(type, REG_SZ);
            text.resize(bytes / 2 - 1);
            result = text;
        }
        RegCloseKey(h);
        return result.has_value() ? result : std::optional<ovd::wide_string>(TEXT("<no value>"));
    }

    ovd::test::TempFolder folder_{"registry"};
    std::filesystem::path path_;
};

TEST_F(RegistryTest, KeysAndValuesFromTheFile) {
    const WCHAR* v5 = TEXT("SOFTWARE\\Lockheed Martin\\Prepar3D v5");
    const WCHAR* v6 = TEXT("SOFTWARE\\Lockheed Martin\\Prepar3D v6");
    EXPECT_EQ(setupPath(v5), std::nullopt) << "no file: every key is absent";
    write("# sims\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lockheed Martin\\Prepar3D v5]\r\n"
          "  setuppath =  /opt/sims/Prepar3D v5/  \n\n[HKEY_LOCAL_MACHINE/software/lockheed martin/prepar3d "
          "v6/]\n"
          "Other = x\n");
    EXPECT_EQ(setupPath(v5), TEXT("/opt/sims/Prepar3D v5/"));
    EXPECT_EQ(setupPath(v6), TEXT("<no value>")) << "the key is there, its SetupPath is not";
    EXPECT_EQ(setupPath(TEXT("SOFTWARE\\Lockheed Martin")), std::nullopt);
    HKEY h = nullptr;
    EXPECT_EQ(RegOpenKeyExW(reinterpret_cast<HKEY>(0x80000001u), v5, 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, AWrongLineMakesEveryKeyAbsent) {
    write("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lockheed Martin\\Prepar3D v5]\nSetupPath = /x\nthis is no value\n");
    EXPECT_EQ(setupPath(TEXT("SOFTWARE\\Lockheed Martin\\Prepar3D v5")), std::nullopt);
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
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &DefWindowProcW;
        wc.lpszClassName = TEXT("placement");
        RegisterClassExW(&wc);
        window_ = CreateWindowExW(0, TEXT("placement"), TEXT("w"), WS_CAPTION, 400, 20, 880, 516, nullptr,
                                  nullptr, nullptr, nullptr);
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
    WINDOWPLACEMENT p{};
    p.length = sizeof(p);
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
    WCHAR title[101] = {};
    EXPECT_EQ(LoadStringW(nullptr, 101, title, 100), 11);
    EXPECT_EQ(ovd::wide_string(title), TEXT("Nimbara_P3D"));
    WCHAR small[5] = {};
    EXPECT_EQ(LoadStringW(nullptr, 101, small, 5), 4);
    EXPECT_EQ(ovd::wide_string(small), TEXT("Nimb"));
    EXPECT_EQ(LoadStringW(nullptr, 102, title, 100), 0);
}

// ---- Shell ------------------------------------------------------------------------------

// Opening a folder starts the desktop's opener and returns at once, as the shell does:
// the UI thread never waits for it. The opener here is our own xdg-open, first on PATH,
// that waits until the test lets it finish.
TEST(ShellOpen, StartsTheOpenerAndReturnsWithoutWaitingForIt) {
    ovd::test::TempFolder folder("opener");
    const std::filesystem::path bin = folder / "bin";
    std::filesystem::create_directories(bin);
    const std::filesystem::path go = folder / "go", done = folder / "done", seen = folder / "seen";
    {
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\n"
               << "echo \"$1\" > '" << seen.string() << "'\n"
               << "i=0; while [ ! -f '" << go.string()
               << "' ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done\n"
               << "touch '" << done.string() << "'\n";
    }
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath != nullptr ? oldPath : "";
    ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    ovd::platform::setShellRecordOnly(false);

    const intptr_t result =
        ShellExecuteW(nullptr, TEXT("open"), TEXT("/tmp/some folder"), nullptr, nullptr, SW_SHOWNORMAL);
    EXPECT_GT(result, 32);
    EXPECT_FALSE(std::filesystem::exists(done)) << "the call waited for the opener to finish";
    std::ofstream(go).put('x');
    for (int i = 0; i < 200 && !std::filesystem::exists(done); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_TRUE(std::filesystem::exists(done)) << "the opener ran";
    std::ifstream in(seen);
    std::string argument;
    std::getline(in, argument);
    EXPECT_EQ(argument, "/tmp/some folder") << "one argument, never through a shell";

    // Without an opener the shell refuses.
    ::setenv("PATH", (folder / "empty").c_str(), 1);
    EXPECT_LE(ShellExecuteW(nullptr, TEXT("open"), TEXT("/tmp"), nullptr, nullptr, SW_SHOWNORMAL), 32);
    ::setenv("PATH", savedPath.c_str(), 1);
    ovd::platform::clearShellRecords();
}

// ---- Termination requests -------------------------------------------------------------------

std::atomic<int> requestCalls{0};
std::atomic<int> refusalsLeft{0};

bool lf_takeRequest() {
    ++requestCalls;
    // Refused while "the window does not exist yet".
    return refusalsLeft.fetch_sub(1) <= 0;
}

// In a process of its own (a child with only this thread, as the program's entry is
// when it makes the watch): the signal to the process is the watch's. Exit code 0 when
// the request was refused three times and taken the fourth, and not offered again.
void lf_watchARequestRefusedThreeTimes() {
    requestCalls = 0;
    refusalsLeft = 3;
    {
        const ovd::win32::TerminationWatch watch(&lf_takeRequest);
        ::kill(::getpid(), SIGTERM);
        for (int i = 0; i < 200 && requestCalls.load() < 4; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int taken = requestCalls.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(350));
        if (taken != 4 || requestCalls.load() != 4)
            std::_Exit(10 + requestCalls.load());
    }
    std::_Exit(0);
}

// A request that comes before it can be acted on (the window is not there yet) is kept and
// offered again until it is taken, and then not again.
TEST(TerminationWatch, ARequestThatCannotBeTakenYetIsKeptUntilItIs) {
    // The child runs this test program anew (not a fork of a process with threads).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(lf_watchARequestRefusedThreeTimes(), ::testing::ExitedWithCode(0), "");
}

} // namespace
