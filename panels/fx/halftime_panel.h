#pragma once
// The halftime / stutter panel: which of the four rhythm modes is on, where
// the effect reads from across one synced window (with the input level so
// far, the playhead and the read position now), the eight-step pattern of
// affected windows, the window and slice lengths and the controls.
#include <vector>

#include "fx/dispatch.h"

namespace quelvor::panel {

inline constexpr wx::Color k_halftime_accent = wx::Color::hex(0xe3a545);

struct HalftimeShape {
    std::uint32_t mode = 0;  // 0 halftime, 1 stutter, 2 reverse, 3 tape stop
    float ratio = 0.25f;     // slice / window, 0.005..1
    float floor = 0.0f;      // the graph's lowest read position
    std::uint32_t divisions = 4;
};
HalftimeShape halftime_shape(double mode, double length_beats, double slice_beats) noexcept;

// Read position (fraction of the window) at time t (0..1) of the window.
float halftime_read_position(const HalftimeShape& s, float t) noexcept;
// The read curve as open polylines over the body, broken where it jumps.
std::vector<std::vector<Point>> halftime_curve(const HalftimeShape& s, const Rect& body);

void draw_halftime_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);

}  // namespace quelvor::panel
