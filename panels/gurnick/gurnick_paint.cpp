/*
 * Draws a drum-kit panel's shapes straight into the caller's painter and computes the numbers
 * behind its two graphs. The waveform band reduces peaks to one low and high per column, scales
 * them by a gain callback, then emits a filled mesh with two outlines. The EQ curve is built one
 * point per call into a vector the caller owns. Text buttons first take their interaction, then
 * paint a background from it, and use the colour that returns for the label. The state kept here
 * between frames is the hover blend, stored in the toolkit's memory under each button's id.
 */
#include "gurnick/gurnick_paint.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "widgets/paint.h"
#include "widgets/choice.h"

namespace quelvor::panel {

namespace {

wx::Color at_opacity(wx::Color c, std::uint8_t alpha) {
    return wx::Color::from_unmultiplied(c.r, c.g, c.b, alpha);
}

wx::Color scaled(wx::Color c, float k) {
    auto m = [k](std::uint8_t v) { return static_cast<std::uint8_t>(std::clamp(std::round(v * k), 0.0f, 255.0f)); };
    return {m(c.r), m(c.g), m(c.b), c.a};
}

// The toolkit keeps no animations of its own: a small record per button.
struct HoverBlend {
    float t = 0.0f;
    // Negative means the button has not been painted yet, so its first frame advances by no time.
    double at = -1.0;
};

// Moves the blend linearly towards 1 or 0, taking 0.08 s for the full way: a 0.02 s frame adds
// 0.25. A second call in the same frame sees no elapsed time and changes nothing.
float hover_blend(wx::Ui& ui, wx::Id id, bool target) {
    HoverBlend& b = ui.ctx().memory().get_or<HoverBlend>(wx::Ui::combine(id, "gq_blend"));
    const double now = ui.time();
    const double dt = b.at < 0.0 ? 0.0 : std::max(0.0, now - b.at);
    b.at = now;
    const float step = static_cast<float>(dt / 0.08);
    b.t = target ? std::min(1.0f, b.t + step) : std::max(0.0f, b.t - step);
    // Without this an idle window might not paint again, and the fade would stop midway.
    if ((target && b.t < 1.0f) || (!target && b.t > 0.0f)) ui.request_repaint();
    return b.t;
}

}  // namespace

wx::Rect paint_kit_caption(const wx::Painter& p, wx::Vec2 at, wx::Align2 align, std::string_view text, wx::Color c) {
    return p.text(at, align, text, kit_prop(9.5f), c, 0.9f);
}

void paint_section_title(const wx::Painter& p, float x, float y, std::string_view text) {
    p.text({x, y}, wx::Align2::left_center(), text, kit_prop(8.8f), kit_colour::muted, 1.5f);
}

wx::Rect paint_titled_card(const wx::Painter& p, wx::Rect r, std::string_view title) {
    p.rect_filled(r, wx::CornerRadii::same(3), kit_colour::card);
    p.rect_stroke(r, wx::CornerRadii::same(3), {1.0f, kit_colour::card_outline});
    if (!title.empty()) paint_section_title(p, r.min.x + 10.0f, r.min.y + 12.5f, title);
    // The 24 px title strip is reserved even when the title is empty, so contents line up between
    // cards.
    return {{r.min.x + 8.0f, r.min.y + 24.0f}, {r.max.x - 8.0f, r.max.y - 6.0f}};
}

void paint_kit_from_song_icon(const wx::Painter& p, wx::Rect r, wx::Color k) {
    const wx::Vec2 c = r.center();
    const float R = std::min(r.width(), r.height()) * 0.5f;
    p.circle_stroke(c, R - 0.5f, {1.0f, at_opacity(k, 89)});
    auto at = [&](float x, float y) { return wx::Vec2{c.x + x * R, c.y + y * R}; };
    const wx::Vec2 bolt[] = {at(0.16f, -0.78f), at(-0.30f, 0.06f), at(0.02f, 0.06f),
                             at(-0.16f, 0.78f), at(0.32f, -0.12f), at(0.0f, -0.12f)};
    // The whole bolt is concave, so only the triangle of its first three points is filled; the
    // closed polyline then draws the full outline.
    const wx::Vec2 wing[] = {bolt[0], bolt[1], bolt[2]};
    p.convex_polygon(wing, at_opacity(k, 45));
    p.polyline(bolt, {1.3f, k}, true);
    struct Spark { float x, y, s; };
    for (Spark s : {Spark{0.46f, -0.30f, 0.09f}, Spark{0.58f, -0.02f, 0.06f}, Spark{-0.50f, 0.30f, 0.07f}}) {
        const wx::Vec2 m = at(s.x, s.y);
        p.rect_filled({{m.x - s.s * R, m.y - s.s * R}, {m.x + s.s * R, m.y + s.s * R}}, {}, at_opacity(k, 191));
    }
}

// Ignores both arguments, so the data pointer may be null with it.
float unit_gain(const void*, float) { return 1.0f; }

float pad_envelope_gain(const PadEnvelopeShape& e, float u) {
    if (u < e.start) return 0.0f;
    const float t = (u - e.start) * e.multiplier / e.divisor;
    float level = e.attack_ms > 0.0f ? std::min(t / e.attack_ms, 1.0f) : 1.0f;
    // Time since the hold ended; zero or negative while the attack or hold is still running.
    const float d = t - e.attack_ms - e.hold_ms;
    // The factor is the natural log of 1000, so the level is down to 0.001 (-60 dB) once d equals
    // decay_ms. With attack 10, hold 20 and decay 100, that is at t = 130. A zero decay drops to
    // silence at once.
    if (d > 0.0f && std::isfinite(e.decay_ms)) level *= std::exp(-6.9078f * d / e.decay_ms);
    return level;
}

std::size_t waveform_band_columns(float width) {
    std::size_t c = width > 0.0f ? static_cast<std::size_t>(width) : 0;
    // Two columns are the least that work: the band divides by the count minus one. A zero,
    // negative or NaN width also ends up here.
    if (c < 3) c = 2;
    return std::min<std::size_t>(c, 1600);
}

void paint_waveform_band(const wx::Painter& p, wx::Rect r, std::span<const std::pair<float, float>> peaks, float scale,
                         BandGain gain, const void* gain_data, wx::Color k) {
    const std::size_t n = peaks.size();
    if (n < 2) return;
    const std::size_t C = waveform_band_columns(r.width());
    const float cy = (r.min.y + r.max.y) * 0.5f;
    const float h = r.height() * 0.5f * 0.94f;
    std::vector<wx::Vec2> top(C), bottom(C);
    for (std::size_t j = 0; j < C; ++j) {
        const float u = static_cast<float>(j) / static_cast<float>(C - 1);
        const std::size_t s = std::min(static_cast<std::size_t>(u * static_cast<float>(n)), n - 1);
        std::size_t e = static_cast<std::size_t>(std::ceil(static_cast<double>(j + 1) / static_cast<double>(C) * n));
        // Keeps at least one peak in each column. With 2 peaks over 4 columns, the columns read
        // peaks 0, 0, 1, 1.
        e = std::max(std::min(e, n), s + 1);
        // Starting from zero makes the band always touch the centre line; a column with only NaN
        // peaks collapses onto it.
        float lo = 0.0f, hi = 0.0f;
        for (std::size_t i = s; i < e; ++i) {
            if (!std::isnan(peaks[i].first)) lo = std::min(lo, peaks[i].first);
            if (!std::isnan(peaks[i].second)) hi = std::max(hi, peaks[i].second);
        }
        const float F = gain(gain_data, u) * scale;
        const float x = r.min.x + r.width() * u;
        top[j] = {x, cy - std::min(hi * F, 1.0f) * h};
        bottom[j] = {x, cy - std::max(lo * F, -1.0f) * h};
    }
    const wx::Color fill = at_opacity({k.r, k.g, k.b, 255}, 89);
    std::vector<wx::MeshVertex> verts;
    std::vector<std::uint32_t> idx;
    verts.reserve(2 * C);
    idx.reserve(6 * C);
    for (std::size_t j = 0; j < C; ++j) {
        verts.push_back({top[j], fill});
        verts.push_back({bottom[j], fill});
    }
    for (std::uint32_t j = 0; j + 1 < C; ++j) {
        // Vertices alternate top and bottom, so column j owns 2j and 2j + 1. The first quad
        // becomes triangles 0, 2, 3 and 0, 3, 1.
        const std::uint32_t a = 2 * j, b = 2 * j + 1, c = 2 * j + 2, d = 2 * j + 3;
        idx.insert(idx.end(), {a, c, d, a, d, b});
    }
    p.mesh(verts, idx);
    p.polyline(top, {1.0f, k});
    p.polyline(bottom, {1.0f, k});
}

// Evaluates each section on the unit circle at f and adds the decibels, as the sections run in
// series. Coefficients must be normalised so that a0 is 1. No sections gives 0 dB.
float eq_level_db(std::span<const BiquadSection> sections, double f, float sample_rate) {
    const double w = 2.0 * std::numbers::pi * f / sample_rate;
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2.0 * w);
    float level = 0.0f;
    for (const BiquadSection& s : sections) {
        const std::complex<double> num = double(s.b0) + double(s.b1) * z1 + double(s.b2) * z2;
        const std::complex<double> den = 1.0 + double(s.a1) * z1 + double(s.a2) * z2;
        const double h2 = std::norm(num) / std::max(std::norm(den), 1e-300);
        // Works on squared magnitude, hence 10 and not 20; the floor limits one section to -120 dB
        // and avoids the log of zero.
        level += static_cast<float>(10.0 * std::log10(std::max(h2, 1e-12)));
    }
    return level;
}

