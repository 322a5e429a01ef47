#pragma once

// Our own small Winsock 2.2 layer over the system's sockets: the calls, types and
// constants the program's network code uses, with the Windows names, in the global
// namespace, and the Windows behaviour that code relies on:
//
// - SOCKET is a handle of this layer, never a system descriptor. Handles are not
//   reused, so a handle closed by one thread cannot come to mean another socket in
//   a second thread that still holds it.
// - closesocket from another thread ends a blocked accept, recv or recvfrom on that
//   socket: the blocked call fails with WSAEINTR; later calls on the handle fail with
//   WSAENOTSOCK.
// - WSAGetLastError is per thread and gives the Windows codes (the table is in
//   posix_bridge.cpp): a receive that runs into its SO_RCVTIMEO time-out is
//   WSAETIMEDOUT, a non-blocking call with nothing to do is WSAEWOULDBLOCK, a
//   datagram longer than the buffer is WSAEMSGSIZE (the buffer holds its first
//   bytes), a send to a peer that has gone is WSAECONNRESET. A send never raises
//   SIGPIPE.
// - WSAStartup and WSACleanup are counted: while the count is 0 every call fails with
//   WSANOTINITIALISED, and the WSACleanup that brings the count to 0 closes the
//   sockets still open.
// - IPv4 only (AF_INET); getaddrinfo gives IPv4 addresses only.
// - Binding a port follows the Windows rule (Server 2003 and later, one user account)
//   among this layer's sockets of a kind: a socket that sets SO_REUSEADDR may share a
//   port with sockets that set it too, even one that listens (and may then take its
//   connections); it fails with WSAEACCES, as Windows denies it, against a socket that
//   took the port with SO_EXCLUSIVEADDRUSE or one on the same address that did not set
//   SO_REUSEADDR, so a port bound plainly cannot be taken over; any other refusal (no
//   SO_REUSEADDR, or an exclusive socket of its own) is WSAEADDRINUSE. The rule and its
//   source are at bindRefusal in winsock.cpp.
// - Windows-only behaviour with no use here is left out: overlapped I/O, WSAEventSelect,
//   select with fd_set (the system's fd_set and select are visible everywhere on this
//   system, so WSAPoll takes their place).
//
// This header declares its own sockaddr, sockaddr_in, in_addr and addrinfo, so it
// cannot share a translation unit with the system's socket headers (curl.h includes
// them too).

#ifdef _WIN32

// The real Winsock 2 of the system (win_types.h includes it before windows.h).
#include "platform/win32/win_types.h"

#else

#include "platform/win32/win_types.h"

#include <cstddef>
#include <cstdint>

#if defined(_SYS_SOCKET_H) || defined(_NETINET_IN_H) || defined(_NETDB_H) || defined(_ARPA_INET_H)
#error "platform/winsock/winsock.h cannot be used together with the system's socket headers"
#endif

// ---- Base types ---------------------------------------------------------------

// The BSD spellings are typedefs of the system headers too (sys/types.h); these
// declarations are the same types, so both may be seen at once.
typedef unsigned char u_char;
typedef unsigned short u_short;
typedef unsigned int u_int;
typedef unsigned long u_long;

typedef std::uintptr_t SOCKET;
inline constexpr SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0);
inline constexpr int SOCKET_ERROR = -1;

#ifndef MAKEWORD
#define MAKEWORD(low, high)                                                                                  \
    (static_cast<WORD>((static_cast<unsigned>(low) & 0xffu) | ((static_cast<unsigned>(high) & 0xffu) << 8)))
#endif

// ---- Start-up -----------------------------------------------------------------

inline constexpr int WSADESCRIPTION_LEN = 256;
inline constexpr int WSASYS_STATUS_LEN = 128;

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
};
typedef WSADATA* LPWSADATA;

// Gives 0 or the error code itself (WSAVERNOTSUPPORTED for a version below 1.0,
// WSAEFAULT without data); does not set WSAGetLastError. Every version from 1.0 up is
// accepted: wVersion is the one asked for, or 2.2 (the highest) for one above it.
int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
// 0, or SOCKET_ERROR with WSANOTINITIALISED when there was no WSAStartup left to undo.
int WSACleanup();

int WSAGetLastError();
void WSASetLastError(int iError);

// ---- Addresses ----------------------------------------------------------------

typedef unsigned short ADDRESS_FAMILY;

inline constexpr int AF_UNSPEC = 0;
inline constexpr int AF_INET = 2;
inline constexpr int AF_INET6 = 23; // known, so that it can be refused by name
inline constexpr int PF_INET = AF_INET;

