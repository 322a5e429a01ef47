#pragma once

// For the tests that run the program on a demo installation (tools/demo/make_demo.sh):
// child processes, the files they write, the stand-in simulator's trace.

#include "platform/simconnect/trace_line.h"
#include "support/scoped_folder.h"
#include "support/wait_for.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ovd::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A child process; killed at the end unless it has ended.
class Child {
  public:
    Child(const fs::path& folder, std::vector<std::string> args,
          const std::map<std::string, std::string>& env, const fs::path& output) {
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(folder.c_str()) != 0)
                ::_exit(126);
            for (const auto& [k, v] : env)
                ::setenv(k.c_str(), v.c_str(), 1);
            const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~Child() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void signal(int number) const { ::kill(pid_, number); }
    // The exit code once the process ended within the time; nothing otherwise.
    std::optional<int> waitExit(std::chrono::milliseconds timeout) {
        std::optional<int> code;
        ovd::test::waitFor(
            [&] {
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                    exited_ = true;
                    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                    return true;
                }
                return false;
            },
            timeout);
        return code;
    }

  private:
    pid_t pid_ = -1;
    bool exited_ = false;
};

inline uint16_t lf_freeTcpPort() {
    // The system's choice of a free port for a moment; the program binds it soon after.
    static uint16_t next = static_cast<uint16_t>(20000 + ::getpid() % 20000);
    return next++;
}

// Lays out the demo installation in `demo` with the RealTraffic link on `port`; false
// when the builder failed.
inline bool makeDemo(const std::filesystem::path& demo, uint16_t port) {
    const std::string command = "bash '" + std::string(OVD_SOURCE_DIR) + "/tools/demo/make_demo.sh' '" +
                                OVD_ENCIPHER_PATH + "' '" + demo.string() + "' " + std::to_string(port) +
                                " >/dev/null";
    return std::system(command.c_str()) == 0;
}

// The object ids (4th field) of the trace lines of one event.
inline std::vector<std::string> traceObjects(const std::filesystem::path& trace, const std::string& event) {
    std::vector<std::string> ids;
    std::istringstream lines(readFile(trace));
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> fields = standin::splitTraceLine(line);
        if (fields.size() > 3 && fields[2] == event)
            ids.push_back(fields[3]);
    }
    return ids;
}

// How often the text occurs in the file.
inline size_t countIn(const std::filesystem::path& file, const std::string& text) {
    const std::string content = readFile(file);
    size_t count = 0;
    for (size_t at = content.find(text); at != std::string::npos; at = content.find(text, at + 1))
        ++count;
    return count;
}

} // namespace ovd::test