// Call with i from 0 to intervals inclusive for the full width, in order, since points are only
// appended. The interval count must not be zero, and xa and xb must differ.
std::size_t eq_curve_point(std::size_t i, const EqCurve& c) {
    const wx::Rect& r = c.rect;
    const float x = r.min.x + 2.0f + (r.width() - 4.0f) * static_cast<float>(i) / static_cast<float>(c.intervals);
    // Equal distances are equal frequency ratios: halfway between 16 and 24000 Hz lies about 620
    // Hz. xa and xb are in the same coordinates as the rectangle.
    const double f = c.fa * std::pow(c.fb / c.fa, (x - c.xa) / (c.xb - c.xa));
    const float level = std::clamp(eq_level_db(c.sections, f, c.sample_rate), -c.range, c.range);
    // In a 72 px high rectangle with range 18, +9 dB lies 15 px above the centre; full range stops
    // 6 px from the edge.
    const float y = (r.min.y + r.max.y) * 0.5f - (r.height() * 0.5f - 6.0f) * level / c.range;
    c.points->push_back({x, y});
    return c.points->size();
}

void area_hover_text(wx::Ui& ui, wx::Rect r, wx::Id id, std::string_view text) {
    wx::Response tip;
    tip.id = id;
    tip.rect = r;
    const auto pointer = ui.pointer();
    tip.hovered = pointer && r.intersect(ui.clip_rect()).contains(*pointer) && !ui.any_button_down();
    ui.hover_text(tip, text);
}

