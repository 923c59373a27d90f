/*
 * Draws the synth panel once per frame and works in a fixed order: it takes the engine's readouts,
 * updates the meter level, lays out the header, then chooses a page. Header items are placed from
 * the measured rectangles of earlier text, so their order of drawing matters. Clicks become
 * parameter writes or a preset command, while the browser flag and the pattern view are changed
 * directly in the caller's memory. That memory and the level must outlive the frame, because the
 * next call continues from them. A null engine pointer is accepted and gives a resting picture.
 */
#include "vintrel/vintrel_frame.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <numbers>

#include "commands/vintrel/vintrel_patch.h"
#include "dsp/vintrel/presets.h"
#include "dsp/vintrel/processor.h"
#include "fx/cards.h"
#include "param/labels.h"
#include "param/panel_jobs.h"
#include "services/embedded.h"
#include "vintrel/kit.h"
#include "vintrel/sections.h"
#include "widgets/image.h"
#include "widgets/paint.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

const wx::Color k_bg = wx::Color::hex(0x0f0c0b), k_bright = wx::Color::hex(0xf1e7dc), k_dim = wx::Color::hex(0xa8988a),
                k_quiet = wx::Color::hex(0x6f6359), k_accent = wx::Color::hex(0xff5c35), k_amber = wx::Color::hex(0xf6bd5a),
                k_red = wx::Color::hex(0xd93b4a), k_box = wx::Color::hex(0x1d1815), k_outline = wx::Color::hex(0x302721),
                k_inset = wx::Color::hex(0x0a0807), k_hover = wx::Color::hex(0x241e1a), k_open = wx::Color::hex(0x5b2e21),
                k_unlit = wx::Color::hex(0x3a302a), k_mark = wx::Color::hex(0xffa77e);

// The drawn brand mark: two rings, a pointer, seven dots and the two strokes.
void drawn_mark(const wx::Painter& p, wx::Vec2 c, float S) {
    // Half a segment per unit of size, kept within 24 to 96. The header's size of 32 would give
    // 16, so it is raised to 24 and the rings stay round.
    const int n = std::clamp(static_cast<int>(S / 2.0f), 24, 96);
    auto ring = [&](wx::Vec2 at, float r, float w) {
        std::vector<wx::Vec2> pts;
        // Stops one step before the full turn, so the first point is not repeated at the end; the
        // rings pass true as the last argument where the open strokes pass false.
        for (int i = 0; i < n; ++i) {
            const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(n);
            pts.push_back({at.x + r * std::cos(a), at.y + r * std::sin(a)});
        }
        draw_vintrel_glow_line(p, std::move(pts), w, true);
    };
    // The minimum widths keep the lines visible at small sizes: at S = 32 the product is 0.352, so
    // a becomes 1.
    const float a = std::max(0.011f * S, 1.0f);
    ring(c, 0.455f * S, std::max(0.008f * S, 0.8f));
    ring({c.x, c.y + 0.015f * S}, 0.255f * S, a);
    draw_vintrel_glow_line(p, {{c.x - 0.119f * S, c.y - 0.119f * S}, {c.x - 0.1749f * S, c.y - 0.1749f * S}}, 1.15f * a, false);
    const float d = 0.011f * S;
    // Degrees counter-clockwise from the right, in steps of 45 from lower left over the top to
    // lower right. The y term below is subtracted because screen y grows downwards.
    const float angles[7] = {225, 180, 135, 90, 45, 0, -45};
    for (int i = 0; i < 7; ++i) {
        const float rad = angles[i] * std::numbers::pi_v<float> / 180.0f;
        const wx::Vec2 at{c.x + 0.33f * S * std::cos(rad), c.y - 0.33f * S * std::sin(rad)};
        // The two end dots are full size, the five between them 0.8 of it.
        const float k = i == 0 || i == 6 ? 1.0f : 0.8f;
        p.circle_filled(at, 2.2f * k * d, wx::Color::premultiplied(0x2d, 0x13, 0x07, 0x2d));
        p.circle_filled(at, std::max(k * d, 0.6f), vcol::glow_inner);
    }
    // Control points in the shape's own units, with negative y upwards. The last segment ends at x
    // = 0 and at the y passed to flatten_bezier_path (0 here, -0.1 for core), so those calls and
    // these tables must change together.
    static constexpr CubicSegment flame[6] = {
        {{-0.3f, 0.0f}, {-0.4f, -0.16f}, {-0.38f, -0.34f}},  {{-0.36f, -0.52f}, {-0.2f, -0.62f}, {-0.16f, -0.78f}},
        {{-0.04f, -0.7f}, {0.02f, -0.62f}, {0.0f, -0.54f}},  {{0.1f, -0.66f}, {0.16f, -0.86f}, {0.06f, -1.0f}},
        {{0.34f, -0.84f}, {0.42f, -0.56f}, {0.4f, -0.36f}},  {{0.38f, -0.12f}, {0.24f, 0.0f}, {0.0f, 0.0f}}};
    static constexpr CubicSegment core[4] = {{{-0.14f, -0.1f}, {-0.16f, -0.24f}, {-0.1f, -0.34f}},
                                             {{-0.05f, -0.42f}, {0.02f, -0.46f}, {0.03f, -0.52f}},
                                             {{0.12f, -0.42f}, {0.16f, -0.3f}, {0.13f, -0.2f}},
                                             {{0.1f, -0.12f}, {0.06f, -0.1f}, {0.0f, -0.1f}}};
    // Scales a path by 0.27 S and moves its origin to (0.504, 0.6419) of the S-sized square
    // centred on c. For S = 32 the path point (0, 0) lands 0.13 right of the centre and 4.54 below
    // it.
    auto place = [&](std::vector<wx::Vec2> pts) {
        for (auto& q : pts) q = {c.x + S * ((0.504f + 0.27f * q.x) - 0.5f), c.y + S * ((0.6419f + 0.27f * q.y) - 0.5f)};
        return pts;
    };
    draw_vintrel_glow_line(p, place(flatten_bezier_path(0.0f, flame)), a, false);
    draw_vintrel_glow_line(p, place(flatten_bezier_path(-0.1f, core)), 0.8f * a, false);
}

