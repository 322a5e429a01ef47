// The system's side of our Winsock layer: the real POSIX socket calls. This file
// must not include winsock.h (see posix_bridge.h).

#include "platform/winsock/posix_bridge.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace ovd::winsock_detail {

namespace {

// Winsock error codes (the values Windows gives; winsock.h names them WSAE...).
constexpr int wsaNotEnoughMemory = 8;
constexpr int wsaInterrupted = 10004;
constexpr int wsaBadHandle = 10009;
constexpr int wsaAccess = 10013;
constexpr int wsaFault = 10014;
constexpr int wsaInvalid = 10022;
constexpr int wsaTooManyOpen = 10024;
constexpr int wsaWouldBlock = 10035;
constexpr int wsaInProgress = 10036;
constexpr int wsaAlready = 10037;
constexpr int wsaNotSocket = 10038;
constexpr int wsaDestinationRequired = 10039;
constexpr int wsaMessageSize = 10040;
constexpr int wsaProtocolType = 10041;
constexpr int wsaNoProtocolOption = 10042;
constexpr int wsaProtocolNotSupported = 10043;
constexpr int wsaSocketTypeNotSupported = 10044;
constexpr int wsaOperationNotSupported = 10045;
constexpr int wsaProtocolFamilyNotSupported = 10046;
constexpr int wsaAddressFamilyNotSupported = 10047;
constexpr int wsaAddressInUse = 10048;
constexpr int wsaAddressNotAvailable = 10049;
constexpr int wsaNetworkDown = 10050;
constexpr int wsaNetworkUnreachable = 10051;
constexpr int wsaNetworkReset = 10052;
constexpr int wsaConnectionAborted = 10053;
constexpr int wsaConnectionReset = 10054;
constexpr int wsaNoBuffers = 10055;
constexpr int wsaIsConnected = 10056;
constexpr int wsaNotConnected = 10057;
constexpr int wsaShutDown = 10058;
constexpr int wsaTooManyReferences = 10059;
constexpr int wsaTimedOut = 10060;
constexpr int wsaConnectionRefused = 10061;
constexpr int wsaLoop = 10062;
constexpr int wsaNameTooLong = 10063;
constexpr int wsaHostDown = 10064;
constexpr int wsaHostUnreachable = 10065;
constexpr int wsaNotEmpty = 10066;
constexpr int wsaUsers = 10068;
constexpr int wsaDiskQuota = 10069;
constexpr int wsaStale = 10070;
constexpr int wsaRemote = 10071;
constexpr int wsaSystemCallFailure = 10107;
constexpr int wsaTypeNotFound = 10109;
// Codes 11001 to 11004 belong to name resolution: they come out of addressInfoCode and the
// empty-result case of sysGetAddressInfo. winsockCodeFor has no case that returns one.
constexpr int wsaHostNotFound = 11001;
constexpr int wsaTryAgain = 11002;
constexpr int wsaNoRecovery = 11003;
constexpr int wsaNoData = 11004;

// Lets a caller report a failure in one statement, as in return fail(errno, false, error). Of the
// socket's state only nonBlocking is carried, so an EPIPE passed through here would come out as
// 10054; sysSend and sysReceive therefore hand back the raw errno instead.
int fail(int errorNumber, bool nonBlocking, int& error) {
    SocketState state;
    state.nonBlocking = nonBlocking;
    error = winsockCodeFor(errorNumber, state);
    return -1;
}

// Address and port are copied without htonl or htons because Ipv4Endpoint already holds network
// byte order. Swapping here would send port 80 (bytes 00 50) out as 20480.
sockaddr_in toSystem(const Ipv4Endpoint& endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = endpoint.port;
    address.sin_addr.s_addr = endpoint.address;
    return address;
}

// An address of another family, or storage the system never filled in (still zeroed, so family 0),
// becomes the all-zero endpoint, so the caller never sees leftover values.
void fromSystem(const sockaddr_storage& storage, Ipv4Endpoint& endpoint) {
    if (storage.ss_family == AF_INET) {
        // Copied rather than read through a cast pointer, which keeps clear of the aliasing rules.
        sockaddr_in address{};
        std::memcpy(&address, &storage, sizeof address);
        endpoint.address = address.sin_addr.s_addr;
        endpoint.port = address.sin_port;
    } else {
        endpoint = Ipv4Endpoint{};
    }
}

// The endpoint that `query` (getsockname or getpeername) gives for `fd`.
template <typename Query> int endpointOf(Query query, int fd, Ipv4Endpoint& endpoint, int& error) {
    // sockaddr_storage has room for an address of whatever family the socket has; fromSystem then
    // sorts out what is not IPv4. The endpoint is written only on success, so after a failure the
    // caller's value is unchanged.
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (query(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return fail(errno, false, error);
    fromSystem(storage, endpoint);
    return 0;
}

// The four flags are independent and add up: peek with waitAll gives MSG_PEEK | MSG_WAITALL. Flags
// that the caller does not choose, MSG_NOSIGNAL and MSG_TRUNC, are added by sysSend and
// sysReceive.
int systemFlags(MessageFlags flags) {
    int result = 0;
    if (flags.peek)
        result |= MSG_PEEK;
    if (flags.outOfBand)
        result |= MSG_OOB;
    if (flags.waitAll)
        result |= MSG_WAITALL;
    if (flags.dontRoute)
        result |= MSG_DONTROUTE;
    return result;
}

// A non-zero value of whatever size counts as on and reaches the system as 1, so a Windows-style
// true of 0xFFFFFFFF works like 1.
int setFlag(int fd, int level, int name, std::uint32_t value, int& error) {
    const int on = value != 0 ? 1 : 0;
    if (::setsockopt(fd, level, name, &on, sizeof on) != 0)
        return fail(errno, false, error);
    return 0;
}

int setInt(int fd, int level, int name, std::uint32_t value, int& error) {
    // Values above INT_MAX are capped, since the system takes a signed int: 4294967295 becomes
    // 2147483647, where a plain cast would turn it into -1.
    const int number = value > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(value);
    if (::setsockopt(fd, level, name, &number, sizeof number) != 0)
        return fail(errno, false, error);
    return 0;
}

// POSIX takes a timeval where the option value is in milliseconds: 1500 becomes 1 s and 500000 us.
// The remainder is at most 999, so tv_usec stays below the million that the system requires. 0
// gives a zero timeval, which means no time limit.
int setTimeout(int fd, int name, std::uint32_t milliseconds, int& error) {
    timeval time{};
    time.tv_sec = static_cast<time_t>(milliseconds / 1000);
    time.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
    if (::setsockopt(fd, SOL_SOCKET, name, &time, sizeof time) != 0)
        return fail(errno, false, error);
    return 0;
}

// getaddrinfo has its own error numbers, unrelated to errno, so they need a table apart from
// winsockCodeFor. Numbers without a case end as 11003.
int addressInfoCode(int gaiError) {
    switch (gaiError) {
    case EAI_AGAIN:
        return wsaTryAgain;
    case EAI_BADFLAGS:
        return wsaInvalid;
    case EAI_FAIL:
        return wsaNoRecovery;
    case EAI_FAMILY:
        return wsaAddressFamilyNotSupported;
    case EAI_MEMORY:
        return wsaNotEnoughMemory;
    case EAI_NONAME:
        return wsaHostNotFound;
    case EAI_SERVICE:
        return wsaTypeNotFound;
    case EAI_SOCKTYPE:
        return wsaSocketTypeNotSupported;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return wsaNoData;
#endif
#ifdef EAI_ADDRFAMILY
    // The host exists but has no address in the family asked for. As sysGetAddressInfo asks only
    // for IPv4, that amounts to no usable data. This constant and EAI_NODATA are extensions that
    // some systems lack, hence the #ifdef around each.
    case EAI_ADDRFAMILY:
        return wsaNoData;
#endif
    // Here the real reason is in errno, so this function has to run straight after getaddrinfo,
    // before another call can overwrite it.
    case EAI_SYSTEM:
        return winsockCodeFor(errno);
    default:
        return wsaNoRecovery;
    }
}

} // namespace

// Depends on nothing but its arguments; it does not read errno. EAGAIN and EPIPE are the two
// errors whose answer depends on the state, and the rest map one to one or several to one.
int winsockCodeFor(int errorNumber, SocketState state) {
    // Tested before the switch because EAGAIN and EWOULDBLOCK are the same number on Linux, and
    // two equal case labels would not compile. On a non-blocking socket it means nothing is ready
    // yet (10035); on a blocking one it means that a time limit set with SO_RCVTIMEO or
    // SO_SNDTIMEO ran out (10060).
    if (errorNumber == EAGAIN || errorNumber == EWOULDBLOCK)
        return state.nonBlocking ? wsaWouldBlock : wsaTimedOut;
    switch (errorNumber) {
    case EINTR:
        return wsaInterrupted;
    case EBADF:
        return wsaBadHandle;
    case EACCES:
    case EPERM:
        return wsaAccess;
    case EFAULT:
        return wsaFault;
    case EINVAL:
        return wsaInvalid;
    case EMFILE:
    case ENFILE:
        return wsaTooManyOpen;
    // A connect under way does not reach this case from sysConnect, which turns EINPROGRESS into
    // 10035 itself.
    case EINPROGRESS:
        return wsaInProgress;
    case EALREADY:
        return wsaAlready;
    case ENOTSOCK:
        return wsaNotSocket;
    case EDESTADDRREQ:
        return wsaDestinationRequired;
    case EMSGSIZE:
        return wsaMessageSize;
    case EPROTOTYPE:
        return wsaProtocolType;
    case ENOPROTOOPT:
        return wsaNoProtocolOption;
    case EPROTONOSUPPORT:
        return wsaProtocolNotSupported;
    case ESOCKTNOSUPPORT:
        return wsaSocketTypeNotSupported;
    case EOPNOTSUPP:
        return wsaOperationNotSupported;
    case EPFNOSUPPORT:
        return wsaProtocolFamilyNotSupported;
    case EAFNOSUPPORT:
        return wsaAddressFamilyNotSupported;
    case EADDRINUSE:
        return wsaAddressInUse;
    case EADDRNOTAVAIL:
        return wsaAddressNotAvailable;
    case ENETDOWN:
        return wsaNetworkDown;
    case ENETUNREACH:
        return wsaNetworkUnreachable;
    case ENETRESET:
        return wsaNetworkReset;
    case ECONNABORTED:
        return wsaConnectionAborted;
    case ECONNRESET:
        return wsaConnectionReset;
    case EPIPE:
        // Windows has no broken pipe: a send after our own shutdown is 10058, one on a
        // socket never connected 10057, one to a peer that has gone a reset connection.
        if (state.sendShutDown)
            return wsaShutDown;
        // Order matters: our own shutdown is tested first, so a socket that was connected and then
        // shut down for sending gives 10058, not 10054.
        return state.connected ? wsaConnectionReset : wsaNotConnected;
    // Running out of memory in a socket call is reported as 10055; the plain memory code 8 is used
    // for getaddrinfo alone.
    case ENOBUFS:
    case ENOMEM:
        return wsaNoBuffers;
    case EISCONN:
        return wsaIsConnected;
    case ENOTCONN:
        return wsaNotConnected;
    case ESHUTDOWN:
        return wsaShutDown;
    case ETOOMANYREFS:
        return wsaTooManyReferences;
    case ETIMEDOUT:
        return wsaTimedOut;
    case ECONNREFUSED:
        return wsaConnectionRefused;
    case ELOOP:
        return wsaLoop;
    case ENAMETOOLONG:
        return wsaNameTooLong;
    case EHOSTDOWN:
        return wsaHostDown;
    case EHOSTUNREACH:
        return wsaHostUnreachable;
    case ENOTEMPTY:
        return wsaNotEmpty;
    case EUSERS:
        return wsaUsers;
    case EDQUOT:
        return wsaDiskQuota;
    case ESTALE:
        return wsaStale;
    case EREMOTE:
        return wsaRemote;
    default:
        // Windows' own code for a system call that failed in a way it has no name for.
        return wsaSystemCallFailure;
    }
}

int sysSocket(SocketKind kind, int protocol, int& error) {
    // SOCK_CLOEXEC is set in the same call that creates the descriptor, so no fork and exec on
    // another thread can slip in between and pass the socket on to a child process.
    const int type = (kind == SocketKind::stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC;
    const int fd = ::socket(AF_INET, type, protocol);
    if (fd < 0)
        return fail(errno, false, error);
    return fd;
}

void sysClose(int fd) {
    // A close interrupted by a signal has released the descriptor all the same on
    // Linux; retrying could close a descriptor another thread has just been given.
    ::close(fd);
}

// After a successful send or both, a later send on this socket fails with EPIPE. The caller has to
// remember the shutdown and pass it as sendShutDown, or that error is translated to 10054 instead
// of 10058.
int sysShutdown(int fd, ShutdownHow how, int& error) {
    const int systemHow = how == ShutdownHow::receive ? SHUT_RD
                          : how == ShutdownHow::send  ? SHUT_WR
                                                      : SHUT_RDWR;
    if (::shutdown(fd, systemHow) != 0)
        return fail(errno, false, error);
    return 0;
}

int sysBind(int fd, const Ipv4Endpoint& local, int& error) {
    const sockaddr_in address = toSystem(local);
    // Windows binds a TCP port again while connections of an earlier socket on it wait
    // out TIME_WAIT (a restarted server takes its port at once); this system refuses
    // that without SO_REUSEADDR. Which sockets of this layer may share a port is decided
    // above, by the Windows rule.
    int type = 0;
    // Only stream sockets get the option: on Linux, datagram sockets that all have SO_REUSEADDR
    // may bind the same port together, which is not wanted here. If the type cannot be read, it
    // stays 0 and the option is left out; bind then reports what is wrong with the descriptor.
    socklen_t typeLength = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && type == SOCK_STREAM) {
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return fail(errno, false, error);
    return 0;
}

int sysListen(int fd, int backlog, int& error) {
    if (::listen(fd, backlog) != 0)
        return fail(errno, false, error);
    return 0;
}

int sysAccept(int fd, bool nonBlocking, Ipv4Endpoint* peer, int& error) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is
    // asked for here, in one step with the accept.
    const int flags = SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0);
    const int accepted = ::accept4(fd, reinterpret_cast<sockaddr*>(&storage), &length, flags);
    // The listener's mode goes into the translation: with no connection waiting, a non-blocking
    // listener gives 10035, and a blocking one whose time limit ran out gives 10060.
    if (accepted < 0)
        return fail(errno, nonBlocking, error);
    if (peer != nullptr)
        fromSystem(storage, *peer);
    return accepted;
}

int sysConnect(int fd, const Ipv4Endpoint& remote, int& error) {
    const sockaddr_in address = toSystem(remote);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // errno is saved at once, since it is looked at twice below and a later library call could
        // change it.
        const int errorNumber = errno;
        // A non-blocking connect that has started reports "would block" on Windows.
        error = errorNumber == EINPROGRESS ? wsaWouldBlock : winsockCodeFor(errorNumber);
        return -1;
    }
    return 0;
}

