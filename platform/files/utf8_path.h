#pragma once
// Paths are built from UTF-8 text and read back as UTF-8 on every platform.
// A narrow std::string converts through the ANSI code page on Windows, so the
// code never turns text into a path or a path into text any other way.
//
// [thread-safe] Pure functions; neither throws for malformed text or names.
#include <filesystem>
#include <string>
#include <string_view>

#include "text/utf8.h"

namespace quelvor::platform {

#ifdef _WIN32
namespace utf8_path_detail {

// UTF-8 to UTF-16; a byte that starts no valid sequence becomes U+FFFD.
inline std::wstring widen(std::string_view s) {
    std::wstring out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
        const unsigned char b0 = b(i);
        std::size_t len = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
        char32_t cp = len == 1 ? b0 : len == 2 ? b0 & 0x1F : len == 3 ? b0 & 0x0F : b0 & 0x07;
        bool ok = len > 0 && i + len <= s.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            ok = (b(i + k) & 0xC0) == 0x80;
            cp = (cp << 6) | (b(i + k) & 0x3F);
        }
        static constexpr char32_t k_min[5] = {0, 0, 0x80, 0x800, 0x10000};
        ok = ok && cp >= k_min[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (!ok) {
            out.push_back(L'\xFFFD');
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            out.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(cp));
        }
        i += len;
    }
    return out;
}

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
inline std::string narrow(std::wstring_view w) {
    std::string out;
    out.reserve(w.size());
    for (std::size_t i = 0; i < w.size(); ++i) {
        char32_t cp = static_cast<char16_t>(w[i]);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char16_t>(w[i + 1]) - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        append_utf8(out, static_cast<std::uint32_t>(cp));
    }
    return out;
}

}  // namespace utf8_path_detail
#endif

inline std::filesystem::path path_from_utf8(std::string_view utf8) {
#ifdef _WIN32
    return std::filesystem::path(utf8_path_detail::widen(utf8));
#else
    return std::filesystem::path(std::string(utf8));
#endif
}

// On POSIX the bytes of the name as they are (usually UTF-8 already); on
// Windows the UTF-16 name converted to UTF-8.
inline std::string path_to_utf8(const std::filesystem::path& path) {
#ifdef _WIN32
    return utf8_path_detail::narrow(path.native());
#else
    return path.native();
#endif
}

}  // namespace quelvor::platform
