/*
 * Paints the panel's small controls and converts between parameter values, knob positions, text
 * and curve points. The segment switch and the lamp read their value from the view, paint it and
 * send a click back through set_vintrel_param, while the segment row and the chip leave the write
 * to their caller. Descriptor lookup by key feeds the hover text and the value text, and gives
 * null for an unknown key. The wave and curve helpers first build point lists, which the painter
 * then strokes.
 */
#include "vintrel/kit.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "dsp/vintrel/params.h"
#include "fx/cards.h"
#include "services/json/json.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

// A k outside 0 to 1 runs past the two colours, and the clamp then holds each channel in byte
// range. Blending 36 towards 255 with k = 0.32 gives 106.08, stored as 106.
wx::Color vintrel_blend(wx::Color base, wx::Color c, float k) noexcept {
    auto ch = [k](std::uint8_t b, std::uint8_t v) {
        const float x = static_cast<float>(b) + (static_cast<float>(v) - static_cast<float>(b)) * k;
        const float r = x < 0.0f ? -std::floor(-x + 0.5f) : std::floor(x + 0.5f);
        return static_cast<std::uint8_t>(std::clamp(r, 0.0f, 255.0f));
    };
    return wx::Color::rgb(ch(base.r, c.r), ch(base.g, c.g), ch(base.b, c.b));
}

wx::Color vintrel_alpha(wx::Color c, std::uint8_t a) noexcept { return with_opacity(c, a); }

wx::Rect paint_vintrel_caption(const wx::Painter& p, wx::Vec2 at, wx::Align2 align, std::string_view text, wx::Color c) {
    return p.text(at, align, text, prop(9.5f), c, 0.9f);
}

wx::Id vintrel_widget_id(const wx::Ui& ui, std::string_view tag, const CommandContext& command, std::string_view key) {
    return ui.make_id(tag, std::string_view(command.origin), key);
}

// Builds an object with this one key and hands it to the shared parameter path. JSON has no NaN or
// infinity, so such a value goes in as an empty JSON value instead of a number.
void set_vintrel_param(PanelContext& ctx, std::string_view key, double value) {
    json::Value object = json::Value::object();
    object[std::string(key)] = std::isfinite(value) ? json::Value(value) : json::Value();
    apply_params_json(ctx, object);
}

// Fills come first and both outlines after them, so the title strip cannot cover the edges. The
// outer outline lies 1 point outside r, so neighbouring boxes need that room. A 200 x 100 box at
// the origin returns left 10, top 28, right 190, bottom 92.
Rect draw_vintrel_section(const wx::Painter& p, const Rect& r, std::string_view title, wx::Color colour) {
    const wx::Rect box = to_wx(r);
    p.rect_filled(box, wx::CornerRadii::same(7.0f), vcol::body);
    p.rect_filled({box.min, {box.max.x, box.min.y + 26.0f}}, {7.0f, 7.0f, 0.0f, 0.0f}, vcol::hover);
    p.rect_stroke(box.expand(1.0f), wx::CornerRadii::same(8.0f), {1.0f, vcol::outer});
    p.rect_stroke(box.shrink(0.5f), wx::CornerRadii::same(7.0f), {1.0f, vcol::inner});
    p.rect_filled({{r.left + 10.0f, r.top + 9.0f}, {r.left + 13.0f, r.top + 18.0f}}, wx::CornerRadii::same(1.0f), colour);
    paint_vintrel_caption(p, {r.left + 19.0f, r.top + 13.5f}, wx::Align2::left_center(), title, vcol::dim);
    return {r.left + 10.0f, r.top + 28.0f, r.right - 10.0f, r.bottom - 8.0f};
}

std::size_t vintrel_choice_index(double v) noexcept {
    if (!std::isfinite(v) || v <= 0.0) return 0;
    const double r = std::floor(v + 0.5);
    // Casting a double too large for the integer type is undefined, so huge values become the
    // largest index, which matches no label.
    return r >= 1e18 ? static_cast<std::size_t>(-1) : static_cast<std::size_t>(r);
}

void paint_vintrel_segment(const wx::Painter& p, const Rect& seg, std::string_view label, float font_size, bool current,
                           bool hovered) {
    wx::Color text = vcol::dim;
    if (current) {
        p.rect_filled(to_wx(seg), wx::CornerRadii::same(3.0f), wx::Color::hex(0x67512e));
        p.rect_stroke(to_wx(seg), wx::CornerRadii::same(3.0f), {1.0f, wx::Color::hex(0xbb9049)});
        text = wx::Color::hex(0xfadba4);
    } else if (hovered) {
        p.rect_filled(to_wx(seg), wx::CornerRadii::same(3.0f), vcol::hover);
        text = vcol::bright;
    }
    p.text({seg.centre_x(), seg.centre_y()}, wx::Align2::center_center(), label, prop(font_size), text);
}

