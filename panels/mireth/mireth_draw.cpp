/*
 * Supplies the curve sampling, number texts and shapes that the mix reference panel draws with.
 * Graphs go through two steps: band values are sampled into screen points by spline, and the
 * points are then stroked by the caller or filled against a second curve. The range bar and the
 * chip are complete controls in themselves, drawn from the values passed in, and the chip also
 * reports its click. No state is held, so callers pass everything again on each frame.
 */
#include "mireth/mireth_draw.h"

#include <algorithm>
#include <cmath>

#include "fx/cards.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

float catmull_rom_at(std::span<const float> v, float x) noexcept {
    const std::size_t n = v.size();
    if (n == 0) return 0.0f;
    // Positions outside the values stick to the first or last one instead of extrapolating.
    x = std::clamp(x, 0.0f, static_cast<float>(n - 1));
    // The segment start stops at n - 2, so x = n - 1 is read as t = 1 of the last segment and
    // returns the last value exactly. With a single value all four control points are that value.
    const std::size_t i = n < 2 ? 0 : std::min(static_cast<std::size_t>(std::floor(x)), n - 2);
    const float p0 = i >= 1 ? v[std::min(i - 1, n - 1)] : v[0];
    const float p1 = v[std::min(i, n - 1)], p2 = v[std::min(i + 1, n - 1)], p3 = v[std::min(i + 2, n - 1)];
    const float t = x - static_cast<float>(i);
    // Passes through p1 at t = 0 and p2 at t = 1, but may overshoot the values in between.
    return 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t * t +
                   (3.0f * p1 - p0 - 3.0f * p2 + p3) * t * t * t);
}

void fill_curve_gap(const wx::Painter& p, std::span<const wx::Vec2> a, std::span<const wx::Vec2> b, wx::Color c) {
    std::vector<Point> pa, pb;
    pa.reserve(a.size());
    pb.reserve(b.size());
    for (auto v : a) pa.push_back({v.x, v.y});
    for (auto v : b) pb.push_back({v.x, v.y});
    fill_between_curves(p, pa, pb, c);
}

// Replaces hyphens anywhere in the text, so give it number texts and not names that may contain
// one.
std::string with_true_minus(std::string_view text) {
    std::string out;
    for (char ch : text) {
        if (ch == '-') out += "\u2212";
        else out += ch;
    }
    return out;
}

std::string format_db_text(float v) {
    if (v < -99.0f) return "\u2013";
    return with_true_minus(widgets::fixed(v, 1));
}

// Samples i from first up to but not including stop, on a grid of count points from `from` to
// `to`. count must be at least 2, since the step divides by count - 1.
std::vector<wx::Vec2> band_curve_points(const BandCurve& q) {
    std::vector<wx::Vec2> out;
    for (int i = q.first; i < q.stop; ++i) {
        const float g = q.from + static_cast<float>(i) * (q.to - q.from) / static_cast<float>(q.count - 1);
        // The clamp comes after the interpolation because the spline can overshoot the limits even
        // when the band values keep to them.
        const float v = std::clamp(catmull_rom_at(q.values, g), q.lower, q.upper);
        // Band index to frequency, three bands to the octave with index 16 at 1000 Hz: index 19
        // gives 2000 Hz.
        const float f = 1000.0f * std::pow(2.0f, (g - 16.0f) / 3.0f);
        // 6.9077554 is ln 1000, so the plot runs logarithmically from 20 Hz at its left edge to 20
        // kHz at its right; 1000 Hz falls at about 0.57 of the width.
        out.push_back({q.plot.left + q.plot.width() * std::log(std::max(f, 20.0f) / 20.0f) / 6.9077554f,
                       q.plot.bottom - q.plot.height() * (v - q.scale_min) / (q.scale_max - q.scale_min)});
    }
    return out;
}

