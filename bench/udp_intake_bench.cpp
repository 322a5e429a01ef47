// Traffic datagrams through a real loopback UDP socket, the Traffic Reader thread and
// the parser into the report queue: how many per second, and how many are lost when
// RealTraffic sends 20,000 a second (range(0); 0 sends as fast as the sender can).

#include "foundation/parameters.h"
#include "foundation/run_state.h"
#include "links/realtraffic/traffic_parser.h"
#include "links/realtraffic/udp_reader.h"
#include "platform/winsock/winsock.h"
#include "refdata/code_tables.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int batch = 2000;

// Distinct airborne datagrams near the reference position; every one gives a report.
std::vector<std::string> lf_datagrams() {
    std::vector<std::string> result;
    result.reserve(batch);
    for (int i = 0; i < batch; ++i)
        result.push_back(
            fmt::format("rec,{},52.{:04},4.7{:03},12000,-640,1234,245.5,310,KLM{},B738,PH-B{:03},AMS,"
                        "LHR,{}.25,,,adsb_icao,,,320,,,2.5,,247,,,A3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0",
                        4000000 + i, 3000 + i % 1000, i % 1000, 1000 + i, i % 1000, 1700000000 + i));
    return result;
}

size_t lf_queued() {
    std::lock_guard lock(ovd::trafficMutex);
    return ovd::reportQueue.size();
}

void BM_UdpIntake(benchmark::State& state) {
    const int64_t rate = state.range(0);
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        state.SkipWithError("WSAStartup failed");
        return;
    }
    ovd::gf_modelIndex("");
    ovd::gf_airlineIndex("");
    ovd::rangeNm = 40.0;
    ovd::AIRBORNE_ONLY.value = false;
    ovd::gf_resetReaders();
    ovd::trafficReader.setReferencePos({52.31, 4.77});
    {
        std::lock_guard lock(ovd::trafficMutex);
        ovd::reportQueue.clear();
        ovd::trafficProcessing = true;
    }
    std::thread reader([] { ovd::gf_runTrafficReader(0, true); });
    while (ovd::trafficReader.boundPort.load() == 0 && !ovd::stopRequested.load())
        std::this_thread::yield();

    const SOCKET sender = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(ovd::trafficReader.boundPort.load());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::vector<std::string> datagrams = lf_datagrams();
    const auto spacing = rate > 0 ? std::chrono::nanoseconds(1000000000 / rate) : std::chrono::nanoseconds(0);

    int64_t sent = 0;
    int64_t received = 0;
    for (auto _ : state) {
        auto due = clock_type::now();
        for (const std::string& datagram : datagrams) {
            while (clock_type::now() < due) {
            }
            due += spacing;
            if (sendto(sender, datagram.data(), static_cast<int>(datagram.size()), 0,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to) != SOCKET_ERROR)
                ++sent;
        }
        // Everything sent is in the queue, or lost: wait for all of it, or until the
        // queue has stopped growing for 200 ms.
        size_t seen = lf_queued();
        auto quietSince = clock_type::now();
        while (seen < datagrams.size() && clock_type::now() - quietSince < std::chrono::milliseconds(200)) {
            std::this_thread::yield();
            const size_t now = lf_queued();
            if (now != seen) {
                seen = now;
                quietSince = clock_type::now();
            }
        }
        std::lock_guard lock(ovd::trafficMutex);
        received += static_cast<int64_t>(ovd::reportQueue.size());
        ovd::reportQueue.clear();
    }

    closesocket(sender);
    ovd::trafficReader.stopFlag = true;
    reader.join();
    {
        std::lock_guard lock(ovd::trafficMutex);
        ovd::trafficProcessing = false;
    }
    ovd::gf_resetReaders();
    WSACleanup();

    state.SetItemsProcessed(received);
    state.counters["sent"] = static_cast<double>(sent);
    state.counters["lost"] = static_cast<double>(sent - received);
}
BENCHMARK(BM_UdpIntake)->Arg(20000)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
