#pragma once
// The three card layouts of the effect panels: where the graph, the side
// column, the footer strip and the knob rows go for a panel rectangle. The
// painting versions in cards.h paint the cards at these places.
// [thread-safe] Pure geometry.
#include "param/geometry.h"

namespace quelvor::panel {

struct FxLayout {
    Rect graph;      // not painted
    Rect side;       // card
    Rect footer;     // card
    float footer_extra = 30.0f;
    float meter_width = 46.0f;
    bool wide = false;
};
FxLayout fx_layout_rects(const Rect& panel, float side_width);

struct SpaceLayout {
    Rect graph;
    Rect card;
    Rect first_row;
    Rect second_row;
    float divider_y = 0.0f;  // the divider line's y
    float first_extra = 34.0f;
    float second_extra = 23.0f;
    bool wide = false;
};
SpaceLayout space_layout_rects(const Rect& panel);

struct ClassicLayout {
    Rect left, centre, right;
    float meter_size = 34.0f;
};
ClassicLayout classic_layout_rects(const Rect& panel, bool large);

// The bottom knob strip of the amp-style panels.
struct KnobStripLayout {
    Rect upper;
    Rect strip;
    float knob = 30.0f;
    float row_pitch = 64.0f;
    bool wide = false;
};
KnobStripLayout knob_strip_rects(const Rect& panel, int rows);

}  // namespace quelvor::panel
