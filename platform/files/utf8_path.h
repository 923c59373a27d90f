#pragma once
// Paths are built from UTF-8 text and read back as UTF-8 on every platform.
// A narrow std::string converts through the ANSI code page on Windows, so the
// code never turns text into a path or a path into text any other way.
//
// [thread-safe] Pure functions.
#include <filesystem>
#include <string>
#include <string_view>

namespace quelvor::platform {

inline std::filesystem::path path_from_utf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// On POSIX the bytes of the name as they are (usually UTF-8 already); on
// Windows the UTF-16 name converted to UTF-8.
inline std::string path_to_utf8(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
#else
    return path.native();
#endif
}

}  // namespace quelvor::platform
