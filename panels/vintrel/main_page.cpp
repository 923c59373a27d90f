// The analog synth's full page: CONTROL (with the mod wheel), OSCILLATORS,
// MIXER, LADDER FILTER and OUTPUT on top; ENVELOPES, MODULATION and the
// pattern box below.
#include <cmath>
#include <fmt/format.h>

#include "dsp/vintrel/processor.h"
#include "param/midi_learn.h"
#include "vintrel/kit.h"
#include "vintrel/knob.h"
#include "vintrel/sections.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

constexpr std::string_view k_glide_mode[2] = {"Always", "Legato"};
constexpr std::string_view k_glide_curve[2] = {"Lin", "Exp"};
constexpr std::string_view k_priority[3] = {"Last", "Low", "High"};
constexpr std::string_view k_trigger[2] = {"Retrig", "Legato"};
constexpr std::string_view k_sub_octave[2] = {"-1", "-2"};
constexpr std::string_view k_sub_wave[2] = {"Sq", "Sin"};
constexpr std::string_view k_noise[2] = {"White", "Pink"};

// Handles the press, the learn menu and the drag first and paints afterwards from the resulting
// frame, the same order the mixer faders use.
void mod_wheel(PanelContext& ctx, const wx::Ui& ui, const Rect& wr, const CommandContext& command) {
    const wx::Id id = vintrel_widget_id(ui, "qk_wheel", command, "");
    const wx::Response r = ui.interact(to_wx(wr), id, wx::Sense::click_and_drag());
    const std::string_view keys[1] = {"modwheel"};
    vintrel_learn_menu(ctx, ui, r, keys, to_wx(wr));
    const float height = wr.height();
    const widgets::KnobFrame f = run_vintrel_drag(ctx, ui, r, id, "modwheel", [height](const widgets::KnobDrag& d, wx::Vec2 t, bool shift) {
        // One wheel height of travel is the full range, four with Shift. On a 200 px wheel, 50 px
        // up from 0.5 gives 0.75; with Shift it gives 0.5625, which rounds to 0.56.
        const double v = std::clamp(d.start_value - static_cast<double>(t.y) / (shift ? 4.0 * height : height), 0.0, 1.0);
        return widgets::round_half_away(v / 0.01) * 0.01;
    });
    // The frame's value was taken before this write, so the wheel still paints the old position
    // until the next frame.
    if (r.double_clicked) set_vintrel_param(ctx, "modwheel", 0.0);
    const float v = static_cast<float>(f.display);
    const wx::Painter p = ui.painter();
    p.rect_filled(to_wx(wr), wx::CornerRadii::same(5.0f), vcol::field);
    // Slides the ridges by three spacings over the full range. Only the fraction is needed because
    // a whole spacing looks the same: 0.5 gives 1.5, so half a spacing.
    const float frac = 3.0f * v - std::floor(3.0f * v);
    for (int k = 0; k < 14; ++k) {
        const float u = (static_cast<float>(k) + frac) / 14.0f;
        // Shades the ridges like a cylinder: 1 in the middle, 0 at the ends. u stays from 0 up to
        // 1, so the base of pow is never negative. The colour runs from 32, 26, 22 at the ends to
        // 90, 74, 63 in the middle.
        const float sh = std::pow(1.0f - std::fabs(2.0f * u - 1.0f), 0.6f);
        const float y = wr.top + 3.0f + u * (height - 6.0f);
        auto ch = [sh](float a, float b) { return static_cast<std::uint8_t>(std::floor(a * sh + b + 0.5f)); };
        p.line_segment({wr.left + 4.0f, y}, {wr.right - 4.0f, y}, {1.2f, wx::Color::rgb(ch(58, 32), ch(48, 26), ch(41, 22))});
    }
    // The level bar lies 4 to 7 px to the right of the wheel, outside the area that takes the
    // pointer, and grows from the bottom.
    p.rect_filled({{wr.right + 4.0f, wr.bottom - (height - 4.0f) * v}, {wr.right + 7.0f, wr.bottom}}, wx::CornerRadii::same(1.0f),
                  vcol::brown);
    p.rect_stroke(to_wx(wr), wx::CornerRadii::same(5.0f), {1.0f, vcol::inner});
    paint_vintrel_caption(p, {wr.centre_x(), wr.bottom + 10.0f}, wx::Align2::center_center(), "MOD", vcol::dim);
    ui.hover_text(r, "Mod wheel: scales every matrix row marked W (the played wheel adds to it)");
}