// After a sysBind to port 0, this is how to learn which port the system picked.
int sysGetSockName(int fd, Ipv4Endpoint& local, int& error) {
    return endpointOf(&::getsockname, fd, local, error);
}

int sysGetPeerName(int fd, Ipv4Endpoint& remote, int& error) {
    return endpointOf(&::getpeername, fd, remote, error);
}

// On failure, error holds the raw errno, unlike in the other calls here; pass it to winsockCodeFor
// with the socket's full SocketState. On success the count can be smaller than size on a stream
// socket, so the caller must deal with the rest.
long sysSend(int fd, const void* data, std::size_t size, MessageFlags flags, const Ipv4Endpoint* to,
             int& error) {
    // MSG_NOSIGNAL: a peer that has gone must give an error code, not end the process.
    const int systemFlags_ = systemFlags(flags) | MSG_NOSIGNAL;
    ssize_t sent = 0;
    if (to != nullptr) {
        const sockaddr_in address = toSystem(*to);
        sent = ::sendto(fd, data, size, systemFlags_, reinterpret_cast<const sockaddr*>(&address),
                        sizeof address);
    } else {
        sent = ::send(fd, data, size, systemFlags_);
    }
    if (sent < 0) {
        error = errno; // translated by the caller, which knows the socket's state
        return -1;
    }
    return static_cast<long>(sent);
}

