#include "text.h"

#include <cstdint>
#include <cstring>
#include <cwctype>

#include <locale.h>

namespace quelvor::clap {

namespace {

// Length of the valid sequence starting at text[i], or 0.
std::size_t sequence_length(std::string_view text, std::size_t i, std::uint32_t* cp_out = nullptr) noexcept {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = b(i);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) {
        if (cp_out) *cp_out = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        unsigned char d = b(i + k);
        if ((d & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    if (cp_out) *cp_out = cp;
    return n;
}

bool is_unicode_space(std::uint32_t cp) noexcept {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view text) noexcept {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = sequence_length(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t n = sequence_length(bytes, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string_view cut_utf8(std::string_view text, std::size_t max_bytes) noexcept {
    if (text.size() <= max_bytes) return text;
    std::size_t end = max_bytes;
    // Step back over continuation bytes to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

void copy_c_text(char* out, std::size_t capacity, std::string_view text) noexcept {
    if (out == nullptr || capacity == 0) return;
    std::string_view cut = cut_utf8(text, capacity - 1);
    std::memcpy(out, cut.data(), cut.size());
    out[cut.size()] = '\0';
}

std::string_view trim_unicode(std::string_view text) noexcept {
    std::size_t start = 0;
    while (start < text.size()) {
        std::uint32_t cp = 0;
        std::size_t n = sequence_length(text, start, &cp);
        if (n == 0 || !is_unicode_space(cp)) break;
        start += n;
    }
    std::size_t end = text.size();
    while (end > start) {
        std::size_t begin = end - 1;
        while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
        std::uint32_t cp = 0;
        std::size_t n = sequence_length(text, begin, &cp);
        if (n == 0 || begin + n != end || !is_unicode_space(cp)) break;
        end = begin;
    }
    return text.substr(start, end - start);
}

std::string upper_first(std::string_view word) {
    if (word.empty()) return {};
    unsigned char first = static_cast<unsigned char>(word.front());
    if (first < 0x80) {
        std::string out(word);
        if (first >= 'a' && first <= 'z') out[0] = static_cast<char>(first - 'a' + 'A');
        return out;
    }
    std::uint32_t cp = 0;
    std::size_t n = sequence_length(word, 0, &cp);
    if (n == 0) return std::string(word);
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    std::uint32_t up = utf8 != static_cast<locale_t>(0)
                           ? static_cast<std::uint32_t>(towupper_l(static_cast<wint_t>(cp), utf8))
                           : cp;
    std::string out;
    if (up < 0x80) {
        out += static_cast<char>(up);
    } else if (up < 0x800) {
        out += static_cast<char>(0xC0 | (up >> 6));
        out += static_cast<char>(0x80 | (up & 0x3F));
    } else if (up < 0x10000) {
        out += static_cast<char>(0xE0 | (up >> 12));
        out += static_cast<char>(0x80 | ((up >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (up & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (up >> 18));
        out += static_cast<char>(0x80 | ((up >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((up >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (up & 0x3F));
    }
    out.append(word.substr(n));
    return out;
}

bool c_text_equals(const char* text, std::string_view want) noexcept {
    if (text == nullptr) return false;
    std::size_t n = std::strlen(text);
    return n == want.size() && std::memcmp(text, want.data(), n) == 0;
}

}  // namespace quelvor::clap
