// The program's start on the demo world (tools/demo, laid out in a temporary folder),
// from the launch of the executable to "Waiting for Prepar3Dv5 ..." in its Log.txt:
// once as a first start (the liveries scan runs and writes LiveriesScanned.xml), then
// as normal starts (no scan), each closed again as a signal closes it. Needs a display
// (the program opens its window); skipped without one.
//
// Counters: the first start and the normal start (the fastest and the median of the
// normal starts), seconds.

#include "bench_quick.h"
#include "work_folder.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* waitingText = "Waiting for Prepar3Dv5 ...";

bool lf_fileHolds(const fs::path& path, const std::string& text) {
    std::ifstream in(path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return content.find(text) != std::string::npos;
}

// The program started in the demo's program folder with its settings, simulator world
// and registry; the seconds until the text stands in Log.txt (negative: not within
// the time), after which the program is closed again.
double lf_startToWaiting(const fs::path& demo) {
    const fs::path install = demo / "install";
    fs::remove(install / "Log.txt");
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (!entry.starts_with("APPDATA=") && !entry.starts_with("OVD_"))
            env.push_back(entry);
    }
    env.push_back("APPDATA=" + (demo / "appdata").string());
    env.push_back("OVD_SIM_WORLD=" + (demo / "sim" / "world.txt").string());
    env.push_back("OVD_REGISTRY_FILE=" + (demo / "appdata" / "Nimbara_P3D" / "registry.txt").string());
    env.push_back("OVD_SESSION_DIR=" + (demo / "session").string());
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = OVD_PROGRAM_PATH;
    char* argv[] = {program.data(), nullptr};

    const fs::path before = fs::current_path();
    fs::current_path(install);
    pid_t pid = 0;
    const auto start = clock_type::now();
    const int spawned = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data());
    fs::current_path(before);
    if (spawned != 0)
        return -1.0;
    double seconds = -1.0;
    while (clock_type::now() - start < 60s) {
        if (lf_fileHolds(install / "Log.txt", waitingText)) {
            seconds = std::chrono::duration<double>(clock_type::now() - start).count();
            break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return -1.0; // it ended before
        std::this_thread::sleep_for(1ms);
    }
    // Closed as its close button would close it; killed when it does not end.
    kill(pid, SIGTERM);
    int status = 0;
    const auto asked = clock_type::now();
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (clock_type::now() - asked > 30s) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    return seconds;
}

void BM_ProgramStartToWaiting(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no display");
        return;
    }
    const ovd::bench::WorkFolder work("start", ".");
    const fs::path demo = work.path / "demo";
    const std::string make = fmt::format("bash '{}/tools/demo/make_demo.sh' '{}' '{}' >/dev/null",
                                         OVD_SOURCE_DIR, OVD_ENCIPHER_PATH, demo.string());
    if (std::system(make.c_str()) != 0) {
        state.SkipWithError("the demo installation was not laid out");
        return;
    }
    const int normalStarts = ovd::bench::sized(5, 1);
    double first = 0.0;
    std::vector<double> normal;
    for (auto _ : state) {
        first = lf_startToWaiting(demo);
        for (int i = 0; i < normalStarts; ++i)
            normal.push_back(lf_startToWaiting(demo));
    }
    if (first < 0.0 || std::any_of(normal.begin(), normal.end(), [](double s) { return s < 0.0; })) {
        state.SkipWithError("a start did not reach the waiting text");
        return;
    }
    std::sort(normal.begin(), normal.end());
    state.counters["first_start_s"] = first;
    state.counters["normal_fastest_s"] = normal.front();
    state.counters["normal_median_s"] = normal[normal.size() / 2];
}
BENCHMARK(BM_ProgramStartToWaiting)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