void draw_vintrel_segment_switch(PanelContext& ctx, const wx::Ui& ui, const Rect& r, const CommandContext& command,
                                 std::string_view key, std::span<const std::string_view> labels, wx::Color colour) {
    const wx::Painter p = ui.painter();
    const std::size_t selected = vintrel_choice_index(param_value(ctx.view, key));
    p.rect_filled(to_wx(r), wx::CornerRadii::same(4.0f), vcol::field);
    // Must come before the width is divided by the number of labels.
    if (labels.empty()) return;
    const wx::Id id = vintrel_widget_id(ui, "rseg", command, key);
    const float w = r.width() / static_cast<float>(labels.size());
    // Half the height, held between 9 and 11.5: a row 20 high gets size 10, one 30 high gets 11.5.
    const float size = std::min(11.5f, std::max(9.0f, 0.5f * r.height()));
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // Each segment gives up 1.5 points on every side, which leaves 3 between neighbours. With
        // 4 labels in 120 points, the second one spans 31.5 to 58.5.
        const Rect seg{r.left + static_cast<float>(i) * w + 1.5f, r.top + 1.5f, r.left + static_cast<float>(i + 1) * w - 1.5f,
                       r.bottom - 1.5f};
        const wx::Response resp = ui.interact(to_wx(seg), wx::Ui::combine(id, static_cast<std::uint64_t>(i)), wx::Sense::click_only());
        wx::Color text = vcol::dim;
        if (i == selected) {
            p.rect_filled(to_wx(seg), wx::CornerRadii::same(3.0f), accent_tint(colour));
            p.rect_stroke(to_wx(seg), wx::CornerRadii::same(3.0f), {1.0f, accent_edge(colour)});
            text = accent_light(colour);
        } else if (resp.hovered) {
            p.rect_filled(to_wx(seg), wx::CornerRadii::same(3.0f), vcol::hover);
            text = vcol::bright;
        }
        p.text({seg.centre_x(), seg.centre_y()}, wx::Align2::center_center(), labels[i], prop(size), text);
        // Clicking the selected segment writes nothing, so no gesture is made without a change. If
        // the stored choice lies past the labels, none is lit and each of them can be clicked.
        if (resp.clicked && i != selected) set_vintrel_param(ctx, key, static_cast<double>(i));
    }
}

void paint_vintrel_lamp(const wx::Painter& p, const Rect& r, bool on, bool hovered, wx::Color colour,
                        std::string_view label) {
    p.rect(to_wx(r), wx::CornerRadii::same(4.0f), hovered ? vcol::hover : vcol::field,
           {1.0f, on ? accent_edge(colour) : vcol::inner});
    const wx::Vec2 dot{r.left + 9.0f, r.centre_y()};
    // The faint wide halo goes down first so that the solid dot stays on top of it.
    if (on) {
        p.circle_filled(dot, 5.0f, vintrel_alpha(colour, 63));
        p.circle_filled(dot, 2.8f, colour);
    } else {
        p.circle_filled(dot, 2.8f, vcol::unlit);
    }
    if (!label.empty())
        p.text({r.left + 17.0f, r.centre_y()}, wx::Align2::left_center(), label, prop(10.5f), on ? vcol::bright : vcol::dim);
}

void draw_vintrel_lamp(PanelContext& ctx, const wx::Ui& ui, const Rect& r, const CommandContext& command,
                       std::string_view key, std::string_view label, wx::Color colour) {
    const wx::Response resp = ui.interact(to_wx(r), vintrel_widget_id(ui, "rlamp", command, key), wx::Sense::click_only());
    // Read before the click is handled, so this frame paints the old state, and the click writes
    // the opposite of what was shown.
    const bool on = param_value(ctx.view, key) > 0.5;
    paint_vintrel_lamp(ui.painter(), r, on, resp.hovered, colour, label);
    if (const ParamDescriptor* row = vintrel_row(key)) ui.hover_text(resp, row->description);
    if (resp.clicked) set_vintrel_param(ctx, key, on ? 0.0 : 1.0);
}

