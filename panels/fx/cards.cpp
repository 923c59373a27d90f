/*
 * Draws the common parts of the effect panels straight onto the painter that is passed in, working
 * outwards from the rectangle given by the caller. Later shapes cover earlier ones, so wells and
 * fills go down first, then bars, ticks and outlines; the layout functions fill their cards and
 * must therefore run before a panel draws its contents. Text is measured before it is placed, and
 * the header and legend functions use those widths to decide which title, label or note is left
 * out when space is short. Captions go through one pair of functions, one painting and one
 * measuring, so that these fits hold.
 */
#include "fx/cards.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <fmt/format.h>
#include <string>

namespace quelvor::panel {

namespace {

using wx::Align2;
using wx::CornerRadii;
using wx::Stroke;
namespace c = fx_colour;

// Coordinates are passed on unrounded, so callers wanting a sharp 1 px line add the half pixel
// themselves.
void line(const wx::Painter& p, float x0, float y0, float x1, float y1, wx::Color colour, float width = 1.0f) {
    p.line_segment({x0, y0}, {x1, y1}, Stroke{width, colour});
}

void outline(const wx::Painter& p, const Rect& r, float radius, wx::Color colour) {
    p.rect_stroke(to_wx(r), CornerRadii::same(radius), Stroke{1.0f, colour});
}

float text_width(const wx::Painter& p, std::string_view text, wx::FontId font) { return p.text_size(text, font).x; }

// Calls back at multiples of the step strictly inside the range, so neither end gets a tick: a
// range of 24 gives 6, 12 and 18, a range of 12 gives 3, 6 and 9. A range at or below the step
// gives none.
void ticks_every(float range, const std::function<void(float)>& at) {
    const float s = range > 18.0f ? 6.0f : 3.0f;
    for (float t = s; t < range; t += s) at(t);
}

}  // namespace

// The fraction is cut off, not rounded: 0.5 gives 127.5 and so 127. std::clamp lets NaN through,
// and converting NaN to an integer is undefined, so NaN is turned into 0, which is fully
// transparent.
wx::Color with_alpha(wx::Color opaque, float factor) noexcept {
    const float f = std::clamp(255.0f * factor, 0.0f, 255.0f);
    return with_opacity(opaque, static_cast<std::uint8_t>(std::isnan(f) ? 0.0f : f));
}

// The two ends skip the conversion: 255 hands the colour back exactly as it came, including its
// own alpha.
wx::Color with_opacity(wx::Color opaque, std::uint8_t a) noexcept {
    if (a == 0) return wx::Color::transparent();
    if (a == 255) return opaque;
    return wx::Color::from_unmultiplied(opaque.r, opaque.g, opaque.b, a);
}

// Returns the box of the painted text, which the header and legend code uses to place the next
// item beside it.
wx::Rect paint_caption(const wx::Painter& p, float x, float y, Align2 align, std::string_view text, wx::Color colour) {
    return p.text({x, y}, align, text, k_caption_font, colour, k_caption_spacing);
}

// Must use the same font and letter spacing as paint_caption, or the fit checks built on it would
// drop captions too early or let them overlap.
float caption_width(const wx::Painter& p, std::string_view text) {
    return p.text_size(text, k_caption_font, k_caption_spacing).x;
}

// Strokes only, with no fill, so it can go over finished content. The second outline lies 1 px
// outside the rectangle, which needs that much free space around it.
void paint_card(const wx::Painter& p, const Rect& r) {
    outline(p, r, 4.0f, c::outline);
    outline(p, r.inset(-1.0f), 5.0f, c::ring);
}

void paint_well(const wx::Painter& p, const Rect& r) { p.rect_filled(to_wx(r), CornerRadii::same(4.0f), c::well); }

void paint_filled_card(const wx::Painter& p, const Rect& r) {
    p.rect_filled(to_wx(r), CornerRadii::same(4.0f), c::card);
    outline(p, r, 4.0f, c::outline);
}

// Grows from the centre towards the sign of x, which is limited to -1..1. With a width of 100 the
// reach is 49 px a side, leaving 1 px for the outline, so -0.5 ends 24.5 px left of centre. The
// centre line comes after the bar so that it stays visible.
void paint_bipolar_bar(const wx::Painter& p, const Rect& r, float x, wx::Color below, wx::Color from_zero) {
    p.rect_filled(to_wx(r), CornerRadii::same(2.0f), c::well);
    const float cx = r.centre_x();
    const float end = cx + std::clamp(x, -1.0f, 1.0f) * (r.width() / 2.0f - 1.0f);
    p.rect_filled(to_wx(Rect{std::min(cx, end), r.top + 1.0f, std::max(cx, end), r.bottom - 1.0f}), {},
                  x < 0.0f ? below : from_zero);
    line(p, cx, r.top, cx, r.bottom, c::caption);
    outline(p, r, 2.0f, c::outline);
}

void paint_cross_mark(const wx::Painter& p, const Rect& r, wx::Color colour) {
    const float x = r.centre_x(), y = r.centre_y();
    line(p, x - 3.5f, y - 3.5f, x + 3.5f, y + 3.5f, colour, 1.4f);
    line(p, x - 3.5f, y + 3.5f, x + 3.5f, y - 3.5f, colour, 1.4f);
}

// Pairs the curves by index, so both need the same number of points; otherwise, or with fewer than
// two, nothing is drawn.
void fill_between_curves(const wx::Painter& p, std::span<const Point> upper, std::span<const Point> lower, wx::Color col) {
    if (upper.size() != lower.size() || upper.size() < 2) return;
    std::vector<wx::MeshVertex> verts;
    std::vector<std::uint32_t> idx;
    verts.reserve(upper.size() * 2);
    for (std::size_t i = 0; i < upper.size(); ++i) {
        verts.push_back({to_wx(upper[i]), col});
        verts.push_back({to_wx(lower[i]), col});
        if (i == 0) continue;
        const auto k = static_cast<std::uint32_t>(i);
        // Even vertices are on the upper curve and odd ones on the lower. Each new pair closes a
        // quad with two triangles: for k = 1 they are 0, 1, 2 and 1, 3, 2.
        idx.insert(idx.end(), {2 * k - 2, 2 * k - 1, 2 * k, 2 * k - 1, 2 * k + 1, 2 * k});
    }
    p.mesh(verts, idx);
}

// The dash pattern runs on across the corners instead of restarting at each point. With dash 4 and
// gap 2, a first segment of length 5 ends 1 into the gap, and the next segment starts with the
// remaining 1 of it.
void paint_dashed_line(const wx::Painter& p, std::span<const Point> pts, Stroke stroke, float dash, float gap) {
    if (pts.size() < 2 || !(dash > 0.0f)) return;
    bool on = true;
    float left = dash;  // length left in the current dash or gap
    for (std::size_t i = 1; i < pts.size(); ++i) {
        Point a = pts[i - 1];
        const Point b = pts[i];
        float seg = std::hypot(b.x - a.x, b.y - a.y);
        while (seg > 0.0f) {
            const float step = std::min(seg, left);
            const float t = step / seg;
            const Point m{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
            if (on) p.line_segment(to_wx(a), to_wx(m), stroke);
            a = m;
            seg -= step;
            left -= step;
            if (left <= 0.0f) {
                on = !on;
                // The floor keeps the step positive for a gap of zero or less; a negative one
                // would make the segment grow instead of shrink.
                left = on ? dash : std::max(gap, 1e-3f);
            }
        }
    }
}

void stroke_polyline(const wx::Painter& p, std::span<const Point> pts, float width, wx::Color col) {
    if (pts.size() < 2) return;
    const auto v = to_wx(pts);
    p.polyline(v, Stroke{col.a == 0 ? 0.0f : width, col});
}

// The fill hangs from the top and grows downwards inside a 1 px margin: at height 102 and range
// 24, a value of 12 fills 50 px. Fills of half a pixel or less are skipped.
void paint_reduction_meter(const wx::Painter& p, const Rect& r, float value, float range) {
    p.rect_filled(to_wx(r), CornerRadii::same(2.0f), c::well);
    const float h = std::clamp(value / range, 0.0f, 1.0f) * (r.height() - 2.0f);
    if (h > 0.5f)
        p.rect_filled(to_wx(Rect{r.left + 1.0f, r.top + 1.0f, r.right - 1.0f, r.top + 1.0f + h}), CornerRadii::same(1.0f),
                      c::reduction);
    ticks_every(range, [&](float t) {
        // Rounding and then adding a half centres the 1 px tick on a pixel row.
        const float y = std::round(r.top + 1.0f + (t / range) * (r.height() - 2.0f)) + 0.5f;
        line(p, r.left, y, r.left + 3.0f, y, c::caption);
    });
    outline(p, r, 2.0f, c::outline);
}

void paint_gr_column(const wx::Painter& p, const Rect& r, float value, float range) {
    const float cx = r.centre_x();
    paint_caption(p, cx, r.top + 6.0f, Align2::center_center(), "GR", c::caption);
    paint_reduction_meter(p, {cx - 7.0f, r.top + 16.0f, cx + 7.0f, r.bottom - 18.0f}, value, range);
    // Values below 0.05 would print as "-0.0", so they get a plain "0.0".
    const std::string text = value < 0.05f ? std::string("0.0") : fmt::format("-{:.1f}", value);
    p.text({cx, r.bottom - 7.0f}, Align2::center_center(), text, mono(9.5f), value > 0.05f ? c::reduction : c::dim);
}

// The height of r only selects the large or small form; the card is 54 or 46 high whatever r
// holds, and the returned top is 6 below it. An inactive meter, or a value that is negative or
// NaN, reads 0.0 dB with an empty track.
float paint_level_meter(const wx::Painter& p, const Rect& r, std::string_view caption, float value, float range,
                        bool active, const SecondText* second) {
    const bool big = r.height() > 200.0f;
    const float H = big ? 54.0f : 46.0f;
    const Rect card{r.left, r.top, r.right, r.top + H};
    p.rect_filled(to_wx(card), CornerRadii::same(4.0f), c::well);
    const float v = value > 0.0f && active ? value : 0.0f;
    wx::Rect cap = paint_caption(p, r.left + 8.0f, r.top + 11.0f, Align2::left_top(), caption, c::caption);
    const std::string text = v >= 0.05f ? fmt::format("-{:.1f} dB", v) : std::string("0.0 dB");
    const wx::FontId font = mono(big ? 17.0f : 15.0f);
    const float value_left = r.right - 8.0f - text_width(p, text, font);
    p.text({r.right - 8.0f, r.top + 12.0f}, Align2::right_top(), text, font, v > 0.05f ? c::reduction : c::dim);
    if (second != nullptr) {
        const float x = cap.max.x + 16.0f;
        // The second text gives way to the reading: it is left out unless 12 px stay free before
        // the value.
        if (x + caption_width(p, second->text) < value_left - 12.0f)
            paint_caption(p, x, r.top + 11.0f, Align2::left_top(), second->text, second->colour);
    }
    const Rect track{r.left + 8.0f, r.top + H - 19.0f, r.right - 8.0f, r.top + H - 9.0f};
    p.rect_filled(to_wx(track), CornerRadii::same(2.0f), c::track);
    if (v > 0.02f)
        p.rect_filled(to_wx(Rect{track.left, track.top, track.left + std::min(1.0f, v / range) * track.width(), track.bottom}),
                      CornerRadii::same(2.0f), c::reduction);
    const float s = range > 18.0f ? 6.0f : 3.0f;
    // The small margin drops a tick that would land practically on the track's right end.
    for (float t = s; t < range - 0.01f; t += s) {
        const float x = std::round(track.left + std::clamp(t / range, 0.0f, 1.0f) * track.width()) + 0.5f;
        line(p, x, track.bottom, x, track.bottom + 3.0f, c::caption);
        if (big)
            p.text({x, track.top - 7.0f}, Align2::center_top(), fmt::format("{:.0f}", t), mono(8.0f), c::caption);
    }
    outline(p, track, 2.0f, c::outline);
    paint_card(p, card);
    return card.top + H + 6.0f;
}

FxLayout fx_panel_layout(const wx::Painter& p, const Rect& panel, float side_width) {
    FxLayout l = fx_layout_rects(panel, side_width);
    paint_filled_card(p, l.footer);
    paint_filled_card(p, l.side);
    return l;
}

SpaceLayout space_panel_layout(const wx::Painter& p, const Rect& panel) {
    SpaceLayout l = space_layout_rects(panel);
    paint_filled_card(p, l.card);
    line(p, l.card.left + 10.0f, l.divider_y, l.card.right - 10.0f, l.divider_y, c::divider);
    return l;
}

ClassicLayout classic_panel_layout(const wx::Painter& p, const Rect& panel, bool large) {
    ClassicLayout l = classic_layout_rects(panel, large);
    paint_filled_card(p, l.left);
    paint_filled_card(p, l.right);
    return l;
}

KnobStripLayout knob_strip_layout(const wx::Painter& p, const Rect& panel, int rows) {
    KnobStripLayout l = knob_strip_rects(panel, rows);
    paint_filled_card(p, l.strip);
    return l;
}

// The legend is shown only if 60 px remain for the title. With a card 200 wide, g is 184: two
// labels of 40 make L 116, so the legend fits and the title has 68; two labels of 45 make L 126,
// so the legend goes and the title gets all 184. The short title is the fallback, then none.
void paint_card_titles(const wx::Painter& p, const Rect& card, std::string_view title, std::string_view short_title,
                       std::span<const LegendEntry> legend) {
    float L = 0.0f;
    for (const auto& e : legend) L += caption_width(p, e.label) + 18.0f;
    const float g = card.width() - 16.0f;
    const float room = 60.0f + L < g ? g - L : g;
    if (room >= caption_width(p, title) + 10.0f)
        paint_caption(p, card.left + 8.0f, card.top + 10.0f, Align2::left_top(), title, c::caption);
    else if (room >= caption_width(p, short_title) + 10.0f)
        paint_caption(p, card.left + 8.0f, card.top + 10.0f, Align2::left_top(), short_title, c::caption);
    if (!(g > 60.0f + L)) return;
    float x = card.right - 8.0f;
    // Placed from the right edge inwards, hence the reverse walk, which keeps the entries in their
    // given order from left to right.
    for (auto it = legend.rbegin(); it != legend.rend(); ++it) {
        wx::Rect box = paint_caption(p, x, card.top + 10.0f, Align2::right_top(), it->label, c::dim);
        p.rect_filled({{box.min.x - 11.0f, card.top + 8.5f}, {box.min.x - 3.0f, card.top + 11.5f}}, CornerRadii::same(1.0f),
                      it->colour);
        x = box.min.x - 18.0f;
    }
}

namespace {
// Labels are placed left to right, and the first that does not fit ends the row, even if a later
// one is shorter. The space flag decides who wins: set, the note's width plus 12 is held back from
// the labels; clear, labels come first and the note disappears once one was dropped. The title is
// painted without a fit check.
void header(const wx::Painter& p, const Rect& g, std::string_view title, std::span<const LegendEntry> labels,
            std::string_view note, wx::Color note_colour, bool space) {
    wx::Rect t = paint_caption(p, g.left + 8.0f, g.top + 10.0f, Align2::left_top(), title, c::caption);
    float x = t.max.x + 14.0f;
    const float note_w = note.empty() ? 0.0f : text_width(p, note, mono(9.0f));
    const float reserved = space && !note.empty() ? note_w + 12.0f : 0.0f;
    bool stopped = false;
    for (const auto& l : labels) {
        if (x + caption_width(p, l.label) > g.right - 8.0f - reserved) {
            stopped = true;
            break;
        }
        wx::Rect b = paint_caption(p, x, g.top + 10.0f, Align2::left_top(), l.label, l.colour);
        x = b.max.x + 12.0f;
    }
    if (!note.empty() && (space || !stopped) && x + note_w <= g.right - 8.0f)
        p.text({g.right - 8.0f, g.top + 10.0f}, Align2::right_top(), note, mono(9.0f), note_colour);
    if (space) line(p, g.left, g.top + 20.5f, g.right, g.top + 20.5f, c::rule);
}
}  // namespace

void paint_graph_header(const wx::Painter& p, const Rect& g, std::string_view title, std::span<const LegendEntry> labels,
                        std::string_view note, wx::Color note_colour) {
    header(p, g, title, labels, note, note_colour, false);
}

void paint_space_header(const wx::Painter& p, const Rect& g, std::string_view title, std::span<const LegendEntry> labels,
                        std::string_view note, wx::Color note_colour) {
    header(p, g, title, labels, note, note_colour, true);
}

// Here the legend has priority and is painted in full; the title takes what is left. With a graph
// 300 wide and one label of 40, the swatch starts at 241, leaving 223 for the title.
void paint_legend(const wx::Painter& p, const Rect& g, std::string_view title, std::string_view short_title,
                  std::span<const LegendEntry> legend) {
    float x = g.right - 8.0f;
    float last_swatch = g.right - 8.0f;
    for (auto it = legend.rbegin(); it != legend.rend(); ++it) {
        wx::Rect box = paint_caption(p, x, g.top + 10.0f, Align2::right_top(), it->label, c::dim);
        p.rect_filled({{box.min.x - 11.0f, g.top + 8.0f}, {box.min.x - 4.0f, g.top + 12.0f}}, CornerRadii::same(1.0f),
                      it->colour);
        last_swatch = box.min.x - 11.0f;
        x = box.min.x - 20.0f;
    }
    const float room = last_swatch - 10.0f - (g.left + 8.0f);
    if (caption_width(p, title) <= room)
        paint_caption(p, g.left + 8.0f, g.top + 10.0f, Align2::left_top(), title, c::caption);
    else if (caption_width(p, short_title) <= room)
        paint_caption(p, g.left + 8.0f, g.top + 10.0f, Align2::left_top(), short_title, c::caption);
}

Rect paint_header_rule(const wx::Painter& p, const Rect& r) {
    line(p, r.left, r.top + 20.5f, r.right, r.top + 20.5f, c::rule);
    // The rule covers the pixel row from 20 to 21, so the remaining area starts right below it.
    return {r.left, r.top + 21.0f, r.right, r.bottom};
}

}  // namespace quelvor::panel
