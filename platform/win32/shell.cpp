#include "platform/win32/shell.h"
#include "platform/win32/unicode.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::mutex shellMutex;
bool recordOnly = false;
std::vector<ovd::platform::ShellCall> shellCalls;
std::vector<ovd::platform::MessageBoxCall> messageBoxes;
ovd::platform::MessageBoxHandler messageBoxHandler = nullptr;
// Openers started and not yet reaped: each call reaps those that have ended.
std::vector<pid_t> openers;

void lf_reapOpeners() {
    std::erase_if(openers, [](pid_t pid) {
        int status = 0;
        return waitpid(pid, &status, WNOHANG) != 0;
    });
}

ovd::wide_string lf_copy(const WCHAR* text) {
    return text ? ovd::wide_string(text) : ovd::wide_string();
}

// Texts handed to the desktop or to standard error; a text that does not convert
// is shown as "?" rather than failing the call.
std::string lf_toUtf8(const ovd::wide_string& text) {
    try {
        return ovd::wide_to_utf8(text);
    } catch (const std::exception&) {
        return "?";
    }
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
    {
        std::lock_guard lock(shellMutex);
        shellCalls.push_back({lf_copy(verb), lf_copy(file)});
        if (recordOnly)
            return 42;
    }
    const std::string target = lf_toUtf8(lf_copy(file));
    if (target.empty())
        return 2; // ERROR_FILE_NOT_FOUND
    // The target is handed over as one argument vector entry, never through a shell. The
    // opener is started and left to run, as the shell does: whoever calls (the UI thread)
    // never waits for the desktop to open the folder.
    pid_t pid = 0;
    char program[] = "xdg-open";
    std::string arg = target;
    char* argv[] = {program, arg.data(), nullptr};
    std::lock_guard lock(shellMutex);
    lf_reapOpeners();
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0)
        return 31; // SE_ERR_NOASSOC
    openers.push_back(pid);
    return 42;
}

int MessageBoxW(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type) {
    ovd::platform::MessageBoxHandler handler = nullptr;
    {
        std::lock_guard lock(shellMutex);
        messageBoxes.push_back({lf_copy(text), lf_copy(caption), type});
        handler = messageBoxHandler;
    }
    if (handler)
        return handler(owner, lf_copy(text), lf_copy(caption), type);
    std::fprintf(stderr, "[%s] %s\n", lf_toUtf8(lf_copy(caption)).c_str(), lf_toUtf8(lf_copy(text)).c_str());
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

void setShellRecordOnly(bool value) {
    std::lock_guard lock(shellMutex);
    recordOnly = value;
}

std::vector<ShellCall> recordedShellCalls() {
    std::lock_guard lock(shellMutex);
    return shellCalls;
}

std::vector<MessageBoxCall> recordedMessageBoxes() {
    std::lock_guard lock(shellMutex);
    return messageBoxes;
}

void clearShellRecords() {
    std::lock_guard lock(shellMutex);
    shellCalls.clear();
    messageBoxes.clear();
}

void setMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard lock(shellMutex);
    messageBoxHandler = handler;
}

} // namespace ovd::platform
