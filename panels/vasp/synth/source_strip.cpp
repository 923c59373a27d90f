/*
 * Draws a row of modulation-source tabs and, below it, an editor for one selected source. The
 * selection is resolved at the start of a draw and stored in the panel memory; tab clicks and
 * drags also go into that memory, where later draws and the other cards pick them up. Live levels
 * and routes feed the meters, route counts and highlights, while edits go to the parameters
 * through the context. The source number decides the editor: envelope, LFO, macro, or a meter with
 * an explanation.
 */
#include "vasp/synth/source_strip.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>

#include "dsp/vasp/params.h"
#include "param/labels.h"
#include "vasp/modview/env_editor.h"
#include "vasp/modview/lfo_view.h"
#include "widgets/paint.h"
#include "widgets/value_text.h"

namespace quelvor::panel {
namespace {

// One tab: the source number it selects, its share of the strip's width and an optional fixed
// label.
struct Tab {
    std::size_t source;
    float weight;
    std::string_view label;  // empty: the source's short label
};
// Array order is screen order and need not follow the source numbers. The weights add up to 7 *
// 1.45 + 9 * 1.0 = 19.15, the divisor used for the tab unit in the draw function, so adding a tab
// or changing a weight means changing that number too.
constexpr std::array<Tab, 16> k_tabs = {{{2, 1.45f, ""},  {3, 1.45f, ""},  {4, 1.45f, ""},    {5, 1.45f, ""},
                                         {6, 1.45f, ""},  {7, 1.45f, ""},  {8, 1.45f, ""},    {15, 1.0f, "M1"},
                                         {16, 1.0f, "M2"}, {17, 1.0f, "M3"}, {18, 1.0f, "M4"}, {9, 1.0f, "VEL"},
                                         {10, 1.0f, ""},  {12, 1.0f, "WHL"}, {11, 1.0f, "AFT"}, {14, 1.0f, "RND"}}};

// The position in this list is the value stored in the LFO shape parameter, so reordering would
// change what saved values mean. Steps must stay at 7, which the LFO editor tests for.
const std::vector<std::string> k_shape_names = {"Sine",   "Triangle",      "Saw up",        "Saw down",
                                                "Square", "Sample & hold", "Smooth random", "Steps"};

// Sources past the end of the levels read 0. While nothing is live the others read 0 as well,
// except the macros (15 to 18), whose level is shown even without a note.
float level_of(const LiveModState& live, std::size_t s) {
    if (s >= live.levels.size()) return 0.0f;
    if (live.live || (s >= 15 && s <= 18)) return live.levels[s];
    return 0.0f;
}

// Lines are 1.42 * 11.5 = 16.33 px apart and placed by their vertical centre, hence the half-line
// offset of 0.71. The width is held at 1 or more so that a column with no room left still passes a
// positive width to the wrapper.
void paint_wrapped(const wx::Painter& p, wx::Vec2 at, std::string_view text, float width) {
    const wx::FontId f{11.5f, wx::Family::proportional};
    float y = at.y;
    for (const auto& line : widgets::wrap_words(p, text, f, std::max(width, 1.0f))) {
        p.text({at.x, y + 0.71f * 11.5f}, wx::Align2::left_center(), line, f, vasp_colour::mid);
        y += 1.42f * 11.5f;
    }
}

}  // namespace

// Source 1 counts as no selection because it has no tab. The search goes by source number, not by
// route order: with routes from 9 and then 3 the result is 3, since 9 lies outside 2 to 8.
std::size_t vasp_strip_source(const VaspPanelMemory& m, const LiveModState& live) noexcept {
    if (m.selected_source && *m.selected_source != 1) return *m.selected_source;
    for (std::size_t s = 2; s <= 8; ++s)
        if (std::any_of(live.routes.begin(), live.routes.end(), [s](const ModRow& r) { return r.source == s; })) return s;
    return 5;
}

// Sources with an editor of their own (2 to 8 and 15 to 18) fall to the empty default. The views
// point at string literals, so callers may keep them.
std::string_view vasp_source_description(std::size_t s) noexcept {
    switch (s) {
        case 9: return "How hard each note is struck. Soft notes send 0, the hardest send 1: route it to the cutoff or level so playing harder sounds brighter or louder.";
        case 10: return "Where the note sits on the keyboard, low to high. Route it to the cutoff so high notes stay as bright as low ones.";
        case 11: return "Pressing harder into a key you are already holding. Good for vibrato or opening a filter mid-note.";
        case 12: return "The modulation wheel on your keyboard. Classic for vibrato depth or a filter sweep you ride by hand.";
        case 13: return "The pitch-bend wheel, used as a source: bend can open the filter as well as move the pitch.";
        case 14: return "A new random value at the start of every note: no two notes quite the same.";
        case 19: return "A slow, never-repeating wander. Its speed is Chaos Rate on the FX page.";
        case 20: return "Follows the loudness of the sound itself: louder playing pushes harder.";
        case 21: return "Per-note pressure from an MPE controller.";
        case 22: return "Per-note slide (up and down the key) from an MPE controller.";
        default: return "";
    }
}

void draw_vasp_source_card(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& m, const LiveModState& live, wx::Rect r,
                           const CommandContext& panel) {
    const std::size_t v = vasp_strip_source(m, live);
    // Storing the result fixes the default: once 5 is stored, a route added later from source 3 no
    // longer moves the selection. The synth page reads this field after the call to choose the
    // destinations it shows. A tab click below changes the field but not v, so the editor follows
    // on the next draw.
    m.selected_source = v;
    const wx::Color S = vasp_source_colour(v);
    const wx::Painter p = ui.painter();
    const float xs = r.min.x, xc = r.max.x, yb = r.min.y, y1 = r.max.y;
    p.rect(r, wx::CornerRadii::same(6.0f), vasp_colour::card, {1.0f, vasp_colour::outline});
    p.line_segment({xs + 6.0f, yb + 0.5f}, {xc - 6.0f, yb + 0.5f}, {1.0f, vasp_at_alpha(S, 25)});

    // Tabs.
    const float u = ((xc - xs) - 170.0f) / 19.15f;
    // The 170 px taken off before sharing out the width cover the 8 px left margin, fifteen 4 px
    // gaps and 102 px on the right for the Mod page button. A 900 px card gives a unit of 730 /
    // 19.15 = 38.1, so tabs are 55.3 or 38.1 px wide and the last one ends 6 px before the button.
    float x = xs + 8.0f;
    for (const Tab& t : k_tabs) {
        const float w = t.weight * u;
        // The divider sits in the gap before the first macro tab, so it takes no width of its own.
        if (t.source == 15) p.line_segment({x - 3.0f, yb + 9.0f}, {x - 3.0f, yb + 25.0f}, {1.0f, vasp_colour::outline_hot});
        const wx::Rect tr{{x, yb + 5.0f}, {x + w, yb + 29.0f}};
        const wx::Response resp = ui.interact(tr, ui.make_id(static_cast<std::uint64_t>(t.source)), wx::Sense::click_and_drag());
        // Below 60 px a tab centres its label and shows its level as a line underneath; wider tabs
        // have room for an upright meter at the left. In a 900 px card even the 1.45 tabs are
        // compact.
        const bool compact = w < 60.0f;
        const wx::Color St = vasp_source_colour(t.source);
        // The drag starts from the tab's centre: 17 is halfway between its top at 5 and its bottom
        // at 29.
        if (resp.drag_started) m.mod_drag = VaspModDrag{t.source, {x + w / 2.0f, yb + 17.0f}};
        const auto n = static_cast<std::size_t>(
            std::count_if(live.routes.begin(), live.routes.end(), [&](const ModRow& rr) { return rr.source == t.source; }));
        // Levels can be negative, so the tab shows the size without the sign: -0.4 and 0.4 look
        // the same. The cap at 1 keeps the meter inside the tab.
        const float L = std::min(std::fabs(level_of(live, t.source)), 1.0f);
        const bool sel = t.source == v;
        p.rect(tr, wx::CornerRadii::same(4.0f),
               sel ? vasp_toward(vasp_colour::body, St, 0.18f) : (resp.hovered || resp.dragged) ? vasp_colour::body_hot : vasp_colour::body,
               {1.0f, sel ? vasp_at_alpha(St, 229) : n > 0 ? vasp_at_alpha(St, 102) : vasp_colour::outline});
        const float c = x + w / 2.0f;
        if (compact) {
            if (L > 0.001f) {
                const float h = L * (w - 10.0f) / 2.0f;
                p.line_segment({c - h, yb + 26.0f}, {c + h, yb + 26.0f}, {1.5f, St});
            }
        } else {
            const wx::Rect well{{x + 5.0f, yb + 10.0f}, {x + 8.0f, yb + 24.0f}};
            p.rect_filled(well, wx::CornerRadii::same(1.0f), vasp_colour::well);
            if (L * 14.0f > 0.5f) p.rect_filled({{well.min.x, well.max.y - L * 14.0f}, well.max}, wx::CornerRadii::same(1.0f), St);
        }
        const std::string label = t.label.empty() ? vasp_mod_source_label(t.source) : std::string(t.label);
        const wx::Color lc = sel ? vasp_toward(St, vasp_colour::highlight, 0.5f) : n > 0 ? vasp_toward(St, vasp_colour::bright, 0.4f) : vasp_colour::mid;
        if (compact) p.text({c, yb + 17.0f}, wx::Align2::center_center(), label, {8.4f, wx::Family::proportional}, lc, 0.3f);
        else p.text({x + 13.0f, yb + 17.0f}, wx::Align2::left_center(), label, {8.4f, wx::Family::proportional}, lc, 0.8f);
        // The route count needs more than 70 px, which a 1.45 tab reaches in a card about 1095 px
        // wide.
        if (n > 0 && w > 70.0f)
            p.text({x + w - 6.0f, yb + 17.0f}, wx::Align2::right_center(), fmt::format("{}", n), {9.0f, wx::Family::monospace},
                   vasp_at_alpha(St, 204));
        // The destination picker works for the selected source, so it is closed here; left open,
        // it would carry on with the new source.
        if (resp.clicked) {
            m.selected_source = t.source;
            m.picker_open = false;
        }
        ui.hover_text(resp, fmt::format("{}\nClick to edit it here \u00b7 drag it onto any knob to modulate that knob",
                                        mod_source_label(t.source)));
        x += w + 4.0f;
    }
    const wx::Response mod = draw_vasp_button(ui, {{xc - 96.0f, yb + 5.0f}, {xc - 8.0f, yb + 29.0f}}, "vasp_open_mod", "Mod page  \u203a", false);
    ui.hover_text(mod, "Every source and every connection on one page");
    if (mod.clicked) m.view = VaspView::mod;

    // The selected source's editor.
    const float bt = yb + 37.0f, bb = y1 - 8.0f, BH = bb - bt;
    // Cards less than 85 px tall stop here, with the tabs and the Mod page button still drawn and
    // working.
    if (BH < 40.0f) return;
    const float w = static_cast<float>(widgets::round_half_away(static_cast<double>(0.46f * ((xc - 10.0f) - (xs + 10.0f)))));
    const wx::Rect E{{xs + 10.0f, bt}, {xs + 10.0f + w, bb}};
    const float kx = E.max.x + 14.0f, kr = xc - 10.0f;
    // The knob size follows the height left under the tabs: a 150 px card leaves 105, giving 31
    // px, and from 159 px of card height on it stays at 40.
    const float k = std::clamp(BH - 74.0f, 26.0f, 40.0f);
    // Read after the tabs, so a drag begun on one of them in this frame is already in the memory.
    const auto dragged = vasp_dragged_source(m);
    // Centres a row of equal steps in the column right of the editor. The step is the column width
    // over the knob count, but at most k + 46, so a few knobs stay together. Five 40 px knobs in a
    // 461 px column step by 86 rather than 92.2. The list must not be empty, as its size is a
    // divisor.
    const auto knob_row = [&](std::span<const std::pair<std::size_t, std::string_view>> knobs, float y) {
        const float cnt = static_cast<float>(knobs.size());
        const float pitch = std::min((kr - kx) / cnt, k + 46.0f);
        for (std::size_t j = 0; j < knobs.size(); ++j)
            draw_vasp_knob(ctx, ui, dragged, live, (kx + kr) / 2.0f - cnt / 2.0f * pitch + (static_cast<float>(j) + 0.5f) * pitch, y, k,
                           panel, knobs[j].first, knobs[j].second, S);
    };
    // Envelope indexes run one behind the source numbers: source 2 edits envelope index 1.
    if (v >= 2 && v <= 4) {
        draw_vasp_env_editor(ctx, ui, m, live, E, panel.origin, v - 1, true);
        const std::size_t e = vasp_row::env(static_cast<int>(v - 1));
        const std::pair<std::size_t, std::string_view> knobs[5] = {
            {e + vasp_row::env_attack, "ATTACK"}, {e + vasp_row::env_hold, "HOLD"}, {e + vasp_row::env_decay, "DECAY"},
            {e + vasp_row::env_sustain, "SUSTAIN"}, {e + vasp_row::env_release, "RELEASE"}};
        knob_row(knobs, bt + std::max((BH - k - 40.0f) / 2.0f, 0.0f) + 5.0f + k / 2.0f);
    } else if (v >= 5 && v <= 8) {
        draw_vasp_lfo_view(ctx, ui, m, live, E, panel.origin, v - 5);
        const std::size_t b = vasp_row::lfo(static_cast<int>(v - 5));
        p.text({kx, bt + 11.0f}, wx::Align2::left_center(), "SHAPE", k_vasp_caps, vasp_colour::dim, k_vasp_caps_spacing);
        const double shape = widgets::round_half_away(param_value(ctx.view, vasp_row_key(b + vasp_row::lfo_shape)));
        // Negative values show the first shape, and the upper cap keeps the conversion to an
        // integer within range.
        const std::size_t shown = shape > 0.0 ? static_cast<std::size_t>(std::min(shape, 1e6)) : 0;
        if (const auto pick = draw_vasp_combo(ui, {{kx + 46.0f, bt}, {kx + 156.0f, bt + 22.0f}},
                                           ui.make_id("vasp_smod_shape", static_cast<std::uint64_t>(v - 5)), k_shape_names,
                                           shown, vasp_colour::bright))
            set_vasp_param(ctx, b + vasp_row::lfo_shape, static_cast<double>(*pick));
        p.text({kx + 170.0f, bt + 11.0f}, wx::Align2::left_center(), "SYNC", k_vasp_caps, vasp_colour::dim, k_vasp_caps_spacing);
        draw_vasp_dropdown(ctx, ui, {{kx + 206.0f, bt}, {kx + 292.0f, bt + 22.0f}}, 50, b + vasp_row::lfo_sync);
        // The latch ends 376 px into the column, so narrower columns leave it out.
        if (kr - kx > 380.0f)
            draw_vasp_latch(ctx, ui, {{kx + 302.0f, bt}, {kx + 376.0f, bt + 22.0f}}, 50, b + vasp_row::lfo_retrig, "RETRIG", S);
        std::vector<std::pair<std::size_t, std::string_view>> knobs;
        // A synced LFO has no RATE knob. The list is rebuilt per frame, so the row holds three to
        // five knobs and centres itself anew.
        if (param_value(ctx.view, vasp_row_key(b + vasp_row::lfo_sync)) < 0.5) knobs.push_back({b + vasp_row::lfo_rate, "RATE"});
        knobs.push_back({b + vasp_row::lfo_phase, "PHASE"});
        knobs.push_back({b + vasp_row::lfo_fade, "FADE IN"});
        knobs.push_back({b + vasp_row::lfo_smooth, "SMOOTH"});
        if (widgets::round_half_away(param_value(ctx.view, vasp_row_key(b + vasp_row::lfo_shape))) == 7.0)
            knobs.push_back({b + vasp_row::lfo_steps, "STEPS"});
        knob_row(knobs, bt + 35.0f + k / 2.0f);
    } else if (v >= 15 && v <= 18) {
        // Macro sources start at 15: source 15 turns the first macro row and is captioned MACRO 1.
        const float s = std::clamp(BH - 44.0f, 36.0f, 70.0f);
        draw_vasp_knob(ctx, ui, dragged, live, (E.min.x + E.max.x) / 2.0f, bt + 6.0f + s / 2.0f, s, panel, vasp_row::macro1 + (v - 15),
                       fmt::format("MACRO {}", v - 14), S);
        paint_wrapped(p, {kx, bt + 10.0f},
                      "One knob that moves everything it goes to at once. Add destinations on the right, then turn it, map it "
                      "to a hardware knob (right-click \u2192 MIDI learn) or automate it.",
                      kr - kx);
    } else {
        // This branch also serves sources that have no tab, such as 13 or 19 to 22, when the
        // memory names one. Unlike the tab meters, the level keeps its sign here, so -0.4 prints
        // as -0.40.
        paint_section_well(p, E);
        const float L = level_of(live, v);
        draw_meter_bar(p, {{E.min.x + 14.0f, bt + 12.0f}, {E.min.x + 24.0f, bb - 12.0f}}, L, S);
        p.text({E.min.x + 40.0f, bt + 22.0f}, wx::Align2::left_center(), mod_source_label(v), {15.0f, wx::Family::proportional},
               vasp_colour::bright);
        if (live.live)
            p.text({E.min.x + 40.0f, bb - 16.0f}, wx::Align2::left_center(), fmt::format("NOW  {:+.2f}", L), k_vasp_caps, S,
                   k_vasp_caps_spacing);
        else
            p.text({E.min.x + 40.0f, bb - 16.0f}, wx::Align2::left_center(), "PLAY A NOTE TO SEE IT MOVE", k_vasp_caps,
                   vasp_colour::dim, k_vasp_caps_spacing);
        // The outline comes after the meter and texts so that it lies on top of them.
        paint_section_outline(p, E);
        paint_wrapped(p, {kx, bt + 10.0f}, vasp_source_description(v), kr - kx);
    }
}

}  // namespace quelvor::panel
