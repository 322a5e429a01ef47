// Our Winsock calls over the system's sockets (the system calls themselves are in
// posix_bridge.cpp). Sockets live in a table of handles: a call takes a counted
// reference to the socket for as long as it runs, so closesocket on another thread
// can shut the socket down (which wakes the blocked call) without the descriptor
// being released, and perhaps handed to a new socket, under the running call's feet.
// The descriptor is closed when the last reference goes.

#include "platform/winsock/winsock.h"

#include "platform/winsock/posix_bridge.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace {

using namespace ovd::winsock_detail;

// Owns one system descriptor. The table and every running call on the socket share the entry
// through EntryPtr, and the destructor closes the descriptor once, in whichever thread drops the
// last reference. Copying is deleted because a second copy would close the same number again. The
// flags are atomic because calls on different threads read and write them without a common lock.
struct SocketEntry {
    SocketEntry(int fd_, bool datagram_, bool nonBlocking_)
        : fd(fd_), datagram(datagram_), nonBlocking(nonBlocking_) {}
    ~SocketEntry() { sysClose(fd); }
    SocketEntry(const SocketEntry&) = delete;
    SocketEntry& operator=(const SocketEntry&) = delete;

    const int fd;
    const bool datagram;
    std::atomic<bool> nonBlocking;
    // Set once by retire and never cleared. Calls look at it after the system call returns, to
    // tell a wake-up caused by closesocket from an ordinary result.
    std::atomic<bool> closed{false};
    std::atomic<bool> sendShutDown{false};
    std::atomic<bool> connected{false}; // by connect or accept
    std::atomic<bool> reuseAddress{false};
    // Kept in this layer alone: setsockopt stores it without a system call, and mayBindStream and
    // bind act on it.
    std::atomic<bool> exclusive{false};
    // Where the socket is bound by bind; set under bindMutex().
    bool bound = false;
    // Address and port stay in network byte order, as they came from the sockaddr_in, so ports are
    // compared without conversion.
    Ipv4Endpoint boundAt;

    // What winsockCodeFor gets besides the error number, so that the code can depend on the
    // socket's situation. A datagram socket counts as connected whether or not connect was called
    // on it.
    SocketState state() const {
        SocketState result;
        result.nonBlocking = nonBlocking;
        result.sendShutDown = sendShutDown;
        result.connected = connected || datagram;
        return result;
    }
};
using EntryPtr = std::shared_ptr<SocketEntry>;

// The mutex guards all the other members. It is held for table work only and released before
// anything that may block, such as a poll or a shutdown.
struct Registry {
    std::mutex mutex;
    std::unordered_map<SOCKET, EntryPtr> sockets;
    int startups = 0;
    // Only ever grows, and WSACleanup does not reset it, so a handle from before a clean-up stays
    // unknown after the next WSAStartup. Starting at 0x100 keeps 0 from ever being a handle.
    SOCKET nextHandle = 0x100;
};

// Never destroyed: reader threads may still be inside a call while the process ends.
Registry& registry() {
    static Registry* const instance = new Registry;
    return *instance;
}

// Successful calls here do not reset it, so it is meaningful only straight after a call that
// reported failure.
thread_local int lastError = 0;

// Binds one at a time: the check of the Windows rule and the bind belong together.
std::mutex& bindMutex() {
    // Lock order: bind holds this mutex while mayBindStream takes the registry's, so code that
    // holds the registry mutex must not take this one.
    static std::mutex* const instance = new std::mutex;
    return *instance;
}

// 0 when the Windows rule lets `entry` bind `local` while other sockets of this layer
// of its kind (TCP or UDP) hold ports, else the error of the refusal. This is the rule
// of Windows Server 2003 and later for binds of one user account, from the table in
// "Using SO_REUSEADDR and SO_EXCLUSIVEADDRUSE"
// (https://learn.microsoft.com/en-us/windows/win32/winsock/using-so-reuseaddr-and-so-exclusiveaddruse):
// a socket that sets SO_REUSEADDR is denied the access (WSAEACCES) to a port another
// socket took exclusively, and to the very address (all interfaces, or the same one)
// of a socket that did not set SO_REUSEADDR itself; every other refusal is
// WSAEADDRINUSE. On a different address (all interfaces against one) a socket that
// sets SO_REUSEADDR may bind the port of one that did not; the system still refuses
// that for UDP (WSAEADDRINUSE), where Windows allows it.
int bindRefusal(const EntryPtr& entry, const Ipv4Endpoint& local) {
    if (local.port == 0)
        return 0; // an ephemeral port is a free one
    std::vector<EntryPtr> others;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        for (const auto& [handle, other] : r.sockets)
            if (other != entry && other->datagram == entry->datagram && !other->closed)
                others.push_back(other);
    }
    for (const EntryPtr& other : others) {
        if (!other->bound || other->boundAt.port != local.port)
            continue;
        const bool sameAddress = other->boundAt.address == local.address;
        if (!sameAddress && other->boundAt.address != 0 && local.address != 0)
            continue;
        if (entry->reuseAddress && (other->exclusive || (sameAddress && !other->reuseAddress)))
            return WSAEACCES;
        if (other->exclusive || entry->exclusive || !entry->reuseAddress)
            return WSAEADDRINUSE;
    }
    return 0;
}

