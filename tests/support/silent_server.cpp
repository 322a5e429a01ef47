#include "support/silent_server.h"

#include "platform/winsock/winsock.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace ovd::test {

namespace {

constexpr int pollMilliseconds = 20;

} // namespace

SilentTcpServer::SilentTcpServer() {
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        throw std::runtime_error("SilentTcpServer: WSAStartup failed");
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (s == INVALID_SOCKET || bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(s, 8) != 0 || getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (s != INVALID_SOCKET)
            closesocket(s);
        WSACleanup();
        throw std::runtime_error("SilentTcpServer: cannot listen on 127.0.0.1");
    }
    listener_ = s;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
}

SilentTcpServer::~SilentTcpServer() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    thread_.join();
    closesocket(listener_);
    WSACleanup();
}

std::string SilentTcpServer::host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

bool SilentTcpServer::waitForConnections(size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return accepted_ >= count; });
}

bool SilentTcpServer::waitUntilClientsClosed(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return closed_ == accepted_; });
}

size_t SilentTcpServer::openConnections() {
    std::lock_guard lock(mutex_);
    return accepted_ - closed_;
}

void SilentTcpServer::run() {
    std::vector<SOCKET> clients;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stop_)
                break;
        }
        std::vector<WSAPOLLFD> polled{{listener_, POLLIN, 0}};
        for (const SOCKET c : clients)
            polled.push_back(WSAPOLLFD{c, POLLIN, 0});
        if (WSAPoll(polled.data(), static_cast<unsigned long>(polled.size()), pollMilliseconds) <= 0)
            continue;
        if (polled[0].revents != 0) {
            const SOCKET c = accept(listener_, nullptr, nullptr);
            if (c != INVALID_SOCKET) {
                clients.push_back(c);
                std::lock_guard lock(mutex_);
                ++accepted_;
                changed_.notify_all();
            }
        }
        // What a client sends is read and dropped; the end of its stream is noted.
        for (size_t i = 1; i < polled.size(); ++i) {
            if (polled[i].revents == 0)
                continue;
            char buffer[4096];
            if (recv(polled[i].fd, buffer, sizeof buffer, 0) > 0)
                continue;
            closesocket(polled[i].fd);
            std::erase(clients, polled[i].fd);
            std::lock_guard lock(mutex_);
            ++closed_;
            changed_.notify_all();
        }
    }
    for (const SOCKET c : clients)
        closesocket(c);
}

} // namespace ovd::test