constexpr std::string_view k_voicing[2] = {"Mono", "Duo"};
constexpr std::string_view k_feet[5] = {"32", "16", "8", "4", "2"};
constexpr wx::Color k_osc[3] = {wx::Color::hex(0xff8f3f), wx::Color::hex(0xf6bd5a), wx::Color::hex(0xd93b4a)};

// The three-cell oscillator strip of the compact arrangement.
void compact_oscillators(PanelContext& ctx, const wx::Ui& ui, const Rect& r, const DelayBank* taps, bool live) {
    const wx::Painter p = ui.painter();
    p.rect(to_wx(r), wx::CornerRadii::same(7.0f), k_box, {1.0f, k_outline});
    // The 16 is two outer margins of 6 plus two gaps of 2 between the cells. A strip 256 wide
    // gives cells of 80.
    const float cw = (r.width() - 16.0f) / 3.0f;
    for (int n = 1; n <= 3; ++n) {
        const float left = r.left + 6.0f + static_cast<float>(n - 1) * (cw + 2.0f);
        const Rect cell{left, r.top + 6.0f, left + cw, r.bottom - 6.0f};
        p.rect_filled(to_wx(cell), wx::CornerRadii::same(5.0f), k_inset);
        const std::size_t wave = vintrel_choice_index(param_value(ctx.view, fmt::format("osc{}_wave", n)));
        // The index is limited before the conversion to a signed type, so a huge choice value
        // cannot turn negative.
        const WaveLevels levels = vintrel_wave_levels(static_cast<std::int64_t>(std::min<std::size_t>(wave, 1000)),
                                                      static_cast<float>(param_value(ctx.view, fmt::format("osc{}_shape", n))));
        // An oscillator whose mixer level is 0 is drawn in a colour blended towards the background
        // and never glows.
        const bool sounding = param_value(ctx.view, fmt::format("mix_osc{}", n)) > 0.0;
        const wx::Color colour = sounding ? k_osc[n - 1] : vintrel_blend(k_osc[n - 1], k_bg, 0.6f);
        // The null test must stay ahead of the readout, since the strip is also drawn without an
        // engine.
        const bool glow = sounding && live && taps != nullptr && taps->readout(vslot_keys_held) > 0.5f;
        draw_vintrel_wave_preview(p, {cell.left + 5.0f, cell.top + 14.0f, cell.right - 5.0f, cell.bottom - 4.0f}, levels, colour, glow);
        // Limited to 4, the last entry of k_feet, so an octave value beyond the table cannot read
        // past it.
        const std::size_t oct = std::min<std::size_t>(vintrel_choice_index(param_value(ctx.view, fmt::format("osc{}_octave", n))), 4);
        paint_vintrel_caption(p, {cell.left + 6.0f, cell.top + 9.0f}, wx::Align2::left_center(),
                              fmt::format("{}  {}'", n, k_feet[oct]), vintrel_blend(colour, k_bright, 0.3f));
        const wx::Response resp = ui.interact(to_wx(cell), ui.make_id("qk_nw", n - 1), wx::Sense::click_only());
        ui.hover_text(resp, "Click for the next wave");
        // Oscillator 3 has six waves and the others seven. At wave 5, oscillator 3 goes to (5 + 1)
        // % 6 = 0, while oscillators 1 and 2 go on to 6.
        if (resp.clicked) set_vintrel_param(ctx, fmt::format("osc{}_wave", n), static_cast<double>((wave + 1) % (n == 3 ? 6 : 7)));
    }
}