int failWith(int code) {
    lastError = code;
    return SOCKET_ERROR;
}

SOCKET failSocket(int code) {
    lastError = code;
    return INVALID_SOCKET;
}

// The answer can be out of date as soon as the lock is released, which is why enroll checks the
// count again before it adds a socket.
bool initialised() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.startups > 0;
}

// The socket behind a handle, or null with the error set.
EntryPtr lookup(SOCKET s) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // The count and the table are read under one lock, so a WSACleanup on another thread falls
    // wholly before or after this lookup.
    if (r.startups == 0) {
        lastError = WSANOTINITIALISED;
        return nullptr;
    }
    const auto found = r.sockets.find(s);
    if (found == r.sockets.end()) {
        lastError = WSAENOTSOCK;
        return nullptr;
    }
    // The reference is copied while the lock is still held, so closesocket cannot drop the last
    // one between the search and the return.
    return found->second;
}

// Takes over fd in every outcome: when the handle is refused, the entry's destructor closes it.
// The entry is declared before the lock, so in that case the lock is released first and the close
// happens outside it.
SOCKET enroll(int fd, bool datagram, bool nonBlocking, bool connected = false) {
    auto entry = std::make_shared<SocketEntry>(fd, datagram, nonBlocking);
    entry->connected = connected;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.startups == 0) // the last WSACleanup came while the socket was being made
        return failSocket(WSANOTINITIALISED);
    const SOCKET handle = r.nextHandle++;
    r.sockets.emplace(handle, std::move(entry));
    return handle;
}

// Marks the socket closed and shuts it down, which ends any call blocked on it; the
// descriptor itself is closed with the last reference.
void retire(const EntryPtr& entry) {
    // The flag has to be set before the shutdown. A call woken by the shutdown checks it at once,
    // and would otherwise take the wake-up for a normal end of stream or start again.
    entry->closed = true;
    // A failure does not matter here: a socket that was never connected may have nothing to shut
    // down, and its descriptor is still closed with the last reference.
    int ignored = 0;
    sysShutdown(entry->fd, ShutdownHow::both, ignored);
}

bool readEndpoint(const sockaddr* name, int namelen, Ipv4Endpoint& endpoint) {
    if (name == nullptr || namelen < static_cast<int>(sizeof(sockaddr_in))) {
        lastError = WSAEFAULT;
        return false;
    }
    // Copied instead of cast, because the caller's pointer may come from a plain byte buffer
    // without the alignment of a sockaddr_in. A namelen above 16 is accepted and the extra bytes
    // are ignored.
    sockaddr_in address{};
    std::memcpy(&address, name, sizeof address);
    if (address.sin_family != AF_INET) {
        lastError = WSAEAFNOSUPPORT;
        return false;
    }
    endpoint.address = address.sin_addr.s_addr;
    endpoint.port = address.sin_port;
    return true;
}

// Checks nothing itself: callers must have passed roomForEndpoint first, since 16 bytes are
// written whatever *namelen says.
void writeEndpoint(const Ipv4Endpoint& endpoint, sockaddr* name, int* namelen) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = endpoint.port;
    address.sin_addr.s_addr = endpoint.address;
    std::memcpy(name, &address, sizeof address);
    *namelen = static_cast<int>(sizeof address);
}

// Leaves the error unset because its callers fail differently: SOCKET_ERROR from some,
// INVALID_SOCKET from accept.
bool roomForEndpoint(const sockaddr* name, const int* namelen) {
    return name != nullptr && namelen != nullptr && *namelen >= static_cast<int>(sizeof(sockaddr_in));
}