// t is the top of the fader's row and rh its height. The caption and number sit above the row's
// middle and the track below it, while nearly the whole row takes the pointer.
void mixer_fader(PanelContext& ctx, const wx::Ui& ui, float mx0, float mx1, float t, float rh, std::string_view key,
                 std::string_view caption, wx::Color colour, bool flame_caption) {
    const wx::Painter p = ui.painter();
    const float m = t + rh / 2.0f;
    paint_vintrel_caption(p, {mx0, m - 8.0f}, wx::Align2::left_center(), caption, flame_caption ? vcol::flame : vcol::dim);
    const wx::Id id = ui.make_id("qk_mix", key);
    // Leaves 2 px free at the top and bottom, so neighbouring faders have a 4 px gap between their
    // hit areas.
    const wx::Rect hit{{mx0, t + 2.0f}, {mx1, t + rh - 2.0f}};
    const wx::Response r = ui.interact(hit, id, wx::Sense::click_and_drag());
    const std::string_view keys[1] = {key};
    vintrel_learn_menu(ctx, ui, r, keys, hit);
    const float tw = mx1 - mx0;
    const widgets::KnobFrame f = run_vintrel_drag(ctx, ui, r, id, key, [tw](const widgets::KnobDrag& d, wx::Vec2 tr, bool shift) {
        // The track's width is the full range, four widths with Shift: on a 120 px track, 30 px to
        // the right adds 0.25, or 0.0625 before rounding with Shift.
        const double v = std::clamp(d.start_value + static_cast<double>(tr.x) / (shift ? 4.0 * tw : tw), 0.0, 1.0);
        return widgets::round_half_away(v / 0.01) * 0.01;
    });
    const ParamDescriptor* row = vintrel_row(key);
    // Resets to the row's default; a key without a row has none, so a double-click on it does
    // nothing.
    if (r.double_clicked && row != nullptr) set_vintrel_param(ctx, key, row->default_value);
    const bool active = r.hovered || f.dragging;
    const float v = static_cast<float>(f.display), fill = v * tw;
    p.rect_filled({{mx0, m + 1.0f}, {mx1, m + 7.0f}}, wx::CornerRadii::same(3.0f), vcol::field);
    // A fill of half a pixel or less is left out together with its glow, which would otherwise
    // show as a 3 px smudge at zero. The thumb below is drawn regardless.
    if (fill > 0.5f) {
        p.rect_filled({{mx0 - 1.5f, m - 0.5f}, {mx0 + fill + 1.5f, m + 8.5f}}, wx::CornerRadii::same(4.0f), vintrel_alpha(colour, 35));
        p.rect_filled({{mx0, m + 1.0f}, {mx0 + fill, m + 7.0f}}, wx::CornerRadii::same(3.0f),
                      active ? vintrel_blend(colour, wx::Color::white(), 0.2f) : colour);
    }
    p.circle({mx0 + fill, m + 4.0f}, 5.0f, active ? vcol::bright : wx::Color::hex(0xd8cbbd), {1.0f, vcol::outer});
    p.text({mx1, m - 8.0f}, wx::Align2::right_center(), widgets::fixed(widgets::round_half_away(v * 100.0), 0),
           {9.5f, wx::Family::monospace}, active ? vcol::bright : vcol::quiet);
    if (row != nullptr) ui.hover_text(r, row->description);
}

