/*
 * Draws the halftime panel and turns clicks on it into parameter changes. halftime_shape reduces
 * the mode, window and slice parameters to a small shape, halftime_read_position gives the read
 * position for a time in the window, and halftime_curve samples that into polylines.
 * draw_halftime_panel reads the parameters afresh on each call, lays live tap data over the curve,
 * and then draws the pattern cells, mode buttons and knobs. Clicks on cells and buttons go out
 * through apply_params_json, so the panel keeps no copy of the settings. Only a scratch buffer for
 * the level history is held in the UI memory between frames.
 */
#include "fx/halftime_panel.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "fx/cards.h"
#include "widgets/paint.h"
#include "fx/controls.h"
#include "fx/taps.h"
#include "param/labels.h"

namespace quelvor::panel {

namespace {

using wx::Align2;
namespace c = fx_colour;

constexpr wx::Color k_control = wx::Color::hex(0x2a2e33);
constexpr wx::Color k_hover = wx::Color::hex(0x363b42);

struct Scratch {
    std::vector<float> history, b, c;
    double stamp = 0.0;
};

constexpr const char* k_mode_names[4] = {"HALFTIME", "STUTTER", "REVERSE", "TAPE STOP"};
constexpr const char* k_titles[4] = {"HALFTIME \u00b7 HALF SPEED, AN OCTAVE DOWN", "STUTTER \u00b7 THE FIRST SLICE REPEATS",
                                     "REVERSE \u00b7 EACH SLICE BACKWARDS", "TAPE STOP \u00b7 SLOWS TO A HALT"};
// Both lists are in beats. The longest slice, 2, exceeds the shortest window, 0.25; halftime_shape
// clamps that ratio of 8 to 1.
constexpr double k_window_steps[] = {0.25, 0.5, 1, 1.5, 2, 3, 4, 6, 8};
constexpr double k_slice_steps[] = {0.0625, 0.125, 0.1875, 0.25, 0.375, 0.5, 1, 2};

// Rounds to the nearest integer within 0..hi, so 2.5 gives 3 and 300 with hi 255 gives 255. The
// negated comparison also sends NaN to 0. Both tests come before the cast because converting a
// double that does not fit an unsigned integer is undefined.
std::uint32_t rounded(double v, std::uint32_t hi) {
    const double r = std::round(v);
    if (!(r > 0.0)) return 0;
    return r >= hi ? hi : static_cast<std::uint32_t>(r);
}

void line(const wx::Painter& p, float x0, float y0, float x1, float y1, wx::Color col, float w = 1.0f) {
    p.line_segment({x0, y0}, {x1, y1}, wx::Stroke{w, col});
}

// Truncates instead of rounding, so 3.9 gives 3; NaN and negatives give 0. The float literal is
// really 2^32, the nearest float, so whatever passes the second test fits in 32 bits.
std::uint32_t saturating_u32(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967295.0f) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(v);
}

}  // namespace

// A window of 4 beats with a slice of 1 gives ratio 0.25 and, in modes 1 and 2, 4 divisions. In
// reverse the floor becomes -0.25. Modes 0 and 3 have no slices and keep the default four
// divisions as a plain grid.
HalftimeShape halftime_shape(double mode, double length_beats, double slice_beats) noexcept {
    HalftimeShape s;
    s.mode = rounded(mode, 3);
    float ratio = static_cast<float>(slice_beats / length_beats);
    // Zero over zero is NaN, which clamp would pass through, hence the separate test. A positive
    // slice over a zero window is infinite and clamps to 1. The lower bound keeps the later
    // divisions by the ratio finite.
    s.ratio = std::isnan(ratio) ? 0.005f : std::clamp(ratio, 0.005f, 1.0f);
    // Reverse plays the first slice backwards from the window's start, so it reads up to one slice
    // before 0 and the graph needs room below. The room stops at half a window.
    s.floor = s.mode == 2 ? -std::min(s.ratio, 0.5f) : 0.0f;
    if (s.mode == 1 || s.mode == 2) s.divisions = static_cast<std::uint32_t>(std::clamp(std::round(1.0f / s.ratio), 1.0f, 64.0f));
    return s;
}