// The pattern box of the compact arrangement: title, ON lamp and the steps.
void compact_pattern(PanelContext& ctx, const wx::Ui& ui, const Rect& r, const CommandContext& command, const DelayBank* taps) {
    const wx::Painter p = ui.painter();
    p.rect(to_wx(r), wx::CornerRadii::same(7.0f), k_box, {1.0f, k_outline});
    // If both are on, the sequencer takes precedence in the title and in the lamp. With both off
    // the lamp is bound to seq_on.
    const bool seq = param_value(ctx.view, "seq_on") > 0.5, arp = param_value(ctx.view, "arp_on") > 0.5;
    paint_vintrel_caption(p, {r.left + 10.0f, r.top + 12.0f}, wx::Align2::left_center(),
                          seq ? "SEQUENCE" : arp ? "ARPEGGIO" : "PATTERN OFF", seq || arp ? k_amber : k_quiet);
    draw_vintrel_lamp(ctx, ui, {r.right - 62.0f, r.top + 4.0f, r.right - 6.0f, r.top + 22.0f}, command,
                      seq ? "seq_on" : arp ? "arp_on" : "seq_on", "ON", k_amber);
    const Rect v{r.left + 8.0f, r.top + 26.0f, r.right - 8.0f, r.bottom - 8.0f};
    const float c = v.width() / 16.0f;
    const double lv = param_value(ctx.view, "seq_length");
    // NaN is replaced before rounding because std::clamp would let it through, and converting NaN
    // to int is undefined.
    const auto length = static_cast<int>(std::clamp(widgets::round_half_away(std::isnan(lv) ? 1.0 : lv), 1.0, 16.0));
    // Note 0 sits 30% up from the bottom and note 24 ends 4 below the top. In a box 100 high, zero
    // is 70 down and range is 66, so note 12 is drawn 37 down.
    const float zero = v.bottom - 0.3f * v.height(), range = zero - v.top - 4.0f;
    // -1 matches no step, so nothing is highlighted while the clock readout is off or there is no
    // engine.
    int playing = -1;
    if (taps != nullptr && taps->readout(vslot_clock) > 0.5f) playing = vintrel_trunc_i32(taps->readout(vslot_step));
    for (int i = 0; i < 16; ++i) {
        const float x = v.left + (static_cast<float>(i) + 0.5f) * c;
        const std::string s = fmt::format("seq_s{}_", i + 1);
        // Steps past the sequence length are unlit, and so are all sixteen when the sequencer is
        // off; accent matters only for the rest.
        const wx::Color colour = i >= length || !seq ? k_unlit : param_value(ctx.view, s + "accent") > 0.5 ? k_accent : k_amber;
        // Painted before the bar or ring so that it lies behind it.
        if (i == playing)
            p.rect_filled({{x - c / 2 + 1.0f, v.top}, {x + c / 2 - 1.0f, v.bottom}}, wx::CornerRadii::same(3.0f),
                          wx::Color::premultiplied(0x22, 0x1a, 0x0c, 0x23));
        if (param_value(ctx.view, s + "on") > 0.5) {
            const float y = zero - range * static_cast<float>(param_value(ctx.view, s + "note")) / 24.0f;
            const float bw = std::max(c - 4.0f, 3.0f);
            p.rect_filled({{x - bw / 2, y - 2.0f}, {x + bw / 2, y + 2.0f}}, wx::CornerRadii::same(2.0f),
                          i == playing ? wx::Color::white() : colour);
        } else {
            p.circle_stroke({x, zero}, 2.5f, {1.0f, colour});
        }
    }
}

}  // namespace