inline constexpr int SOCK_STREAM = 1;
inline constexpr int SOCK_DGRAM = 2;

inline constexpr int IPPROTO_IP = 0;
inline constexpr int IPPROTO_TCP = 6;
inline constexpr int IPPROTO_UDP = 17;

inline constexpr std::uint32_t INADDR_ANY = 0x00000000u;
inline constexpr std::uint32_t INADDR_LOOPBACK = 0x7f000001u;
inline constexpr std::uint32_t INADDR_BROADCAST = 0xffffffffu;
inline constexpr std::uint32_t INADDR_NONE = 0xffffffffu;

inline constexpr int INET_ADDRSTRLEN = 22;

struct in_addr {
    std::uint32_t s_addr; // network byte order
};
typedef in_addr IN_ADDR;

struct sockaddr {
    ADDRESS_FAMILY sa_family;
    char sa_data[14];
};
typedef sockaddr SOCKADDR;

struct sockaddr_in {
    ADDRESS_FAMILY sin_family;
    u_short sin_port; // network byte order
    in_addr sin_addr;
    char sin_zero[8];
};
typedef sockaddr_in SOCKADDR_IN;

// Room for any address this layer gives (only IPv4 ones).
struct sockaddr_storage {
    ADDRESS_FAMILY ss_family;
    char ss_pad[126];
};
typedef sockaddr_storage SOCKADDR_STORAGE;

static_assert(sizeof(sockaddr_in) == 16 && sizeof(sockaddr) == 16, "Windows address sizes");

constexpr u_short htons(u_short hostshort) {
    return static_cast<u_short>(((hostshort & 0x00ffu) << 8) | ((hostshort & 0xff00u) >> 8));
}
constexpr u_short ntohs(u_short netshort) {
    return htons(netshort);
}
constexpr std::uint32_t htonl(std::uint32_t hostlong) {
    return ((hostlong & 0x000000ffu) << 24) | ((hostlong & 0x0000ff00u) << 8) |
           ((hostlong & 0x00ff0000u) >> 8) | ((hostlong & 0xff000000u) >> 24);
}
constexpr std::uint32_t ntohl(std::uint32_t netlong) {
    return htonl(netlong);
}

// Text to address: 1 done (the address written to pAddrBuf, an in_addr), 0 when the
// text is not a dotted IPv4 address, -1 with WSAEAFNOSUPPORT for another family.
int inet_pton(int Family, const char* pszAddrString, void* pAddrBuf);
// Address to text: gives pStringBuf, or nullptr (WSAEAFNOSUPPORT, WSAEFAULT, or
// WSAEINVAL when the buffer is too small).
const char* inet_ntop(int Family, const void* pAddr, char* pStringBuf, std::size_t StringBufSize);

// ---- Name resolution ----------------------------------------------------------

inline constexpr int AI_PASSIVE = 0x01;
inline constexpr int AI_CANONNAME = 0x02;
inline constexpr int AI_NUMERICHOST = 0x04;
inline constexpr int AI_NUMERICSERV = 0x08;

// Field order as on Windows (which differs from the POSIX order).
struct addrinfo {
    int ai_flags;
    int ai_family;
    int ai_socktype;
    int ai_protocol;
    std::size_t ai_addrlen;
    char* ai_canonname;
    sockaddr* ai_addr;
    addrinfo* ai_next;
};
typedef addrinfo ADDRINFOA;
typedef addrinfo* PADDRINFOA;

// Gives 0 or a Winsock error code (also set for WSAGetLastError): WSAHOST_NOT_FOUND,
// WSANO_DATA, WSATYPE_NOT_FOUND (unknown service), WSAEAFNOSUPPORT (a family other
// than AF_UNSPEC and AF_INET), WSAESOCKTNOSUPPORT, WSATRY_AGAIN, WSANO_RECOVERY.
int getaddrinfo(const char* pNodeName, const char* pServiceName, const addrinfo* pHints, addrinfo** ppResult);
void freeaddrinfo(addrinfo* pAddrInfo);

// ---- Sockets ------------------------------------------------------------------

inline constexpr int SOMAXCONN = 0x7fffffff;

inline constexpr int SD_RECEIVE = 0;
inline constexpr int SD_SEND = 1;
inline constexpr int SD_BOTH = 2;

inline constexpr int MSG_OOB = 0x1;
inline constexpr int MSG_PEEK = 0x2;
inline constexpr int MSG_DONTROUTE = 0x4;
inline constexpr int MSG_WAITALL = 0x8;