// Expects t in 0..1; above 1 the tape stop branch would raise a negative number to a fractional
// power and return NaN.
float halftime_read_position(const HalftimeShape& s, float t) noexcept {
    switch (s.mode) {
        case 0: return t * 0.5f;
        // Time since the current slice began: with ratio 0.25, t = 0.6 lies in the slice starting
        // at 0.5 and reads 0.1.
        case 1: return t - std::floor(t / s.ratio) * s.ratio;
        case 2: {
            const float f = std::floor(t / s.ratio) * s.ratio;
            // Mirrors the time around the slice start: with ratio 0.25, t = 0.6 gives f = 0.5 and
            // reads 0.4.
            return f - (t - f);
        }
        // The integral of a speed of (1 - t)^1.5, which falls from full speed at t = 0 to a halt
        // at t = 1. The read position therefore ends at 1 / 2.5 = 0.4 of the window.
        default: return (1.0f - std::pow(1.0f - t, 2.5f)) / 2.5f;
    }
}

// Takes 241 samples across the window and starts a new part at each jump, so that no stroke joins
// the end of one slice to the start of the next.
std::vector<std::vector<Point>> halftime_curve(const HalftimeShape& s, const Rect& body) {
    auto y_of = [&](float v) { return body.bottom - (v - s.floor) / (1.0f - s.floor) * body.height(); };
    std::vector<std::vector<Point>> out;
    std::vector<Point> cur;
    float prev = 0.0f;
    for (int m = 0; m <= 240; ++m) {
        const float t = static_cast<float>(m) / 240.0f;
        const float r = halftime_read_position(s, t);
        const Point pt{t * body.width() + body.left, y_of(r)};
        // Smooth motion moves at most about 1/240 per sample, far below 0.08, so only a slice
        // boundary can trip this. Stutter slices shorter than 0.08 of the window jump by less and
        // stay joined. A part needs two points to make a line, so a lone point is never split off.
        if (std::fabs(r - prev) > 0.08f && cur.size() >= 2) {
            out.push_back(std::move(cur));
            // A moved-from vector has unspecified contents, so it is cleared before reuse.
            cur.clear();
        }
        cur.push_back(pt);
        prev = r;
    }
    if (cur.size() >= 2) out.push_back(std::move(cur));
    return out;
}

