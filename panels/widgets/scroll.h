#pragma once
// Wheel scrolling of a list drawn by hand. [main-thread]
#include "wx/wx.h"

namespace quelvor::widgets {

inline constexpr float wheel_points_per_line = 30.0f;

// While the pointer is over `list` (within the region's clip, and no popup or
// other layer covers it there) the wheel moves
// `offset`; in every frame the offset is clamped to 0 .. max(content - list height, 0).
void apply_wheel_scroll(const wx::Ui& region, wx::Rect list, float content_height, float& offset);

}  // namespace quelvor::widgets
