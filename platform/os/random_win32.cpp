/*
 * Fills the buffer from the system's preferred generator.
 */
#include "os/random.h"

#include <algorithm>

#include <windows.h>
#include <bcrypt.h>

namespace quelvor::platform {

bool system_random_bytes(void* out, std::size_t size) {
    auto* p = static_cast<unsigned char*>(out);
    while (size > 0) {
        // The length parameter is a 32-bit ULONG, so a size_t request goes in pieces of at most 1
        // MiB.
        const ULONG n = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 20));
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, p, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
        p += n;
        size -= n;
    }
    return true;
}

}  // namespace quelvor::platform