void draw_halftime_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command) {
    const wx::Painter p = ui.painter();
    const wx::Color accent = k_halftime_accent;
    const DelayBank* taps = ctx.memory.taps.get();
    // Without taps each readout is 0: the playhead rests at the window's start and the effect
    // counts as passing through.
    auto tv = [&](std::size_t k) { return taps != nullptr ? taps->readout(k) : 0.0f; };
    const double length = param_value(ctx.panel.view, "length_beats");
    const HalftimeShape shape = halftime_shape(param_value(ctx.panel.view, "mode"), length,
                                               param_value(ctx.panel.view, "slice_beats"));
    const std::uint32_t pattern = rounded(param_value(ctx.panel.view, "pattern"), 255);
    const std::string window_text = bars_label(length);

    const FxLayout l = fx_panel_layout(p, rect, 170.0f);
    // The 38 px held back are an 8 px gap and the 30 px pattern row.
    const Rect well{l.graph.left, l.graph.top, l.graph.right, l.graph.bottom - 38.0f};
    paint_well(p, well);
    const wx::Painter in = p.with_clip(to_wx(well.inset(1.0f)));
    const Rect area = paint_header_rule(in, well);
    const Rect body{area.left + 34.0f, area.top + 8.0f, area.right - 10.0f, area.bottom - 16.0f};
    const float W = body.width(), H = body.height();
    // Has to stay the same mapping as in halftime_curve, or the dots would leave the curve.
    auto y_of = [&](float v) { return body.bottom - (v - shape.floor) / (1.0f - shape.floor) * H; };

    if (taps != nullptr && taps->ring_count() > 0) {
        const float phase = tv(0);
        const float rate = taps->point_rate.load(std::memory_order_relaxed);
        const float elapsed = std::max(tv(4), 0.05f) * phase;
        // Points recorded since the window began: 120 per second, a 2 second window and phase 0.5
        // give 120. At least one is requested, which also covers a phase of 0.
        const std::size_t count = std::clamp<std::size_t>(saturating_u32(rate * elapsed), 1, 1023);
        Scratch& scratch = ui.ctx().memory().get_or<Scratch>(ui.make_id("ht_scr", command.origin));
        // The buffer is moved out for the read and handed back after the loop, so its storage can
        // serve the next frame.
        std::vector<float> values = std::move(scratch.history);
        read_tap_history(*taps, 0, count, values);
        const float width = std::clamp(phase * W / static_cast<float>(values.size()) - 1.0f, 1.0f, 6.0f);
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Maps -60..0 dB to 0..22 % of the graph height, so a level of 0.1, which is -20 dB,
            // reaches two thirds of that. The 1e-7 floor keeps silence away from the logarithm of
            // zero.
            const float h = std::clamp((20.0f * std::log10(std::max(values[i], 1e-7f)) + 60.0f) / 60.0f, 0.0f, 1.0f) * 0.22f * H;
            const float x = static_cast<float>(i) / std::max(rate * elapsed, 1.0f) * phase * W + body.left;
            line(in, x, body.bottom, x, body.bottom - h, wx::Color::premultiplied(50, 54, 60, 114), width);
        }
        scratch.history = std::move(values);
    }

    for (std::uint32_t k = 0; k <= shape.divisions; ++k) {
        // Rounding and adding half a pixel centres the 1 px line on a pixel, which keeps it crisp.
        const float x = std::round(static_cast<float>(k) / static_cast<float>(shape.divisions) * W + body.left) + 0.5f;
        const bool edge = k == 0 || k == shape.divisions;
        line(in, x, body.top, x, body.bottom, wx::Color::hex(edge ? 0x25282d : 0x1a1c20));
    }
    for (float v : {0.0f, 0.5f, 1.0f}) {
        const float y = std::round(y_of(v)) + 0.5f;
        line(in, body.left, y, body.right, y, wx::Color::hex(0x1a1c20));
    }
    in.text({body.left - 4.0f, y_of(0.0f)}, Align2::right_center(), "start", mono(8.0f), c::caption);
    in.text({body.left - 4.0f, y_of(1.0f)}, Align2::right_center(), "end", mono(8.0f), c::caption);
    in.text({body.left, body.bottom + 9.0f}, Align2::left_center(), "0", mono(8.0f), c::caption);
    in.text({body.right, body.bottom + 9.0f}, Align2::right_center(), window_text, mono(8.0f), c::caption);
    // The diagonal is untouched playback, where the read position equals the time.
    const Point diagonal[2] = {{body.left, y_of(0.0f)}, {body.right, y_of(1.0f)}};
    paint_dashed_line(in, diagonal, wx::Stroke{1.0f, c::caption}, 4.0f, 4.0f);
    for (const auto& part : halftime_curve(shape, body)) stroke_polyline(in, part, 2.2f, accent);

    const float x = body.left + W * tv(0);
    line(in, x, body.top, x, body.bottom, wx::Color::premultiplied(153, 153, 153, 153));
    // While the effect is audible the dot sits at the reported read position, clamped to the
    // graph's range. Otherwise it rides the diagonal.
    if (tv(3) > 0.02f) {
        const wx::Vec2 at{x, y_of(std::clamp(tv(1), shape.floor, 1.0f))};
        in.circle_filled(at, 5.0f, wx::Color::white());
        in.circle_stroke(at, 5.0f, wx::Stroke{2.0f, accent});
    } else {
        in.circle_filled({x, y_of(tv(0))}, 3.5f, wx::Color::hex(0x9aa0a9));
    }
    const LegendEntry legend[] = {{"READS FROM", accent}};
    paint_card_titles(in, well, k_titles[shape.mode], k_mode_names[shape.mode], legend);
    if (tv(5) > 0.5f)
        in.text({well.right - 8.0f, well.bottom - 10.0f}, Align2::right_center(), "WINDOW CAPPED AT 10 S", k_caption_font,
                wx::Color::hex(0xe06a5e), k_caption_spacing);
    paint_card(p, well);

    // Pattern row.
    const Rect& G = l.graph;
    paint_caption(p, G.left + 2.0f, (well.bottom + 8.0f + G.bottom) / 2.0f, Align2::left_center(), "PATTERN", c::caption);
    const float cw = std::max((G.width() - 64.0f) / 8.0f, 10.0f);
    // Without taps this is 0, so the first cell gets the white outline.
    const std::uint32_t current = saturating_u32(tv(2));
    for (std::uint32_t i = 0; i < 8; ++i) {
        const Rect cell{G.left + 64.0f + i * cw, well.bottom + 8.0f, G.left + 64.0f + i * cw + cw - 4.0f, G.bottom};
        const wx::Response r = ui.interact(to_wx(cell), ui.make_id("pat", command.origin, i), wx::Sense::click_only());
        const bool on = (pattern >> i) & 1u;
        const bool now = i == current;
        const wx::Color fill = on ? widgets::mix_colour(k_control, accent, now ? 0.75f : 0.38f) : r.hovered ? k_hover : k_control;
        p.rect_filled(to_wx(cell), wx::CornerRadii::same(2.0f), fill);
        p.rect_stroke(to_wx(cell), wx::CornerRadii::same(2.0f),
                      now ? wx::Stroke{1.5f, wx::Color::white()} : wx::Stroke{1.0f, c::outline});
        p.text({cell.centre_x(), cell.centre_y()}, Align2::center_center(), std::to_string(i + 1), mono(10.0f),
               on ? wx::Color::white() : c::caption);
        ui.hover_text(r, fmt::format("Window {} of every 8 ({} each): click to switch the effect on or off there", i + 1,
                                     window_text));
        if (r.clicked) {
            json::Value object = json::Value::object();
            // Flips only this window's bit: clicking cell 2 with pattern 5 (cells 1 and 3) writes
            // 7, and a second click restores 5.
            object["pattern"] = static_cast<double>(pattern ^ (1u << i));
            apply_params_json(ctx.panel, object);
        }
    }

    // Side column: the four modes and what they do now.
    const Rect side = l.side.inset(8.0f);
    paint_caption(p, l.side.centre_x(), side.top + 4.0f, Align2::center_center(), "EFFECT", c::caption);
    // Four buttons share the height left after 16 px for the caption, each giving up 6 px as a
    // gap: 160 px yields 30 px buttons.
    const float hr = std::clamp((side.height() - 16.0f) * 0.25f - 6.0f, 20.0f, 44.0f);
    for (std::uint32_t k = 0; k < 4; ++k) {
        const Rect row{side.left, side.top + 14.0f + k * (hr + 6.0f), side.right, side.top + 14.0f + k * (hr + 6.0f) + hr};
        const wx::Response r = ui.interact(to_wx(row), ui.make_id("htmode", command.origin, k), wx::Sense::click_only());
        const bool cur = k == shape.mode;
        p.rect_filled(to_wx(row), wx::CornerRadii::same(3.0f),
                      cur ? widgets::mix_colour(k_control, accent, 0.3f) : r.hovered ? k_hover : k_control);
        p.rect_stroke(to_wx(row), wx::CornerRadii::same(3.0f),
                      wx::Stroke{1.0f, cur ? widgets::mix_colour(wx::Color::hex(0x0a0b0c), accent, 0.65f) : c::outline});
        p.text({row.centre_x(), row.centre_y()}, Align2::center_center(), k_mode_names[k],
               prop(std::clamp(0.56f * hr, 9.0f, 11.0f)),
               cur ? widgets::mix_colour(accent, wx::Color::white(), 0.35f) : r.hovered ? c::bright : c::dim);
        // A click on the current mode writes nothing, which avoids a needless parameter change.
        if (r.clicked && !cur) {
            json::Value object = json::Value::object();
            object["mode"] = static_cast<double>(k);
            apply_params_json(ctx.panel, object);
        }
    }
    const float info = side.top + 14.0f + 4.0f * (hr + 6.0f) + 10.0f;
    // The read-outs are dropped when too little height remains under the buttons.
    if (side.bottom - info > 70.0f) {
        const bool sliced = shape.mode == 1 || shape.mode == 2;
        const std::string second_label = sliced ? "SLICE" : "SPEED";
        const std::string second_value = sliced ? bars_label(param_value(ctx.panel.view, "slice_beats"))
                                                : std::string(shape.mode == 0 ? "HALF" : "TO A STOP");
        const std::pair<std::string, std::string> rows[2] = {{"WINDOW", window_text}, {second_label, second_value}};
        for (int k = 0; k < 2; ++k) {
            const float y = info + 14.0f + 40.0f * static_cast<float>(k);
            paint_caption(p, side.left + 4.0f, y, Align2::left_top(), rows[k].first, c::caption);
            p.text({side.left + 4.0f, y + 18.0f}, Align2::left_top(), rows[k].second, mono(16.0f), c::bright);
        }
        const bool affecting = tv(3) > 0.02f;
        paint_caption(p, side.left + 4.0f, side.bottom - 8.0f, Align2::left_center(),
                      affecting ? "AFFECTING NOW" : "PASSING THROUGH", affecting ? accent : c::caption);
    }

    // Footer strip.
    const Rect& S = l.footer;
    const float fh = l.footer_extra;
    const Rect toggle{S.left + 10.0f, S.top + 8.0f + fh / 2.0f - 10.0f, S.left + 10.0f + (l.wide ? 80.0f : 64.0f),
                      S.top + 8.0f + fh / 2.0f + 12.0f};
    fx_toggle(ctx.panel, ui, toggle, "active", "ON", accent);
    // Knobs start right of the toggle, but between 26 % and 40 % of the strip. On an 876 px strip
    // with the wide toggle, 98 px is only 11 %, so they start at 26 % and the four slots are about
    // 162 px each.
    const float f = std::clamp((toggle.right + 8.0f - S.left) / S.width(), 0.26f, 0.4f);
    const float start = S.left + f * S.width();
    const float slot = (1.0f - f) * S.width() / 4.0f;
    const float ky = S.top + 8.0f + fh / 2.0f + 2.0f;
    auto kx = [&](int k) { return start + (static_cast<float>(k) + 0.5f) * slot; };
    fx_listed_knob(ctx.panel, ui, kx(0), ky, fh, command, "length_beats", "WINDOW", k_window_steps, accent);
    // Only stutter and reverse use the slice. The other modes get a painted grey knob in the same
    // slot, which takes no input and keeps MIX and SMOOTH from shifting.
    if (shape.mode == 1 || shape.mode == 2) {
        fx_listed_knob(ctx.panel, ui, kx(1), ky, fh, command, "slice_beats", "SLICE", k_slice_steps, accent);
    } else {
        const wx::Color off = wx::Color::hex(0x4a4f57);
        fx_paint_knob(p, kx(1), ky, fh, 0.0f, off);
        paint_caption(p, kx(1), ky + fh / 2.0f + 9.0f, Align2::center_center(), "SLICE", off);
        p.text({kx(1), ky + fh / 2.0f + 22.0f}, Align2::center_center(), "\u2014", mono(9.5f), off);
    }
    fx_knob(ctx.panel, ui, kx(2), ky, fh, "mix", "MIX", accent);
    fx_knob(ctx.panel, ui, kx(3), ky, fh, "smooth_ms", "SMOOTH", accent);
    paint_caption(p, S.left + 10.0f, S.bottom - 10.0f, Align2::left_center(), "ON THE BEAT \u00b7 NO LATENCY", c::caption);
}

}  // namespace quelvor::panel
