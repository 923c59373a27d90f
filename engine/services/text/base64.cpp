/*
 * Converts between bytes and base64 text in a padded and an unpadded form. Both decoders map
 * characters through sextet and give up at the first bad one, returning no partial result. The
 * unpadded encoder runs the padded one and strips the "=" signs, so the two forms cannot drift
 * apart.
 */
#include "services/text/base64.h"

#include <cstdint>

namespace quelvor::text {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base64_unpadded(std::string_view text, UnusedBits unused) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // One character left over carries 6 bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = sextet(c);
        if (v < 0) return std::nullopt;
        // Old bits are never masked off; they fall out at the top of the unsigned value. At most 6
        // bits are pending before the shift, so the 12 that matter always fit.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFFu));
        }
    }
    // Left-over bits of the last character must be zero.
    if (unused == UnusedBits::must_be_zero && bits > 0 && (acc & ((1u << bits) - 1u)) != 0) return std::nullopt;
    return out;
}

std::string encode_base64_unpadded(std::string_view bytes) {
    std::string out = encode_base64_padded(bytes);
    while (!out.empty() && out.back() == '=') out.pop_back();
    return out;
}

std::string encode_base64_unpadded(const std::uint8_t* data, std::size_t size) {
    return encode_base64_unpadded(std::string_view(reinterpret_cast<const char*>(data), size));
}


std::optional<std::string> decode_base64_padded(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        std::size_t pad = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            char c = text[i + j];
            // Padding is accepted only as the third or fourth character of the final group. Any
            // other "=" reaches sextet, which rejects it.
            if (c == '=' && i + 4 == text.size() && j >= 2) {
                v[j] = 0;
                ++pad;
                continue;
            }
            if (pad > 0) return std::nullopt;  // data after padding
            v[j] = sextet(c);
            if (v[j] < 0) return std::nullopt;
        }
        std::uint32_t n = (static_cast<std::uint32_t>(v[0]) << 18) | (static_cast<std::uint32_t>(v[1]) << 12) |
                          (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
        out.push_back(static_cast<char>((n >> 16) & 0xFF));
        // Each "=" drops one byte: "TWE=" gives "Ma" and "TQ==" gives "M". The bits beneath the
        // padding are not examined, so "TR==" also gives "M".
        if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xFF));
        if (pad < 1) out.push_back(static_cast<char>(n & 0xFF));
    }
    return out;
}

std::string encode_base64_padded(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Going through unsigned char keeps bytes above 127 from sign-extending into the higher
        // bits of n.
        std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 2]));
        out.push_back(alphabet[(n >> 18) & 63]);
        out.push_back(alphabet[(n >> 12) & 63]);
        // A missing byte leaves zero bits in n, so "Ma" becomes "TWE=" with its two spare bits
        // clear, as decode_base64_unpadded requires by default.
        out.push_back(i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=');
        out.push_back(i + 2 < bytes.size() ? alphabet[n & 63] : '=');
    }
    return out;
}

}  // namespace quelvor::text
