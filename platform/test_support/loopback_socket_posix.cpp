/*
 * Opens a TCP listener on the loopback address and hands out accepted connections as plain
 * descriptors. handle_ is set only after bind, listen and getsockname have all succeeded, so a
 * listener that failed to open answers accept with k_no_socket. The destructor closes the
 * listening descriptor alone; accepted ones are the caller's to close.
 */
#include "test_support/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

namespace quelvor::platform::testing {

LoopbackListener::LoopbackListener() {
    std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one; getsockname below writes the choice back into addr.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return;
    }
    handle_ = fd;
    port_ = ntohs(addr.sin_port);
}

LoopbackListener::~LoopbackListener() { close_socket(handle_); }

SocketHandle LoopbackListener::accept(int wait_ms, int io_timeout_seconds) {
    if (handle_ == k_no_socket) return k_no_socket;
    pollfd p{static_cast<int>(handle_), POLLIN, 0};
    // 0 means that the wait ran out and -1 an error; both count as no connection.
    if (::poll(&p, 1, wait_ms) <= 0) return k_no_socket;
    const int fd = ::accept4(static_cast<int>(handle_), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return k_no_socket;
    timeval tv{io_timeout_seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return fd;
}

void close_socket(SocketHandle socket) noexcept {
    if (socket != k_no_socket) ::close(static_cast<int>(socket));
}

}  // namespace quelvor::platform::testing
