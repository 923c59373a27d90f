/*
 * Draws the drum instrument: a kit selector, twelve pads that light up with their levels, and two
 * rows of knobs. drums_layout divides the rect first, and the drawing code then places everything
 * from that result. Pad glow lives in the panel memory, so it carries over from frame to frame and
 * fades even when no taps exist. One index links a pad's table entry, its tap readout and its glow
 * slot, so their orders must agree.
 */
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "fx/controls.h"
#include "fx/dynamics_frame.h"
#include "fx/dynamics_panels.h"

namespace quelvor::panel {

namespace {

using wx::Align2;
namespace c = fx_colour;

constexpr wx::Color k_accent = wx::Color::hex(0xe3a545);
constexpr wx::Color k_dark_text = wx::Color::hex(0x17140e);

struct Pad {
    const char* name;
    int note;
};
// The kit's pad order, as the instrument writes its level slots.
constexpr Pad k_pads[12] = {{"Kick", 36},     {"Snare", 38},    {"Clap", 39},    {"Rim", 37},
                            {"Closed Hat", 42}, {"Open Hat", 46}, {"Low Tom", 41}, {"Mid Tom", 45},
                            {"High Tom", 48}, {"Crash", 49},    {"Ride", 51},    {"Perc", 56}};

// The drawing loop below has a fixed count of 5 for this row and 6 for the next; change them
// together with these arrays.
constexpr KnobCell k_kit_knobs[] = {{"tune_st", "TUNE"}, {"decay", "DECAY"}, {"tone", "TONE"}, {"drive", "DRIVE"},
                                    {"gain_db", "LEVEL"}};
constexpr KnobCell k_group_knobs[] = {{"kick_db", "KICK"}, {"snare_db", "SNARE"},     {"hats_db", "HATS"},
                                      {"toms_db", "TOMS"}, {"cymbals_db", "CYMBALS"}, {"perc_db", "PERC"}};

}  // namespace

// The knob area takes 52% of the height within 150..200 px, and the pad card gets the rest. After
// margins and the 80 px kept around the knobs, K equals below - 90. A 300 px panel gives below =
// 156 and K = 66, so the knobs are about 37 and 29 px.
DrumsLayout drums_layout(const Rect& r) {
    DrumsLayout l;
    l.below = std::clamp(0.52f * r.height(), 150.0f, 200.0f);
    l.card = {r.left + 10.0f, r.top + 10.0f, r.right - 10.0f, r.bottom - l.below - 6.0f};
    l.selector = {l.card.left + 40.0f, l.card.top + 7.0f, std::min(l.card.left + 344.0f, l.card.right - 8.0f),
                  l.card.top + 27.0f};
    l.grid = {l.card.left + 8.0f, l.card.top + 36.0f, l.card.right - 8.0f, l.card.bottom - 8.0f};
    const float J = l.card.bottom + 12.0f;
    const float K = (r.bottom - 4.0f) - J - 80.0f;
    l.row1 = std::clamp(0.56f * K, 24.0f, 44.0f);
    l.row2 = std::clamp(K - l.row1, 20.0f, 34.0f);
    return l;
}

// Rises at once to a louder level and otherwise keeps 86% per call: from 1.0 with silence, five
// frames leave about 0.47. A NaN glow is replaced by the current level, so it cannot persist in
// the memory.
float pad_glow_step(float glow, float level) noexcept {
    const float decayed = 0.86f * glow;
    if (std::isnan(decayed)) return level;
    return std::max(level, decayed);
}

// Counts octaves so that note 0 is C-1: 36 gives 36 / 12 - 1 = 2, hence "C2". The note must not be
// negative, since it indexes the name array.
std::string drum_note_label(int note) {
    static constexpr const char* names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return fmt::format("{}{}", names[note % 12], note / 12 - 1);
}

// Blends each channel linearly, t = 0 giving base and t = 1 giving a. Halfway from 42 to 227 is
// 134.5, which rounds to 135. Clamping before the cast keeps a t outside 0..1 from overflowing a
// byte.
wx::Color mix_toward(wx::Color base, wx::Color a, float t) noexcept {
    auto ch = [t](std::uint8_t b, std::uint8_t v) {
        return static_cast<std::uint8_t>(
            std::clamp(std::round(float(b) + t * (float(v) - float(b))), 0.0f, 255.0f));
    };
    return wx::Color::rgb(ch(base.r, a.r), ch(base.g, a.g), ch(base.b, a.b));
}

void draw_drums_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command) {
    const wx::Painter p = ui.painter();
    const wx::Color accent = panel_accent(command.bypass, k_accent);
    const DelayBank* taps = ctx.memory.taps.get();
    const DrumsLayout l = drums_layout(rect);
    const Rect& D = l.card;
    p.rect_filled(to_wx(D), wx::CornerRadii::same(4.0f), c::well);
    paint_caption(p, D.left + 10.0f, D.top + 17.0f, Align2::left_center(), "KIT", c::caption);

    static const std::string kits[] = {"Studio", "Deep", "Electro", "Dusty"};
    const double kit = std::round(param_value(ctx.panel.view, "kit"));
    // Negative and NaN values become 0 here, as converting them to an unsigned index would be
    // undefined.
    const auto current = static_cast<std::size_t>(kit > 0.0 ? kit : 0.0);
    if (auto pick = fx_segmented_choice(ui, l.selector, ui.make_id("seg", command.origin, "kit"), kits, current, accent))
        set_params(ctx.panel, {{"kit", static_cast<double>(*pick)}});

    const float cw = l.grid.width() / 6.0f, ch = l.grid.height() / 2.0f;
    for (int i = 0; i < 12; ++i) {
        const int col = i % 6, row = i / 6;
        // Rows count upward from the bottom: pads 0..5, Kick to Open Hat, fill the lower row and
        // 6..11 the upper.
        const float x0 = l.grid.left + float(col) * cw, y0 = l.grid.top + float(1 - row) * ch;
        const Rect pad = Rect{x0, y0, x0 + cw, y0 + ch}.inset(2.5f);
        const float level = taps != nullptr ? taps->readout(std::size_t(i)) : 0.0f;
        float& glow = ctx.memory.pad_glow[std::size_t(i)];
        glow = pad_glow_step(glow, level);
        // Full brightness is reached at a glow of about 0.45; the text turns dark above 0.25,
        // where b passes 0.55.
        const float b = std::clamp(2.2f * glow, 0.0f, 1.0f);
        p.rect(to_wx(pad), wx::CornerRadii::same(3.0f), mix_toward(wx::Color::hex(0x2a2e33), accent, 0.1f + 0.75f * b),
               {1.0f, mix_toward(c::outline, accent, 0.25f + 0.5f * b)});
        const wx::Color name_colour = b > 0.55f ? k_dark_text : c::bright;
        // Below 30 px the name and note would collide, so the name alone is shown, centred.
        if (pad.height() >= 30.0f) {
            const wx::Painter np = p.with_clip(to_wx(Rect{pad.left + 6.0f, pad.top + 2.0f, pad.right - 3.0f, pad.top + 20.0f}));
            np.text({pad.left + 6.0f, pad.top + 11.0f}, Align2::left_center(), k_pads[i].name, prop(11.0f), name_colour,
                    0.0f, pad.width() - 9.0f);
            p.text({pad.left + 6.0f, pad.bottom - 9.0f}, Align2::left_center(), drum_note_label(k_pads[i].note),
                   mono(9.0f), b > 0.55f ? k_dark_text : c::caption);
        } else {
            p.text({pad.left + 5.0f, pad.centre_y()}, Align2::left_center(), k_pads[i].name, prop(10.5f), name_colour,
                   0.0f, std::max(pad.width() - 10.0f, 0.0f));
        }
    }
    paint_well_frame(p, D);

    const float J = D.bottom + 12.0f;
    const float W = D.width(), xc = D.centre_x();
    const float M = l.row1, S = l.row2;
    // Cells stop growing at 62 px plus the knob size, keeping the row grouped in the middle: with
    // W = 600 and M = 44 the step is 106, not 120.
    const float step1 = std::min(W / 5.0f, 62.0f + M);
    for (std::size_t i = 0; i < 5; ++i)
        fx_knob(ctx.panel, ui, xc - 2.5f * step1 + (float(i) + 0.5f) * step1, J + M / 2.0f + 2.0f, M, k_kit_knobs[i].key,
                k_kit_knobs[i].label, accent);
    p.line_segment({D.left, J + M + 38.0f}, {D.right, J + M + 38.0f}, {1.0f, c::divider});
    const float step2 = std::min(W / 6.0f, 62.0f + S);
    for (std::size_t i = 0; i < 6; ++i)
        fx_knob(ctx.panel, ui, xc - 3.0f * step2 + (float(i) + 0.5f) * step2, J + M + 44.0f + S / 2.0f + 2.0f, S,
                k_group_knobs[i].key, k_group_knobs[i].label, c::dim);
}

}  // namespace quelvor::panel
