#pragma once

// The thin edge between our Winsock layer (winsock.cpp, which sees only our own
// Windows-like types) and the system's socket calls (posix_bridge.cpp, which sees
// only the POSIX headers). The two sets of declarations cannot live in one
// translation unit: both define sockaddr, sockaddr_in, in_addr and friends. So this
// header speaks in plain integers and small neutral records, and every function
// reports failure as -1 with the Winsock error code (already translated) in `error`.
//
// Internal to platform/winsock; nothing outside this folder includes it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ovd::winsock_detail {

// An IPv4 address and port, both in network byte order.
struct Ipv4Endpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

enum class SocketKind { stream, datagram };

// Message flags, already taken apart from the Windows bit values.
struct MessageFlags {
    bool peek = false;
    bool outOfBand = false;
    bool waitAll = false;
    bool dontRoute = false;
};

enum class SocketOption {
    receiveTimeoutMs, // value: milliseconds, 0 = wait for ever
    sendTimeoutMs,    // value: milliseconds, 0 = wait for ever
    reuseAddress,     // value: 0 or 1
    keepAlive,        // value: 0 or 1
    broadcast,        // value: 0 or 1
    receiveBuffer,    // value: bytes
    sendBuffer,       // value: bytes
    tcpNoDelay,       // value: 0 or 1
    sharePort,        // value: 0 or 1 (sockets with it may bind one port together)
};

enum class ShutdownHow { receive, send, both };

// Poll interest and results, as separate booleans so that neither side needs the
// other's bit values.
struct PollItem {
    int fd = -1; // -1: no such socket, reported as invalid
    bool wantRead = false;
    bool wantReadBand = false;
    bool wantWrite = false;
    bool readable = false;
    bool readBand = false;
    bool writable = false;
    bool error = false;
    bool hangUp = false;
    bool invalid = false;
};

struct AddressRequest {
    const char* node = nullptr;
    const char* service = nullptr;
    bool passive = false;
    bool canonicalName = false;
    bool numericHost = false;
    bool numericService = false;
    int socketKind = 0; // 0 any, 1 stream, 2 datagram
    int protocol = 0;   // 0 any, or an IP protocol number
};

struct AddressResult {
    Ipv4Endpoint endpoint;
    SocketKind kind = SocketKind::stream;
    int protocol = 0;
    std::string canonicalName; // only in the first result, and only when asked for
};

// Socket life. `nonBlocking` for accept: the new socket takes that mode (a socket
// accepted on a non-blocking listener is non-blocking, as on Windows).
int sysSocket(SocketKind kind, int protocol, int& error);
void sysClose(int fd);
int sysShutdown(int fd, ShutdownHow how, int& error);
int sysBind(int fd, const Ipv4Endpoint& local, int& error);
int sysListen(int fd, int backlog, int& error);
int sysAccept(int fd, bool nonBlocking, Ipv4Endpoint* peer, int& error);
int sysConnect(int fd, const Ipv4Endpoint& remote, int& error);
int sysGetSockName(int fd, Ipv4Endpoint& local, int& error);
int sysGetPeerName(int fd, Ipv4Endpoint& remote, int& error);

// Data. The send calls never raise SIGPIPE. `receive` on a datagram socket gives the
// whole datagram's length even when it is longer than the buffer (the buffer then
// holds its first bytes); on a stream socket it gives the bytes received.
// `to` null: send on a connected socket. `from` null: sender not wanted.
long sysSend(int fd, const void* data, std::size_t size, MessageFlags flags, const Ipv4Endpoint* to,
             int& error);
long sysReceive(int fd, void* buffer, std::size_t size, MessageFlags flags, bool datagram, Ipv4Endpoint* from,
                int& error);

// Options and modes.
int sysSetOption(int fd, SocketOption option, std::uint32_t value, int& error);
int sysSetNonBlocking(int fd, bool nonBlocking, int& error);

// Waits for any of the items; timeoutMs < 0 waits for ever. Gives the number of
// items with something to report.
int sysPoll(std::vector<PollItem>& items, int timeoutMs, int& error);

// Name resolution (IPv4 only). Gives 0 or a Winsock error code.
int sysGetAddressInfo(const AddressRequest& request, std::vector<AddressResult>& results);

// Text to IPv4 address (network order): 1 done, 0 not an address.
int sysParseIpv4(const char* text, std::uint32_t& address);
// IPv4 address (network order) to dotted text.
std::string sysFormatIpv4(std::uint32_t address);

// What the translation of a system error needs to know about the socket.
struct SocketState {
    bool nonBlocking = false;  // a time-out (10060) or "nothing yet" (10035)
    bool sendShutDown = false; // we shut the sending side down ourselves
    bool connected = true;     // a stream socket that was connected at some time
};

// The Winsock code for a system error number. A broken pipe has no Windows name: it
// is 10058 after our own shutdown, 10057 on a socket never connected, and otherwise
// a peer that has gone (10054).
int winsockCodeFor(int errorNumber, SocketState state = {});

} // namespace ovd::winsock_detail