// The index means something only when the first member is true. Ids come from the salt and the
// position alone, so two rows under the same ui need different salts.
std::pair<bool, std::size_t> draw_vintrel_segments(const wx::Ui& ui, const Rect& r, std::string_view salt,
                                                   std::span<const std::string_view> labels, std::uint64_t current) {
    const wx::Painter p = ui.painter();
    p.rect_filled(to_wx(r), wx::CornerRadii::same(4.0f), vcol::field);
    std::pair<bool, std::size_t> out{false, 0};
    if (labels.empty()) return out;
    const float w = r.width() / static_cast<float>(labels.size());
    const float size = std::clamp(0.5f * r.height(), 9.0f, 11.5f);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const Rect seg{r.left + static_cast<float>(i) * w + 1.5f, r.top + 1.5f, r.left + static_cast<float>(i) * w + w - 1.5f,
                       r.bottom - 1.5f};
        const wx::Response resp = ui.interact(to_wx(seg), ui.make_id(salt, static_cast<std::uint64_t>(i)), wx::Sense::click_only());
        paint_vintrel_segment(p, seg, labels[i], size, i == current, resp.hovered);
        if (resp.clicked && i != current) out = {true, i};
    }
    return out;
}

// Shows the state it is given and keeps none; the caller acts on the returned response. The salt
// alone makes the id, so it must differ between chips under one ui.
wx::Response draw_vintrel_chip(const wx::Ui& ui, const Rect& r, std::string_view salt, std::string_view label, bool on,
                               wx::Color lamp) {
    const wx::Response resp = ui.interact(to_wx(r), ui.make_id(salt), wx::Sense::click_only());
    paint_vintrel_lamp(ui.painter(), r, on, resp.hovered, lamp, label);
    return resp;
}

const ParamDescriptor* vintrel_row(std::string_view key) {
    const auto row = vintrel_param_index(key);
    return row ? &vintrel_param_table()[*row] : nullptr;
}

// Frequencies run on a log scale and times on a cube root, as on the envelope's axis; the rest is
// linear. On a 20 to 20000 Hz row, 200 Hz sits at 1/3; on a 0 to 10000 ms row, 1250 ms sits at
// 0.5. A Hz row that starts at 0 is linear, since the log needs a positive minimum. Hz and ms rows
// need max above min; the linear case gives 0 when they are equal.
double vintrel_param_to_normalized(const ParamDescriptor& row, double value) {
    const double v = std::clamp(value, row.min, row.max);
    if (row.unit == "Hz" && row.min > 0.0) return std::log(v / row.min) / std::log(row.max / row.min);
    if (row.unit == "ms") return std::cbrt((v - row.min) / (row.max - row.min));
    return (v - row.min) / std::max(row.max - row.min, 1e-12);
}

// The exact inverse of the mapping above, so the branch conditions of the two must change
// together. Position 0.5 gives about 632 Hz on a 20 to 20000 Hz row and 1250 ms on a 0 to 10000 ms
// row.
double vintrel_param_from_normalized(const ParamDescriptor& row, double t) {
    t = std::clamp(t, 0.0, 1.0);
    if (row.unit == "Hz" && row.min > 0.0) return row.min * std::pow(row.max / row.min, t);
    if (row.unit == "ms") return row.min + (row.max - row.min) * t * t * t;
    return row.min + t * (row.max - row.min);
}

std::string vintrel_value_text(const ParamDescriptor* row, double v) {
    if (row == nullptr) return {};
    using widgets::fixed;
    using widgets::fixed_signed;
    const std::string_view u = row->unit;
    if (u == "enum") {
        const auto index = vintrel_param_index(row->key);
        const auto choices = index ? vintrel_param_choices(*index) : std::nullopt;
        const std::size_t i = vintrel_choice_index(v);
        // An index past the choices, or a row without choices, gives empty text.
        return choices && i < choices->size() ? std::string((*choices)[i]) : std::string();
    }
    // Rows without a unit hold fractions and are shown as percent, so 0.25 reads 25%. A range that
    // goes below zero uses the signed form.
    if (u.empty()) return (row->min < 0.0 ? fixed_signed(v * 100.0, 0) : fixed(v * 100.0, 0)) + "%";
    if (u == "Hz") return v < 1000.0 ? fixed(v, 0) + " Hz" : fixed(v / 1000.0, 2) + " kHz";
    if (u == "ms") {
        if (v < 10.0) return fixed(v, 1) + " ms";
        if (v < 1000.0) return fixed(v, 0) + " ms";
        return fixed(v / 1000.0, 2) + " s";
    }
    if (u == "dB") return fixed_signed(v, 1) + " dB";
    if (u == "st") return fixed_signed(v, 0) + " st";
    if (u == "cents") return fixed_signed(v, 0) + " ct";
    return fixed(v, 2);
}