bool messageFlags(int flags, MessageFlags& result) {
    // One unknown bit refuses the whole call: flags 0x12 leaves 0x10 after the mask and gives
    // WSAEOPNOTSUPP. The known bits go on as booleans because the system's numbers differ;
    // MSG_WAITALL is 0x8 here and 0x100 on Linux.
    if ((flags & ~(MSG_OOB | MSG_PEEK | MSG_DONTROUTE | MSG_WAITALL)) != 0) {
        lastError = WSAEOPNOTSUPP;
        return false;
    }
    result.outOfBand = (flags & MSG_OOB) != 0;
    result.peek = (flags & MSG_PEEK) != 0;
    result.dontRoute = (flags & MSG_DONTROUTE) != 0;
    result.waitAll = (flags & MSG_WAITALL) != 0;
    return true;
}

// Whether a system error number is a call broken off by a signal.
bool interruptedBySignal(int errorNumber) {
    return winsockCodeFor(errorNumber) == WSAEINTR;
}

// The socket of a send or receive with its buffer checked; null with the error set.
EntryPtr lookupTransfer(SOCKET s, const char* buf, int len) {
    EntryPtr entry = lookup(s);
    if (!entry)
        return nullptr;
    // The handle is checked before the buffer, so a bad handle is reported as such even with a bad
    // length. A null buffer is allowed with length 0, which an empty datagram needs.
    if (len < 0) {
        failWith(WSAEINVAL);
        return nullptr;
    }
    if (buf == nullptr && len > 0) {
        failWith(WSAEFAULT);
        return nullptr;
    }
    return entry;
}

// Runs one send or receive, again while a signal breaks it off: the bytes moved, or
// SOCKET_ERROR with the error set (WSAEINTR when the socket was closed meanwhile).
template <class Transfer> long transferRetrying(const SocketEntry& entry, Transfer transfer) {
    long moved = 0;
    int errorNumber = 0;
    for (;;) {
        moved = transfer(errorNumber);
        // Ends on success, on a real error, or once the socket is closed. Without the last test,
        // an interrupted call could start again on a socket that has already been shut down.
        if (moved >= 0 || !interruptedBySignal(errorNumber) || entry.closed)
            break;
    }
    // Comes before the result is looked at. The shutdown in retire can make a blocked receive
    // return 0, which the caller would read as the peer ending the stream; even bytes that did
    // arrive are given up for WSAEINTR.
    if (entry.closed)
        return failWith(WSAEINTR);
    if (moved < 0)
        return failWith(winsockCodeFor(errorNumber, entry.state()));
    return moved;
}

int sendCommon(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen) {
    const EntryPtr entry = lookupTransfer(s, buf, len);
    if (!entry)
        return SOCKET_ERROR;
    MessageFlags message;
    if (!messageFlags(flags, message))
        return SOCKET_ERROR;
    Ipv4Endpoint target;
    if (to != nullptr && !readEndpoint(to, tolen, target))
        return SOCKET_ERROR;
    const long sent = transferRetrying(*entry, [&](int& errorNumber) {
        return sysSend(entry->fd, buf, static_cast<std::size_t>(len), message,
                       to != nullptr ? &target : nullptr, errorNumber);
    });
    // The count cannot exceed len, so it fits an int. A short send is passed to the caller as it
    // is; only calls broken off by a signal are repeated.
    return static_cast<int>(sent);
}

int receiveCommon(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen) {
    const EntryPtr entry = lookupTransfer(s, buf, len);
    if (!entry)
        return SOCKET_ERROR;
    // On a stream socket the sender arguments are ignored: from and fromlen are neither checked
    // nor written.
    const bool wantSender = from != nullptr && entry->datagram;
    // Checked before receiving, because a datagram taken off the queue could not be put back if
    // its sender then had nowhere to go.
    if (wantSender && !roomForEndpoint(from, fromlen))
        return failWith(WSAEFAULT);
    MessageFlags message;
    if (!messageFlags(flags, message))
        return SOCKET_ERROR;
    Ipv4Endpoint sender;
    // Windows has no signals that break a blocking receive; it is started again.
    const long received = transferRetrying(*entry, [&](int& errorNumber) {
        return sysReceive(entry->fd, buf, static_cast<std::size_t>(len), message, entry->datagram,
                          wantSender ? &sender : nullptr, errorNumber);
    });
    if (received < 0)
        return SOCKET_ERROR;
    // Written before the length check, so a caller that gets WSAEMSGSIZE still learns who sent the
    // datagram. With len 512 and a datagram of 1500 bytes, received is 1500 and the call fails.
    if (wantSender)
        writeEndpoint(sender, from, fromlen);
    if (entry->datagram && received > len)
        return failWith(WSAEMSGSIZE); // the buffer holds the datagram's first len bytes
    return static_cast<int>(received);
}

