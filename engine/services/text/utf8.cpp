/*
 * Converts between UTF-8 bytes and code points. Decoding is strict and yields nothing for a
 * malformed sequence, and validation simply decodes from one character to the next until one
 * fails. Encoding picks the byte count from the size of the value alone.
 */
#include "services/text/utf8.h"

namespace quelvor {

std::optional<Utf8Char> decode_utf8_at(std::string_view s, std::size_t i) {
    if (i >= s.size()) return std::nullopt;
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's top bits give the length: 0xE2 >> 4 is 14, so three bytes. Continuation
    // bytes and 0xF8 upwards give 0, which is refused.
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return std::nullopt;
    std::uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c >> 6) != 2) return std::nullopt;
        cp = (cp << 6) | (c & 0x3Fu);
    }
    // Indexed by length; E0 80 AF decodes to 0x2F, below the 0x800 that three bytes must reach,
    // and is refused.
    static constexpr std::uint32_t k_min[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < k_min[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return Utf8Char{cp, n};
}

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = decode_utf8_at(s, i);
        if (!c) return false;
        i += c->length;
    }
    return true;
}

// No range or surrogate check is made here, so the caller must pass a valid code point. U+20AC
// becomes E2 82 AC.
void append_utf8(std::uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace quelvor