WaveLevels vintrel_wave_levels(std::int64_t wave, float s) noexcept {
    const float t = std::clamp(s, 0.0f, 1.0f);
    // The shape moves the pulse width by up to 0.38 either way around the centre: 0.12 to 0.88 for
    // centre 0.5. The clamp keeps both parts of the pulse present, so centre 0.12 stops at 0.03
    // instead of going negative.
    auto pulse = [s](float centre) { return WaveLevels{0, 0, 1, std::clamp((s - 0.5f) * 0.76f + centre, 0.03f, 0.97f)}; };
    switch (wave <= 0 ? 0 : wave) {
        case 0: return {1, 0, 0, 0.5f};
        case 1: return {0.5f, 0.5f, 0, 0.5f};
        case 2: return {0, 1, 0, 0.5f};
        case 3: return pulse(0.5f);
        case 4: return pulse(0.3f);
        case 5: return pulse(0.12f);
        // Waves from 6 up morph with the shape in thirds: triangle to saw, saw to pulse, then the
        // pulse narrows from 0.5 to 0.06. At t = 0.5 the mix is half saw, half pulse.
        default:
            if (t < 1.0f / 3.0f) return {1.0f - 3.0f * t, 3.0f * t, 0, 0.5f};
            if (t < 2.0f / 3.0f) {
                const float u = 3.0f * (t - 1.0f / 3.0f);
                return {0, 1.0f - u, u, 0.5f};
            }
            return {0, 0, 1, 0.5f - 1.32f * (t - 2.0f / 3.0f)};
    }
}

std::vector<wx::Vec2> vintrel_wave_points(const Rect& r, const WaveLevels& w) {
    std::vector<wx::Vec2> pts;
    pts.reserve(97);
    for (int i = 0; i <= 96; ++i) {
        const float t = static_cast<float>(i) / 96.0f;
        // Starting a quarter cycle in puts the triangle's first point on its zero crossing.
        const float x = 1.5f * t + 0.25f;
        const float ph = x - std::floor(x);
        float s = 0.0f;
        if (w.saw > 0.0f) s += (2.0f * ph - 1.0f) * w.saw;
        // Subtracting 2 x width - 1 removes the pulse's mean, so narrow pulses stay centred on the
        // line. Width 0.12 gives 1.76 and -0.24, and the clamp below cuts the peak to 1.3.
        if (w.pulse > 0.0f) s += ((ph < w.width ? 1.0f : -1.0f) - (2.0f * w.width - 1.0f)) * w.pulse;
        if (w.triangle > 0.0f) s += (1.0f - 4.0f * std::fabs(ph - 0.5f)) * w.triangle;
        s = std::clamp(s, -1.3f, 1.3f);
        // The largest swing is 1.3 x 0.36 = 0.468 of the height, so the points stay inside r.
        pts.push_back({r.left + t * r.width(), r.centre_y() - s * 0.36f * r.height()});
    }
    return pts;
}

void draw_vintrel_wave_preview(const wx::Painter& p, const Rect& r, const WaveLevels& w, wx::Color line, bool glow) {
    const auto pts = vintrel_wave_points(r, w);
    if (glow) p.polyline(pts, {4.0f, vintrel_alpha(line, 45)});
    // A colour with all four channels 0 means no line, and the stroke then gets width 0.
    const bool none = line.r == 0 && line.g == 0 && line.b == 0 && line.a == 0;
    p.polyline(pts, {none ? 0.0f : 1.6f, line});
}

void draw_vintrel_glow_line(const wx::Painter& p, std::vector<wx::Vec2> pts, float w, bool closed) {
    auto pass = [&](float width, wx::Color c) { p.polyline(pts, {width, width > 0.0f ? c : wx::Color::transparent()}, closed); };
    // Widest and faintest first, so each narrower, stronger stroke lands on top. A width of 2
    // draws 6.4, 3.6 and 2. The colours are premultiplied, so their channels must not exceed the
    // alpha.
    pass(3.2f * w, wx::Color::premultiplied(40, 17, 7, 40));
    pass(1.8f * w, wx::Color::premultiplied(89, 38, 15, 89));
    pass(w, vcol::glow_inner);
}

std::vector<wx::Vec2> flatten_bezier_path(float y0, std::span<const CubicSegment> segments) {
    std::vector<wx::Vec2> pts;
    pts.reserve(1 + 10 * segments.size());
    wx::Vec2 p0{0.0f, y0};
    pts.push_back(p0);
    for (const CubicSegment& s : segments) {
        for (int k = 1; k <= 10; ++k) {
            const float t = static_cast<float>(k) / 10.0f, u = 1.0f - t;
            const float a = u * u * u, b = 3.0f * t * u * u, c = 3.0f * t * t * u, d = t * t * t;
            // The last point is the given end itself, not the computed sum, so rounding cannot
            // leave a gap before the next segment, which starts from it. The points are even in t,
            // not in distance.
            pts.push_back(k == 10 ? s.end
                                  : wx::Vec2{a * p0.x + b * s.c1.x + c * s.c2.x + d * s.end.x,
                                             a * p0.y + b * s.c1.y + c * s.c2.y + d * s.end.y});
        }
        p0 = s.end;
    }
    return pts;
}

}  // namespace quelvor::panel