// The glide controls and the wheel are placed from the top of the section and the two lowest
// switches from its bottom, so the wheel between them takes up changes in height.
void control_section(PanelContext& ctx, const wx::Ui& ui, const Rect& r, const CommandContext& command) {
    const Rect c = draw_vintrel_section(ui.painter(), r, "CONTROL", vcol::brown);
    const float cx = c.centre_x();
    draw_vintrel_knob(ctx, ui, cx, c.top + 30.0f, 46.0f, command, "glide_ms", "GLIDE", vcol::brown);
    draw_vintrel_segment_switch(ctx, ui, {c.left, c.top + 77.0f, c.right, c.top + 97.0f}, command, "glide_mode", k_glide_mode, vcol::brown);
    draw_vintrel_segment_switch(ctx, ui, {c.left, c.top + 101.0f, c.right, c.top + 121.0f}, command, "glide_curve", k_glide_curve,
                                vcol::brown);
    // 195 is the 133 px above the wheel plus 62 below, which leaves 18 px for the MOD caption
    // before the priority switch. A content height of 300 gives a wheel of 105 px; the limits hold
    // below 255 and above 415.
    const Rect wheel{c.left + 6.0f, c.top + 133.0f, c.left + 32.0f,
                     c.top + 133.0f + std::clamp(c.height() - 195.0f, 60.0f, 220.0f)};
    mod_wheel(ctx, ui, wheel, command);
    // Centres the two small knobs a little right of the middle of the space beside the wheel,
    // clear of the wheel's level bar. Their heights are tied to the wheel's top.
    const float kx = wheel.right + 0.55f * (c.right - wheel.right);
    draw_vintrel_knob(ctx, ui, kx, wheel.top + 22.0f, 34.0f, command, "bend_range", "BEND", vcol::brown);
    draw_vintrel_knob(ctx, ui, kx, wheel.top + 84.0f, 34.0f, command, "age", "AGE", vcol::brown);
    draw_vintrel_segment_switch(ctx, ui, {c.left, c.bottom - 44.0f, c.right, c.bottom - 24.0f}, command, "priority", k_priority,
                                vcol::brown);
    draw_vintrel_segment_switch(ctx, ui, {c.left, c.bottom - 20.0f, c.right, c.bottom}, command, "env_trigger", k_trigger, vcol::brown);
}

void mixer_section(PanelContext& ctx, const wx::Ui& ui, const Rect& r, const CommandContext& command) {
    const Rect c = draw_vintrel_section(ui.painter(), r, "MIXER", vcol::amber);
    struct Row {
        std::string_view key, caption;
        wx::Color colour;
    };
    const Row rows[6] = {{"mix_osc1", "OSC 1", vcol::orange}, {"mix_osc2", "OSC 2", vcol::amber},  {"mix_osc3", "OSC 3", vcol::red},
                         {"mix_sub", "SUB", vcol::brown},     {"mix_noise", "NOISE", vcol::dim}, {"feedback", "FEEDBACK", vcol::flame}};
    // The 44 px kept back hold two rows of 18 px switches and the gaps above them. A content
    // height of 344 leaves 50 px per fader.
    const float rh = (c.height() - 44.0f) / 6.0f;
    for (int i = 0; i < 6; ++i)
        mixer_fader(ctx, ui, c.left, c.right, c.top + static_cast<float>(i) * rh, rh, rows[i].key, rows[i].caption, rows[i].colour,
                    i == 5);
    // The right edge of the left switch; the other begins 4 px further on, so both come out
    // equally wide.
    const float half = c.left + (c.width() - 4.0f) / 2.0f;
    draw_vintrel_segment_switch(ctx, ui, {c.left, c.bottom - 40.0f, half, c.bottom - 22.0f}, command, "sub_octave", k_sub_octave,
                                vcol::brown);
    draw_vintrel_segment_switch(ctx, ui, {half + 4.0f, c.bottom - 40.0f, c.right, c.bottom - 22.0f}, command, "sub_wave", k_sub_wave,
                                vcol::brown);
    draw_vintrel_segment_switch(ctx, ui, {c.left, c.bottom - 18.0f, c.right, c.bottom}, command, "noise_type", k_noise, vcol::dim);
}