// The options of level SOL_SOCKET: each one's value is a DWORD or an int, or (onOff)
// a BOOL of any width.
struct SocketLevelOption {
    int name;
    SocketOption option;
    // Chooses the decoder in setsockopt, and with it the smallest optlen accepted: 1 byte for
    // on/off options, 4 for the others.
    bool onOff;
};
// SO_EXCLUSIVEADDRUSE is not listed because setsockopt deals with it before searching this table;
// a name found in neither place gives WSAENOPROTOOPT.
constexpr SocketLevelOption socketLevelOptions[] = {
    {SO_RCVTIMEO, SocketOption::receiveTimeoutMs, false}, {SO_SNDTIMEO, SocketOption::sendTimeoutMs, false},
    {SO_RCVBUF, SocketOption::receiveBuffer, false},      {SO_SNDBUF, SocketOption::sendBuffer, false},
    {SO_REUSEADDR, SocketOption::reuseAddress, true},     {SO_KEEPALIVE, SocketOption::keepAlive, true},
    {SO_BROADCAST, SocketOption::broadcast, true},
};

// getsockname and getpeername: the endpoint `query` gives for the socket, into `name`.
int endpointName(SOCKET s, sockaddr* name, int* namelen, int (*query)(int, Ipv4Endpoint&, int&)) {
    const EntryPtr entry = lookup(s);
    if (!entry)
        return SOCKET_ERROR;
    if (!roomForEndpoint(name, namelen))
        return failWith(WSAEFAULT);
    Ipv4Endpoint endpoint;
    // Already a Winsock code when the query fails, unlike the system error numbers of sends and
    // receives, which go through winsockCodeFor.
    int error = 0;
    if (query(entry->fd, endpoint, error) != 0)
        return failWith(error);
    writeEndpoint(endpoint, name, namelen);
    return 0;
}

// One result of getaddrinfo with its address, freed as one piece.
struct AddressNode {
    // Must stay the first member: freeaddrinfo gets a pointer to it and casts that back to the
    // whole node.
    addrinfo info;
    sockaddr_in address;
};
// The cast in freeaddrinfo relies on this: only in a standard-layout type is the address of the
// first member sure to be the address of the object.
static_assert(std::is_standard_layout_v<AddressNode>);

} // namespace

// ---- Start-up -----------------------------------------------------------------

int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) {
    // The major version is the low byte and the minor the high one: 0x0202 is 2.2 and 0x0101 is
    // 1.1.
    const unsigned major = wVersionRequested & 0xffu;
    const unsigned minor = (wVersionRequested >> 8) & 0xffu;
    if (major == 0)
        return WSAVERNOTSUPPORTED;
    if (lpWSAData == nullptr)
        return WSAEFAULT;
    // A request for 2.3 (0x0302) is answered with 2.2, while 1.1 is answered with 1.1.
    const bool above22 = major > 2 || (major == 2 && minor > 2);
    *lpWSAData = WSADATA{};
    lpWSAData->wVersion = above22 ? MAKEWORD(2, 2) : wVersionRequested;
    lpWSAData->wHighVersion = MAKEWORD(2, 2);
    lpWSAData->iMaxSockets = 0; // no fixed limit (as on Windows 2.x)
    lpWSAData->iMaxUdpDg = 0;
    lpWSAData->lpVendorInfo = nullptr;
    // strncpy adds no terminator when the text fills the limit. The structure was zeroed above and
    // each array has one byte more than its limit, so the text ends in a null either way.
    std::strncpy(lpWSAData->szDescription, "Winsock 2.2 over POSIX sockets", WSADESCRIPTION_LEN);
    std::strncpy(lpWSAData->szSystemStatus, "Running", WSASYS_STATUS_LEN);
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Counted last, so a refused WSAStartup needs no WSACleanup.
    ++r.startups;
    return 0;
}

int WSACleanup() {
    std::vector<EntryPtr> open;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        if (r.startups == 0)
            return failWith(WSANOTINITIALISED);
        if (--r.startups > 0)
            return 0;
        // Entries are moved out under the lock and shut down after it is released. Calls still
        // running on other threads hold references of their own, so their descriptors stay open
        // until they return.
        for (auto& [handle, entry] : r.sockets)
            open.push_back(std::move(entry));
        r.sockets.clear();
    }
    // As on Windows, the last clean-up closes the sockets still open.
    for (const EntryPtr& entry : open)
        retire(entry);
    return 0;
}

int WSAGetLastError() {
    return lastError;
}

void WSASetLastError(int iError) {
    lastError = iError;
}

// ---- Addresses ----------------------------------------------------------------

