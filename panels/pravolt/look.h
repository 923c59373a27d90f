#pragma once
// The product faceplate's look: fourteen fields of colours and drawing
// choices, kept in the engine state under "theme", in the saved look file
// "pravolt-theme.json" and as the fourteen built-in looks. Readers start from
// the default look "Midnight" and fill what they do not find.
// [main-thread] The file is read and written on the UI thread inside a frame.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/json/json.h"
#include "services/result.h"

namespace quelvor::panel {

struct Rgb8 {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb8&) const = default;
};

struct Theme {
    std::string name = "Midnight";
    Rgb8 deck{0x1b, 0x21, 0x36};
    Rgb8 ink{0xe8, 0xea, 0xf4};
    Rgb8 knob{0x3a, 0x3f, 0x52};
    Rgb8 stick{0xff, 0x45, 0x52};
    Rgb8 accent{0x4f, 0xd8, 0xff};
    std::vector<Rgb8> pads{{0xff, 0x5f, 0xa8}, {0xff, 0x9d, 0x3c}, {0xf7, 0xd6, 0x3e}, {0xb6, 0xf2, 0x4a},
                           {0x45, 0xe0, 0xb0}, {0x4f, 0xd8, 0xff}, {0x7d, 0x8c, 0xff}, {0xc9, 0x7c, 0xff}};
    Rgb8 keys{0xec, 0xe9, 0xe2};
    Rgb8 sharps{0x16, 0x18, 0x20};
    std::array<Rgb8, 5> sounds{{{0xf3, 0xf0, 0xe6}, {0x4f, 0xd8, 0xff}, {0xff, 0x5f, 0xa8}, {0xff, 0x9d, 0x3c}, {0xb6, 0xf2, 0x4a}}};
    std::string layout = "auto";
    std::string plate;
    float plate_fade = 0.15f;
    std::string knob_style;
    bool operator==(const Theme&) const = default;
};

Theme default_look();
// The fourteen built-in looks, freshly built, "Midnight" first and "Pop" last.
std::vector<Theme> builtin_looks();

// 1..14 for the keys of the record in order, none for any other key.
std::optional<std::size_t> look_field_id(std::string_view key) noexcept;

Result<Theme> parse_look(std::string_view text);
Result<Theme> look_from_value(const json::Value& value);
std::string look_to_json(const Theme& look);
json::Value look_to_value(const Theme& look);

std::filesystem::path theme_file_path();
std::optional<Theme> load_saved_look();
// Written to "pravolt-theme.json.tmp" and renamed over the file.
Status save_look(const Theme& look);

}  // namespace quelvor::panel
