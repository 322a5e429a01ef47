#pragma once

// The two UDP readers of RealTraffic's datagrams, each on its own detached thread:
// the Traffic Reader (port 49005, one aircraft per datagram, handed to the traffic
// parser) and the QNH Reader (port 49004, the sea-level pressure). A reader receives
// with a 1 s time-out until its stop flag is set, counts what it hands on for the
// status lights, and reports a failure to the shell, which restarts the run.

#include "links/realtraffic/traffic_parser.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ovd {

inline constexpr uint16_t trafficReaderPort = 49005;
inline constexpr uint16_t qnhReaderPort = 49004;

class UdpReader {
  public:
    // A datagram that fills the whole buffer may have been longer: it is dropped.
    static constexpr int receiveBufferSize = 16384;
    // The receive time-out, so that the stop flag is seen at least once a second.
    static constexpr unsigned long receiveTimeoutMs = 1000;

    UdpReader();
    virtual ~UdpReader();
    UdpReader(const UdpReader&) = delete;
    UdpReader& operator=(const UdpReader&) = delete;

    // One datagram; currentDatagram() is set. Runs on the reader's thread.
    virtual void handle() = 0;
    // Once, when the receive loop has ended normally.
    virtual void stopped() = 0;

    // The datagram being handled (inside the receive buffer, NUL-terminated).
    std::string_view currentDatagram() const { return current_; }

    // Set by the main thread to end the receive loop.
    std::atomic<bool> stopFlag{false};
    // Datagrams handed to handle(), and the count seen at the last light update.
    std::atomic<int32_t> datagramCount{0};
    std::atomic<int32_t> previousCount{0};
    // The local port the socket is bound to; 0 while it is not bound. (A reader may be
    // bound to port 0, the system's choice; tests do that.)
    std::atomic<uint16_t> boundPort{0};

    // --- the reader's own thread only ---
    // Closes the socket when it is open (shut down in both directions first when
    // asked) and marks it invalid.
    void closeSocket(bool shutDownFirst);
    std::uintptr_t socketHandle() const { return socket_; }
    bool winsockStarted() const { return winsockStarted_; }

  private:
    friend void lf_wsaStartup(UdpReader& reader);
    friend void lf_createSocket(UdpReader& reader);
    friend void lf_bindSocket(UdpReader& reader, uint16_t port, bool localOnly);
    friend void receiveDatagrams(UdpReader& reader, bool localOnly);

    std::string_view current_;
    std::unique_ptr<char[]> receiveBuffer_; // receiveBufferSize + 1 for the NUL
    // The previous datagram; kept only while duplicates are dropped.
    std::string lastDatagram_;
    bool winsockStarted_ = false;
    std::uintptr_t socket_;
};

// The Traffic Reader: every datagram goes to the traffic parser.
class TrafficReader : public UdpReader, public TrafficParser {
  public:
    void handle() override;
    void stopped() override;
};

// The QNH Reader: every datagram goes to lf_handleQnh (qnh.h).
class QnhReader : public UdpReader {
  public:
    void handle() override;
    void stopped() override;

    // The last QNH published, hPa; 0 at program start, 1013 after gf_resetReaders.
    std::atomic<int32_t> lastQnh{0};
};

// The two readers; they outlive their threads and serve every run of the process.
extern TrafficReader trafficReader;
extern QnhReader qnhReader;

// Winsock clean-up has been done (once per process, by whichever reader ends first).
extern std::atomic<bool> wsaCleanedUp;

// "{code} {text}", the fixed English text of a Winsock error code.
std::string winsockErrorText(int code);

// The steps of a reader thread; each throws std::runtime_error with the texts of the
// reader's failure table.
void lf_wsaStartup(UdpReader& reader);
void lf_createSocket(UdpReader& reader);
// On 127.0.0.1 when localOnly is set, else on all interfaces.
void lf_bindSocket(UdpReader& reader, uint16_t port, bool localOnly);
// The receive loop: until the stop flag is set. When localOnly is clear a datagram
// equal to the previous one is dropped (RealTraffic on another PC may reach this one
// twice). Closes the socket at the end and calls stopped().
void receiveDatagrams(UdpReader& reader, bool localOnly);

// Bodies of the two reader threads. The QNH Reader binds to 127.0.0.1 while
// rtDetected is set.
void gf_runTrafficReader(uint16_t port, bool localOnly);
void gf_runQnhReader(uint16_t port);

// A UDP reader whose receive loop failed: shows and logs "The {} has stopped with
// error: {}" and requests a stop with reason 6 and a restart delay of 15 s.
void gf_readerStopped(std::string_view readerName, std::string_view errorText);

void lf_readerConnected(std::string_view name);
void lf_readerDisconnected(std::string_view name);

// Main loop: each reader light shows idle when its reader handed on nothing since the
// last call, and flowing again once it does. Nothing while the RealTraffic light is off.
void gf_updateReaderLights();

// The reader state back to the start of a run (a new or lost RealTraffic link, a
// restart): RealTraffic's time and the collected callsigns cleared, stop flags
// cleared, the QNH Reader's last QNH 1013 and its counts 0.
void gf_resetReaders();

} // namespace ovd