int inet_pton(int Family, const char* pszAddrString, void* pAddrBuf) {
    if (Family != AF_INET) {
        lastError = WSAEAFNOSUPPORT;
        return -1;
    }
    if (pszAddrString == nullptr || pAddrBuf == nullptr) {
        lastError = WSAEFAULT;
        return -1;
    }
    std::uint32_t address = 0;
    // Text that does not parse is no Winsock error: the result is 0, and neither the last error
    // nor the caller's buffer is touched.
    if (sysParseIpv4(pszAddrString, address) != 1)
        return 0;
    in_addr result{address};
    std::memcpy(pAddrBuf, &result, sizeof result);
    return 1;
}

const char* inet_ntop(int Family, const void* pAddr, char* pStringBuf, std::size_t StringBufSize) {
    if (Family != AF_INET) {
        lastError = WSAEAFNOSUPPORT;
        return nullptr;
    }
    if (pAddr == nullptr || pStringBuf == nullptr) {
        lastError = WSAEFAULT;
        return nullptr;
    }
    in_addr address{};
    std::memcpy(&address, pAddr, sizeof address);
    const std::string text = sysFormatIpv4(address.s_addr);
    if (text.empty() || text.size() + 1 > StringBufSize) {
        lastError = WSAEINVAL;
        return nullptr;
    }
    std::memcpy(pStringBuf, text.c_str(), text.size() + 1);
    return pStringBuf;
}

// ---- Name resolution ----------------------------------------------------------

int getaddrinfo(const char* pNodeName, const char* pServiceName, const addrinfo* pHints,
                addrinfo** ppResult) {
    // This call returns the code itself, not SOCKET_ERROR, and records it for WSAGetLastError as
    // well.
    auto fail = [](int code) {
        lastError = code;
        return code;
    };
    if (ppResult == nullptr)
        return fail(WSAEFAULT);
    *ppResult = nullptr;
    if (!initialised())
        return fail(WSANOTINITIALISED);
    AddressRequest request;
    request.node = pNodeName;
    request.service = pServiceName;
    if (pHints != nullptr) {
        if (pHints->ai_family != AF_UNSPEC && pHints->ai_family != AF_INET)
            return fail(WSAEAFNOSUPPORT);
        if (pHints->ai_socktype != 0 && pHints->ai_socktype != SOCK_STREAM &&
            pHints->ai_socktype != SOCK_DGRAM)
            return fail(WSAESOCKTNOSUPPORT);
        // The hints are translated bit by bit, and flags other than these four are dropped without
        // an error. Without hints the request keeps its defaults.
        request.passive = (pHints->ai_flags & AI_PASSIVE) != 0;
        request.canonicalName = (pHints->ai_flags & AI_CANONNAME) != 0;
        request.numericHost = (pHints->ai_flags & AI_NUMERICHOST) != 0;
        request.numericService = (pHints->ai_flags & AI_NUMERICSERV) != 0;
        request.socketKind = pHints->ai_socktype;
        request.protocol = pHints->ai_protocol;
    }
    std::vector<AddressResult> results;
    const int rc = sysGetAddressInfo(request, results);
    if (rc != 0)
        return fail(rc);

    addrinfo* head = nullptr;
    // Points at the slot the next node goes into, first head and then each node's ai_next. The
    // results keep their order, and the first needs no special case.
    addrinfo** tail = &head;
    for (const AddressResult& result : results) {
        // The braces zero the node, so ai_next ends the list and ai_canonname is null unless a
        // name is set below.
        auto* node = new AddressNode{};
        node->address.sin_family = AF_INET;
        node->address.sin_port = result.endpoint.port;
        node->address.sin_addr.s_addr = result.endpoint.address;
        node->info.ai_flags = 0;
        node->info.ai_family = AF_INET;
        node->info.ai_socktype = result.kind == SocketKind::stream ? SOCK_STREAM : SOCK_DGRAM;
        node->info.ai_protocol = result.protocol;
        node->info.ai_addrlen = sizeof(sockaddr_in);
        // Points into the same node, so the address lives and dies with it and must not be freed
        // on its own.
        node->info.ai_addr = reinterpret_cast<sockaddr*>(&node->address);
        if (!result.canonicalName.empty()) {
            // A separate allocation, matched by the delete[] in freeaddrinfo.
            node->info.ai_canonname = new char[result.canonicalName.size() + 1];
            std::memcpy(node->info.ai_canonname, result.canonicalName.c_str(),
                        result.canonicalName.size() + 1);
        }
        *tail = &node->info;
        tail = &node->info.ai_next;
    }
    *ppResult = head;
    return 0;
}

void freeaddrinfo(addrinfo* pAddrInfo) {
    while (pAddrInfo != nullptr) {
        // Read before the node is deleted, since the link is part of it. A null list is simply an
        // empty loop.
        addrinfo* next = pAddrInfo->ai_next;
        delete[] pAddrInfo->ai_canonname;
        delete reinterpret_cast<AddressNode*>(pAddrInfo);
        pAddrInfo = next;
    }
}

