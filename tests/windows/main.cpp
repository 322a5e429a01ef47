// The entry of test_windows.
//
// The tests run in a folder of their own below the user's temp folder, as the Linux test
// programs do. The user's roaming application-data folder is where the program keeps its
// settings; the program's path constants are built from it before main runs. Under Wine
// (a prefix made for the tests) the first start makes it the folder of a user named
// Jürgen, as such a user's Windows has it, and starts the same program again, which then
// finds every path of the program below a non-ASCII folder. On Windows the user's own
// folder stays; the cases that need a non-ASCII one say so and are skipped.
//
//   test_windows [Google Test options]
//   test_windows --bind-port PORT    binds 127.0.0.1:PORT (TCP, no options) and exits
//                                    with 0 or the Winsock error: the second program of
//                                    the port cases

#include "foundation/log.h"
#include "platform/win32/shell.h"
#include "platform/win32/unicode.h"
#include "platform/win32/windows.h"
#include "windows/windows_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* folderVariable = L"OVD_TEST_FOLDER";
constexpr const wchar_t* shellFoldersKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

bool lf_isAscii(const std::wstring& text) {
    for (const wchar_t c : text)
        if (c > 0x7F)
            return false;
    return true;
}

// Under Wine: the roaming folder of this prefix's user becomes the one of a user named
// Jürgen (C:\users\Jürgen\AppData\Roaming beside the own profile), unless it has a
// non-ASCII name already. The prefix is the tests' own, so it stays so.
void lf_useNonAsciiRoamingFolder() {
    if (!ovd::wintest::underWine())
        return;
    const std::optional<ovd::wide_string> roaming = ovd::platform::roamingAppDataFolder();
    if (roaming && !lf_isAscii(*roaming))
        return;
    wchar_t profile[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH) == 0)
        return;
    const fs::path folder =
        fs::path(profile).parent_path() / ovd::wintest::nonAsciiUser / "AppData" / "Roaming";
    std::error_code ec;
    fs::create_directories(folder, ec);
    const std::wstring value = folder.wstring();
    RegSetKeyValueW(HKEY_CURRENT_USER, shellFoldersKey, L"AppData", REG_EXPAND_SZ, value.c_str(),
                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

int lf_bindPort(const wchar_t* portText) {
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return 1;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return WSAGetLastError();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(std::wcstoul(portText, nullptr, 10)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int code =
        bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : WSAGetLastError();
    closesocket(s);
    WSACleanup();
    return code;
}

// The first start: a fresh test folder, the roaming folder, and the same program again.
int lf_prepareAndRestart() {
    lf_useNonAsciiRoamingFolder();
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    const fs::path base = fs::path(temp) / (L"ovd-wintest-" + std::to_wstring(GetCurrentProcessId()));
    fs::create_directories(base);
    SetEnvironmentVariableW(folderVariable, base.c_str());

    wchar_t self[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    std::wstring commandLine = GetCommandLineW();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    DWORD code = 2;
    if (CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, base.c_str(), &startup,
                       &info)) {
        WaitForSingleObject(info.hProcess, INFINITE);
        GetExitCodeProcess(info.hProcess, &code);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
    std::error_code ec;
    fs::remove_all(base, ec);
    return static_cast<int>(code);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wstring(argv[1]) == L"--bind-port")
        return lf_bindPort(argv[2]);
    wchar_t prepared[MAX_PATH * 4] = {};
    if (GetEnvironmentVariableW(folderVariable, prepared, MAX_PATH * 4) == 0)
        return lf_prepareAndRestart();
    SetCurrentDirectoryW(prepared);
    // Programs the tests start prepare their own.
    SetEnvironmentVariableW(folderVariable, nullptr);
    (void)ovd::wintest::testFolder();
    ovd::gf_openLog();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
