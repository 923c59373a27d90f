#pragma once
// The scale table of the pitch effects and the readers of key and scale names.
// [thread-safe] pure functions of their text; no allocation.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quelvor {

struct TuneScale {
    std::string_view name;          // the form parse_scale_name reads back
    std::string_view display_name;
    std::span<const std::uint8_t> pitch_classes;  // relative to the root, ascending
};

inline constexpr std::size_t tune_scale_count = 14;
inline constexpr std::size_t tune_scale_custom = 13;      // the Vocal Tune's note switches
inline constexpr std::size_t tune_scale_chromatic = 2;

// Rows 0-12 are the scales a project can have; row 13 has no pitch classes.
std::span<const TuneScale> tune_scales() noexcept;

// Pitch class 0-11 (C = 0) of a key name such as "A", "Bb", "F#"; trimmed, any case.
std::optional<std::uint32_t> parse_key_name(std::string_view text) noexcept;

// Scale index 0-13 of a scale name; trimmed, any case, spaces and hyphens read as _.
std::optional<std::uint32_t> parse_scale_name(std::string_view text) noexcept;

// Twelve flags, pitch class 0 = C: the notes of scale row `scale` on `key`.
// Rows outside 0-12 give no notes.
std::array<bool, 12> scale_mask(std::uint32_t key, std::uint32_t scale) noexcept;

}  // namespace quelvor
