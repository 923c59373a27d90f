/*
 * Hashes the bytes through the system's CNG calls: open the algorithm, create a hash, feed it,
 * finish it. The result stays empty if a step fails, and whatever was opened is closed either way.
 */
#include "test_support/md5.h"

#include <windows.h>
#include <bcrypt.h>

#include <limits>

namespace quelvor::platform::testing {

std::optional<std::array<std::uint8_t, 16>> md5_digest(const void* data, std::size_t size) {
    // BCryptHashData takes its length as a 32-bit ULONG, so a larger size is refused instead of
    // being cut short by the cast below.
    if (size > std::numeric_limits<ULONG>::max()) return std::nullopt;
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, BCRYPT_MD5_ALGORITHM, nullptr, 0))) return std::nullopt;
    std::optional<std::array<std::uint8_t, 16>> out;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (BCRYPT_SUCCESS(BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0))) {
        std::array<std::uint8_t, 16> md{};
        // BCryptHashData takes a non-const pointer but only reads.
        auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
        if (BCRYPT_SUCCESS(BCryptHashData(hash, bytes, static_cast<ULONG>(size), 0)) &&
            BCRYPT_SUCCESS(BCryptFinishHash(hash, md.data(), static_cast<ULONG>(md.size()), 0)))
            out = md;
        BCryptDestroyHash(hash);
    }
    BCryptCloseAlgorithmProvider(alg, 0);
    return out;
}

}  // namespace quelvor::platform::testing
