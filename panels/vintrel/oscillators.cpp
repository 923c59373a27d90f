// The OSCILLATORS section: a wave picture per oscillator that is also its
// wave selector, the footage switch, pitch and shape knobs and the switches.
#include <cmath>
#include <fmt/format.h>

#include "dsp/vintrel/processor.h"
#include "param/labels.h"
#include "vintrel/kit.h"
#include "vintrel/knob.h"
#include "vintrel/sections.h"

namespace quelvor::panel {

namespace {

// Stacks three equal rows, one per oscillator, each with a clickable wave picture on the left and
// its switches and knobs on the right. Every row reads its parameters under keys such as
// "osc2_wave", and the picture, its colour and the hover text follow from them. The engine's
// readouts add the glow and the sounding pitch while a key is held. Clicking the picture steps
// through k_waves by index, so the order of that table is also the meaning of the stored value.
constexpr wx::Color k_osc[3] = {vcol::orange, vcol::amber, vcol::red};
constexpr std::string_view k_waves[7] = {"triangle", "sharktooth", "saw", "square", "wide pulse", "narrow pulse", "variable"};
constexpr std::string_view k_feet[5] = {"32'", "16'", "8'", "4'", "2'"};

}  // namespace

void draw_vintrel_oscillators(PanelContext& ctx, const wx::Ui& ui, const Rect& r, const CommandContext& command,
                              const DelayBank* taps, bool live) {
    const wx::Painter p = ui.painter();
    const Rect c = draw_vintrel_section(p, r, "OSCILLATORS", vcol::orange);
    const float H = c.height() / 3.0f;
    const bool held = taps != nullptr && taps->readout(vslot_keys_held) > 0.5f;
    for (int e = 0; e < 3; ++e) {
        const int n = e + 1;
        const wx::Color colour = k_osc[e];
        auto key = [n](std::string_view part) { return fmt::format("osc{}_{}", n, part); };
        const float T = c.top + static_cast<float>(e) * H, B = T + H - 6.0f;
        // The picture takes 34% of the section width, but at most 1.6 times its own height: with a
        // width of 400 and H = 86 that is 128 rather than 136.
        const float R = c.left + std::min(0.34f * c.width(), 1.6f * (H - 6.0f));
        const Rect box{c.left, T, R, B};
        const double mix = param_value(ctx.view, fmt::format("mix_osc{}", n));
        // The third oscillator stops before "variable", and accordingly gets no SHAPE knob below.
        const std::size_t count = n == 3 ? 6 : 7;
        const double wave_value = param_value(ctx.view, key("wave"));
        const std::size_t wave = vintrel_choice_index(wave_value);
        // The cap keeps a huge index from turning negative in the signed conversion.
        const WaveLevels levels = vintrel_wave_levels(static_cast<std::int64_t>(std::min<std::size_t>(wave, 1000)),
                                                      static_cast<float>(param_value(ctx.view, key("shape"))));
        // Being true also proves that taps is not null, which the pitch readout below relies on.
        const bool glow = live && taps != nullptr && held && mix > 0.0;
        // A silent oscillator, with its mix at zero, gets its line mixed with near-black.
        const wx::Color line = mix > 0.0 ? colour : vintrel_blend(colour, wx::Color::rgb(15, 12, 11), 0.6f);
        p.rect_filled(to_wx(box), wx::CornerRadii::same(5.0f), vcol::field);
        p.line_segment({c.left + 4.0f, (T + B) / 2}, {R - 4.0f, (T + B) / 2}, {1.0f, wx::Color::hex(0x1d1714)});
        draw_vintrel_wave_preview(p, {c.left + 6.0f, T + 4.0f, R - 6.0f, B - 4.0f}, levels, line, glow);
        paint_vintrel_caption(p, {c.left + 6.0f, T + 9.0f}, wx::Align2::left_center(), fmt::format("{}", n),
                              vintrel_blend(colour, vcol::bright, 0.3f));
        if (glow && n < 3) {
            const float pitch = taps->readout(n == 1 ? vslot_pitch1 : vslot_pitch2);
            // The readout is in semitones with 69 at 440 Hz: 81 gives 880 Hz and 57 gives 220 Hz.
            p.text({R - 5.0f, B - 8.0f}, wx::Align2::right_center(),
                   note_name_of_hz(440.0 * std::pow(2.0, (static_cast<double>(pitch) - 69.0) / 12.0)),
                   {9.0f, wx::Family::monospace}, vcol::dim);
        }
        p.rect_stroke(to_wx(box), wx::CornerRadii::same(5.0f), {1.0f, vcol::inner});
        const wx::Response wr = ui.interact(to_wx(box), ui.make_id("qk_wave", e), wx::Sense::click_only());
        // An index outside this oscillator's waves leaves the name empty instead of reading past
        // the table.
        ui.hover_text(wr, std::string(wave < count ? k_waves[wave] : std::string_view()) +
                              ": click for the next wave, right-click for the previous");
        if (wr.clicked) set_vintrel_param(ctx, key("wave"), static_cast<double>((wave + 1) % count));
        // The indices are unsigned, so count is added before 1 is taken away; otherwise stepping
        // back from 0 would wrap to a huge number. With six waves, 0 goes to 5. The first
        // remainder brings an out-of-range value back into the list.
        if (wr.secondary_clicked) set_vintrel_param(ctx, key("wave"), static_cast<double>((wave % count + count - 1) % count));

        const float N = R + 10.0f;
        draw_vintrel_segment_switch(ctx, ui, {N, T, c.right, T + 19.0f}, command, key("octave"), k_feet, colour);
        // K is the height left under the 19-high switch and the gap of 6. With H = 100, K is 75,
        // the knobs are 39 wide and sit at T + 50.5.
        const float K = H - 25.0f, y = T + 19.0f + 0.42f * K, size = std::clamp(0.52f * K, 26.0f, 40.0f);
        // The divisor is the number of knob columns plus 0.9 where lamps follow: three knobs,
        // three knobs and SYNC, or two knobs and the stacked LO and KBD pair.
        const float P = (c.right - N) / (n == 1 ? 3.0f : n == 2 ? 3.9f : 2.9f);
        draw_vintrel_knob(ctx, ui, N + 0.5f * P, y, size, command, key("semi"), "SEMI", colour);
        draw_vintrel_knob(ctx, ui, N + 1.5f * P, y, size, command, key("fine"), "FINE", colour);
        if (n < 3) draw_vintrel_knob(ctx, ui, N + 2.5f * P, y, size, command, key("shape"), "SHAPE", colour);
        if (n == 2) draw_vintrel_lamp(ctx, ui, {N + 3.0f * P + 2.0f, y - 10.0f, c.right, y + 10.0f}, command, "osc2_sync", "SYNC", colour);
        if (n == 3) {
            draw_vintrel_lamp(ctx, ui, {N + 2.0f * P + 2.0f, y - 22.0f, c.right, y - 2.0f}, command, "osc3_lfo", "LO", colour);
            draw_vintrel_lamp(ctx, ui, {N + 2.0f * P + 2.0f, y + 2.0f, c.right, y + 22.0f}, command, "osc3_keytrack", "KBD", colour);
        }
    }
}

}  // namespace quelvor::panel
