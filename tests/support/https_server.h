#pragma once

// A real HTTPS server on 127.0.0.1 for download tests: `openssl s_server` as a child
// process, on a port the system picks, with a self-signed certificate for 127.0.0.1
// made for it. Tests trust that certificate through its CA file.
//
//     ovd::test::HttpsServer server(folder, ovd::test::HttpsServer::Mode::Responses);
//     server.addResponse("downloads/12/a.bin", "HTTP/1.0 200 OK\r\n\r\nbody");
//     download(server.url("downloads/12/a.bin"), ...);

#include "platform/win32/win_types.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace ovd::test {

class HttpsServer {
  public:
    // `openssl s_server` is a Linux program: the Windows test programs, under Wine, could
    // start it but neither wait for it nor stop it. There the server is never started
    // (https_server_windows.cpp) and the tests that need it skip with this reason.
    static constexpr bool available = !platform::isWindows;
    static constexpr const char* unavailableReason =
        "the HTTPS test server is `openssl s_server`, a Linux program the Windows tests cannot stop";

    enum class Mode {
        // Each request path names a file below the folder that holds the whole answer:
        // status line, headers, blank line, body (see addResponse).
        Responses,
        // Completes the TLS handshake, then never answers.
        Silent,
    };

    // Makes the certificate in `folder` and starts the server, serving from `folder`.
    // Throws std::runtime_error when the server does not come up.
    HttpsServer(const std::filesystem::path& folder, Mode mode);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    uint16_t port() const { return port_; }
    // "127.0.0.1:port"
    std::string host() const;
    // "https://127.0.0.1:port/" + path
    std::string url(std::string_view path) const;
    // The self-signed certificate, to be trusted as the CA.
    const std::filesystem::path& caFile() const { return caFile_; }

    // The answer to a request for `path` (relative, '/'-separated): the raw bytes sent.
    void addResponse(std::string_view path, std::string_view rawResponse);
    // A complete answer with the given status line and body (and Content-Length).
    void addAnswer(std::string_view path, std::string_view statusLine, std::string_view body,
                   std::string_view extraHeaders = {});

  private:
    std::filesystem::path folder_;
    std::filesystem::path caFile_;
    pid_t pid_ = -1;
    int stdinFd_ = -1;
    uint16_t port_ = 0;
};

// Makes a self-signed certificate for 127.0.0.1 (cert.pem, key.pem in `folder`).
void makeSelfSignedCertificate(const std::filesystem::path& folder, const std::string& name);

} // namespace ovd::test
