#pragma once

// A Traffic Reader thread on a free loopback port with its report queue open, and a
// sender to it: what the UDP benchmarks feed.

#include "foundation/parameters.h"
#include "foundation/run_state.h"
#include "links/realtraffic/traffic_parser.h"
#include "links/realtraffic/traffic_report.h"
#include "links/realtraffic/udp_reader.h"
#include "platform/winsock/winsock.h"
#include "refdata/code_tables.h"

#include <mutex>
#include <string>
#include <thread>

namespace ovd::bench {

class TrafficReaderRig {
  public:
    // Reports within `range` nm of `reference` reach the queue. `ok` is false when Winsock
    // did not start.
    TrafficReaderRig(double range, LatLon reference) {
        WSADATA data{};
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
            return;
        gf_modelIndex("");
        gf_airlineIndex("");
        rangeNm = range;
        AIRBORNE_ONLY.value = false;
        gf_resetReaders();
        trafficReader.setReferencePos(reference);
        {
            std::lock_guard lock(trafficMutex);
            reportQueue.clear();
            trafficProcessing = true;
        }
        trafficReader.boundPort = 0;
        reader_ = std::thread([] { gf_runTrafficReader(0, true); });
        while (trafficReader.boundPort.load() == 0 && !stopRequested.load())
            std::this_thread::yield();
        sender_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        to_.sin_family = AF_INET;
        to_.sin_port = htons(trafficReader.boundPort.load());
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok = true;
    }
    ~TrafficReaderRig() {
        if (!ok)
            return;
        closesocket(sender_);
        trafficReader.stopFlag = true;
        reader_.join();
        {
            std::lock_guard lock(trafficMutex);
            reportQueue.clear();
            trafficProcessing = false;
        }
        gf_resetReaders();
        WSACleanup();
    }
    TrafficReaderRig(const TrafficReaderRig&) = delete;
    TrafficReaderRig& operator=(const TrafficReaderRig&) = delete;

    bool send(const std::string& datagram) const {
        return sendto(sender_, datagram.data(), static_cast<int>(datagram.size()), 0,
                      reinterpret_cast<const sockaddr*>(&to_), sizeof to_) != SOCKET_ERROR;
    }

    bool ok = false;

  private:
    SOCKET sender_ = INVALID_SOCKET;
    sockaddr_in to_{};
    std::thread reader_;
};

} // namespace ovd::bench
