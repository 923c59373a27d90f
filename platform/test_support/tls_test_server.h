#pragma once
// For download tests: a tiny HTTPS server, loopback only, with its own
// freshly made self-signed certificate, one request per connection, a bounded
// number of connections and a bounded lifetime. Its TLS is OpenSSL's on every
// system (on Windows a static build used by the tests alone), its sockets the
// system's through `LoopbackListener`.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "test_support/loopback_socket.h"

namespace quelvor::platform::testing {

class TlsTestServer {
public:
    // The handler gets the request path and returns the raw bytes to send
    // (status line, headers and body); the connection is closed after them.
    explicit TlsTestServer(std::function<std::string(const std::string& path)> handler, int max_connections = 16);
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    std::uint16_t port() const { return listener_.port(); }
    std::string url(const std::string& path) const;
    const std::string& certificate_pem() const { return cert_pem_; }
    int connections() const { return connections_.load(); }

private:
    void run();
    void serve(SocketHandle socket);

    std::function<std::string(const std::string&)> handler_;
    int max_connections_;
    LoopbackListener listener_;
    std::string cert_pem_;
    void* ctx_ = nullptr;  // SSL_CTX
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// A response with a status, a body and, unless `length` is false, its length.
std::string http_response(int status, const std::string& body, bool length = true);

}  // namespace quelvor::platform::testing
