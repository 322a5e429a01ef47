// The picture tool, started as a child process of the build machine.

#include "engine/motion_flight.h"

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace ovd::test {

// Runs the picture tool on a trace; true when it made a PNG.
bool drawPicture(const std::filesystem::path& trace, const std::filesystem::path& png,
                 const std::filesystem::path& airport, const std::string& title) {
    std::string tool = OVD_TRACE_PICTURE;
    std::vector<std::string> args{tool, trace.string(), png.string(), "--title", title};
    if (!airport.empty()) {
        args.push_back("--stands");
        args.push_back(airport.string());
    }
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace ovd::test
