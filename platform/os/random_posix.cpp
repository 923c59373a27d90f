/*
 * Fills the buffer from getrandom, retrying when a signal interrupts the call.
 */
#include "os/random.h"

#include <cerrno>

#include <sys/random.h>

namespace quelvor::platform {

bool system_random_bytes(void* out, std::size_t size) {
    auto* p = static_cast<unsigned char*>(out);
    while (size > 0) {
        const ssize_t n = ::getrandom(p, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // getrandom may give fewer bytes than asked, so the next call continues after them.
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace quelvor::platform
