// The LADDER FILTER section: the ladder's response drawn from the set (or,
// while it plays, the running) cutoff and resonance, dragged across for the
// cutoff and up and down for the resonance, with the readouts and controls.
#include <bit>
#include <cmath>
#include <complex>
#include <fmt/format.h>
#include <numbers>

#include "dsp/vintrel/processor.h"
#include "vintrel/kit.h"
#include "vintrel/knob.h"
#include "vintrel/sections.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

// Indexed by the slope choice. The pole count in vintrel_ladder_level_db is the same index plus
// one, at 6 dB per octave a pole, so the order of the labels must match.
constexpr std::string_view k_slopes[4] = {"6", "12", "18", "24"};
constexpr std::string_view k_track[4] = {"0", "\u2153", "\u2154", "1"};

// Rounds halves away from zero and limits to 0..255 before the cast, because converting an
// out-of-range float to a byte is undefined.
std::uint8_t channel(float v) {
    const float r = v < 0.0f ? -std::floor(-v + 0.5f) : std::floor(v + 0.5f);
    return static_cast<std::uint8_t>(std::clamp(r, 0.0f, 255.0f));
}

// Truncates where channel rounds: 0.22 gives 56.1 and so 56. std::clamp lets NaN through, hence
// the separate test, which makes it fully transparent.
std::uint8_t alpha_of(float factor) {
    const float f = std::clamp(factor, 0.0f, 1.0f);
    return static_cast<std::uint8_t>(255.0f * (std::isnan(f) ? 0.0f : f));
}

}  // namespace

// Gives the level in dB at f by evaluating one low-pass stage on the unit circle, raising it to
// the number of poles tapped and dividing by the feedback loop around four stages. cutoff and f
// are in Hz, q is limited to 0..1, and b sets how much of the bass lost to feedback is given back.
float vintrel_ladder_level_db(float f, float cutoff, float q, std::size_t slope, float b) {
    constexpr double fs = 192000.0;
    // The prewarped gain of a bilinear one-pole stage. Holding the ratio between 0.000001 and 0.49
    // keeps tan positive and short of its pole at one half.
    const auto g = static_cast<float>(std::tan(std::numbers::pi * std::min(std::max(static_cast<double>(cutoff) / fs, 0.000001), 0.49)));
    const float w = 2.0f * std::numbers::pi_v<float> * std::min(f / static_cast<float>(fs), 0.4999f);
    const std::complex<float> z = std::polar(1.0f, -w);
    // z stands for a delay of one sample. At 0 Hz it is 1 and H is 2g / 2g = 1; at the cutoff H
    // has magnitude 0.707 and lags by 45 degrees.
    const std::complex<float> H = g * (1.0f + z) / ((1.0f + g) - (1.0f - g) * z);
    const std::complex<float> H2 = H * H, H4 = H2 * H2;
    // The slope only picks the stage that is tapped, 1 to 4; the feedback term below uses H4 for
    // every slope.
    const int n = static_cast<int>(std::min<std::size_t>(slope, 3)) + 1;
    // At the cutoff H4 is -0.25, so the loop's denominator reaches zero at k = 4, which is q =
    // 0.889. The readout's 0.89 threshold for self-oscillation rests on this scale; change them
    // together.
    const float k = 4.5f * std::clamp(q, 0.0f, 1.0f);
    // At 0 Hz this is (1 + k*b) / (1 + k). With q at 0.5, k is 2.25: b = 0 drops the bass by about
    // 10.2 dB and b = 1 keeps it at 0 dB.
    const float T = (1.0f + k * b) * std::pow(std::abs(H), static_cast<float>(n)) / std::abs(1.0f + k * H4);
    // The floor stops the logarithm at -120 dB instead of minus infinity.
    return 20.0f * std::log10(std::max(T, 0.000001f));
}