void draw_range_bar(const wx::Painter& p, const Rect& r, float a, float b, std::optional<RangeBand> band,
                    std::optional<float> pointer, std::optional<float> dot) {
    const float cy = r.centre_y();
    // Values outside a..b are held at the bar's ends, so a pointer stays visible for an extreme
    // reading. a and b must differ.
    auto X = [&](float v) { return r.left + r.width() * std::clamp((v - a) / (b - a), 0.0f, 1.0f); };
    p.rect_filled({{r.left, cy - 3.0f}, {r.right, cy + 3.0f}}, wx::CornerRadii::same(3.0f), mcol::well);
    if (band) {
        p.rect_filled({{X(band->low), cy - 6.0f}, {X(band->high), cy + 6.0f}}, wx::CornerRadii::same(3.0f),
                      wx::Color::premultiplied(23, 53, 48, 71));
        p.line_segment({X(band->centre), cy - 6.0f}, {X(band->centre), cy + 6.0f}, {1.5f, wx::Color::premultiplied(74, 170, 154, 229)});
    }
    // Drawn before the pointer, which therefore covers the dot where both meet.
    if (dot) p.circle_filled({X(*dot), cy}, 3.0f, wx::Color::premultiplied(104, 82, 42, 114));
    if (pointer) {
        const float x = X(*pointer);
        const wx::Vec2 tri[3] = {{x, cy + 4.0f}, {x - 6.0f, cy - 8.0f}, {x + 6.0f, cy - 8.0f}};
        p.convex_polygon(tri, mcol::gold, {1.0f, mcol::page});
    }
}

void draw_mireth_mark(const wx::Painter& p, float cx, float cy, float r) {
    p.circle_stroke({cx, cy}, r, {1.3f, wx::Color::premultiplied(125, 129, 127, 140)});
    for (int k = 0; k < 8; ++k) {
        const float a = static_cast<float>(k) * 0.78539816f;
        // Even ticks, at the quarter turns, reach further in than the four diagonal ones.
        const float inner = k % 2 == 0 ? 0.78f : 0.86f;
        const wx::Vec2 u{std::cos(a), std::sin(a)};
        p.line_segment({cx + u.x * inner * r, cy + u.y * inner * r}, {cx + u.x * r, cy + u.y * r},
                       {1.0f, wx::Color::premultiplied(114, 117, 116, 127)});
    }
    // u points along the needle, about 60 degrees up to the right as y grows downwards; w is u
    // turned by a right angle and gives the needle its width.
    const wx::Vec2 u{std::cos(-1.05f), std::sin(-1.05f)}, w{-u.y, u.x};
    const wx::Vec2 c{cx, cy};
    const wx::Vec2 north[3] = {c + u * (0.82f * r), c + w * (0.2f * r), c - w * (0.2f * r)};
    // The same triangle turned half a turn around the centre, which keeps the winding order of the
    // first.
    const wx::Vec2 south[3] = {c - u * (0.82f * r), c - w * (0.2f * r), c + w * (0.2f * r)};
    p.convex_polygon(north, mcol::gold);
    p.convex_polygon(south, wx::Color::premultiplied(119, 133, 135, 204));
    p.circle_filled(c, 0.1f * r, mcol::page);
}

wx::Response draw_mireth_chip(const wx::Ui& ui, const Rect& r, std::string_view key, std::string_view label, bool accent,
                              bool enabled, wx::Color colour) {
    const wx::Response resp = ui.interact(to_wx(r), ui.make_id("mrh_chip", key), enabled ? wx::Sense::click_only() : wx::Sense::hover());
    const bool hot = resp.hovered && enabled;
    // Half the height makes the ends round; the floor keeps the radius a whole number.
    const float radius = std::clamp(std::floor(r.height() / 2.0f), 0.0f, 255.0f);
    const wx::Painter p = ui.painter();
    wx::Color text;
    float size = 11.5f;
    std::uint16_t weight = 400;
    if (accent) {
        p.rect_filled(to_wx(r), wx::CornerRadii::same(radius), hot ? wx::Color::hex(0xecc172) : mcol::gold);
        text = wx::Color::hex(0x1a1308);
        size = 12.5f;
        weight = 600;
    } else {
        p.rect(to_wx(r), wx::CornerRadii::same(radius), hot ? wx::Color::hex(0x1d2428) : mcol::box, {1.0f, mcol::outline});
        // The caller's colour is used only here: an accent chip has its own, and disabled or
        // hovered chips replace it.
        text = !enabled ? mcol::dim : hot ? mcol::bright : colour;
    }
    p.text({r.centre_x(), r.centre_y()}, wx::Align2::center_center(), label, {size, wx::Family::proportional, weight}, text);
    if (hot) ui.set_cursor(wx::CursorIcon::pointing_hand);
    // A disabled chip still reports hovering, so callers can attach hover text that explains why;
    // the clicks are cleared.
    wx::Response out = resp;
    if (!enabled) out.clicked = out.double_clicked = false;
    return out;
}

wx::Rect paint_mireth_heading(const wx::Painter& p, wx::Vec2 at, std::string_view text, wx::Color c) {
    return p.text(at, wx::Align2::left_center(), text, {9.5f, wx::Family::proportional}, c, 1.3f);
}

}  // namespace quelvor::panel
