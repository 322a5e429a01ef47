#include "support/https_server.h"

namespace ovd::test {

// No server on Windows (HttpsServer::available): the object only keeps its folder, so
// that a fixture holding one can be made before its test skips.
HttpsServer::HttpsServer(const std::filesystem::path& folder, Mode /*mode*/) : folder_(folder / "www") {}

HttpsServer::~HttpsServer() = default;

std::string HttpsServer::host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string HttpsServer::url(std::string_view path) const {
    return "https://" + host() + "/" + std::string(path);
}

void HttpsServer::addResponse(std::string_view /*path*/, std::string_view /*rawResponse*/) {}

void HttpsServer::addAnswer(std::string_view /*path*/, std::string_view /*statusLine*/,
                            std::string_view /*body*/, std::string_view /*extraHeaders*/) {}

} // namespace ovd::test
