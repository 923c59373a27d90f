/*
 * Computes the rectangles of four panel frames from the panel rect alone, without drawing
 * anything. Three of them switch to larger sizes from a width of 780 px, fix their control rows
 * from the bottom edge up and leave the remaining height to the graph or upper area. The classic
 * layout instead takes two equal side columns, sized by the caller's flag and the panel height,
 * and gives the centre what is left.
 */
#include "fx/layouts.h"

#include <algorithm>

namespace quelvor::panel {

FxLayout fx_layout_rects(const Rect& panel, float side_width) {
    FxLayout l;
    l.wide = panel.width() >= 780.0f;
    const float e = l.wide ? 12.0f : 8.0f;
    l.footer_extra = l.wide ? 40.0f : 30.0f;
    // For a 900 by 562 panel and a side width of 170, the footer spans y 468 to 550, the side
    // column x 718 to 888 and the graph x 12 to 710.
    const float s = l.wide ? side_width : 0.72f * side_width;
    l.footer = {panel.left + e, panel.bottom - e - (42.0f + l.footer_extra), panel.right - e, panel.bottom - e};
    l.side = {panel.right - e - s, panel.top + e, panel.right - e, l.footer.top - 8.0f};
    l.graph = {panel.left + e, panel.top + e, l.side.left - 8.0f, l.footer.top - 8.0f};
    l.meter_width = std::min(l.wide ? 112.0f : 64.0f, std::max(46.0f, 0.52f * l.side.width()));
    return l;
}

SpaceLayout space_layout_rects(const Rect& panel) {
    SpaceLayout l;
    l.wide = panel.width() >= 780.0f;
    const float f = l.wide ? 12.0f : 8.0f;
    l.second_extra = l.wide ? 34.0f : 23.0f;
    l.first_extra = l.wide ? 54.0f : 34.0f;
    const float c = l.second_extra, d = l.first_extra;
    // The 12 px are 6 above the first row, 4 between the rows and 2 below the second. Changing a
    // row offset below means changing this sum too.
    const float h = panel.bottom - f - (36.0f + d) - (33.0f + c) - 12.0f;
    l.card = {panel.left + f, h, panel.right - f, panel.bottom - f};
    const float line = h + 6.0f + 36.0f + d;
    l.divider_y = line + 1.5f;
    l.graph = {panel.left + f, panel.top + f, panel.right - f, h - 8.0f};
    l.first_row = {panel.left + f, h + 6.0f, panel.right - f, line};
    l.second_row = {panel.left + f, line + 4.0f, panel.right - f, line + 4.0f + 33.0f + c};
    return l;
}

ClassicLayout classic_layout_rects(const Rect& panel, bool large) {
    ClassicLayout l;
    float k;
    if (large) {
        l.meter_size = std::clamp(0.3f * panel.height(), 64.0f, 96.0f);
        // A 300 px high panel gets a 90 px meter and a 150 px column; at 200 px the meter is 64
        // and the 130 px minimum applies.
        k = std::max(130.0f, 60.0f + l.meter_size);
    } else {
        l.meter_size = std::clamp(panel.height() - 46.0f, 34.0f, 50.0f);
        k = std::max(98.0f, 26.0f + l.meter_size);
    }
    l.left = {panel.left, panel.top, panel.left + k, panel.bottom};
    l.right = {panel.right - k, panel.top, panel.right, panel.bottom};
    l.centre = {panel.left + k + 8.0f, panel.top, panel.right - k - 8.0f, panel.bottom};
    return l;
}

KnobStripLayout knob_strip_rects(const Rect& panel, int rows) {
    KnobStripLayout l;
    l.wide = panel.width() >= 780.0f;
    const float p = l.wide ? 12.0f : 8.0f;
    l.knob = l.wide ? 44.0f : 30.0f;
    // With two rows on a wide panel the pitch is 34 + 44 + 7 = 85, so the strip is 178 px high.
    l.row_pitch = 34.0f + l.knob + (rows >= 2 ? 7.0f : 0.0f);
    l.strip = {panel.left + p, panel.bottom - p - (static_cast<float>(rows) * l.row_pitch + 8.0f), panel.right - p,
               panel.bottom - p};
    l.upper = {panel.left + p, panel.top + p, panel.right - p, l.strip.top - 8.0f};
    return l;
}

}  // namespace quelvor::panel