void draw_vintrel_ladder_filter(PanelContext& ctx, const wx::Ui& ui, const Rect& rect, const CommandContext& command,
                                VintrelPanelMemory& memory, const DelayBank* taps, bool live, bool large) {
    const wx::Painter p = ui.painter();
    const Rect C = draw_vintrel_section(p, rect, "LADDER FILTER", vcol::flame);
    // The strip left under the graph has to hold the controls placed from y1 further down; the
    // lowest one in the large layout ends at y1 + 102.
    const Rect G{C.left, C.top, C.right, C.bottom - (large ? 112.0f : 70.0f)};
    const float x0 = G.left, y0 = G.top, x1 = G.right, y1 = G.bottom, w = G.width(), h = G.height();
    const float fc = static_cast<float>(param_value(ctx.view, "cutoff"));
    const float r = static_cast<float>(param_value(ctx.view, "resonance"));
    const std::size_t s = vintrel_choice_index(param_value(ctx.view, "slope"));
    const float b = static_cast<float>(param_value(ctx.view, "bass_comp"));
    const float d = static_cast<float>(param_value(ctx.view, "drive"));

    float target = fc;
    // A reading of zero or less counts as no reading, and the curve then follows the set cutoff.
    if (live && taps != nullptr && taps->readout(vslot_cutoff) > 0.0f) target = taps->readout(vslot_cutoff);
    float& S = memory.smoothed_cutoff;
    // Covers 45 percent of the remaining distance per frame on a logarithmic scale, so octaves up
    // and down move alike: from 1000 toward 4000 Hz the first step lands near 1866. A stored value
    // of zero means nothing has been shown yet and jumps straight to the target.
    S = S > 0.0f ? S * std::pow(target / S, 0.45f) : target;
    const float D = std::clamp(S, 20.0f, 20000.0f);
    float q = r;
    if (live) {
        const float env = taps != nullptr ? taps->readout(vslot_filter_env) : 0.0f;
        // Rises with the envelope at once and falls by a tenth per frame. A NaN already stored
        // would survive std::max, so it is replaced by the current envelope rather than kept for
        // good.
        const float g = std::max(memory.glow_level * 0.9f, env);
        memory.glow_level = std::isnan(g) ? env : g;
        q = taps != nullptr ? taps->readout(vslot_resonance) : 0.0f;
    } else {
        memory.glow_level *= 0.85f;
    }
    const float E = std::min(memory.glow_level, 1.0f);

    // Three decades from 20 Hz to 20 kHz across the width, with 6 px of margin: 200 Hz sits a
    // third of the way in. Frequencies are not limited here.
    auto X = [&](float f) { return x0 + 6.0f + (w - 12.0f) * std::log10(f / 20.0f) / 3.0f; };
    // +24 dB at the top to -48 at the bottom, so 0 dB lies a third of the way down. The clamp also
    // tames the unbounded peak near self-oscillation.
    auto Y = [&](float L) { return y0 + 8.0f + (h - 16.0f) * (24.0f - std::clamp(L, -48.0f, 24.0f)) / 72.0f; };
    p.rect_filled(to_wx(G), wx::CornerRadii::same(6.0f), vcol::field);
    for (float f : {50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f}) {
        p.line_segment({X(f), y0 + 4.0f}, {X(f), y1 - 4.0f}, {1.0f, wx::Color::hex(0x1a1411)});
        if (large)
            p.text({X(f) + 3.0f, y1 - 9.0f}, wx::Align2::left_center(),
                   f < 1000.0f ? fmt::format("{}", static_cast<int>(f)) : fmt::format("{}k", static_cast<int>(f / 1000.0f)),
                   {8.5f, wx::Family::monospace}, vcol::quiet);
    }
    for (float L : {12.0f, 0.0f, -12.0f, -24.0f, -36.0f})
        p.line_segment({x0 + 4.0f, Y(L)}, {x1 - 4.0f, Y(L)}, {1.0f, L == 0.0f ? wx::Color::hex(0x2a211c) : wx::Color::hex(0x1a1411)});

    const auto whole = [](float v) { return v > 0.0f ? static_cast<std::uint32_t>(v) : 0u; };
    // Dropping the low 8 bits of cutoff and resonance leaves 15 mantissa bits, so the last tiny
    // steps of the smoothing do not rebuild the curve. Anything new that shapes the curve must be
    // added to this key, or a stale one stays on screen.
    const std::array<std::uint32_t, 6> key{std::bit_cast<std::uint32_t>(D) >> 8, std::bit_cast<std::uint32_t>(q) >> 8,
                                           static_cast<std::uint32_t>(s), std::bit_cast<std::uint32_t>(b), whole(w), whole(h)};
    if (!memory.curve_points || memory.curve_key != key) {
        // Points are kept as Hz and dB and placed by X and Y on each frame, so moving the graph
        // needs no new curve.
        std::vector<std::pair<float, float>> pts;
        pts.reserve(161);
        for (int i = 0; i <= 160; ++i) {
            // Even steps in pitch: point 80 is at 632 Hz. The last one is pinned so that rounding
            // in pow cannot leave it short of 20 kHz.
            const float f = i == 160 ? 20000.0f : 20.0f * std::pow(1000.0f, static_cast<float>(i) / 160.0f);
            pts.emplace_back(f, vintrel_ladder_level_db(f, D, q, s, b));
        }
        memory.curve_points = std::move(pts);
        memory.curve_key = key;
    }
    {
        const wx::Painter clip = p.with_clip(to_wx(G).shrink(1.0f));
        std::vector<wx::Vec2> line;
        std::vector<wx::MeshVertex> verts;
        std::vector<std::uint32_t> idx;
        const std::uint8_t A = alpha_of(0.22f + 0.5f * E);
        for (std::size_t i = 0; i < memory.curve_points->size(); ++i) {
            const auto [f, L] = (*memory.curve_points)[i];
            const wx::Vec2 pt{X(f), Y(L)};
            line.push_back(pt);
            const float t = 0.6f * static_cast<float>(i) / 161.0f;
            verts.push_back({pt, wx::Color::from_unmultiplied(channel(255.0f - 9.0f * t), channel(92.0f + 97.0f * t),
                                                              channel(53.0f + 37.0f * t), A)});
            // Each point adds a curve vertex at 2i and a transparent one at the base at 2i + 1,
            // which makes the fill fade out downward.
            verts.push_back({{pt.x, y1 - 2.0f}, wx::Color::transparent()});
            if (i > 0) {
                const auto v = static_cast<std::uint32_t>(2 * i);
                // Two triangles join this pair of vertices to the previous one; for i = 1 they are
                // 0, 1, 2 and 1, 2, 3.
                idx.insert(idx.end(), {v - 2, v - 1, v, v - 1, v, v + 1});
            }
        }
        clip.mesh(verts, idx);
        const std::uint8_t ga = alpha_of(0.12f + 0.2f * E);
        if (ga > 0) clip.polyline(line, {6.0f, vintrel_alpha(vcol::flame, ga)});
        const float e = 0.25f + 0.4f * E;
        clip.polyline(line, {2.0f, wx::Color::rgb(channel(255.0f - 9.0f * e), channel(143.0f + 46.0f * e), channel(63.0f + 27.0f * e))});
        // Marks the running cutoff only once it is more than 2 percent away from the set one, for
        // example beyond 1020 Hz when 1000 is set.
        if (live && std::fabs(D / fc - 1.0f) > 0.02f)
            clip.line_segment({X(D), y0 + 6.0f}, {X(D), y1 - 6.0f}, {1.0f, vintrel_alpha(vcol::amber, 153)});
    }

    const wx::Id gid = vintrel_widget_id(ui, "qk_graph", command, "");
    const wx::Response gr = ui.interact(to_wx(G), gid, wx::Sense::click_and_drag());
    const std::string_view keys[2] = {"cutoff", "resonance"};
    vintrel_learn_menu(ctx, ui, gr, keys, to_wx(G));
    // The row has to exist: the drag below and the CUTOFF knob's marker dereference it.
    const ParamDescriptor* cut_row = vintrel_row("cutoff");
    const widgets::KnobFrame fcut =
        run_vintrel_drag(ctx, ui, gr, gid, "cutoff", [&](const widgets::KnobDrag& dr, wx::Vec2 t, bool shift) {
            // The graph's full width is the full range, four widths with Shift. At 400 px wide,
            // 100 px to the right adds 0.25, or 0.0625 with Shift.
            const double u = vintrel_param_to_normalized(*cut_row, dr.start_value) + static_cast<double>(t.x) / (shift ? 4.0 * w : w);
            return vintrel_param_from_normalized(*cut_row, std::clamp(u, 0.0, 1.0));
        });
    const widgets::KnobFrame fres = run_vintrel_drag(
        ctx, ui, gr, wx::Ui::combine(gid, "resonance"), "resonance", [&](const widgets::KnobDrag& dr, wx::Vec2 t, bool shift) {
            return std::clamp(dr.start_value - static_cast<double>(t.y) / (shift ? 4.0 * h : h), 0.0, 1.0);
        });

    // The handle uses the set cutoff and resonance, not the running ones, so it stays under the
    // pointer's control while the curve moves with the sound.
    const wx::Vec2 P{X(std::clamp(fc, 20.0f, 20000.0f)), Y(vintrel_ladder_level_db(fc, fc, r, s, b))};
    const bool active = gr.hovered || fcut.dragging || fres.dragging;
    p.circle_filled(P, active ? 11.0f : 9.0f, vintrel_alpha(vcol::flame, 63));
    p.circle_filled(P, 5.5f, active ? wx::Color::white() : vcol::amber);
    p.circle_stroke(P, 5.5f, {1.2f, vcol::outer});

    p.text({x0 + 10.0f, y0 + 14.0f}, wx::Align2::left_center(), vintrel_value_text(cut_row, fcut.display),
           {large ? 16.0f : 13.0f, wx::Family::monospace}, vcol::bright);
    const double res = fres.display;
    std::string line = "res " + widgets::fixed(widgets::round_half_away(100.0 * res), 0) + "%  \u00b7  " +
                       std::string(k_slopes[std::min<std::size_t>(s, 3)]) + " dB";
    if (res >= 0.89) line += "  \u00b7  self-oscillating";
    p.text({x0 + 10.0f, y0 + 14.0f + (large ? 18.0f : 15.0f)}, wx::Align2::left_center(), line, {10.0f, wx::Family::monospace},
           res >= 0.89 ? vcol::amber : vcol::dim);
    if (d > 0.02f)
        paint_vintrel_caption(p, {x1 - 10.0f, y0 + 14.0f}, wx::Align2::right_center(),
                              "DRIVE " + widgets::fixed(widgets::round_half_away(100.0 * d), 0),
                              wx::Color::rgb(channel(168.0f + 87.0f * d), channel(152.0f - 60.0f * d), channel(138.0f - 85.0f * d)));
    p.rect_stroke(to_wx(G), wx::CornerRadii::same(6.0f), {1.0f, vcol::inner});
    ui.hover_text(gr, "Drag across for cutoff, up and down for resonance \u00b7 Shift for fine");

    if (large) {
        struct K {
            std::string_view key, label;
            float size;
            wx::Color colour;
        };
        const K knobs[5] = {{"cutoff", "CUTOFF", 54, vcol::flame},       {"resonance", "RESONANCE", 54, vcol::flame},
                            {"env_amount", "ENV AMT", 40, vcol::orange}, {"drive", "DRIVE", 40, vcol::orange},
                            {"filter_velocity", "VEL", 40, vcol::orange}};
        for (int i = 0; i < 5; ++i) {
            const K& k = knobs[i];
            std::optional<float> marker;
            if (i == 0 && live) marker = static_cast<float>(vintrel_param_to_normalized(*cut_row, D));
            // The five knobs share the left 68 percent of the width. The different centre heights
            // bring the lower edges to y1 + 67 and y1 + 66, so the captions line up within a
            // pixel.
            draw_vintrel_knob(ctx, ui, x0 + (static_cast<float>(i) + 0.5f) * 0.68f * w / 5.0f, k.size > 50 ? y1 + 40.0f : y1 + 46.0f,
                              k.size, command, k.key, k.label, k.colour, marker);
        }
        const float xr = x0 + 0.68f * w + 8.0f;
        paint_vintrel_caption(p, {xr, y1 + 10.0f}, wx::Align2::left_center(), "SLOPE dB/OCT", vcol::quiet);
        draw_vintrel_segment_switch(ctx, ui, {xr, y1 + 18.0f, x1, y1 + 38.0f}, command, "slope", k_slopes, vcol::flame);
        paint_vintrel_caption(p, {xr, y1 + 48.0f}, wx::Align2::left_center(), "KEY TRACK", vcol::quiet);
        draw_vintrel_segment_switch(ctx, ui, {xr, y1 + 56.0f, x1, y1 + 76.0f}, command, "keytrack", k_track, vcol::flame);
        draw_vintrel_lamp(ctx, ui, {xr, y1 + 82.0f, x1, y1 + 102.0f}, command, "bass_comp", "KEEP BASS", vcol::amber);
    } else {
        const float w5 = w / 5.0f;
        const std::pair<std::string_view, std::string_view> knobs[4] = {
            {"cutoff", "CUTOFF"}, {"resonance", "RES"}, {"env_amount", "ENV"}, {"drive", "DRIVE"}};
        for (int i = 0; i < 4; ++i)
            draw_vintrel_knob(ctx, ui, x0 + (static_cast<float>(i) + 0.5f) * w5, y1 + 30.0f, 38.0f, command, knobs[i].first,
                              knobs[i].second, vcol::flame);
        const Rect slot{x0 + 4.0f * w5 + 4.0f, y1 + 19.0f, x1, y1 + 41.0f};
        // The slot is a fifth of the width less 4 px, so the four-way switch appears from a graph
        // width of 570; below that a single button steps through the slopes.
        if (slot.width() >= 110.0f) {
            draw_vintrel_segment_switch(ctx, ui, slot, command, "slope", k_slopes, vcol::flame);
        } else {
            const wx::Response br = ui.interact(to_wx(slot), vintrel_widget_id(ui, "qk_slope", command, ""), wx::Sense::click_only());
            p.rect(to_wx(slot), wx::CornerRadii::same(4.0f), br.hovered ? vcol::hover : vcol::field, {1.0f, wx::Color::hex(0xc14c2f)});
            const wx::Vec2 dot{slot.left + 9.0f, slot.centre_y()};
            p.circle_filled(dot, 5.0f, vintrel_alpha(vcol::flame, 63));
            p.circle_filled(dot, 2.8f, vcol::flame);
            p.text({slot.left + 17.0f, slot.centre_y()}, wx::Align2::left_center(),
                   std::string(k_slopes[std::min<std::size_t>(s, 3)]) + " dB", {10.5f, wx::Family::proportional}, vcol::bright);
            ui.hover_text(br, "Filter slope: click for the next (6, 12, 18, 24 dB per octave)");
            // Wraps from 24 dB back to 6: index 3 gives (3 + 1) % 4 = 0. Limiting the index first
            // treats a larger stored choice as 24 dB.
            if (br.clicked) set_vintrel_param(ctx, "slope", static_cast<double>((std::min<std::size_t>(s, 3) + 1) % 4));
        }
    }
}

}  // namespace quelvor::panel
