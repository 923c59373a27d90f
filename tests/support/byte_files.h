#pragma once
// Writing small binary fixtures: whole files and little-endian fields.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace quelvor::testing {

// Writes `bytes` to `path`, making its folders.
inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// `v` as `bytes` little-endian bytes.
inline std::string little_endian(std::uint32_t v, int bytes = 4) {
    std::string s(static_cast<std::size_t>(bytes), '\0');
    for (int i = 0; i < bytes; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// A mono WAV of 32-bit floats (format tag 3) holding `samples` bit for bit,
// NaN and infinities included, as a damaged or careless writer leaves them.
inline std::string float_wav(const std::vector<float>& samples, std::uint32_t rate) {
    const auto data = static_cast<std::uint32_t>(samples.size() * 4);
    std::string s = "RIFF" + little_endian(36 + data) + "WAVEfmt " + little_endian(16) + little_endian(3, 2) +
                    little_endian(1, 2) + little_endian(rate) + little_endian(rate * 4) + little_endian(4, 2) +
                    little_endian(32, 2) + "data" + little_endian(data);
    s.reserve(s.size() + data);
    for (float v : samples) {
        std::uint32_t u;
        __builtin_memcpy(&u, &v, 4);
        s += little_endian(u);
    }
    return s;
}

}  // namespace quelvor::testing
