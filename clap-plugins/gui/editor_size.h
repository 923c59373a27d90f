#pragma once
// Editor geometry: which built-ins offer an editor, their size bounds, the
// logical/physical conversions and the process-wide list of last sizes.
//
// Sizes are logical pixels; the host and the window see physical pixels =
// logical x scale, rounded half away from zero and saturated.
#include <cstdint>
#include <string_view>

#include "fx/dispatch.h"

namespace quelvor::gui {

// The 37 built-ins drawn by the effect panel dispatcher. [thread-safe]
using panel::is_effect_panel_id;
// Whether the plug-in of this built-in offers an editor at all. [thread-safe]
bool has_editor_panel(std::string_view id) noexcept;

struct SizeBounds {
    std::uint32_t default_width = 1280, default_height = 800;
    std::uint32_t min_width = 900, min_height = 560;
};
inline constexpr std::uint32_t k_max_editor_width = 2400;
inline constexpr std::uint32_t k_max_editor_height = 1500;

// [thread-safe]
SizeBounds editor_size_bounds(std::string_view id);
// The bounds of a community layout with this design size.
SizeBounds community_size_bounds(float design_width, float design_height);
struct LogicalSize {
    std::uint32_t width = 0, height = 0;
    friend constexpr bool operator==(LogicalSize, LogicalSize) = default;
};
LogicalSize clamp_editor_size(std::string_view id, std::uint32_t w, std::uint32_t h);

// Rounding half away from zero with saturation to u32 / i32 (NaN gives 0).
std::uint32_t saturate_u32(double v) noexcept;
std::int32_t saturate_i32(double v) noexcept;
inline std::uint32_t to_physical(std::uint32_t logical, double scale) noexcept { return saturate_u32(logical * scale); }
inline std::uint32_t to_logical(std::uint32_t physical, double scale) noexcept { return saturate_u32(physical / scale); }

// The last size set for a built-in in this process, shared by all instances. [thread-safe]
bool last_editor_size(std::string_view id, LogicalSize& out);
void remember_editor_size(std::string_view id, LogicalSize size);

}  // namespace quelvor::gui