// The result may exceed size on a datagram socket: a 1500-byte datagram read into a 100-byte
// buffer gives 1500 with 100 bytes stored. Compare it with size before using it as a count of
// valid bytes. 0 means an orderly end on a stream socket but an empty datagram on a datagram
// socket. As in sysSend, a failure leaves the raw errno in error.
long sysReceive(int fd, void* buffer, std::size_t size, MessageFlags flags, bool datagram, Ipv4Endpoint* from,
                int& error) {
    // MSG_TRUNC on a datagram socket gives the datagram's real length, so that an
    // oversized one is seen as such. (On a stream socket it would discard the data.)
    const int systemFlags_ = systemFlags(flags) | (datagram ? MSG_TRUNC : 0);
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    const ssize_t received = ::recvfrom(fd, buffer, size, systemFlags_,
                                        from != nullptr ? reinterpret_cast<sockaddr*>(&storage) : nullptr,
                                        from != nullptr ? &length : nullptr);
    if (received < 0) {
        error = errno; // translated by the caller
        return -1;
    }
    // A connected stream socket may leave the sender's address unfilled; storage was zeroed above,
    // so the caller then gets the zero endpoint.
    if (from != nullptr)
        fromSystem(storage, *from);
    return static_cast<long>(received);
}

// Picks the option's level, name and value form; the helpers do the call and translate its errors.
// The switch has no default, so a compiler can warn when a new SocketOption has no case.
int sysSetOption(int fd, SocketOption option, std::uint32_t value, int& error) {
    switch (option) {
    case SocketOption::receiveTimeoutMs:
        return setTimeout(fd, SO_RCVTIMEO, value, error);
    case SocketOption::sendTimeoutMs:
        return setTimeout(fd, SO_SNDTIMEO, value, error);
    case SocketOption::reuseAddress:
        return setFlag(fd, SOL_SOCKET, SO_REUSEADDR, value, error);
    case SocketOption::keepAlive:
        return setFlag(fd, SOL_SOCKET, SO_KEEPALIVE, value, error);
    case SocketOption::broadcast:
        return setFlag(fd, SOL_SOCKET, SO_BROADCAST, value, error);
    case SocketOption::receiveBuffer:
        // Linux may change the size asked for (it doubles the number and applies a system limit),
        // so the buffer size in force can differ from value.
        return setInt(fd, SOL_SOCKET, SO_RCVBUF, value, error);
    case SocketOption::sendBuffer:
        return setInt(fd, SOL_SOCKET, SO_SNDBUF, value, error);
    case SocketOption::tcpNoDelay:
        return setFlag(fd, IPPROTO_TCP, TCP_NODELAY, value, error);
    case SocketOption::sharePort:
        return setFlag(fd, SOL_SOCKET, SO_REUSEPORT, value, error);
    }
    // Reached only by a value outside the enumerators; it is refused like an unknown option, with
    // no system call made.
    error = wsaNoProtocolOption;
    return -1;
}