// A decayed value that is NaN fails the comparison with itself and is replaced by the new peak, so
// one bad value cannot stay in the level for good. Without new peaks, 1.0 falls to about 0.53 in
// five frames, so the fall depends on the frame rate.
float vintrel_smoothed_level(float previous, float peak) noexcept {
    const float decayed = 0.88f * previous;
    return decayed == decayed ? std::max(peak, decayed) : peak;
}

// Maps -48 dB to 0 and 0 dB to 1, linear in decibels. The floor of 1e-7 keeps log10 away from
// zero. A level of 0.5 is about -6 dB and fills (-6 + 48) / 48, about 0.87.
float vintrel_meter_fill(float level) noexcept {
    return std::clamp((20.0f * std::log10(std::max(level, 1e-7f)) + 48.0f) / 48.0f, 0.0f, 1.0f);
}

// Wraps at both ends. Adding n - 1 instead of subtracting 1 avoids unsigned underflow: index 0 of
// 10 gives 9. An unlisted preset leads to the first entry in either direction, and an empty list
// returns 0 before the modulo could divide by zero.
std::size_t vintrel_step_pick(std::optional<std::size_t> loaded, std::size_t n, int step) noexcept {
    if (!loaded || n == 0) return 0;
    return step < 0 ? (*loaded + n - 1) % n : (*loaded + 1) % n;
}