// ---- Sockets ------------------------------------------------------------------

SOCKET socket(int af, int type, int protocol) {
    if (!initialised())
        return failSocket(WSANOTINITIALISED);
    if (af != AF_INET)
        return failSocket(WSAEAFNOSUPPORT);
    SocketKind kind;
    if (type == SOCK_STREAM) {
        kind = SocketKind::stream;
        // Protocol 0 means the default for the type; otherwise only the one protocol that fits the
        // type is accepted.
        if (protocol != 0 && protocol != IPPROTO_TCP)
            return failSocket(WSAEPROTONOSUPPORT);
    } else if (type == SOCK_DGRAM) {
        kind = SocketKind::datagram;
        if (protocol != 0 && protocol != IPPROTO_UDP)
            return failSocket(WSAEPROTONOSUPPORT);
    } else {
        return failSocket(WSAESOCKTNOSUPPORT);
    }
    int error = 0;
    const int fd = sysSocket(kind, protocol, error);
    if (fd < 0)
        return failSocket(error);
    return enroll(fd, kind == SocketKind::datagram, false);
}

int closesocket(SOCKET s) {
    EntryPtr entry;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        if (r.startups == 0)
            return failWith(WSANOTINITIALISED);
        const auto found = r.sockets.find(s);
        if (found == r.sockets.end())
            return failWith(WSAENOTSOCK);
        // Finding and erasing happen under one lock, so when two threads close the same handle one
        // succeeds and the other gets WSAENOTSOCK.
        entry = std::move(found->second);
        r.sockets.erase(found);
    }
    // Runs after the lock is released, so neither the shutdown nor a close of the descriptor holds
    // up other threads' lookups.
    retire(entry);
    return 0;
}

int shutdown(SOCKET s, int how) {
    const EntryPtr entry = lookup(s);
    if (!entry)
        return SOCKET_ERROR;
    ShutdownHow systemHow;
    switch (how) {
    case SD_RECEIVE:
        systemHow = ShutdownHow::receive;
        break;
    case SD_SEND:
        systemHow = ShutdownHow::send;
        break;
    case SD_BOTH:
        systemHow = ShutdownHow::both;
        break;
    default:
        return failWith(WSAEINVAL);
    }
    int error = 0;
    if (sysShutdown(entry->fd, systemHow, error) != 0)
        return failWith(error);
    // Recorded only after the system agreed, for the translation of later errors. The handle stays
    // in the table and still needs closesocket.
    if (how != SD_RECEIVE)
        entry->sendShutDown = true;
    return 0;
}

int bind(SOCKET s, const sockaddr* name, int namelen) {
    const EntryPtr entry = lookup(s);
    if (!entry)
        return SOCKET_ERROR;
    Ipv4Endpoint local;
    if (!readEndpoint(name, namelen, local))
        return SOCKET_ERROR;
    int error = 0;
    std::lock_guard lock(bindMutex());
    if (const int refusal = bindRefusal(entry, local); refusal != 0)
        return failWith(refusal);
    // The system shares a TCP port among the sockets the rule lets share it; an
    // exclusive socket shares it with none. UDP sockets that both set SO_REUSEADDR
    // share a port on this system as they do on Windows.
    if (!entry->datagram && !entry->exclusive &&
        sysSetOption(entry->fd, SocketOption::sharePort, 1, error) != 0)
        return failWith(error);
    if (sysBind(entry->fd, local, error) != 0)
        return failWith(error);
    Ipv4Endpoint bound = local;
    int ignored = 0;
    sysGetSockName(entry->fd, bound, ignored);
    entry->boundAt = bound;
    entry->bound = true;
    return 0;
}

int listen(SOCKET s, int backlog) {
    const EntryPtr entry = lookup(s);
    if (!entry)
        return SOCKET_ERROR;
    if (entry->datagram)
        return failWith(WSAEOPNOTSUPP);
    int error = 0;
    // A negative backlog is treated as 0.
    if (sysListen(entry->fd, std::max(backlog, 0), error) != 0)
        return failWith(error);
    return 0;
}

SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen) {
    const EntryPtr entry = lookup(s);
    if (!entry)
        return INVALID_SOCKET;
    // Checked before accepting, so that a bad address buffer does not cost the caller a connection
    // already taken from the queue.
    if (addr != nullptr && !roomForEndpoint(addr, addrlen))
        return failSocket(WSAEFAULT);
    if (entry->datagram)
        return failSocket(WSAEOPNOTSUPP);
    Ipv4Endpoint peer;
    int fd = -1;
    int error = 0;
    // Read once, so the accepted descriptor and its entry get the same mode even if ioctlsocket
    // changes the listener meanwhile.
    const bool nonBlocking = entry->nonBlocking;
    for (;;) {
        fd = sysAccept(entry->fd, nonBlocking, &peer, error);
        if (fd >= 0 || error != WSAEINTR || entry->closed)
            break;
    }
    // The listener was closed during the call. A connection that still came through has no entry
    // to own its descriptor yet, so it is closed here by hand.
    if (entry->closed) {
        if (fd >= 0)
            sysClose(fd);
        return failSocket(WSAEINTR);
    }
    if (fd < 0)
        return failSocket(error);
    const SOCKET accepted = enroll(fd, false, nonBlocking, true);
    if (accepted != INVALID_SOCKET && addr != nullptr)
        writeEndpoint(peer, addr, addrlen);
    return accepted;
}

int connect(SOCKET s, const sockaddr* name, int namelen) {
    const EntryPtr entry = lookup(s);
    if (!entry)
        return SOCKET_ERROR;
    Ipv4Endpoint remote;
    if (!readEndpoint(name, namelen, remote))
        return SOCKET_ERROR;
    int error = 0;
    const int rc = sysConnect(entry->fd, remote, error);
    // Checked first, because closesocket's shutdown can make the connect fail with some other
    // error that would hide the real cause.
    if (entry->closed)
        return failWith(WSAEINTR);
    if (rc != 0)
        return failWith(error);
    entry->connected = true;
    return 0;
}

int getsockname(SOCKET s, sockaddr* name, int* namelen) {
    return endpointName(s, name, namelen, &sysGetSockName);
}

int getpeername(SOCKET s, sockaddr* name, int* namelen) {
    return endpointName(s, name, namelen, &sysGetPeerName);
}

int send(SOCKET s, const char* buf, int len, int flags) {
    return sendCommon(s, buf, len, flags, nullptr, 0);
}

int sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen) {
    if (to == nullptr) // no address: as send, on a connected socket
        return send(s, buf, len, flags);
    return sendCommon(s, buf, len, flags, to, tolen);
}

int recv(SOCKET s, char* buf, int len, int flags) {
    return receiveCommon(s, buf, len, flags, nullptr, nullptr);
}

int recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen) {
    return receiveCommon(s, buf, len, flags, from, fromlen);
}

// ---- Options and modes --------------------------------------------------------

int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
    const EntryPtr entry = lookup(s);
    if (!entry)
        return SOCKET_ERROR;
    if (optval == nullptr)
        return failWith(WSAEFAULT);

    // A DWORD (time-outs), an int (buffer sizes), or a BOOL of any width (on/off).
    auto dword = [&](std::uint32_t& value) {
        // A longer value is accepted and only its first 4 bytes are read; memcpy is used because
        // optval need not be aligned.
        if (optlen < 4)
            return false;
        std::memcpy(&value, optval, 4);
        return true;
    };
    auto onOff = [&](std::uint32_t& value) {
        if (optlen < 1)
            return false;
        value = 0;
        // Any non-zero byte among the first four means on, so a one-byte bool and a four-byte BOOL
        // both work: the bytes 00 01 00 00 give 1.
        for (int i = 0; i < std::min(optlen, 4); ++i)
            value |= static_cast<unsigned char>(optval[i]);
        value = value != 0 ? 1 : 0;
        return true;
    };

    SocketOption option;
    bool onOffValue = false;
    if (level == SOL_SOCKET && optname == SO_EXCLUSIVEADDRUSE) {
        std::uint32_t value = 0;
        if (!onOff(value))
            return failWith(WSAEFAULT);
        // Taken so that the setting cannot change while a bind on another thread is between its
        // check and its record.
        std::lock_guard lock(bindMutex());
        if (entry->datagram)
            return failWith(WSAENOPROTOOPT);
        // Once the socket is bound the option can be neither set nor cleared, since other binds
        // may already have been judged by it.
        if (entry->bound || (value != 0 && entry->reuseAddress))
            return failWith(WSAEINVAL);
        entry->exclusive = value != 0;
        return 0;
    }
    // The other half of the mutual exclusion. Switching SO_REUSEADDR off is still allowed and goes
    // on below, as does a value that is too short, which then fails with WSAEFAULT.
    if (level == SOL_SOCKET && optname == SO_REUSEADDR && entry->exclusive) {
        std::uint32_t value = 0;
        if (onOff(value) && value != 0)
            return failWith(WSAEINVAL);
    }
    if (level == SOL_SOCKET) {
        const auto known = std::find_if(std::begin(socketLevelOptions), std::end(socketLevelOptions),
                                        [&](const SocketLevelOption& o) { return o.name == optname; });
        if (known == std::end(socketLevelOptions))
            return failWith(WSAENOPROTOOPT);
        option = known->option;
        onOffValue = known->onOff;
    } else if (level == IPPROTO_TCP) {
        if (optname != TCP_NODELAY || entry->datagram)
            return failWith(WSAENOPROTOOPT);
        option = SocketOption::tcpNoDelay;
        onOffValue = true;
    } else {
        return failWith(WSAEINVAL);
    }
    std::uint32_t value = 0;
    if (!(onOffValue ? onOff(value) : dword(value)))
        return failWith(WSAEFAULT);
    int error = 0;
    if (sysSetOption(entry->fd, option, value, error) != 0)
        return failWith(error);
    // This copy is what mayBindStream reads, so it changes only once the system has taken the
    // option.
    if (option == SocketOption::reuseAddress)
        entry->reuseAddress = value != 0;
    return 0;
}

