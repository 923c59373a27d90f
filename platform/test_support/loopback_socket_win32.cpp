#include "test_support/loopback_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace quelvor::platform::testing {

LoopbackListener::LoopbackListener() {
    // Winsock counts its users: each listener takes and gives back one.
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
    started_ = true;
    const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return;
    // Another program's listener on the same port must make bind fail here,
    // not share the port (Windows lets a second socket take it otherwise).
    BOOL exclusive = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    int len = sizeof addr;
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 8) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::closesocket(s);
        return;
    }
    handle_ = static_cast<SocketHandle>(s);
    port_ = ntohs(addr.sin_port);
}

LoopbackListener::~LoopbackListener() {
    close_socket(handle_);
    if (started_) ::WSACleanup();
}

SocketHandle LoopbackListener::accept(int wait_ms, int io_timeout_seconds) {
    if (handle_ == k_no_socket) return k_no_socket;
    const auto listener = static_cast<SOCKET>(handle_);
    WSAPOLLFD p{listener, POLLRDNORM, 0};
    if (::WSAPoll(&p, 1, wait_ms) <= 0) return k_no_socket;
    const SOCKET s = ::accept(listener, nullptr, nullptr);
    if (s == INVALID_SOCKET) return k_no_socket;
    // A socket accepted from a listener that is polled is blocking as usual;
    // the timeouts are in milliseconds here.
    const DWORD ms = static_cast<DWORD>(io_timeout_seconds) * 1000;
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
    return static_cast<SocketHandle>(s);
}

void close_socket(SocketHandle socket) noexcept {
    if (socket != k_no_socket) ::closesocket(static_cast<SOCKET>(socket));
}

}  // namespace quelvor::platform::testing