int sysSetNonBlocking(int fd, bool nonBlocking, int& error) {
    // The present flags are read first so that only O_NONBLOCK changes; writing the mode alone
    // would clear others such as O_APPEND. When the mode is already right, the second call is
    // skipped.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return fail(errno, false, error);
    const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (wanted != flags && ::fcntl(fd, F_SETFL, wanted) != 0)
        return fail(errno, false, error);
    return 0;
}

int sysPoll(std::vector<PollItem>& items, int timeoutMs, int& error) {
    // Kept in step with items: fds[i] belongs to items[i], and the results are copied back by the
    // same index. Negative entries are therefore kept in place, not dropped.
    std::vector<pollfd> fds(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        fds[i].fd = items[i].fd; // poll skips negative descriptors
        short events = 0;
        if (items[i].wantRead)
            events |= POLLIN;
        if (items[i].wantReadBand)
            events |= POLLPRI;
        if (items[i].wantWrite)
            events |= POLLOUT;
        fds[i].events = events;
    }
    int ready = 0;
    for (;;) {
        // A negative timeout of whatever size is passed as -1, the value POSIX defines for waiting
        // without limit. 0 looks once and returns.
        ready = ::poll(fds.data(), fds.size(), timeoutMs < 0 ? -1 : timeoutMs);
        if (ready >= 0)
            break;
        if (errno != EINTR)
            return fail(errno, false, error);
        // Windows has no signals to interrupt a wait; start it again.
    }
    // Counted afresh instead of returning ready, because poll leaves negative descriptors out of
    // its count. With one readable socket and one item of fd -1, ready is 1 and the result is 2.
    int reported = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        PollItem& item = items[i];
        if (item.fd < 0) {
            item.invalid = true;
            ++reported;
            continue;
        }
        const short revents = fds[i].revents;
        item.readable = (revents & POLLIN) != 0;
        item.readBand = (revents & POLLPRI) != 0;
        item.writable = (revents & POLLOUT) != 0;
        // poll reports errors, hang-ups and bad descriptors even when they were not asked for, so
        // an item with no want flag set can still count as reported.
        item.error = (revents & POLLERR) != 0;
        item.hangUp = (revents & POLLHUP) != 0;
        item.invalid = (revents & POLLNVAL) != 0;
        if (revents != 0)
            ++reported;
    }
    return reported;
}

