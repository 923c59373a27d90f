#pragma once
// A picture file the user chose for the faceplate. The path comes from a
// plug-in state, so it is outside input: only a regular file below a size cap
// is read, and it is read and decoded once on a "quelvor-panel" worker thread,
// never inside a frame. Until it is ready (and for good when it fails) the
// faceplate shows no picture.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "services/result.h"

namespace quelvor::panel {

inline constexpr std::uintmax_t k_picture_max_bytes = 32u << 20;
inline constexpr int k_picture_max_side = 8192;

struct DecodedPicture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // premultiplied
};

// Decodes WebP bytes (straight alpha made premultiplied).
Result<DecodedPicture> decode_webp_bytes(std::string_view bytes);

// Reads and decodes a PNG, JPEG or WebP file (by its extension).
Result<DecodedPicture> decode_picture_file(const std::filesystem::path& path);
// Decodes PNG, JPEG or WebP bytes, the format told by their first bytes.
Result<DecodedPicture> decode_picture_bytes(const std::string& bytes);

}  // namespace quelvor::panel
