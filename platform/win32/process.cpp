#include "platform/win32/process.h"

#include "platform/win32/handle_table.h"
#include "platform/win32/unicode.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include <atomic>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using ovd::platform::detail::HandleKind;
using ovd::platform::detail::HandleObject;

// One named mutex of this process: the lock file stays open (and locked, unless another
// process holds it) while any handle of this process refers to it.
struct NamedMutex {
    int fd = -1;
    int handles = 0;
};

std::mutex mutexTableLock;
std::map<std::string, NamedMutex*>& namedMutexes() {
    static auto* table = new std::map<std::string, NamedMutex*>;
    return *table;
}

std::mutex commandLineLock;
ovd::wide_string& commandLineText() {
    static auto* text = new ovd::wide_string;
    return *text;
}

fs::path lf_sessionFolder() {
    if (const char* dir = std::getenv("OVD_SESSION_DIR"); dir != nullptr && *dir != '\0')
        return dir;
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir != nullptr && *dir != '\0')
        return fs::path(dir) / "ovd-session";
    return fs::temp_directory_path() / ("ovd-session-" + std::to_string(::getuid()));
}

// The lock file's name of a mutex name: the namespace prefix dropped, every character
// outside [A-Za-z0-9._-] written as %XX of its UTF-8 bytes (so "$" cannot clash with
// a letter and no name can reach outside the folder).
std::string lf_lockFileName(ovd::wide_string name) {
    for (const ovd::wide_string prefix : {TEXT("Local\\"), TEXT("Global\\")})
        if (name.compare(0, prefix.size(), prefix) == 0) {
            name.erase(0, prefix.size());
            break;
        }
    const std::string utf8 = ovd::wide_to_utf8(name);
    std::string out;
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const unsigned char c : utf8) {
        if (std::isalnum(c) || c == '.' || c == '_' || c == '-') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out + ".lock";
}

} // namespace

HANDLE CreateMutexW(void* /*attributes*/, BOOL initialOwner, const WCHAR* name) {
    if (initialOwner) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HandleObject object;
    object.kind = HandleKind::mutex;
    if (name == nullptr || *name == TEXT('\0')) {
        SetLastError(ERROR_SUCCESS);
        return ovd::platform::detail::newHandle(std::move(object));
    }
    std::string key;
    try {
        key = lf_lockFileName(name);
    } catch (const std::exception&) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    object.mutexName = key;
    std::lock_guard lock(mutexTableLock);
    auto& table = namedMutexes();
    if (const auto found = table.find(key); found != table.end()) {
        ++found->second->handles;
        SetLastError(ERROR_ALREADY_EXISTS);
        return ovd::platform::detail::newHandle(std::move(object));
    }
    std::error_code ec;
    const fs::path folder = lf_sessionFolder();
    fs::create_directories(folder, ec);
    const int fd = ::open((folder / key).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    DWORD result = ERROR_SUCCESS;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            ::close(fd);
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        // Held by another process: the object exists already. The handle is given all
        // the same, as the system does; it is the caller's to close.
        result = ERROR_ALREADY_EXISTS;
    }
    table.emplace(key, new NamedMutex{fd, 1});
    SetLastError(result);
    return ovd::platform::detail::newHandle(std::move(object));
}

namespace ovd::platform::detail {

void releaseNamedMutex(const std::string& mutexName) {
    if (mutexName.empty())
        return;
    std::lock_guard lock(mutexTableLock);
    auto& table = namedMutexes();
    const auto found = table.find(mutexName);
    if (found == table.end() || --found->second->handles > 0)
        return;
    ::close(found->second->fd); // releases the lock for the other processes
    delete found->second;
    table.erase(found);
}

} // namespace ovd::platform::detail

const WCHAR* GetCommandLineW() {
    std::lock_guard lock(commandLineLock);
    return commandLineText().c_str();
}