int sysGetAddressInfo(const AddressRequest& request, std::vector<AddressResult>& results) {
    // Cleared before anything can fail, so a caller that reuses the vector never sees results of
    // an earlier lookup. Unlike most calls here, the error code is the return value itself.
    results.clear();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Kind 0, or a number other than 1 and 2, sets no restriction; getaddrinfo may then list one
    // address several times, once for each socket type.
    hints.ai_socktype = request.socketKind == 1 ? SOCK_STREAM : request.socketKind == 2 ? SOCK_DGRAM : 0;
    hints.ai_protocol = request.protocol;
    hints.ai_flags = (request.passive ? AI_PASSIVE : 0) | (request.canonicalName ? AI_CANONNAME : 0) |
                     (request.numericHost ? AI_NUMERICHOST : 0) |
                     (request.numericService ? AI_NUMERICSERV : 0);
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(request.node, request.service, &hints, &list);
    // Nothing to free on this path: getaddrinfo hands over a list only when it succeeds. With both
    // node and service null it fails with EAI_NONAME, which becomes 11001.
    if (rc != 0)
        return addressInfoCode(rc);
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        // The length is checked because the memcpy below reads a whole sockaddr_in.
        if (entry->ai_family != AF_INET || entry->ai_addr == nullptr ||
            entry->ai_addrlen < sizeof(sockaddr_in))
            continue;
        if (entry->ai_socktype != SOCK_STREAM && entry->ai_socktype != SOCK_DGRAM)
            continue; // raw sockets are not offered
        AddressResult result;
        sockaddr_in address{};
        std::memcpy(&address, entry->ai_addr, sizeof address);
        result.endpoint.address = address.sin_addr.s_addr;
        result.endpoint.port = address.sin_port;
        result.kind = entry->ai_socktype == SOCK_STREAM ? SocketKind::stream : SocketKind::datagram;
        result.protocol = entry->ai_protocol;
        // getaddrinfo puts the canonical name in the head of the list only, so it is read from
        // list and not from entry: the head itself may have been skipped above. results is empty
        // only until the first accepted entry, which is the one that gets the name.
        if (results.empty() && request.canonicalName && list->ai_canonname != nullptr)
            result.canonicalName = list->ai_canonname;
        results.push_back(std::move(result));
    }
    ::freeaddrinfo(list);
    // A lookup that succeeded but left no usable entry counts as 11004, so a return of 0
    // guarantees at least one result.
    return results.empty() ? wsaNoData : 0;
}

int sysParseIpv4(const char* text, std::uint32_t& address) {
    in_addr parsed{};
    if (text == nullptr || ::inet_pton(AF_INET, text, &parsed) != 1)
        return 0;
    address = parsed.s_addr;
    return 1;
}

std::string sysFormatIpv4(std::uint32_t address) {
    in_addr value{};
    value.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &value, text, sizeof text) == nullptr)
        return {};
    return text;
}

} // namespace ovd::winsock_detail
