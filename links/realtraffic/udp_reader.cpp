#include "links/realtraffic/udp_reader.h"

#include "foundation/log.h"
#include "foundation/run_state.h"
#include "foundation/status_line.h"
#include "foundation/window_requests.h"
#include "links/realtraffic/outside_text.h"
#include "links/realtraffic/qnh.h"
#include "links/realtraffic/rt_status.h"
#include "links/realtraffic/rt_tcp_link.h"
#include "platform/winsock/winsock.h"

#include <fmt/format.h>

#include <cstring>
#include <exception>
#include <stdexcept>

namespace ovd {

TrafficReader trafficReader;
QnhReader qnhReader;
std::atomic<bool> wsaCleanedUp{false};

namespace {

// A light goes to `value` unless it shows that its reader has stopped: only a new
// run of the reader switches a stopped light on again.
void lf_setLightUnlessStopped(std::atomic<uint32_t>& light, uint32_t value) {
    // A failed exchange reloads current, so the test for stopped is repeated on the fresh value. A
    // plain store could overwrite a stopped that the reader thread wrote after the load.
    uint32_t current = light.load();
    while (current != readerLightStopped && !light.compare_exchange_weak(current, value)) {
    }
}

void lf_updateLight(UdpReader& reader, std::atomic<uint32_t>& light, std::atomic<bool>& flowing) {
    // Read once, so that the value compared is also the value remembered; a datagram arriving
    // meanwhile counts for the next call. With 40 remembered and 43 read the light shows flowing;
    // if the next call reads 43 again, it goes idle.
    const int32_t count = reader.datagramCount.load();
    if (count == reader.previousCount.load()) {
        lf_setLightUnlessStopped(light, readerLightIdle);
        gf_repaintStatusBlock();
        flowing.store(false);
    } else if (!flowing.exchange(true)) {
        // The exchange lets this branch run just on the change from idle to flowing, so a steady
        // stream causes no repaint per call.
        lf_setLightUnlessStopped(light, readerLightFlowing);
        gf_repaintStatusBlock();
    }
    reader.previousCount.store(count);
}

void lf_setLight(std::atomic<uint32_t>& light, uint32_t value) {
    // Unconditional, unlike lf_setLightUnlessStopped: this is how a new run switches a stopped
    // light on again.
    light.store(value);
    gf_repaintStatusBlock();
}

// The end of a reader thread, also after a failure: the socket closed, Winsock
// cleaned up once per process (and only by a reader whose start-up worked, as the
// start-ups are counted).
void lf_endReader(UdpReader& reader) {
    reader.closeSocket(false);
    // The exchange stands second so that a reader whose start-up failed does not use up the flag.
    // When both readers end together, one of them sees false and does the clean-up.
    if (reader.winsockStarted() && !wsaCleanedUp.exchange(true))
        WSACleanup();
}

} // namespace

// ---- UdpReader ------------------------------------------------------------------

UdpReader::UdpReader()
    : receiveBuffer_(std::make_unique<char[]>(receiveBufferSize + 1)), socket_(INVALID_SOCKET) {}

UdpReader::~UdpReader() = default;

// Harmless to call twice: after a normal end the receive loop has already closed the socket, and
// the call from lf_endReader returns at the first test.
void UdpReader::closeSocket(bool shutDownFirst) {
    if (socket_ == INVALID_SOCKET)
        return;
    // Has to come before closesocket, after which the handle is no longer valid.
    if (shutDownFirst)
        shutdown(socket_, SD_BOTH);
    closesocket(socket_);
    socket_ = INVALID_SOCKET;
    boundPort.store(0);
}

void TrafficReader::handle() {
    processLine(currentDatagram());
}

// Reached after a normal end of the loop; a failure bypasses it, which is why gf_runTrafficReader
// sets the stopped light again for both cases.
void TrafficReader::stopped() {
    lf_setLight(trafficReaderLight, readerLightStopped);
    gf_log("Traffic Reader has stopped");
}

void QnhReader::handle() {
    lf_handleQnh(*this, currentDatagram());
}

// Leaves the light alone; gf_runQnhReader sets it once the socket is closed.
void QnhReader::stopped() {
    gf_log("QNH Reader has stopped");
}

// ---- Texts ----------------------------------------------------------------------

std::string winsockErrorText(int code) {
    // Stays in place for a code the switch does not list, so the number is still reported.
    const char* text = "Unknown errror code";
    switch (code) {
    case 10004:
        text = "Interrupted system call";
        break;
    case 10009:
        text = "Bad file number";
        break;
    case 10013:
        text = "Permission denied";
        break;
    case 10014:
        text = "Bad address";
        break;
    case 10022:
        text = "Invalid argument";
        break;
    case 10024:
        text = "Too many open sockets";
        break;
    case 10035:
        text = "Operation would block";
        break;
    case 10036:
        text = "Operation now in progress";
        break;
    case 10037:
        text = "Operation already in progress";
        break;
    case 10038:
        text = "Socket operation on non-socket";
        break;
    case 10039:
        text = "Destination address required";
        break;
    case 10040:
        text = "Messenger too long";
        break;
    case 10041:
        text = "Protocol wrong type for socket";
        break;
    case 10042:
        text = "Bad protocol option";
        break;
    case 10043:
        text = "Protocol not supported";
        break;
    case 10044:
        text = "Socket type not supported";
        break;
    case 10045:
        text = "Operation not supported on socket";
        break;
    case 10046:
        text = "Protocol family not supported";
        break;
    case 10047:
        text = "Address family not supported";
        break;
    case 10048:
        text = "Address already in use";
        break;
    case 10049:
        text = "Can't assign requested address";
        break;
    case 10050:
        text = "Network is down";
        break;
    case 10051:
        text = "Network is unreachable";
        break;
    case 10052:
        text = "Net connection reset";
        break;
    case 10053:
        text = "Software caused connection abort";
        break;
    case 10054:
        text = "Connection reset by peer";
        break;
    case 10055:
        text = "No buffer space available";
        break;
    case 10056:
        text = "Socket is already connected";
        break;
    case 10057:
        text = "Socket is not connected";
        break;
    case 10058:
        text = "Can't send numLines socket shutdown";
        break;
    case 10059:
        text = "Too many references, can't splice";
        break;
    case 10060:
        text = "Connection timed out";
        break;
    case 10061:
        text = "Connection refused";
        break;
    case 10062:
        text = "Too many levels of symbolic links";
        break;
    case 10063:
        text = "File name too long";
        break;
    case 10064:
        text = "Host is down";
        break;
    case 10065:
        text = "No route to host";
        break;
    case 10066:
        text = "Directory not empty";
        break;
    case 10067:
        text = "Too many processes";
        break;
    case 10068:
        text = "Too many users";
        break;
    case 10069:
        text = "Disc quota exceeded";
        break;
    case 10070:
        text = "Stale NFS file handle";
        break;
    case 10071:
        text = "Too many levels of remote in path";
        break;
    case 10091:
        text = "Network system is unavailable";
        break;
    case 10092:
        text = "Winsock version out of range";
        break;
    case 10093:
        text = "WSAStartup not yet called";
        break;
    case 10101:
        text = "Graceful shutdown in progress";
        break;
    case 11001:
        text = "Host not found";
        break;
    case 11004:
        text = "No host data of that type was found";
        break;
    default:
        break;
    }
    // For example, 10048 gives "10048 Address already in use".
    return fmt::format("{} {}", code, text);
}

// ---- The steps of a reader thread ------------------------------------------------

void lf_wsaStartup(UdpReader& reader) {
    WSADATA data{};
    const int rc = WSAStartup(MAKEWORD(2, 2), &data);
    // WSAStartup returns its error code directly; WSAGetLastError cannot be relied on before a
    // successful start-up, so the bare number is reported.
    if (rc != 0)
        throw std::runtime_error(fmt::format("WSA startup error: {}", rc));
    // Set after success, because lf_endReader takes it as proof that there is a start-up to undo.
    reader.winsockStarted_ = true;
}

void lf_createSocket(UdpReader& reader) {
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        throw std::runtime_error(
            fmt::format("failed to create the socket, error: {}", winsockErrorText(WSAGetLastError())));
    // Stored after the check, so a failed creation leaves the reader's socket marked invalid and
    // closeSocket has nothing to do.
    reader.socket_ = s;
}

void lf_bindSocket(UdpReader& reader, uint16_t port, bool localOnly) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(localOnly ? INADDR_LOOPBACK : INADDR_ANY);
    if (bind(reader.socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR)
        throw std::runtime_error(
            fmt::format("bind to stream socket failed, error: {}", winsockErrorText(WSAGetLastError())));
    // The port is read back from the socket because a requested port 0 is replaced by one the
    // system picks. If the query fails, boundPort stays 0 and the reader runs on.
    sockaddr_in bound{};
    int length = sizeof bound;
    if (getsockname(reader.socket_, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
        reader.boundPort.store(ntohs(bound.sin_port));
}

void receiveDatagrams(UdpReader& reader, bool localOnly) {
    constexpr int size = UdpReader::receiveBufferSize;
    // Winsock expects this option as a DWORD in milliseconds, not as a timeval.
    const DWORD timeout = UdpReader::receiveTimeoutMs;
    // Without the time-out the loop would never see its stop flag.
    if (setsockopt(reader.socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                   sizeof timeout) == SOCKET_ERROR)
        throw std::runtime_error(
            fmt::format("receive time-out not set, error: {}", winsockErrorText(WSAGetLastError())));
    char* const buffer = reader.receiveBuffer_.get();
    while (!reader.stopFlag.load()) {
        const int received = recvfrom(reader.socket_, buffer, size, 0, nullptr, nullptr);
        // A datagram of 16383 bytes passes, one of 16384 is dropped. A datagram known to be cut
        // off arrives as WSAEMSGSIZE below instead.
        if (received >= size) {
            // The buffer is full, so the datagram may have been longer.
            if (!gf_stopOrCloseRequested())
                gf_logDropped("buffer overrun", fmt::format("buffer overrun: {} bytes", received));
            continue;
        }
        if (received > 0) {
            // received is below the buffer size here, so the terminator stays inside the buffer.
            buffer[received] = '\0';
            const std::string_view datagram(buffer, static_cast<size_t>(received));
            if (!localOnly) {
                // Compared with the latest kept datagram alone: A, A, B, A hands on A, B, A. A
                // dropped repeat is not counted either, so a stream of nothing but repeats lets
                // the light go idle.
                if (datagram == reader.lastDatagram_)
                    continue;
                reader.lastDatagram_.assign(datagram);
            }
            // A view into the receive buffer, which the next recvfrom overwrites; handle() must
            // copy whatever it wants to keep. It is emptied again after the call.
            reader.current_ = datagram;
            reader.datagramCount.fetch_add(1);
            reader.handle();
            reader.current_ = {};
            continue;
        }
        // An empty UDP datagram is legal and does not mean a closed connection as it would with
        // TCP.
        if (received == 0)
            continue;
        const int error = WSAGetLastError();
        // The time-out is the usual way back to the stop flag when no traffic arrives, not a
        // failure.
        if (error == WSAEINTR || error == WSAEWOULDBLOCK || error == WSAETIMEDOUT)
            continue;
        if (error == WSAEMSGSIZE) {
            // Longer than the buffer: dropped like a full one. Any host may send such a
            // datagram, so it must not end the reader (and with it the run).
            if (!gf_stopOrCloseRequested())
                gf_logDropped("buffer overrun", fmt::format("buffer overrun: more than {} bytes", size));
            continue;
        }
        // An error that shows up once a stop is requested counts as a normal end, so stopped()
        // still runs and no restart is requested.
        if (reader.stopFlag.load())
            break;
        throw std::runtime_error(fmt::format("receive error: {}", winsockErrorText(error)));
    }
    // The socket is closed before stopped() runs, so boundPort already reads 0 there.
    reader.closeSocket(true);
    reader.stopped();
}

// ---- Thread bodies ---------------------------------------------------------------

void lf_readerConnected(std::string_view name) {
    gf_logIndented(fmt::format("{} connected", name));
}

void lf_readerDisconnected(std::string_view name) {
    gf_logIndented(fmt::format("{} disconnected", name));
}

void gf_runTrafficReader(uint16_t port, bool localOnly) {
    constexpr std::string_view name = "Traffic Reader";
    try {
        lf_wsaStartup(trafficReader);
        lf_createSocket(trafficReader);
        lf_bindSocket(trafficReader, port, localOnly);
        // Set after the bind has worked, so a failed start does not flash as flowing. This reader
        // drives the QNH light too, both here and at its end.
        lf_setLight(trafficReaderLight, readerLightFlowing);
        lf_setLight(qnhReaderLight, readerLightFlowing);
        lf_readerConnected(name);
        receiveDatagrams(trafficReader, localOnly);
    } catch (const std::exception& e) {
        // Both handlers keep the exception inside the thread; one escaping a thread's function
        // would terminate the process.
        gf_readerStopped(name, e.what());
    } catch (...) {
        gf_readerStopped(name, "Unknown exception");
    }
    lf_endReader(trafficReader);
    // Written after the receive loop is over. From then on gf_updateReaderLights cannot change the
    // light, until a new run sets it.
    lf_setLight(trafficReaderLight, readerLightStopped);
    lf_setLight(qnhReaderLight, readerLightStopped);
    try {
        lf_readerDisconnected(name);
    } catch (...) {
        // The thread is over; a failing log write changes nothing.
    }
}

void gf_runQnhReader(uint16_t port) {
    constexpr std::string_view name = "QNH Reader";
    try {
        lf_wsaStartup(qnhReader);
        lf_createSocket(qnhReader);
        lf_bindSocket(qnhReader, port, rtDetected.load());
        lf_setLight(qnhReaderLight, readerLightFlowing);
        lf_readerConnected(name);
        // With rtDetected set, repeated datagrams are handed on as well, since the loop drops them
        // just for a reader that listens on all interfaces.
        receiveDatagrams(qnhReader, rtDetected.load());
    } catch (const std::exception& e) {
        gf_readerStopped(name, e.what());
    } catch (...) {
        gf_readerStopped(name, "Unknown exception");
    }
    lf_endReader(qnhReader);
    lf_setLight(qnhReaderLight, readerLightStopped);
    try {
        lf_readerDisconnected(name);
    } catch (...) {
        // The thread is over; a failing log write changes nothing.
    }
}

// ---- Main loop -------------------------------------------------------------------

void gf_updateReaderLights() {
    // Returns before the counts are touched, so datagrams received while the RealTraffic light is
    // off show up as a change at the first update after it comes on.
    if (!rtLight.load())
        return;
    lf_updateLight(qnhReader, qnhReaderLight, qnhFlowing);
    lf_updateLight(trafficReader, trafficReaderLight, trafficFlowing);
}

void gf_resetReaders() {
    gf_resetDroppedLogLimits();
    trafficReader.resetTrafficState();
    // Clear it once the old thread has left its loop, which can take a full receive time-out; a
    // thread that has not yet seen the flag would miss the request and keep receiving.
    trafficReader.stopFlag.store(false);
    // Matches the light the reader thread sets on connecting: the first update with data repaints
    // nothing, and one without data turns the light idle.
    trafficFlowing.store(true);
    qnhReader.lastQnh.store(1013);
    qnhReader.stopFlag.store(false);
    // With both counts at 0, the first light update shows idle unless a datagram has been handed
    // on by then.
    qnhReader.datagramCount.store(0);
    qnhReader.previousCount.store(0);
    qnhFlowing.store(true);
}

void gf_readerStopped(std::string_view readerName, std::string_view errorText) {
    const std::string text = fmt::format("The {} has stopped with error: {}", readerName, errorText);
    gf_setInfoText(text, true);
    gf_requestStop(ExitReason::readerError, 15, text);
}

} // namespace ovd