void output_section(PanelContext& ctx, const wx::Ui& ui, const Rect& r, const CommandContext& command, const DelayBank* taps) {
    const wx::Painter p = ui.painter();
    const Rect c = draw_vintrel_section(p, r, "OUTPUT", vcol::red);
    // L is the width of one lamp, with 6 px between the two: a content width of 146 gives 70 each.
    const float ox = c.centre_x(), L = (c.width() - 6.0f) / 2.0f;
    draw_vintrel_knob(ctx, ui, ox - 30.0f, c.top + 28.0f, 40.0f, command, "out_drive", "DRIVE", vcol::red);
    draw_vintrel_knob(ctx, ui, ox + 30.0f, c.top + 28.0f, 40.0f, command, "level_db", "LEVEL", vcol::bright);
    draw_vintrel_lamp(ctx, ui, {c.left, c.top + 78.0f, c.left + L, c.top + 98.0f}, command, "delay_on", "TAPE", vcol::amber);
    draw_vintrel_lamp(ctx, ui, {c.left + L + 6.0f, c.top + 78.0f, c.left + 2.0f * L + 6.0f, c.top + 98.0f}, command, "spring_on",
                      "SPRING", vcol::rose);
    // Switching the tape off only greys the echo knobs; they can still be turned, so a mix can be
    // set up before it is heard. The spring knobs do the same.
    const wx::Color echo = param_value(ctx.view, "delay_on") > 0.5 ? vcol::amber : vcol::quiet;
    draw_vintrel_knob(ctx, ui, ox - 30.0f, c.top + 124.0f, 32.0f, command, "delay_mix", "ECHO", echo);
    draw_vintrel_knob(ctx, ui, ox + 30.0f, c.top + 124.0f, 32.0f, command, "delay_feedback", "REPEAT", echo);
    // The spring knobs need a content height above 270, since their captions reach about 205 px
    // down and the meters fill the bottom 52. In a shorter section the SPRING lamp remains without
    // them.
    if (c.bottom - 70.0f > c.top + 200.0f) {
        const wx::Color spring = param_value(ctx.view, "spring_on") > 0.5 ? vcol::rose : vcol::quiet;
        draw_vintrel_knob(ctx, ui, ox - 30.0f, c.top + 180.0f, 32.0f, command, "spring_mix", "SPRING", spring);
        draw_vintrel_knob(ctx, ui, ox + 30.0f, c.top + 180.0f, 32.0f, command, "spring_decay", "LENGTH", spring);
    }
    p.rect_filled({{c.left, c.bottom - 52.0f}, {c.right, c.bottom}}, wx::CornerRadii::same(5.0f), vcol::field);
    // Without taps both meters read zero and show only their empty tracks.
    const float levels[2] = {taps != nullptr ? taps->readout(vslot_amp_env) : 0.0f,
                             taps != nullptr ? taps->readout(vslot_filter_env) : 0.0f};
    for (int i = 0; i < 2; ++i) {
        const float y = c.bottom - (i == 0 ? 38.0f : 18.0f);
        paint_vintrel_caption(p, {c.left + 8.0f, y}, wx::Align2::left_center(), i == 0 ? "AMP" : "FILTER", vcol::quiet);
        const float tx0 = c.left + 54.0f, tw = c.right - 8.0f - tx0;
        p.rect_filled({{tx0, y - 3.0f}, {tx0 + tw, y + 3.0f}}, wx::CornerRadii::same(2.0f), wx::Color::hex(0x1a1411));
        // NaN is turned into zero before the clamp, which would pass it on into the bar's width.
        const float lv = std::clamp(std::isnan(levels[i]) ? 0.0f : levels[i], 0.0f, 1.0f);
        if (lv > 0.0f)
            p.rect_filled({{tx0, y - 3.0f}, {tx0 + lv * tw, y + 3.0f}}, wx::CornerRadii::same(2.0f), i == 0 ? vcol::bright : vcol::flame);
    }
}

}  // namespace

