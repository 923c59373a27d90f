/*
 * Subtracts the wheel movement from a list's offset, then clamps it, so a list that shrinks pulls
 * the offset back.
 */
#include "widgets/scroll.h"

#include <algorithm>

namespace quelvor::widgets {

void apply_wheel_scroll(const wx::Ui& region, wx::Rect list, float content_height, float& offset) {
    if (region.pointer_over(list)) offset -= region.scroll_delta().y * wheel_points_per_line;
    offset = std::clamp(offset, 0.0f, std::max(content_height - list.height(), 0.0f));
}

}  // namespace quelvor::widgets
