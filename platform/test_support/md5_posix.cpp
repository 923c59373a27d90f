/*
 * Computes the digest with one OpenSSL call, into a buffer that fits its longest digest, and
 * copies out the 16 bytes of MD5.
 */
#include "test_support/md5.h"

#include <openssl/evp.h>

namespace quelvor::platform::testing {

std::optional<std::array<std::uint8_t, 16>> md5_digest(const void* data, std::size_t size) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!EVP_Digest(data, size, md, &len, EVP_md5(), nullptr) || len != 16) return std::nullopt;
    std::array<std::uint8_t, 16> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = md[i];
    return out;
}

}  // namespace quelvor::platform::testing