// Splits the content into two equal halves with 8 px between, the filter envelope above the amp
// one: a height of 208 gives 100 each. The level handed to an envelope is its running value, or
// zero when there are no taps.
void draw_vintrel_envelopes_section(PanelContext& ctx, const wx::Ui& ui, const Rect& r, const CommandContext& command,
                                    const DelayBank* taps) {
    const Rect c = draw_vintrel_section(ui.painter(), r, "ENVELOPES", vcol::amber);
    const float h = (c.height() - 8.0f) / 2.0f;
    draw_vintrel_envelope(ctx, ui, {c.left, c.top, c.right, c.top + h}, command, "fenv", "FILTER", vcol::flame,
                          taps != nullptr ? taps->readout(vslot_filter_env) : 0.0f);
    draw_vintrel_envelope(ctx, ui, {c.left, c.top + h + 8.0f, c.right, c.bottom}, command, "aenv", "AMP", vcol::amber,
                          taps != nullptr ? taps->readout(vslot_amp_env) : 0.0f);
}

// Works out the columns of the upper row, draws its five sections from left to right, then gives
// the lower row the remaining height. The same memory goes to the ladder filter and to the pattern
// box, so it has to persist between frames for the curve's smoothing and cache to work.
void draw_vintrel_panel(PanelContext& ctx, const wx::Ui& ui, const Rect& body, const CommandContext& command,
                        VintrelPanelMemory& memory, const DelayBank* taps, bool live) {
    const float x0 = body.left, y0 = body.top, x1 = body.right, y1 = body.bottom, W = body.width(), H = body.height();
    const bool focus = memory.wide != 0;
    // The wide mode shortens the upper row in favour of the pattern box: at a height of 700 it
    // takes 308 px instead of 392. The minimums win on a small panel.
    const float T = focus ? std::max(0.44f * H, 300.0f) : std::max(0.56f * H, 330.0f);
    // 460 is the sum of the fixed columns and gaps, 136 + 8 + 158 + 8 + 150. At a width of 1200
    // the oscillators get 300 and the filter 440, which fills the row exactly. Below 1000 the
    // filter stays at 240 and the row stops shrinking.
    const float W2 = std::clamp(0.25f * W, 300.0f, 380.0f), W4 = std::max(240.0f, W - 460.0f - W2);
    // Left edges of the columns. The 136 and 158 are the 128 px control and 150 px mixer sections
    // with their 8 px gaps, so a change to either width must be made here, in the call below and
    // in the 460 above.
    const float osc = x0 + 136.0f, mix = osc + W2 + 8.0f, filt = mix + 158.0f, out = filt + W4 + 8.0f;
    control_section(ctx, ui, {x0, y0, x0 + 128.0f, y0 + T}, command);
    draw_vintrel_oscillators(ctx, ui, {osc, y0, osc + W2, y0 + T}, command, taps, live);
    mixer_section(ctx, ui, {mix, y0, mix + 150.0f, y0 + T}, command);
    draw_vintrel_ladder_filter(ctx, ui, {filt, y0, filt + W4, y0 + T}, command, memory, taps, live, true);
    output_section(ctx, ui, {out, y0, out + 150.0f, y0 + T}, command, taps);
    const float b0 = y0 + T + 8.0f;
    // The wide mode leaves out the modulation section. At a width of 1200 the pattern box then
    // gets 832 px, against 476 when the modulation section stands between it and the envelopes.
    if (focus) {
        const float ew = std::max(0.3f * W, 320.0f);
        draw_vintrel_envelopes_section(ctx, ui, {x0, b0, x0 + ew, y1}, command, taps);
        draw_vintrel_arp_seq(ctx, ui, {x0 + ew + 8.0f, b0, x1, y1}, command, memory, taps);
    } else {
        const float ew = std::max(0.32f * W, 330.0f), mw = std::max(0.27f * W, 300.0f);
        draw_vintrel_envelopes_section(ctx, ui, {x0, b0, x0 + ew, y1}, command, taps);
        draw_vintrel_modulation(ctx, ui, {x0 + ew + 8.0f, b0, x0 + ew + 8.0f + mw, y1}, command, taps);
        draw_vintrel_arp_seq(ctx, ui, {x0 + ew + 16.0f + mw, b0, x1, y1}, command, memory, taps);
    }
}

}  // namespace quelvor::panel
