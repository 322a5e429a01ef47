#include "platform/win32/shell.h"
#include "platform/win32/shell_records.h"
#include "platform/win32/unicode.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using ovd::platform::shellText;
using ovd::platform::shellTextUtf8;

std::atomic<ovd::platform::MessageBoxHandler> messageBoxHandler = nullptr;
// Openers started and not yet reaped: each call reaps those that have ended.
std::mutex openerMutex;
std::vector<pid_t> openers;

void lf_reapOpeners() {
    std::erase_if(openers, [](pid_t pid) {
        int status = 0;
        return waitpid(pid, &status, WNOHANG) != 0;
    });
}

ovd::wide_string lf_fromUtf8(const std::string& text) {
    try {
        return ovd::utf8_to_wide(text);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

intptr_t ShellExecuteW(HWND, const WCHAR* verb, const WCHAR* file, const WCHAR*, const WCHAR*, int) {
    if (ovd::platform::recordShellCall(verb, file))
        return 42;
    const std::string target = shellTextUtf8(shellText(file));
    if (target.empty())
        return 2; // ERROR_FILE_NOT_FOUND
    // The target is handed over as one argument vector entry, never through a shell. The
    // opener is started and left to run, as the shell does: whoever calls (the UI thread)
    // never waits for the desktop to open the folder.
    pid_t pid = 0;
    char program[] = "xdg-open";
    std::string arg = target;
    char* argv[] = {program, arg.data(), nullptr};
    std::lock_guard lock(openerMutex);
    lf_reapOpeners();
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0)
        return 31; // SE_ERR_NOASSOC
    openers.push_back(pid);
    return 42;
}

int MessageBoxW(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type) {
    ovd::platform::recordMessageBox(text, caption, type);
    if (const ovd::platform::MessageBoxHandler handler = messageBoxHandler.load())
        return handler(owner, shellText(text), shellText(caption), type);
    ovd::platform::writeMessageBox(text, caption);
    return IDOK;
}

namespace ovd::platform {

void startTestShell() {}

std::optional<ovd::wide_string> roamingAppDataFolder() {
    if (const char* appData = std::getenv("APPDATA"); appData && *appData)
        return lf_fromUtf8(appData);
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return lf_fromUtf8(xdg);
    if (const char* home = std::getenv("HOME"); home && *home)
        return lf_fromUtf8(std::string(home) + "/.config");
    return std::nullopt;
}

void setMessageBoxHandler(MessageBoxHandler handler) {
    messageBoxHandler = handler;
}

} // namespace ovd::platform