SOCKET socket(int af, int type, int protocol);
int closesocket(SOCKET s);
int shutdown(SOCKET s, int how);
int bind(SOCKET s, const sockaddr* name, int namelen);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen);
int connect(SOCKET s, const sockaddr* name, int namelen);
int getsockname(SOCKET s, sockaddr* name, int* namelen);
int getpeername(SOCKET s, sockaddr* name, int* namelen);

int send(SOCKET s, const char* buf, int len, int flags);
int sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen);
int recv(SOCKET s, char* buf, int len, int flags);
int recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen);

// ---- Options and modes --------------------------------------------------------

inline constexpr int SOL_SOCKET = 0xffff;
inline constexpr int SO_REUSEADDR = 0x0004;
inline constexpr int SO_KEEPALIVE = 0x0008;
inline constexpr int SO_BROADCAST = 0x0020;
inline constexpr int SO_SNDBUF = 0x1001;
inline constexpr int SO_RCVBUF = 0x1002;
inline constexpr int SO_SNDTIMEO = 0x1005; // a DWORD of milliseconds, 0 = no time-out
inline constexpr int SO_RCVTIMEO = 0x1006; // a DWORD of milliseconds, 0 = no time-out
// The port is this socket's alone: no other socket may bind it, SO_REUSEADDR or not.
// Set before bind; it and SO_REUSEADDR exclude each other (WSAEINVAL).
inline constexpr int SO_EXCLUSIVEADDRUSE = ~SO_REUSEADDR;
inline constexpr int TCP_NODELAY = 0x0001; // level IPPROTO_TCP

// Options other than these give WSAENOPROTOOPT; an optlen below 4 (1 for the
// on/off options) gives WSAEFAULT.
int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);

inline constexpr long FIONBIO = 0x8004667eL; // *argp != 0: non-blocking

// FIONBIO only; other commands give WSAEINVAL. A socket accepted on a non-blocking
// listener is non-blocking too, as on Windows.
int ioctlsocket(SOCKET s, long cmd, u_long* argp);

// ---- Waiting on several sockets -----------------------------------------------

inline constexpr short POLLRDNORM = 0x0100;
inline constexpr short POLLRDBAND = 0x0200;
inline constexpr short POLLIN = POLLRDNORM | POLLRDBAND;
inline constexpr short POLLPRI = 0x0400;
inline constexpr short POLLWRNORM = 0x0010;
inline constexpr short POLLOUT = POLLWRNORM;
inline constexpr short POLLWRBAND = 0x0020;
inline constexpr short POLLERR = 0x0001;
inline constexpr short POLLHUP = 0x0002;
inline constexpr short POLLNVAL = 0x0004;

struct WSAPOLLFD {
    SOCKET fd;
    short events;
    short revents;
};
typedef WSAPOLLFD* LPWSAPOLLFD;

// Waits up to `timeout` ms (negative: for ever, 0: just look) until one of the sockets
// is readable (a pending connection on a listener counts), writable, or in error.
// Gives the number of entries with revents set, 0 on time-out, or SOCKET_ERROR.
// A handle that is not an open socket gets POLLNVAL at once; a socket closed by
// another thread while waited on ends the wait with POLLNVAL.
int WSAPoll(LPWSAPOLLFD fdArray, unsigned long fds, int timeout);

// ---- Error codes --------------------------------------------------------------

inline constexpr int WSA_NOT_ENOUGH_MEMORY = 8;
inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEDESTADDRREQ = 10039;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEPROTOTYPE = 10041;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAESOCKTNOSUPPORT = 10044;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEPFNOSUPPORT = 10046;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETOOMANYREFS = 10059;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAELOOP = 10062;
inline constexpr int WSAENAMETOOLONG = 10063;
inline constexpr int WSAEHOSTDOWN = 10064;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSAENOTEMPTY = 10066;
inline constexpr int WSAEPROCLIM = 10067;
inline constexpr int WSAEUSERS = 10068;
inline constexpr int WSAEDQUOT = 10069;
inline constexpr int WSAESTALE = 10070;
inline constexpr int WSAEREMOTE = 10071;
inline constexpr int WSASYSNOTREADY = 10091;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;
inline constexpr int WSAEDISCON = 10101;
inline constexpr int WSASYSCALLFAILURE = 10107; // a system error with no Winsock name
inline constexpr int WSATYPE_NOT_FOUND = 10109;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
inline constexpr int WSANO_DATA = 11004;

#endif // _WIN32
