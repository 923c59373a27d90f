#pragma once
// For tests: a TCP listener on 127.0.0.1 at a port the system picks, and the
// connections it accepts, as the system's socket handles (a file descriptor
// on POSIX, a Winsock SOCKET on Windows) carried in an integer wide enough for
// either, so that a TLS library can take them (OpenSSL's SSL_set_fd).
// [thread-safe] One listener is used from one thread at a time.
#include <cstdint>
#include <optional>

namespace quelvor::platform::testing {

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle k_no_socket = -1;

class LoopbackListener {
public:
    // Listening, or `ok()` false when the system refused.
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    bool ok() const noexcept { return handle_ != k_no_socket; }
    std::uint16_t port() const noexcept { return port_; }
    // A connection that arrived within `wait_ms`, its reads and writes given
    // up after `io_timeout_seconds`; k_no_socket when none came.
    SocketHandle accept(int wait_ms, int io_timeout_seconds);

private:
    SocketHandle handle_ = k_no_socket;
    std::uint16_t port_ = 0;
    bool started_ = false;  // the system's socket library was set up (Windows)
};

void close_socket(SocketHandle socket) noexcept;

}  // namespace quelvor::platform::testing
