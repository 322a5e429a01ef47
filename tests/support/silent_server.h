#pragma once

// A TCP server on 127.0.0.1 that accepts every connection, reads what comes and never
// answers: a web server that hangs. Its thread notes each connection and when the
// client closes it, so a test sees whether a client is still waiting or has given up.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace ovd::test {

class SilentTcpServer {
  public:
    // Listens on a port the system picks. Throws std::runtime_error when it cannot.
    SilentTcpServer();
    ~SilentTcpServer();
    SilentTcpServer(const SilentTcpServer&) = delete;
    SilentTcpServer& operator=(const SilentTcpServer&) = delete;

    uint16_t port() const { return port_; }
    // "127.0.0.1:port"
    std::string host() const;

    // Waits at most `limit` until `count` connections were accepted; whether they were.
    bool waitForConnections(size_t count, std::chrono::milliseconds limit);
    // Waits at most `limit` until every client accepted so far has closed its
    // connection; whether they have (also when none was accepted).
    bool waitUntilClientsClosed(std::chrono::milliseconds limit);
    // Connections accepted and not closed by their clients, now.
    size_t openConnections();

  private:
    void run();

    std::uintptr_t listener_ = 0; // the listening socket
    uint16_t port_ = 0;
    bool stop_ = false;
    size_t accepted_ = 0;
    size_t closed_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

} // namespace ovd::test
