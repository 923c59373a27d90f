/*
 * Draws the synth page's sound source cards, for the oscillators, the sub and the noise, and the
 * amp card with its envelope. Each card reads its state from the parameter view, picks colours and
 * sizes, and hands row numbers to shared lamp, dropdown and knob helpers. Sub and noise share one
 * routine fed by a table of rows and labels. The oscillator sizes come from functions of the
 * content width alone, so they can be computed without drawing. The wavetable button does not
 * change a parameter itself; it sets up the picker in the panel memory.
 */
#include "vasp/synth/source_cards.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "dsp/vasp/params.h"
#include "dsp/vasp/presets/display_text.h"
#include "dsp/vasp/tables/table_info.h"
#include "vasp/modview/env_editor.h"
#include "widgets/value_text.h"

namespace quelvor::panel {
namespace {

constexpr wx::Color k_off = vasp_colour::dim;

// Switches are stored as numbers, and anything above one half counts as on.
bool row_on(PanelContext& ctx, std::size_t row) { return param_value(ctx.view, vasp_row_key(row)) > 0.5; }

// Changes ASCII letters only, so the bytes of other UTF-8 characters pass through unaltered and
// the result does not depend on the locale.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

void caps(const wx::Painter& p, wx::Vec2 at, wx::Align2 align, std::string_view text, wx::Color c, float size = 8.8f) {
    p.text(at, align, text, {size, wx::Family::proportional}, c, k_vasp_caps_spacing);
}

// The sub and noise cards: one layout, two rows blocks.
struct SmallSource {
    // These five are parameter row numbers. The struct is filled by position and they share one
    // type, so a swapped pair would still compile and would bind a control to the wrong parameter.
    std::size_t on, choice, knob1, knob2, route;
    std::string_view name, label1, label2;
    // The first colour tints the card while the source is on; the lamp gets its own colour
    // whatever the state.
    wx::Color colour, lamp;
    // Distance from the card's left edge to the choice dropdown, which has to clear the name: 86
    // for SUB and 100 for the longer NOISE.
    float choice_left;
    // Passed to the lamp and the dropdowns. The cards here use different values (10 to 12, 20, 21
    // and 30), and a new card should keep to that.
    std::uint64_t salt;
};

// Lays out a header with lamp, name and choice, two knobs side by side, and a route dropdown at
// the bottom if the height allows. Switching the source off greys the card and the knobs, but they
// are still drawn and still get their rows.
void draw_small_source(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& m, const LiveModState& live, wx::Rect r,
                       const CommandContext& panel, const SmallSource& s) {
    const wx::Painter p = ui.painter();
    const bool on = row_on(ctx, s.on);
    const wx::Color K = on ? s.colour : k_off;
    const wx::Rect c = draw_section_card(p, r, "01", "", K);
    const float CW = c.width(), CH = c.height();
    draw_vasp_lamp(ctx, ui, {{r.min.x + 29.0f, r.min.y + 5.0f}, {r.min.x + 47.0f, r.min.y + 23.0f}}, s.salt, s.on, s.lamp);
    caps(p, {r.min.x + 50.0f, r.min.y + 14.0f}, wx::Align2::left_center(), s.name, on ? vasp_colour::bright : k_off, 9.5f);
    draw_vasp_dropdown(ctx, ui, {{r.min.x + s.choice_left, r.min.y + 3.0f}, {r.max.x - 10.0f, r.min.y + 25.0f}}, s.salt,
                       s.choice);
    // The knobs take the height left after 62 px, between 26 and 40. A height of 100 gives 38 px
    // knobs, with centres at most 84 px apart and half that distance to each side of the middle.
    const float size = std::clamp(CH - 62.0f, 26.0f, 40.0f);
    const float pitch = std::min(CW / 2.0f, size + 46.0f);
    const float mid = (c.min.x + c.max.x) / 2.0f, y = c.min.y + 7.0f + size / 2.0f;
    const auto dragged = vasp_dragged_source(m);
    draw_vasp_knob(ctx, ui, dragged, live, mid - pitch + 0.5f * pitch, y, size, panel, s.knob1, s.label1, K);
    draw_vasp_knob(ctx, ui, dragged, live, mid - pitch + 1.5f * pitch, y, size, panel, s.knob2, s.label2, K);
    // Above a height of 88 the knob size is at most CH - 62, so this holds; in effect the route
    // goes away at heights of 86 and less.
    if (CH > size + 60.0f) {
        caps(p, {c.min.x, c.max.y - 10.0f}, wx::Align2::left_center(), "TO", vasp_colour::dim);
        draw_vasp_dropdown(ctx, ui, {{c.min.x + 26.0f, c.max.y - 20.0f}, c.max}, s.salt, s.route);
    }
}

}  // namespace

// The large size grows from 40 at a width of 296 to 54 at 352, and the small one is 80% of it in
// whole pixels. A width of 320 gives 46 and 37.
VaspOscKnobSizes vasp_osc_knob_sizes(float cw) noexcept {
    const float k = std::clamp(0.25f * cw - 34.0f, 40.0f, 54.0f);
    return {k, static_cast<float>(widgets::round_half_away(static_cast<double>(0.8f * k)))};
}

// Splits the bottom row into three number slots and a dropdown. A width of 320 gives slots of 74
// with room for captions; 321 switches to the wider dropdown, leaving slots of about 66 and no
// captions. Captions return from 332 on.
VaspTuneSlots vasp_osc_tune_slots(float cw) noexcept {
    VaspTuneSlots t;
    t.dropdown = cw > 320.0f ? 100.0f : 76.0f;
    // Taking 10 px off the whole and 4 off each slot leaves at least 14 px between the last slot
    // and the dropdown. The cap of 78 keeps the fields compact on wide cards.
    t.slot = std::min((cw - t.dropdown - 10.0f) / 3.0f - 4.0f, 78.0f);
    t.caption = t.slot >= 70.0f ? 32.0f : 0.0f;
    return t;
}

// Indices from builtin_table_count upwards are user tables, which have no entry to look up; the
// test must come before the call.
std::string vasp_table_category(std::size_t index) {
    if (index < builtin_table_count) return std::string(builtin_table_info(index).category);
    return "user";
}

// Works inwards from both ends: the header is fixed at the top, the tuning row at the bottom, the
// knob rows reserve their height above it, and the wavetable picture gets the rest. The knob sizes
// therefore have to be known before the picture's rectangle.
void draw_vasp_osc_card(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& m, const LiveModState& live, wx::Rect r,
                        std::size_t i, const CommandContext& panel) {
    // An index past the third oscillator draws the third one, which also keeps the colour lookup
    // below in range.
    i = std::min<std::size_t>(i, 2);
    const wx::Painter p = ui.painter();
    const std::size_t b = vasp_row::osc(static_cast<int>(i));
    const bool on = row_on(ctx, b + vasp_row::osc_on);
    const wx::Color K = on ? vasp_colour::osc[i] : k_off;
    const float X = r.min.x, y0 = r.min.y, o = r.width();
    const wx::Rect c = draw_section_card(p, r, "01", "", K);
    const float CW = c.width(), CH = c.height();
    const std::uint64_t salt = 10 + i;
    draw_vasp_lamp(ctx, ui, {{X + 29.0f, y0 + 5.0f}, {X + 47.0f, y0 + 23.0f}}, salt, b + vasp_row::osc_on, vasp_colour::osc[i]);
    caps(p, {X + 50.0f, y0 + 14.0f}, wx::Align2::left_center(), fmt::format("OSC {}", i + 1),
         on ? vasp_colour::bright : k_off, 9.5f);

    // Table button.
    const float e = o > 330.0f ? 80.0f : 64.0f;
    // The button fills the header between the name and the dropdown, stopping 6 px short of the
    // latter. A card 340 px wide has an 80 px dropdown and a button of 144 px.
    const wx::Rect B{{X + 100.0f, y0 + 3.0f}, {X + o - e - 16.0f, y0 + 25.0f}};
    const wx::Response br = ui.interact(B, ui.make_id("vasp_table", static_cast<std::uint64_t>(i)), wx::Sense::click_only());
    p.rect(B, wx::CornerRadii::same(4.0f), br.hovered ? vasp_colour::body_hot : vasp_colour::body,
           {1.0f, vasp_colour::outline});
    const std::size_t t = vasp_osc_table_index(ctx, i);
    float name_end = B.max.x;
    // The category needs a button wider than 170 px, that is, a card wider than 366. It is drawn
    // first because its left edge then limits the room for the table name.
    if (B.width() > 170.0f) {
        const wx::Rect cat = p.text({B.max.x - 8.0f, y0 + 14.0f}, wx::Align2::right_center(), upper(vasp_table_category(t)),
                                    k_vasp_caps, vasp_colour::dim, k_vasp_caps_spacing);
        name_end = cat.min.x;
    }
    // The room for the name is held at zero, since on a very narrow card the difference would be
    // negative.
    p.text({X + 108.0f, y0 + 14.0f}, wx::Align2::left_center(), vasp_table_name(m, t), {11.5f, wx::Family::proportional},
           on ? vasp_colour::bright : vasp_colour::mid, 0.0f, std::max(name_end - 6.0f - (X + 108.0f), 0.0f));
    ui.hover_text(br, vasp_table_about(m, t) + "\nClick to choose a wavetable");
    // The picker is shared by the oscillators, so it must be told which one it serves; the scroll
    // goes back to the top at the same time.
    if (br.clicked) {
        m.table_picker_open = true;
        m.picker_oscillator = static_cast<std::uint8_t>(i);
        m.picker_scroll = 0.0f;
    }
    draw_vasp_dropdown(ctx, ui, {{X + o - e - 10.0f, y0 + 3.0f}, {X + o - 10.0f, y0 + 25.0f}}, salt, b + 17);

    // Picture and knobs.
    const auto [k, kr] = vasp_osc_knob_sizes(CW);
    // With 46 px knobs the second row needs a height above 242. At 250 the rows reserve 140 px,
    // and with 28 more for the tuning row the picture is left with 82.
    const bool two_rows = 2.0f * k + 150.0f < CH;
    const float reserved = two_rows ? k + 94.0f : k + 34.0f;
    const wx::Rect D{c.min, {c.max.x, c.max.y - reserved - 28.0f}};
    draw_vasp_wavetable_display(ctx, ui, m, live, D, i, K, on);
    // Rounded first, so that the test and the caption agree on a whole number; a single voice gets
    // no caption.
    const double unison = widgets::round_half_away(param_value(ctx.view, vasp_row_key(b + vasp_row::osc_unison)));
    if (unison > 1.0)
        caps(p, {c.max.x - 8.0f, c.min.y + 10.0f}, wx::Align2::right_center(), fmt::format("{} VOICES", unison),
             vasp_at_alpha(K, 229));
    const auto dragged = vasp_dragged_source(m);
    struct Knob {
        std::size_t row;
        std::string_view label;
    };
    // The plain numbers are offsets from this oscillator's first row, like the named ones, so the
    // same list serves all three. The first entry is drawn at the large size, the others at the
    // small one.
    const Knob first[4] = {{b + vasp_row::osc_pos, "POSITION"}, {b + 10, "UNISON"}, {b + 11, "DETUNE"}, {b + 6, "LEVEL"}};
    const float y1 = D.max.y + 8.0f + k / 2.0f;
    for (std::size_t j = 0; j < 4; ++j)
        draw_vasp_knob(ctx, ui, dragged, live, c.min.x + (static_cast<float>(j) + 0.5f) * CW / 4.0f, y1, j == 0 ? k : kr,
                       panel, first[j].row, first[j].label, K);
    if (two_rows) {
        const Knob second[5] = {{b + 13, "WIDTH"}, {b + 12, "BLEND"}, {b + 15, "WARP"}, {b + 7, "PAN"}, {b + 8, "PHASE"}};
        // The row's centre lies 51 px under the bottom of the large knob, leaving room for the
        // captions between them, and the 28 px knobs end 27 px above the tuning row. On wide cards
        // the pitch stops at 74 and the five stay centred.
        const float pitch = std::min(CW / 5.0f, 74.0f), y2 = D.max.y + k + 59.0f;
        for (std::size_t j = 0; j < 5; ++j)
            draw_vasp_knob(ctx, ui, dragged, live, (c.min.x + c.max.x) / 2.0f - 2.5f * pitch + (static_cast<float>(j) + 0.5f) * pitch,
                           y2, 28.0f, panel, second[j].row, second[j].label, vasp_at_alpha(K, 216));
    }
    // Tuning row and warp mode.
    const VaspTuneSlots ts = vasp_osc_tune_slots(CW);
    const float y = c.max.y - 22.0f;
    const std::string_view captions[3] = {"OCT", "SEMI", "FINE"};
    for (std::size_t j = 0; j < 3; ++j) {
        const float xj = c.min.x + static_cast<float>(j) * (ts.slot + 4.0f);
        if (ts.caption > 0.0f) caps(p, {xj + 1.0f, y + 11.0f}, wx::Align2::left_center(), captions[j], vasp_colour::dim);
        // The three fields use consecutive rows, so the captions must stay in row order. Without a
        // caption the field takes the whole slot.
        draw_vasp_number_field(ctx, ui, {{xj + ts.caption, y}, {xj + ts.slot, y + 22.0f}}, salt, b + 3 + j);
    }
    draw_vasp_dropdown(ctx, ui, {{c.max.x - ts.dropdown, y}, {c.max.x, y + 22.0f}}, salt, b + 14);
}

void draw_vasp_sub_card(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& m, const LiveModState& live, wx::Rect r,
                        const CommandContext& panel) {
    // The values follow the field order of SmallSource: on, choice, two knobs, route, then texts,
    // colours, left edge and salt.
    draw_small_source(ctx, ui, m, live, r, panel,
                      {vasp_row::sub_on, vasp_row::sub_shape, vasp_row::sub_level, vasp_row::sub_octave, 78, "SUB", "LEVEL",
                       "OCTAVE", vasp_colour::highlight, vasp_colour::highlight, 86.0f, 20});
}

void draw_vasp_noise_card(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& m, const LiveModState& live, wx::Rect r,
                          const CommandContext& panel) {
    // Card and lamp colours differ here, so the lamp stands out from the grey used for the rest of
    // the card.
    draw_small_source(ctx, ui, m, live, r, panel,
                      {vasp_row::noise_on, vasp_row::noise_type, vasp_row::noise_level, 84, 85, "NOISE", "LEVEL", "COLOUR",
                       vasp_colour::mid, vasp_colour::bright, 100.0f, 21});
}

// Puts a status text and the clip latch in the header, the envelope editor in the middle and one
// row of knobs below.
void draw_vasp_amp_card(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& m, const LiveModState& live, wx::Rect r,
                        const CommandContext& panel) {
    const wx::Painter p = ui.painter();
    const wx::Rect c = draw_section_card(p, r, "03", "AMP", vasp_colour::envelope);
    const bool clip = param_value(ctx.view, vasp_row_key(vasp_row::soft_clip)) > 0.5;
    p.text({r.max.x - 60.0f, r.min.y + 14.0f}, wx::Align2::right_center(),
           fmt::format("{}  \u00b7  {}", vasp_value_text(vasp_row::level_db, param_value(ctx.view, vasp_row_key(vasp_row::level_db))),
                       clip ? "soft clip on" : "soft clip off"),
           {9.5f, wx::Family::monospace}, vasp_colour::dim);
    draw_vasp_latch(ctx, ui, {{r.max.x - 54.0f, r.min.y + 5.0f}, {r.max.x - 10.0f, r.min.y + 23.0f}}, 30,
                    vasp_row::soft_clip, "CLIP", vasp_colour::accent);
    const float CW = c.width(), CH = c.height();
    // The knob size is 22% of the height, between 36 and 46. A height of 200 gives 44 and leaves
    // 120 for the editor.
    const float s = std::clamp(0.22f * CH, 36.0f, 46.0f);
    draw_vasp_env_editor(ctx, ui, m, live, {c.min, {c.max.x, c.max.y - s - 36.0f}}, panel.origin, 0, false);
    const float yk = c.max.y - s - 30.0f;
    struct Knob {
        std::size_t row;
        std::string_view label;
        float weight, size;
        wx::Color colour;
    };
    const std::size_t e = vasp_row::env(0);
    // A narrow card draws just the first entries, so the order decides what is dropped: velocity
    // and glide go, the envelope and the level stay.
    const Knob knobs[7] = {{e + vasp_row::env_attack, "ATTACK", 1.25f, s, vasp_colour::envelope},
                           {e + vasp_row::env_decay, "DECAY", 1.25f, s, vasp_colour::envelope},
                           {e + vasp_row::env_sustain, "SUSTAIN", 1.25f, s, vasp_colour::envelope},
                           {e + vasp_row::env_release, "RELEASE", 1.25f, s, vasp_colour::envelope},
                           {vasp_row::level_db, "LEVEL", 1.0f, 32.0f, vasp_colour::mid},
                           {vasp_row::velocity_amp, "VELOCITY", 1.0f, 32.0f, vasp_colour::mid},
                           {vasp_row::glide_ms, "GLIDE", 1.0f, 32.0f, vasp_colour::mid}};
    // The totals are the sums of the weights drawn: 4 x 1.25 + 3 = 8 for seven knobs and 4 x 1.25
    // + 1 = 6 for five. A width of 480 gives columns of 75 and 60. A change to a weight needs a
    // new total, or the row no longer fills the card.
    const std::size_t n = CW > 470.0f ? 7 : 5;
    const float total = n == 7 ? 8.0f : 6.0f;
    const auto dragged = vasp_dragged_source(m);
    float x = c.min.x;
    for (std::size_t j = 0; j < n; ++j) {
        const float w = CW * knobs[j].weight / total;
        // Separates the four envelope knobs from the voice controls after them.
        if (j == 4) p.line_segment({x, yk + 6.0f}, {x, yk + s + 22.0f}, {1.0f, vasp_colour::outline});
        // The last term moves smaller knobs down so that all end on one line: with s = 44, the
        // centres of the 44 and 32 px knobs lie at yk + 23 and yk + 29, and both end at yk + 45.
        draw_vasp_knob(ctx, ui, dragged, live, x + w / 2.0f, yk + 1.0f + s / 2.0f + (s - knobs[j].size) / 2.0f,
                       knobs[j].size, panel, knobs[j].row, knobs[j].label, knobs[j].colour);
        x += w;
    }
}

}  // namespace quelvor::panel