wx::Color paint_button_background(wx::Ui& ui, wx::Rect r, const wx::Response& resp, bool secondary, bool enabled) {
    const float t = hover_blend(ui, resp.id, resp.hovered && enabled);
    auto ch = [t](float a, float d) { return static_cast<std::uint8_t>(std::round(a + d * t)); };
    wx::Color fill, label;
    if (secondary) {
        fill = wx::Color::rgb(ch(42, 12), ch(46, 13), ch(51, 15));
        label = wx::Color::rgb(ch(217, 38), ch(220, 35), ch(225, 30));
    } else {
        fill = widgets::mix_colour(wx::Color::hex(0xe3a545), wx::Color::white(), 0.14f * t);
        label = kit_colour::dark_text;
    }
    if (!enabled) {
        fill = wx::Color::hex(0x202327);
        label = wx::Color::hex(0x4a4f57);
    } else if (resp.held) {
        // Darkens the already blended fill, so a press keeps the hover tint; a disabled button
        // never gets here.
        fill = scaled(fill, 0.82f);
    }
    const wx::Painter p = ui.painter();
    p.rect_filled(r, wx::CornerRadii::same(3), fill);
    if (secondary) p.rect_stroke(r, wx::CornerRadii::same(3), {1.0f, kit_colour::well_outline});
    if (resp.has_focus)
        p.rect_stroke(r.expand(3.0f), wx::CornerRadii::same(5.5f), {1.5f, wx::Color::premultiplied(170, 124, 52, 191)});
    return label;
}

wx::Response draw_text_button(wx::Ui& ui, wx::Rect r, std::string_view salt, std::string_view label, bool primary,
                              bool enabled) {
    // The id comes from the salt, not the label, so a label can change without restarting the
    // hover blend.
    const wx::Response resp = ui.interact(r, ui.make_id("btn", salt), enabled ? wx::Sense::click_only() : wx::Sense::hover());
    const wx::Color c = paint_button_background(ui, r, resp, !primary, enabled);
    const wx::FontId font{r.height() >= 34.0f ? 12.5f : 11.5f, wx::Family::proportional, std::uint16_t(primary ? 510 : 600)};
    ui.painter().text(r.center(), wx::Align2::center_center(), label, font, c);
    return resp;
}

bool draw_row_button(RowCursor& cursor, wx::Ui& ui, std::string_view label, std::string_view key) {
    const float w = ui.painter().text_size(label, kit_prop(11.0f)).x + 18.0f;
    const wx::Rect r{{cursor.right - w, cursor.top + 2.0f}, {cursor.right, cursor.top + 22.0f}};
    // Moves the cursor left for the next call, so the first button drawn is the rightmost. From
    // right = 300, a 42 px text gives a button from 240 to 300 and leaves the cursor at 234.
    cursor.right -= w + 6.0f;
    const wx::Response resp = ui.interact(r, ui.make_id("gq_btn", key), wx::Sense::click_only());
    widgets::paint_toggle_button(ui, r, resp, label, false, kit_colour::amber);
    return resp.clicked;
}

}  // namespace quelvor::panel