// Must be called once per displayed frame with the same memory and level: each call consumes the
// engine's peak and advances the meter's decay by one step.
void draw_vintrel_frame(PanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command,
                        VintrelPanelMemory& memory, float& level) {
    const wx::Painter p = ui.painter();
    p.rect_filled(to_wx(rect), {}, k_bg);
    DelayBank* taps = ctx.taps.get();
    bool live = false;
    float cpu = 0.0f;
    if (taps != nullptr) {
        live = taps->readout(vslot_quiet) < 0.5f;
        // Reading and clearing in one atomic step keeps a peak stored between two frames and
        // counts it once. A second reader of this slot would take peaks away from the meter.
        const float peak = taps->readouts[vslot_peak].exchange(0.0f, std::memory_order_acq_rel);
        level = vintrel_smoothed_level(level, peak);
        cpu = 100.0f * taps->readout(vslot_load);
    } else {
        // Without an engine the meter falls to rest instead of freezing. With 0 as the first
        // argument, std::max also turns a NaN level into 0.
        level = std::max(0.0f, 0.88f * level);
    }
    // R and W leave a margin of 10 on each side, so a rectangle 1040 wide gives W = 1020. The
    // header's items are centred on mid.
    const float x = rect.left, y = rect.top, R = rect.right - 10.0f, W = R - (x + 10.0f), mid = y + 27.0f;
    // The picture and the drawn fallback share the same 32-unit square, centred at (26, 27) from
    // the corner.
    if (const widgets::TextureRef mark = widgets::cached_png_texture(ui.ctx(), "vintrel-mark", embedded_file("vintrel/mark.png")))
        p.image(mark->id(), {{x + 10.0f, y + 11.0f}, {x + 42.0f, y + 43.0f}});
    else
        drawn_mark(p, {x + 26.0f, y + 27.0f}, 32.0f);
    const wx::Rect title = p.text({x + 52.0f, mid}, wx::Align2::left_center(), "V I N T R E L", {13.0f, wx::Family::proportional, 600}, k_bright);
    // Without a stored asset name the header shows "Init".
    const std::string loaded = parse_vintrel_asset(command.state).value_or("Init");
    const auto presets = vintrel_factory_presets();
    // Stays empty when the loaded name is not in the factory list. That hides the category and
    // makes both arrows pick the first preset.
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name == loaded) index = i;
    for (int b = 0; b < 2; ++b) {
        const float bx = title.max.x + 18.0f + 26.0f * static_cast<float>(b);
        const Rect r{bx, y + 14.0f, bx + 24.0f, y + 40.0f};
        // The arrow's number is part of its id, which keeps the two buttons' interactions apart.
        const wx::Response resp = ui.interact(to_wx(r), ui.make_id("qk_step", b), wx::Sense::click_only());
        p.rect_filled(to_wx(r), wx::CornerRadii::same(4.0f), resp.hovered ? k_hover : k_box);
        p.text({r.centre_x(), r.centre_y()}, wx::Align2::center_center(), b == 0 ? "\u2039" : "\u203a",
               {15.0f, wx::Family::proportional}, resp.hovered ? k_bright : k_dim);
        ui.hover_text(resp, b == 0 ? "Previous preset" : "Next preset");
        // The empty check protects the index below, because vintrel_step_pick returns 0 for an
        // empty list.
        if (resp.clicked && !presets.empty()) {
            json::Value args = json::Value::object();
            args["track"] = "plugin";
            args["preset"] = presets[vintrel_step_pick(index, presets.size(), b == 0 ? -1 : 1)].name;
            args["from"] = "panel";
            run_panel_command(ctx, "vintrel_patch", args);
        }
    }
    // The right edge of the second arrow (18 + 26 + 24 past the title) plus a gap of 4.
    const float box_left = title.max.x + 18.0f + 26.0f + 24.0f + 4.0f;
    const Rect box{box_left, y + 14.0f, box_left + std::min(0.26f * W, 250.0f), y + 40.0f};
    const wx::Response br = ui.interact(to_wx(box), ui.make_id("qk_presets"), wx::Sense::click_only());
    p.rect(to_wx(box), wx::CornerRadii::same(5.0f), memory.browser_open ? k_open : br.hovered ? k_hover : k_inset,
           wx::Stroke{1.0f, memory.browser_open ? k_accent : k_outline});
    // The width limit leaves out 32 for the left inset and the triangle, and never falls below 1.
    p.text({box.left + 10.0f, box.centre_y()}, wx::Align2::left_center(), loaded, {13.0f, wx::Family::proportional}, k_bright,
           0.0f, std::max(box.width() - 32.0f, 1.0f));
    const wx::Vec2 tri[3] = {{box.right - 16.0f, box.centre_y() - 2.0f}, {box.right - 8.0f, box.centre_y() - 2.0f},
                             {box.right - 12.0f, box.centre_y() + 3.0f}};
    p.convex_polygon(tri, k_dim);
    ui.hover_text(br, "Browse presets: categories, tags, search, favourites");
    // The page below reads this flag later in the same call, so the browser opens or closes at
    // once.
    if (br.clicked) memory.browser_open = !memory.browser_open;
    // Requires a listed preset as well as room, since index is dereferenced here. The description
    // needs still more width and stops 430 before the right edge, leaving space for the controls
    // drawn there.
    if (W >= 760.0f && index) {
        const wx::Rect cat = paint_caption(p, box.right + 12.0f, mid, wx::Align2::left_center(),
                                           presets[*index].category, k_accent);
        if (W > 1100.0f)
            p.text({cat.max.x + 10.0f, mid}, wx::Align2::left_center(), presets[*index].about, {11.0f, wx::Family::proportional},
                   k_dim, 0.0f, std::max(R - 430.0f - (cat.max.x + 10.0f), 1.0f));
    }
    // Output meter and CPU.
    const Rect meter{R - 70.0f, mid - 4.0f, R, mid + 4.0f};
    p.rect_filled(to_wx(meter), wx::CornerRadii::same(3.0f), k_inset);
    const float v = vintrel_meter_fill(level);
    // Red starts above a level of 0.7, about -3.1 dB, where the bar is some 94% full. Below that
    // the colour shifts with the fill.
    if (v > 0.0f)
        p.rect_filled(to_wx(Rect{meter.left, meter.top, meter.left + 70.0f * v, meter.bottom}), wx::CornerRadii::same(3.0f),
                      level > 0.7f ? k_red : widgets::mix_colour(k_accent, k_amber, v));
    const wx::Rect cpu_box = p.text({meter.left - 12.0f, mid}, wx::Align2::right_center(), fmt::format("{:.1f}%", cpu),
                                    {10.0f, wx::Family::monospace}, k_dim);
    const wx::Rect cpu_label = paint_caption(p, cpu_box.min.x - 5.0f, mid, wx::Align2::right_center(), "CPU", k_quiet);
    if (W >= 760.0f) {
        const Rect sw{cpu_label.min.x - 14.0f - 120.0f, y + 16.0f, cpu_label.min.x - 14.0f, y + 38.0f};
        draw_vintrel_segment_switch(ctx, ui, sw, command, "voicing", k_voicing, k_accent);
        const float voices = taps != nullptr ? taps->readout(vslot_voices) : 0.0f;
        for (int i = 0; i < 2; ++i) {
            const wx::Vec2 at{sw.left - (i == 0 ? 22.0f : 12.0f), mid};
            // One voice lights the left dot, two light both.
            if (voices > static_cast<float>(i)) {
                p.circle_filled(at, 6.0f, wx::Color::premultiplied(0x3f, 0x17, 0x0d, 0x3f));
                p.circle_filled(at, 3.0f, wx::Color::hex(0xff8f3f));
            } else {
                p.circle_filled(at, 3.0f, k_unlit);
            }
        }
    }
    const Rect page{x + 10.0f, y + 52.0f, R, rect.bottom - 10.0f};
    const float PW = page.width(), PH = page.height();
    // The order of these tests decides the layout: an open browser wins, then height 390 selects
    // the full page whatever the width. Lower pages at least 900 wide get three columns, and
    // narrower ones are stacked from height 360 or split side by side below it.
    if (memory.browser_open) {
        draw_vintrel_preset_browser(ctx, ui, page, memory, loaded);
    } else if (PH >= 390.0f) {
        draw_vintrel_panel(ctx, ui, page, command, memory, taps, live);
    } else if (PW >= 900.0f) {
        const float ow = std::clamp(0.24f * PW, 240.0f, 330.0f), aw = std::clamp(0.30f * PW, 260.0f, 460.0f);
        draw_vintrel_oscillators(ctx, ui, {page.left, page.top, page.left + ow, page.bottom}, command, taps, live);
        draw_vintrel_ladder_filter(ctx, ui, {page.left + ow + 8.0f, page.top, page.right - aw - 8.0f, page.bottom}, command, memory, taps,
                                   live, false);
        // Stored in memory, so the sequencer view remains after a resize to another layout.
        if (memory.pattern_view == 0 && param_value(ctx.view, "seq_on") > 0.5) memory.pattern_view = 1;
        draw_vintrel_arp_seq(ctx, ui, {page.right - aw, page.top, page.right, page.bottom}, command, memory, taps);
    } else if (PH >= 360.0f) {
        const float fh = 0.6f * PH, sw = std::min(0.42f * PW, 260.0f);
        draw_vintrel_ladder_filter(ctx, ui, {page.left, page.top, page.right, page.top + fh}, command, memory, taps, live, false);
        compact_oscillators(ctx, ui, {page.left, page.top + fh + 8.0f, page.left + sw, page.bottom}, taps, live);
        compact_pattern(ctx, ui, {page.left + sw + 8.0f, page.top + fh + 8.0f, page.right, page.bottom}, command, taps);
    } else {
        // The right column gives 45% of its height, less the gap of 8, to the oscillators and the
        // rest to the pattern.
        const float fw = 0.56f * PW, sh = 0.45f * (PH - 8.0f);
        draw_vintrel_ladder_filter(ctx, ui, {page.left, page.top, page.left + fw, page.bottom}, command, memory, taps, live, false);
        compact_oscillators(ctx, ui, {page.left + fw + 8.0f, page.top, page.right, page.top + sh}, taps, live);
        compact_pattern(ctx, ui, {page.left + fw + 8.0f, page.top + sh + 8.0f, page.right, page.bottom}, command, taps);
    }
    // Asks for another frame even without input, so that the meter keeps falling and live readouts
    // keep moving.
    ui.request_repaint();
}

}  // namespace quelvor::panel
