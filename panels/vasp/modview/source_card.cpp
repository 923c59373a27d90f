/*
 * Turns one source number into a drawn card: 1 to 4 take the envelope branch, 5 to 8 the LFO
 * branch, 15 to 18 the macro branch, and the rest fall through to the meter. Levels and routes
 * come from the live state, while edits go through the parameter controls. The envelope and LFO
 * branches set their tab from the source number, let a click change it, draw the rest for the
 * resulting tab, then write the selected source back so tab and source stay in step.
 */
#include "vasp/modview/source_card.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>

#include "dsp/vasp/params.h"
#include "param/labels.h"
#include "vasp/modview/env_editor.h"
#include "vasp/modview/lfo_view.h"
#include "vasp/names/param_names.h"
#include "vasp/synth/source_strip.h"
#include "widgets/paint.h"
#include "widgets/value_text.h"

namespace quelvor::panel {
namespace {

constexpr std::array<std::string_view, 4> k_env_tabs = {"AMP ENV", "ENV 2", "ENV 3", "ENV 4"};
constexpr std::array<std::string_view, 4> k_lfo_tabs = {"LFO 1", "LFO 2", "LFO 3", "LFO 4"};
// The index is the value written to the LFO shape parameter, so reordering these names would
// relabel stored settings.
constexpr std::array<std::string_view, 8> k_shapes = {"Sine", "Tri", "Saw up", "Saw down", "Square", "S & H", "Smooth", "Steps"};
// Caption i belongs to the envelope's parameter row e + i, so this order must match the rows. The
// first five get the large knobs.
constexpr std::array<std::string_view, 8> k_env_captions = {"ATTACK",  "HOLD",    "DECAY",   "SUSTAIN",
                                                            "RELEASE", "A CURVE", "D CURVE", "R CURVE"};

// All or nothing: text that does not fit between the tabs and the right edge is left out, not cut.
// The allowance of 1.6 counts bytes, so a multi-byte character such as the arrow makes the
// estimate wider.
void paint_subtitle(const wx::Painter& p, float tabs_right, float ix1, float y0, const std::string& text, wx::Color c) {
    const wx::Rect free{{tabs_right + 12.0f, y0 + 4.0f}, {ix1, y0 + 24.0f}};
    const float need = p.text_size(text, {9.5f, wx::Family::proportional}).x + 1.6f * static_cast<float>(text.size());
    if (free.width() <= need) return;
    p.with_clip(free).text({ix1, y0 + 14.0f}, wx::Align2::right_center(), text, k_vasp_caps, c, k_vasp_caps_spacing);
}

// at.y is the top of the first line, and each line is centred within its own pitch. A width below
// 1 is raised to 1, so a very narrow card still passes a positive width.
void paint_wrapped(const wx::Painter& p, wx::Vec2 at, std::string_view text, float width, float size, float pitch) {
    const wx::FontId f{size, wx::Family::proportional};
    float y = at.y;
    for (const auto& line : widgets::wrap_words(p, text, f, std::max(width, 1.0f))) {
        p.text({at.x, y + 0.5f * pitch}, wx::Align2::left_center(), line, f, vasp_colour::mid);
        y += pitch;
    }
}

// Gives four neighbouring levels for the tab strip, or zeros when nothing is live. first + 3 must
// be a valid index into the levels. With absolute set, a swing to -0.8 shows as 0.8.
std::array<float, 4> activity(const LiveModState& live, std::size_t first, bool absolute) {
    std::array<float, 4> a{};
    if (!live.live) return a;
    for (std::size_t i = 0; i < 4; ++i) a[i] = absolute ? std::fabs(live.levels[first + i]) : live.levels[first + i];
    return a;
}

}  // namespace

// Joins destinations in route order, and two routes to one destination list it twice. The card
// compares the result with the literal NOT ROUTED YET to choose the dim colour, so the wording
// must change in all those places together.
std::string vasp_source_card_subtitle(const LiveModState& live, std::size_t source) {
    std::string names;
    for (const ModRow& r : live.routes)
        if (r.source == source) names += (names.empty() ? "" : ", ") + vasp_param_full_name(r.destination);
    return names.empty() ? std::string("NOT ROUTED YET") : "\u2192 " + names;
}

std::string vasp_macro_card_text(std::size_t n) {
    if (n == 0) return "Turns nothing yet. Add a destination below, then this one knob moves all of them at once.";
    return fmt::format("One knob that moves {} {} at once. Map it to a hardware knob (right-click \u2192 MIDI learn) or automate it.",
                       n, n == 1 ? "control" : "controls");
}

// An inner height of 200 gives 34 for the stage knobs and 0.78 * 34 = 26.52, rounded to 27, for
// the curve knobs. A height of 300 would give 51 and is held at 42.
std::pair<float, float> vasp_env_card_knob_sizes(float h) noexcept {
    const float k = std::clamp(0.17f * h, 32.0f, 42.0f);
    return {k, widgets::round_half_away(0.78f * k)};
}

void draw_vasp_mod_source_card(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& m, const LiveModState& live, wx::Rect r,
                               const CommandContext& panel, std::size_t S) {
    const wx::Painter p = ui.painter();
    const float x0 = r.min.x, y0 = r.min.y, x1 = r.max.x, y1 = r.max.y;
    // The content is inset by 10 at the sides, and 28 is kept above it for the tabs or title. h is
    // the card height less 36, so a small card can make it tiny or negative; the knob sizes are
    // clamped for that reason.
    const float ix0 = x0 + 10.0f, ix1 = x1 - 10.0f, top = y0 + 28.0f, bottom = y1 - 8.0f, h = bottom - top;
    p.rect(r, wx::CornerRadii::same(6.0f), vasp_colour::card, {1.0f, vasp_colour::outline});
    // The line is inset by the corner radius so that it stays on the straight part of the top
    // edge.
    p.line_segment({x0 + 6.0f, y0 + 0.5f}, {x1 - 6.0f, y0 + 0.5f}, {1.0f, vasp_at_alpha(vasp_source_colour(S), 25)});
    const auto dragged = vasp_dragged_source(m);
    const std::string& id = panel.origin;

    if (S >= 1 && S <= 4) {
        m.envelope_tab = S - 1;
        const wx::Rect tabs{{x0 + 8.0f, y0 + 3.0f}, {x0 + 8.0f + std::min(0.6f * (x1 - x0), 300.0f), y0 + 25.0f}};
        const auto levels = activity(live, 1, false);
        if (const auto k = draw_vasp_activity_tabs(ui, tabs, "vasp_env" + id, k_env_tabs, m.envelope_tab, levels))
            m.envelope_tab = *k;
        // Read after the tabs are drawn, so a click already applies to the subtitle, editor and
        // knobs of this same frame.
        const std::size_t t = m.envelope_tab;
        // The first envelope keeps its fixed subtitle even when it has routes; the others list
        // theirs, with tab t being source t + 1.
        const std::string sub = t == 0 ? std::string("SHAPES EVERY NOTE'S LEVEL") : vasp_source_card_subtitle(live, t + 1);
        paint_subtitle(p, tabs.max.x, ix1, y0, sub, sub == "NOT ROUTED YET" ? vasp_colour::dim : vasp_colour::envelope);
        const auto [k, kc] = vasp_env_card_knob_sizes(h);
        // The editor ends 6 above the knob row, and the row leaves 28 below itself. With h = 200
        // and k = 34 the editor is 200 - 34 - 34 = 132 high.
        draw_vasp_env_editor(ctx, ui, m, live, {{ix0, top}, {ix1, bottom - 34.0f - k}}, id, t, true);
        const float kt = bottom - 28.0f - k, col = (ix1 - ix0) / 8.0f;
        const std::size_t e = vasp_row::env(static_cast<int>(t));
        for (std::size_t i = 0; i < 8; ++i) {
            const float size = i < 5 ? k : kc;
            // The vertical centre is set so that both knob sizes share a bottom edge at kt + k:
            // for sizes 34 and 27 the centres lie at kt + 17 and kt + 20.5.
            draw_vasp_knob(ctx, ui, dragged, live, ix0 + (static_cast<float>(i) + 0.5f) * col, kt + k - size / 2.0f, size, panel,
                           e + i, k_env_captions[i], i < 5 ? vasp_colour::envelope : vasp_colour::mid);
        }
        // Without this the next call would get the old source and put the tab back.
        m.selected_source = t + 1;
        return;
    }

    if (S >= 5 && S <= 8) {
        m.lfo_tab = S - 5;
        const wx::Rect tabs{{x0 + 8.0f, y0 + 3.0f}, {x0 + 8.0f + std::min(0.5f * (x1 - x0), 260.0f), y0 + 25.0f}};
        // LFO levels are shown by magnitude, so a negative half-cycle lights the tab as much as a
        // positive one.
        const auto levels = activity(live, 5, true);
        if (const auto k = draw_vasp_activity_tabs(ui, tabs, "vasp_lfo" + id, k_lfo_tabs, m.lfo_tab, levels)) m.lfo_tab = *k;
        const std::size_t l = m.lfo_tab;
        const std::string sub = vasp_source_card_subtitle(live, l + 5);
        paint_subtitle(p, tabs.max.x, ix1, y0, sub, sub == "NOT ROUTED YET" ? vasp_colour::dim : vasp_colour::lfo);

        // The shape strip.
        const std::size_t b = vasp_row::lfo(static_cast<int>(l));
        const wx::Rect strip{{ix0, top}, {ix1, top + 22.0f}};
        const double sv = param_value(ctx.view, vasp_row_key(b + vasp_row::lfo_shape));
        // A non-finite or negative value counts as shape 0. Rounding gives a whole number, so the
        // exact comparison with the segment index below works: 2.6 becomes 3 and lights Saw down.
        const double current = std::isfinite(sv) && sv > 0.0 ? widgets::round_half_away(sv) : 0.0;
        p.rect(strip, wx::CornerRadii::same(4.0f), vasp_colour::well, {1.0f, vasp_colour::outline});
        const float sw = strip.width() / 8.0f;
        const wx::FontId font{std::clamp(strip.height() / 2.0f, 9.0f, 11.0f), wx::Family::proportional};
        std::optional<std::size_t> pick;
        for (std::size_t i = 0; i < 8; ++i) {
            const wx::Rect seg = wx::Rect{{strip.min.x + sw * static_cast<float>(i), strip.min.y},
                                          {strip.min.x + sw * static_cast<float>(i + 1), strip.max.y}}.shrink(2.0f);
            // The id holds the panel's origin, the LFO and the shape, so segments of different
            // LFOs or panels do not share interaction state.
            const wx::Response resp = ui.interact(seg, ui.make_id("vasp_lfo_shape", id, static_cast<std::uint64_t>(l),
                                                                  static_cast<std::uint64_t>(i)), wx::Sense::click_only());
            const bool on = current == static_cast<double>(i);
            wx::Color text = vasp_colour::mid;
            if (on) {
                p.rect(seg, wx::CornerRadii::same(3.0f), vasp_at_alpha(vasp_colour::lfo, 40), {1.0f, vasp_at_alpha(vasp_colour::lfo, 140)});
                text = wx::Color::hex(0x93c8ff);
            } else if (resp.hovered) {
                p.rect_filled(seg, wx::CornerRadii::same(3.0f), vasp_colour::body);
                text = vasp_colour::bright;
            }
            p.text(seg.center(), wx::Align2::center_center(), k_shapes[i], font, text);
            // Clicking the lit shape writes nothing. A new choice is kept until the loop ends, so
            // the whole strip is drawn from one value.
            if (resp.clicked && !on) pick = i;
        }
        if (pick) set_vasp_param(ctx, b + vasp_row::lfo_shape, static_cast<double>(*pick));

        const float k = std::clamp(0.17f * h, 30.0f, 40.0f);
        draw_vasp_lfo_view(ctx, ui, m, live, {{ix0, top + 28.0f}, {ix1, bottom - 34.0f - k}}, id, l);
        const float kt = bottom - 28.0f - k;
        const float rw = std::min(0.32f * (ix1 - ix0), 150.0f), rx = ix1 - rw;
        std::vector<std::pair<std::size_t, std::string_view>> knobs;
        // The rate knob is shown only while sync is off; the remaining knobs are then spread over
        // the same area.
        if (param_value(ctx.view, vasp_row_key(b + vasp_row::lfo_sync)) < 0.5) knobs.push_back({b + vasp_row::lfo_rate, "RATE"});
        knobs.push_back({b + vasp_row::lfo_phase, "PHASE"});
        knobs.push_back({b + vasp_row::lfo_fade, "FADE IN"});
        knobs.push_back({b + vasp_row::lfo_smooth, "SMOOTH"});
        knobs.push_back({b + vasp_row::lfo_steps, "STEPS"});
        const float n = static_cast<float>(knobs.size()), area = (ix1 - rw - 8.0f) - ix0;
        // Slots share the area but stop growing at 46 + k, and the row is centred. With an area of
        // 342 and k = 34, five knobs get 68.4 each from the left edge; four would get 85.5, are
        // held at 80, and start 11 in.
        const float slot = std::min(area / n, 46.0f + k), start = ix0 + (area - n * slot) / 2.0f;
        for (std::size_t j = 0; j < knobs.size(); ++j)
            draw_vasp_knob(ctx, ui, dragged, live, start + (static_cast<float>(j) + 0.5f) * slot, kt + k / 2.0f + 3.0f, k, panel,
                           knobs[j].first, knobs[j].second, vasp_colour::lfo);
        p.text({rx, kt + 6.0f}, wx::Align2::left_center(), "SYNC", k_vasp_caps, vasp_colour::dim, k_vasp_caps_spacing);
        draw_vasp_dropdown(ctx, ui, {{rx + 38.0f, kt - 4.0f}, {ix1, kt + 18.0f}}, 60, b + vasp_row::lfo_sync);
        const float half = (rw - 6.0f) / 2.0f;
        draw_vasp_latch(ctx, ui, {{rx, kt + 26.0f}, {rx + half, kt + 48.0f}}, 60, b + vasp_row::lfo_retrig, "RETRIG", vasp_colour::lfo);
        draw_vasp_latch(ctx, ui, {{rx + half + 6.0f, kt + 26.0f}, {ix1, kt + 48.0f}}, 60, b + vasp_row::lfo_poly, "POLY",
                        vasp_colour::lfo);
        m.selected_source = l + 5;
        return;
    }

    p.text({ix0, y0 + 34.0f}, wx::Align2::left_center(), mod_source_label(S), {18.0f, wx::Family::proportional},
           vasp_colour::bright);
    if (S >= 15 && S <= 18) {
        const float mid = (top + bottom) / 2.0f;
        draw_vasp_knob(ctx, ui, dragged, live, (ix0 + ix1) / 2.0f, mid - 10.0f, std::clamp(0.42f * h, 56.0f, 110.0f), panel,
                       vasp_row::macro1 + (S - 15), "", vasp_colour::cream);
        // This counts routes, not distinct destinations.
        const auto n = static_cast<std::size_t>(
            std::count_if(live.routes.begin(), live.routes.end(), [&](const ModRow& rr) { return rr.source == S; }));
        // The sentence needs h above 152, which leaves at least 36 below its start, enough for two
        // lines of 16.33.
        if (bottom > mid + 76.0f)
            paint_wrapped(p, {ix0 + 20.0f, mid + 40.0f}, vasp_macro_card_text(n), ix1 - ix0 - 40.0f, 11.5f, 1.42f * 11.5f);
        return;
    }

    // With nothing live, or a source beyond the levels, the meter rests at zero.
    const float v = live.live && S < live.levels.size() ? live.levels[S] : 0.0f;
    // The meter ends 10 above the bottom edge, but is never shorter than 20.
    const float mb = top + 30.0f + std::max(h - 40.0f, 20.0f);
    draw_meter_bar(p, {{ix0, top + 30.0f}, {ix0 + 14.0f, mb}}, v, vasp_colour::mid);
    paint_wrapped(p, {ix0 + 32.0f, top + 34.0f}, vasp_source_description(S), std::min(ix1 - ix0 - 60.0f, 560.0f), 12.0f,
                  1.42f * 12.0f);
    if (live.live)
        p.text({ix0 + 32.0f, mb - 6.0f}, wx::Align2::left_center(), fmt::format("NOW  {:+.2f}", v), k_vasp_caps, vasp_colour::mid,
               k_vasp_caps_spacing);
    else
        p.text({ix0 + 32.0f, mb - 6.0f}, wx::Align2::left_center(), "PLAY A NOTE TO SEE IT MOVE", k_vasp_caps, vasp_colour::dim,
               k_vasp_caps_spacing);
}

}  // namespace quelvor::panel