int ioctlsocket(SOCKET s, long cmd, u_long* argp) {
    const EntryPtr entry = lookup(s);
    if (!entry)
        return SOCKET_ERROR;
    if (cmd != FIONBIO)
        return failWith(WSAEINVAL);
    if (argp == nullptr)
        return failWith(WSAEFAULT);
    const bool nonBlocking = *argp != 0;
    int error = 0;
    if (sysSetNonBlocking(entry->fd, nonBlocking, error) != 0)
        return failWith(error);
    // Remembered because accept passes the listener's mode on to new sockets and state() reports
    // it for error translation.
    entry->nonBlocking = nonBlocking;
    return 0;
}

// ---- Waiting on several sockets -----------------------------------------------

int WSAPoll(LPWSAPOLLFD fdArray, unsigned long fds, int timeout) {
    if (fdArray == nullptr && fds > 0)
        return failWith(WSAEFAULT);
    // The events a caller may ask for. POLLERR, POLLHUP and POLLNVAL are results only, so asking
    // for one gives WSAEINVAL.
    constexpr short known = POLLRDNORM | POLLRDBAND | POLLPRI | POLLWRNORM | POLLWRBAND;
    // Index i means the same socket here, in items and in fdArray. The references are held through
    // the wait, so no polled descriptor can be closed and its number reused meanwhile.
    std::vector<EntryPtr> entries(fds);
    std::vector<PollItem> items(fds);
    bool anyInvalid = false;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        if (r.startups == 0)
            return failWith(WSANOTINITIALISED);
        for (unsigned long i = 0; i < fds; ++i) {
            const short events = fdArray[i].events;
            if ((events & ~known) != 0)
                return failWith(WSAEINVAL);
            const auto found = r.sockets.find(fdArray[i].fd);
            if (found != r.sockets.end()) {
                entries[i] = found->second;
                items[i].fd = entries[i]->fd;
            } else {
                anyInvalid = true;
            }
            items[i].wantRead = (events & POLLRDNORM) != 0;
            items[i].wantReadBand = (events & (POLLRDBAND | POLLPRI)) != 0;
            items[i].wantWrite = (events & (POLLWRNORM | POLLWRBAND)) != 0;
        }
    }
    int error = 0;
    // A handle that is no socket is reported at once, without waiting.
    if (sysPoll(items, anyInvalid ? 0 : timeout, error) < 0)
        return failWith(error);
    int reported = 0;
    for (unsigned long i = 0; i < fds; ++i) {
        const PollItem& item = items[i];
        short revents = 0;
        // Covers a handle that was never found, one closed during the wait and a descriptor the
        // system refused. The other results are then left out, as they would describe a socket
        // that is gone.
        if (!entries[i] || entries[i]->closed || item.invalid) {
            revents = POLLNVAL;
        } else {
            if (item.readable && item.wantRead)
                revents |= POLLRDNORM;
            if (item.readBand && item.wantReadBand)
                revents |= POLLRDBAND;
            if (item.writable && item.wantWrite)
                revents |= POLLWRNORM;
            // Errors and hang-ups are reported whether asked for or not, unlike the readable and
            // writable results above.
            if (item.error)
                revents |= POLLERR;
            if (item.hangUp)
                revents |= POLLHUP;
        }
        fdArray[i].revents = revents;
        // Counts entries, not bits: one with POLLRDNORM and POLLHUP, one with POLLNVAL and one
        // with nothing make 2.
        if (revents != 0)
            ++reported;
    }
    return reported;
}