WCHAR** CommandLineToArgvW(const WCHAR* commandLine, int* count) {
    if (count == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<ovd::wide_string> args;
    if (commandLine == nullptr || *commandLine == TEXT('\0')) {
        std::error_code ec;
        const fs::path self = fs::read_symlink("/proc/self/exe", ec);
        args.push_back(ovd::utf8_to_wide(ec ? std::string() : self.string()));
    } else {
        args = ovd::win32::splitCommandLine(commandLine);
    }
    // One block: the pointer array, then the texts, so one LocalFree frees all.
    size_t units = 0;
    for (const auto& a : args)
        units += a.size() + 1;
    const size_t pointerBytes = (args.size() + 1) * sizeof(WCHAR*);
    char* block = static_cast<char*>(std::malloc(pointerBytes + units * sizeof(WCHAR)));
    if (block == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto** pointers = reinterpret_cast<WCHAR**>(block);
    auto* text = reinterpret_cast<WCHAR*>(block + pointerBytes);
    for (size_t i = 0; i < args.size(); ++i) {
        pointers[i] = text;
        std::memcpy(text, args[i].c_str(), (args[i].size() + 1) * sizeof(WCHAR));
        text += args[i].size() + 1;
    }
    pointers[args.size()] = nullptr;
    *count = static_cast<int>(args.size());
    return pointers;
}

void* LocalFree(void* memory) {
    std::free(memory);
    return nullptr;
}

namespace ovd::win32 {

ovd::wide_string quoteArgument(const ovd::wide_string& argument) {
    if (!argument.empty() && argument.find_first_of(TEXT(" \t\"")) == ovd::wide_string::npos)
        return argument;
    ovd::wide_string out = TEXT("\"");
    size_t backslashes = 0;
    for (const WCHAR c : argument) {
        if (c == TEXT('\\')) {
            ++backslashes;
            continue;
        }
        if (c == TEXT('"')) {
            out.append(backslashes * 2 + 1, TEXT('\\'));
        } else {
            out.append(backslashes, TEXT('\\'));
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, TEXT('\\')); // before the closing quote they must be doubled
    out += TEXT('"');
    return out;
}

void setCommandLine(int argc, const char* const* argv) {
    ovd::wide_string line;
    for (int i = 0; i < argc; ++i) {
        ovd::wide_string arg;
        try {
            arg = utf8_to_wide(argv[i]);
        } catch (const std::exception&) {
            arg = TEXT("?");
        }
        if (i > 0)
            line += TEXT(' ');
        // The program name is taken up to its closing quote, without escapes.
        line += i == 0 ? (arg.find_first_of(TEXT(" \t")) == ovd::wide_string::npos
                              ? arg
                              : TEXT("\"") + arg + TEXT("\""))
                       : quoteArgument(arg);
    }
    std::lock_guard lock(commandLineLock);
    commandLineText() = std::move(line);
}

std::vector<ovd::wide_string> splitCommandLine(const ovd::wide_string& commandLine) {
    std::vector<ovd::wide_string> args;
    size_t i = 0;
    const size_t n = commandLine.size();
    // The program name: no escapes; quotes only group.
    ovd::wide_string name;
    if (i < n && commandLine[i] == TEXT('"')) {
        ++i;
        while (i < n && commandLine[i] != TEXT('"'))
            name += commandLine[i++];
        if (i < n)
            ++i;
    } else {
        while (i < n && commandLine[i] != TEXT(' ') && commandLine[i] != TEXT('\t'))
            name += commandLine[i++];
    }
    args.push_back(std::move(name));
    while (i < n && (commandLine[i] == TEXT(' ') || commandLine[i] == TEXT('\t')))
        ++i;
    if (i >= n)
        return args;

    ovd::wide_string current;
    int quotes = 0; // odd while inside quoting
    size_t backslashes = 0;
    while (i < n) {
        const WCHAR c = commandLine[i];
        if ((c == TEXT(' ') || c == TEXT('\t')) && (quotes & 1) == 0) {
            args.push_back(std::move(current));
            current.clear();
            backslashes = 0;
            quotes = 0;
            while (i < n && (commandLine[i] == TEXT(' ') || commandLine[i] == TEXT('\t')))
                ++i;
            if (i >= n)
                return args;
            continue;
        }
        if (c == TEXT('\\')) {
            current += c;
            ++backslashes;
            ++i;
            continue;
        }
        if (c == TEXT('"')) {
            if (backslashes % 2 == 0) {
                current.erase(current.size() - backslashes / 2);
                ++quotes;
            } else {
                current.erase(current.size() - backslashes / 2 - 1);
                current += TEXT('"');
            }
            ++i;
            backslashes = 0;
            while (i < n && commandLine[i] == TEXT('"')) {
                if (++quotes == 3) {
                    current += TEXT('"');
                    quotes = 0;
                }
                ++i;
            }
            if (quotes == 2)
                quotes = 0;
            continue;
        }
        current += c;
        backslashes = 0;
        ++i;
    }
    args.push_back(std::move(current));
    return args;
}

struct TerminationWatch::State {
    std::atomic<bool> stop{false};
    sigset_t signals{};
    sigset_t previous{};
    std::thread thread;
};

TerminationWatch::TerminationWatch(bool (*onRequest)()) : state_(new State) {
    sigemptyset(&state_->signals);
    sigaddset(&state_->signals, SIGTERM);
    sigaddset(&state_->signals, SIGINT);
    sigaddset(&state_->signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &state_->signals, &state_->previous);
    State* state = state_;
    state_->thread = std::thread([state, onRequest] {
        const timespec step{0, 100'000'000};
        bool pending = false;
        while (!state->stop.load()) {
            if (sigtimedwait(&state->signals, nullptr, &step) > 0)
                pending = true;
            if (pending)
                pending = !onRequest();
        }
    });
}

TerminationWatch::~TerminationWatch() {
    state_->stop = true;
    state_->thread.join();
    pthread_sigmask(SIG_SETMASK, &state_->previous, nullptr);
    delete state_;
}

} // namespace ovd::win32
