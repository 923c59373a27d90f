/*
 * Draws the pitch-correction panel and turns clicks on it into parameter writes. Each frame
 * draw_tune_panel works out the layout, resolves the key and scale into a twelve-entry note map (0
 * off, 1 on, 2 bypass) and copies the audio taps into a PitchFrame, then hands these to five
 * drawing functions. The map and the tap copy stay fixed while the frame is drawn, so a click
 * never changes what the rest of that frame shows. Only the graph's view and the note readout
 * carry over between frames; they live in EffectPanelMemory and advance by the frame's time step.
 */
#include "fx/tune_panel.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "dsp/tune/tune.h"
#include "dsp/tuning/tune_scale.h"
#include "services/math/whole_number.h"
#include "fx/cards.h"
#include "fx/colour_common.h"
#include "fx/taps.h"
#include "widgets/choice.h"
#include "widgets/dropdown.h"
#include "widgets/field.h"
#include "widgets/knob.h"
#include "widgets/paint.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

using wx::Align2;
namespace c = fx_colour;
using widgets::mix_colour;

// Marks hard tuning on its toggle and also fills the gap between the sung and tuned curves.
constexpr wx::Color k_hard = wx::Color::hex(0xe06a4a);
constexpr wx::Color k_midi = wx::Color::hex(0x4fb3c8);
constexpr wx::Color k_live = wx::Color::hex(0x58b98a);
constexpr wx::Color k_sung = wx::Color::hex(0x8a94a3);
constexpr wx::Color k_white_key = wx::Color::hex(0x2a2e33);
constexpr wx::Color k_black_key = wx::Color::hex(0x1a1c20);
constexpr wx::Color k_fine = wx::Color::hex(0x1a1c20);

// A history value that stands for a voice (0 and 1 mean none; far values are corrupt).
constexpr bool voiced_value(float v) noexcept { return v > 1.0f && v < 200.0f; }

// A pitch readout as a whole note: a torn readout may be infinite or NaN.
int note_number(float v) noexcept { return rounded_within(double(v), 0, 255, 0); }

// Takes a pitch class from 0 to 11, not a note number: 13 would come back as white, so callers
// reduce modulo 12 first.
constexpr bool is_black(std::uint32_t p) noexcept { return p == 1 || p == 3 || p == 6 || p == 8 || p == 10; }

// Widgets take a mutable region; a region is a cheap view.

std::string_view state_word(std::uint8_t s) { return s == 0 ? "off" : s == 2 ? "bypass" : "on"; }

// Adds all twelve note states to an object that already holds the key and scale, so the caller can
// send them in one apply. The object is taken by value; callers move theirs in.
json::Value note_map_object(json::Value obj, const TuneNoteMap& map) {
    for (std::size_t p = 0; p < 12; ++p) obj[std::string(tune_note_keys[p])] = double(map[p]);
    return obj;
}

// Turns history values a up to but not including b into screen points. Needs a <= b <= v.size(),
// since b - a is unsigned and v is not range checked.
std::vector<Point> run_points(std::span<const float> v, std::size_t a, std::size_t b, auto&& x_of, auto&& y_of) {
    std::vector<Point> out;
    out.reserve(b - a);
    for (std::size_t i = a; i < b; ++i) out.push_back({x_of(i), y_of(v[i])});
    return out;
}

// Runs [a, b) of indices where pred holds.
template <class Pred>
void for_runs(std::size_t n, Pred&& pred, auto&& fn) {
    // Flags 0 1 1 0 1 give the runs [1, 3) and [4, 5). A run is never empty, because pred already
    // held at its first index, so the scan always moves on.
    std::size_t i = 0;
    while (i < n) {
        if (!pred(i)) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < n && pred(j)) ++j;
        fn(i, j);
        i = j;
    }
}

// One frame's copy of the pitch data. The graph takes its point count from sung and uses the same
// indices on tuned, so the histories must be equally long.
struct PitchFrame {
    std::vector<float> sung, tuned, target;
    TuneSlots slots;
    float rate = 120.0f;
    std::uint32_t midi_mask = 0;
};

// Collects the last n points of three histories and the current readouts. Without taps, or with
// fewer than three rings, the histories are zeros, which count as unvoiced, so the graph shows its
// rows but no curves.
PitchFrame read_pitch_taps(const DelayBank* taps, std::size_t n) {
    PitchFrame f;
    if (taps != nullptr && taps->ring_count() >= 3) {
        f.sung = recent_history(*taps, 0, n);
        f.tuned = recent_history(*taps, 1, n);
        f.target = recent_history(*taps, 2, n);
    } else {
        f.sung.assign(n, 0.0f);
        f.tuned.assign(n, 0.0f);
        f.target.assign(n, 0.0f);
    }
    if (taps != nullptr) {
        f.slots.sung = taps->readout(0);
        f.slots.target = taps->readout(1);
        f.slots.correction = taps->readout(6);
        // Needs both the voiced flag and a positive pitch; a NaN in either fails its comparison
        // and reads as unvoiced.
        f.slots.voiced = taps->readout(3) > 0.5f && f.slots.sung > 0.0f;
        const float mask = taps->readout(8);
        // The held MIDI notes arrive as a float with one bit per pitch class: 145 = 1 + 16 + 128
        // sets bits 0, 4 and 7, which are C, E and G. The finite test and the cap at 4095 (twelve
        // bits) come before the cast because converting NaN or an out-of-range float to an integer
        // is undefined.
        f.midi_mask = std::isfinite(mask) && mask > 0.0f ? static_cast<std::uint32_t>(std::min(mask, 4095.0f)) : 0u;
        // Relaxed order is enough for a single number that nothing else is ordered against. A rate
        // of 1 or less, or NaN, leaves the default of 120 points a second.
        const float rate = taps->point_rate.load(std::memory_order_relaxed);
        if (rate > 1.0f) f.rate = rate;
    }
    return f;
}

// Paints from back to front: note rows, time grid, target bars, the gap between the curves, the
// curves, then the header. Three painters share the work: p draws unclipped, gp is clipped to the
// graph, and tp further to the plot area, so curves stay off the key column and the header.
void draw_pitch_card(const wx::Ui& ui, const TuneLayout& l, const TuneNoteMap& map, std::uint32_t root,
                     EffectPanelMemory& mem, const PitchFrame& f, float dt) {
    const wx::Painter p = ui.painter();
    const Rect& G = l.graph;
    p.rect_filled(to_wx(G), wx::CornerRadii::same(4.0f), c::well);
    const wx::Painter gp = p.with_clip(to_wx(G).shrink(1.0f));
    const float Pl = l.L + l.label_column, Pr = G.right - 1.0f, Pt = l.T + 21.0f, Pb = G.bottom - 1.0f;
    const std::size_t n = f.sung.size();
    // Puts the oldest point at the left edge and the newest at the right. The divisor is at least
    // 1, so a history of one point doesn't divide by zero.
    auto x_of = [&](std::size_t i) { return Pl + float(i) / float(std::max<std::size_t>(n - 1, 1)) * (Pr - Pl); };

    // Has to run before the bottom and top are read, or the frame would be drawn with the previous
    // view, which on the first frame may not be set yet.
    tune_view_update(mem.pitch_view_centre, mem.pitch_view_span, f.sung, f.tuned, root, l.wide, dt);
    const float bottom = mem.pitch_view_centre - mem.pitch_view_span / 2.0f;
    const float top = mem.pitch_view_centre + mem.pitch_view_span / 2.0f;
    // Pixels per semitone; the floor on the span keeps the division finite.
    const float s = (Pb - Pt) / std::max(top - bottom, 1e-3f);
    auto y_of = [&](float v) { return Pb - s * (v - bottom); };

    const wx::Color root_row = mix_colour(c::well, k_tune_accent, 0.1f);
    // Each row reaches half a semitone either side of its note, so flooring and ceiling the view's
    // ends also covers the rows that are only partly visible.
    for (int note = int(std::floor(bottom)); note <= int(std::ceil(top)); ++note) {
        // The % operator keeps the sign in C++, so 12 is added before the second modulo: note -1
        // becomes 11, not -1.
        const auto pc = static_cast<std::uint32_t>(((note % 12) + 12) % 12);
        const float upper = y_of(float(note) + 0.5f), lower = y_of(float(note) - 0.5f);
        const std::uint8_t st = map[pc];
        const wx::Color fill = st == 1 ? (pc == root ? root_row : wx::Color::hex(0x16181c))
                             : st == 0 ? c::well : wx::Color::hex(0x121316);
        gp.rect_filled(to_wx(Rect{l.L + 1.0f, upper, Pr, lower}), {}, fill);
        // Bypassed rows are hatched. Each line runs as far across as it goes up, which gives 45
        // degrees, and the row's own clip cuts off what sticks out at the right.
        if (st == 2) {
            const float h = lower - upper;
            const wx::Painter hp = gp.with_clip(to_wx(Rect{l.L + 1.0f, upper, Pr, lower}));
            for (float x = l.L + 1.0f + l.label_column; x < Pr; x += 9.0f)
                hp.line_segment({x, lower}, {x + h, upper}, {1.0f, c::rule});
        }
        // The half pixel puts the one-pixel line on pixel centres, so it stays sharp instead of
        // spreading over two rows.
        const float sep = std::round(lower) + 0.5f;
        gp.line_segment({Pl, sep}, {Pr, sep}, {1.0f, k_fine});
        gp.rect_filled(to_wx(Rect{l.L + 1.0f, upper + 0.5f, Pl - 2.0f, lower - 0.5f}), {},
                       is_black(pc) ? wx::Color::hex(0x151619) : wx::Color::hex(0x2a2d32));
        const float row_h = lower - upper, mid = (upper + lower) / 2.0f;
        // Names are left out where the row is too thin to read, where the note is off, and where
        // the text would run into the header.
        if (row_h >= 9.0f && st != 0 && mid > l.T + 26.0f) {
            const wx::Color col = pc == root ? k_tune_accent : is_black(pc) ? c::dim : wx::Color::hex(0x9aa0a8);
            gp.text({Pl - 5.0f, mid}, Align2::right_center(), midi_note_name(note),
                    prop(std::clamp(0.72f * row_h, 7.5f, 9.5f)), col);
        }
    }

    // Seconds across the graph: 900 points at 120 a second are 7.5 s, giving grid lines at -1s to
    // -7s. With exactly 4 s, ceil(D) - 1 stops at 3, so no line falls on the left edge.
    const float D = float(n) / f.rate;
    for (int k = 1; k <= int(std::ceil(D)) - 1; ++k) {
        const float x = std::round(Pr - float(k) / D * (Pr - Pl)) + 0.5f;
        gp.line_segment({x, Pt}, {x, Pb}, {1.0f, k_fine});
        gp.text({x + 3.0f, Pb - 6.0f}, Align2::left_center(), fmt::format("-{}s", k), prop(8.0f), c::caption);
    }

    const wx::Painter tp = gp.with_clip(to_wx(Rect{Pl, Pt, Pr, Pb}));
    for (const TuneBar& b : tune_target_bars(f.target)) {
        // A bar made of one point starts and ends at the same x, so it is widened to a pixel to
        // stay visible.
        const float x0 = x_of(b.first), x1 = std::max(x_of(b.last), x0 + 1.0f);
        const float y0 = y_of(b.note + 0.5f) + 1.0f, y1 = y_of(b.note - 0.5f) - 1.0f;
        tp.rect_filled(to_wx(Rect{x0, y0, x1, y1}), wx::CornerRadii::same(2.0f), with_opacity(k_tune_accent, 33));
        tp.line_segment({x0, (y0 + y1) / 2.0f}, {x1, (y0 + y1) / 2.0f}, {1.0f, with_opacity(k_tune_accent, 89)});
    }
    // Fills only where both curves are voiced; a zero in either would pull the shape far below the
    // view.
    for_runs(n, [&](std::size_t i) { return voiced_value(f.sung[i]) && voiced_value(f.tuned[i]); }, [&](std::size_t a, std::size_t b) {
        fill_between_curves(tp, run_points(f.sung, a, b, x_of, y_of), run_points(f.tuned, a, b, x_of, y_of),
                            with_opacity(k_hard, 56));
    });
    for_runs(n, [&](std::size_t i) { return voiced_value(f.sung[i]); }, [&](std::size_t a, std::size_t b) {
        stroke_polyline(tp, run_points(f.sung, a, b, x_of, y_of), 1.2f, k_sung);
    });
    for_runs(n, [&](std::size_t i) { return voiced_value(f.tuned[i]); }, [&](std::size_t a, std::size_t b) {
        stroke_polyline(tp, run_points(f.tuned, a, b, x_of, y_of), l.wide ? 2.2f : 1.8f, k_tune_accent);
    });
    // Marks the newest tuned pitch, and only while it is voiced. The n > 0 test comes first
    // because back() on an empty vector is undefined.
    if (n > 0 && voiced_value(f.tuned.back())) {
        const wx::Vec2 at{Pr - 3.0f, y_of(f.tuned.back())};
        tp.circle_filled(at, 4.0f, wx::Color::white());
        tp.circle_stroke(at, 6.5f, {1.0f, with_alpha(k_tune_accent, 0.7f)});
    }

    // Drawn after the rows because these are clipped to the whole graph and can reach up under the
    // header.
    gp.rect_filled(to_wx(Rect{l.L, l.T, G.right, l.T + 20.0f}), {}, c::well);
    gp.line_segment({l.L, l.T + 20.5f}, {G.right, l.T + 20.5f}, {1.0f, c::rule});
    paint_caption(gp, l.L + 8.0f, l.T + 10.0f, Align2::left_center(), "PITCH", c::caption);
    float x = G.right - 8.0f;
    const LegendEntry legend[] = {
        {"TARGET", with_alpha(k_tune_accent, 0.45f)}, {"TUNED", k_tune_accent}, {"SUNG", k_sung}};
    // Laid out from right to left, so the first entry, TARGET, ends up rightmost. Each step moves
    // past the swatch, whose left edge is 11 px before the text, plus a 9 px gap.
    for (const LegendEntry& e : legend) {
        const wx::Rect r = paint_caption(gp, x, l.T + 10.0f, Align2::right_center(), e.label, c::dim);
        gp.rect_filled(to_wx(Rect{r.min.x - 11.0f, l.T + 8.0f, r.min.x - 4.0f, l.T + 12.0f}),
                       wx::CornerRadii::same(1.0f), e.colour);
        x = r.min.x - 20.0f;
    }
    paint_card(p, G);
}

void draw_note_card(EffectPanelContext& ctx, const wx::Ui& ui, const TuneLayout& l, const CommandContext& command,
                    const PitchFrame& f, float dt) {
    const wx::Painter p = ui.painter();
    const Rect& S = l.side;
    paint_well(p, S);
    const wx::Painter sp = p.with_clip(to_wx(S).shrink(1.0f));
    // Advances the smoothing and the hold time, so it must be called once a frame, before the
    // readout is used below.
    const bool showing = tune_readout_step(ctx.memory.tune_readout, f.slots, dt);
    const TuneReadout& r = ctx.memory.tune_readout;
    paint_caption(sp, S.left + 8.0f, l.T + 10.0f, Align2::left_center(), "NOTE", c::caption);
    const bool mix = param_value(ctx.panel.view, "mode") > 0.5;
    const double rate = ctx.song ? ctx.song->sample_rate : 48000.0;
    // The pitch window as milliseconds: 480 samples at 48000 Hz show as 10.0 ms. The floor of 1 on
    // the rate avoids dividing by zero.
    const double ahead = double(pitch_window_samples(command.params, rate)) / std::max(rate, 1.0) * 1000.0;
    sp.text({l.R - 8.0f, l.T + 10.0f}, Align2::right_center(),
            fmt::format("{} \u00b7 {} ms", mix ? "MIX" : "LIVE", widgets::fixed(ahead, 1)), prop(9.0f),
            mix ? c::dim : k_live);
    const float h = S.bottom - l.T, w = l.R - S.left;
    // The note name takes 40% of the shorter side within limits: a card 210 wide and 300 high
    // gives 84 px, and the cents text about 30 px.
    const float big = std::clamp(std::min(0.4f * h, 0.4f * w), 34.0f, 120.0f);
    const float small = std::clamp(0.36f * big, 15.0f, 40.0f);
    const float yn = l.T + 20.0f + (h - 20.0f) * 0.36f, cx = (S.left + l.R) / 2.0f;
    if (showing && r.note > 1.0f) {
        sp.text({cx, yn}, Align2::center_center(), midi_note_name(note_number(r.note)), prop(big),
                wx::Color::white());
        const wx::Color col = tune_cents_colour(r.cents);
        sp.text({cx, yn + 0.62f * big + 0.4f * small}, Align2::center_center(), tune_cents_text(r.cents), prop(small),
                col);
        // The bar is full at 50 cents either way, matching the labels below it, so 25 cents fills
        // half of one side.
        paint_bipolar_bar(sp, {S.left + 10.0f, S.bottom - 26.0f, l.R - 10.0f, S.bottom - 18.0f}, r.cents / 50.0f, col,
                          col);
        sp.text({S.left + 10.0f, S.bottom - 10.0f}, Align2::left_center(), "-50", prop(8.0f), c::caption);
        sp.text({l.R - 10.0f, S.bottom - 10.0f}, Align2::right_center(), "+50", prop(8.0f), c::caption);
        sp.text({cx, S.bottom - 10.0f}, Align2::center_center(), tune_correction_text(r.correction), prop(8.5f),
                c::dim);
    } else {
        sp.text({cx, yn}, Align2::center_center(), "\u2013", prop(big), c::caption);
        sp.text({cx, S.bottom - 18.0f}, Align2::center_center(), ctx.live ? "no pitch" : "waiting for a voice",
                prop(10.0f), c::caption);
    }
    paint_card(p, S);
}

void draw_note_strip(EffectPanelContext& ctx, const wx::Ui& ui, const TuneLayout& l, const CommandContext& command,
                     const TuneNoteMap& map, std::uint32_t root, const PitchFrame& f) {
    const wx::Painter p = ui.painter();
    const Rect& row = l.strip_row;
    // Leaves room for two toggles with 3 px between them. With the 3 px trimmed off each cell, 12
    // px remain between the last note and the first toggle.
    const float strip_right = l.R - 2.0f * l.toggle - 12.0f;
    const float cw = (strip_right - l.L) / 12.0f;
    // The click is only remembered here and applied after the loop, so all twelve cells are drawn
    // from the same map.
    std::optional<std::size_t> clicked;
    const bool voiced = f.slots.voiced;
    // -1 equals no pitch class, so nothing is marked while unvoiced. These marks follow the live
    // readouts and vanish at once, whereas the note card holds its last note a little longer.
    const int sung_pc = voiced ? ((note_number(f.slots.sung) % 12) + 12) % 12 : -1;
    const int target_pc = voiced && f.slots.target > 1.0f ? ((note_number(f.slots.target) % 12) + 12) % 12 : -1;
    for (std::uint32_t pc = 0; pc < 12; ++pc) {
        const Rect cell{l.L + float(pc) * cw, row.top, l.L + float(pc) * cw + cw - 3.0f, row.bottom};
        const wx::Response resp =
            ui.interact(to_wx(cell), ui.make_id("tune_note", command.origin, pc), wx::Sense::click_only());
        const std::uint8_t st = map[pc];
        const wx::Color base = is_black(pc) ? k_black_key : k_white_key;
        wx::Color fill = st == 1 ? mix_colour(base, k_tune_accent, pc == root ? 0.42f : 0.26f) : st == 0 ? c::well : base;
        if (resp.hovered) fill = mix_colour(fill, wx::Color::white(), 0.07f);
        p.rect_filled(to_wx(cell), wx::CornerRadii::same(3.0f), fill);
        if (st == 2) {
            const float sh = row.height();
            const wx::Painter hp = p.with_clip(to_wx(cell.inset(1.0f)));
            // Starts one row height left of the cell so that the slanted lines also fill its lower
            // left corner.
            for (float x = cell.left - sh; x < cell.right; x += 7.0f)
                hp.line_segment({x, row.bottom}, {x + sh, row.top}, {1.0f, with_opacity(c::caption, 127)});
        }
        if (int(pc) == target_pc)
            p.rect_stroke(to_wx(cell), wx::CornerRadii::same(3.0f), {2.0f, wx::Color::white()});
        else
            p.rect_stroke(to_wx(cell), wx::CornerRadii::same(3.0f),
                          {1.0f, st == 1 ? mix_colour(c::outline, k_tune_accent, 0.6f) : c::outline});
        const wx::Color text = st == 2 ? c::dim : st == 0 ? c::caption : mix_colour(k_tune_accent, wx::Color::white(), 0.45f);
        const std::string_view name = widgets::note_names[pc];
        const float cx = cell.centre_x();
        if (l.wide) {
            p.text({cx, row.centre_y() - 5.0f}, Align2::center_center(), name, prop(12.5f), text);
            const std::string_view cap = st == 2 ? "BYPASS" : st == 0 ? "OFF" : pc == root ? "ROOT" : "ON";
            paint_caption(p, cx, row.bottom - 9.0f, Align2::center_center(), cap, with_opacity(text, 191));
        } else {
            p.text({cx, row.centre_y()}, Align2::center_center(), name, prop(10.5f), text);
            if (pc == root && st == 1) p.circle_filled({cx, row.bottom - 4.5f}, 1.5f, text);
        }
        if (int(pc) == sung_pc)
            p.rect_filled(to_wx(Rect{cell.left + 3.0f, row.top + 2.0f, cell.right - 3.0f, row.top + 4.5f}),
                          wx::CornerRadii::same(1.0f), k_sung);
        if ((f.midi_mask >> pc) & 1u)
            p.rect_filled(to_wx(Rect{cell.left + 3.0f, row.bottom - 4.5f, cell.right - 3.0f, row.bottom - 2.0f}),
                          wx::CornerRadii::same(1.0f), k_midi);
        ui.hover_text(resp, fmt::format("{}: {}. Click to switch between on (a target), off, and bypass (left as sung).",
                                        name, state_word(st)));
        if (resp.clicked) clicked = pc;
    }
    // Writes all twelve notes, not just the clicked one: under a preset scale the map comes from
    // the scale table, and the stored note parameters may differ from what is shown. The root on
    // display is stored as well, because following the project is switched off.
    if (clicked) {
        TuneNoteMap next = map;
        next[*clicked] = tune_note_next(next[*clicked]);
        json::Value obj = json::Value::object();
        obj["follow_project"] = 0.0;
        obj["key"] = double(root);
        obj["scale"] = 13.0;
        apply_params_json(ctx.panel, note_map_object(std::move(obj), next));
    }
    const float t0 = l.R - 2.0f * l.toggle - 3.0f;
    widgets::draw_param_toggle(ctx.panel, mut(ui), to_wx(Rect{t0, row.top, t0 + l.toggle, row.bottom}), "hard_tune",
                               l.wide ? "HARD TUNE" : "HARD", k_hard);
    widgets::draw_param_toggle(ctx.panel, mut(ui), to_wx(Rect{l.R - l.toggle, row.top, l.R, row.bottom}),
                               "midi_target", l.wide ? "MIDI TARGET" : "MIDI", k_midi);
}

void draw_controls_row(EffectPanelContext& ctx, const wx::Ui& ui, const TuneLayout& l, const CommandContext& command,
                       const TuneNoteMap& map, KeyScale ks) {
    const Rect& row = l.controls_row;
    // One width unit, after taking off the four 5 px gaps between the five controls. The shares
    // must add up to l.units for the row to end at the right edge; when wide, 2 + 1.2 + 2.6 + 1.8
    // + 2.4 = 10.
    const float u = (l.R - l.L - 20.0f) / l.units;
    float x = l.L;
    // Each call moves x on, so the order of the calls below is the order on screen, and every
    // control must take exactly one rectangle per frame.
    auto next_rect = [&](float width) {
        const Rect r{x, row.top, x + width, row.bottom};
        x += width + 5.0f;
        return to_wx(r);
    };
    static const std::vector<std::string> modes = {"Live", "Mix"};
    const double mode_v = param_value(ctx.panel.view, "mode");
    const std::size_t mode = mode_v < 0.0 ? 0u : std::min<std::size_t>(std::size_t(std::lround(mode_v)), 1u);
    if (auto pick = widgets::draw_segmented_choice(mut(ui), next_rect(2.0f * u), ui.make_id("seg", command.origin, "mode"),
                                                   modes, mode, k_live))
        set_param(ctx.panel, "mode", double(*pick));

    static const std::vector<std::string> keys(std::begin(widgets::note_names), std::end(widgets::note_names));
    if (auto k = widgets::draw_dropdown(mut(ui), next_rect(1.2f * u), ui.make_id("tune_key", command.origin), keys,
                                        ks.key)) {
        // Picking a key by hand stops following the project. The scale is written along with it,
        // since the one on display may have come from the project rather than from the stored
        // parameter.
        json::Value obj = json::Value::object();
        obj["follow_project"] = 0.0;
        obj["key"] = double(*k);
        obj["scale"] = double(ks.scale);
        apply_params_json(ctx.panel, obj);
    }
    static const std::vector<std::string> scales = [] {
        std::vector<std::string> v;
        // Adds exactly tune_scale_custom names, so the "Custom" entry lands on that index and a
        // picked index can be stored as the scale unchanged.
        for (std::size_t i = 0; i < tune_scale_custom; ++i) v.emplace_back(tune_scales()[i].display_name);
        v.emplace_back("Custom");
        return v;
    }();
    if (auto sc = widgets::draw_dropdown(mut(ui), next_rect(l.scale_share * u), ui.make_id("tune_scale", command.origin),
                                         scales, ks.scale)) {
        json::Value obj = json::Value::object();
        obj["follow_project"] = 0.0;
        obj["key"] = double(ks.key);
        obj["scale"] = double(*sc);
        // Switching to Custom copies the notes now shown into the note parameters, so editing
        // starts from the previous scale. Other scales leave the stored notes alone.
        apply_params_json(ctx.panel, *sc == tune_scale_custom ? note_map_object(std::move(obj), map) : obj);
    }
    const bool follow = param_value(ctx.panel.view, "follow_project") > 0.5;
    const wx::Response chip = widgets::draw_chip(mut(ui), next_rect(1.8f * u), ui.make_id("tune_follow", command.origin),
                                                 l.wide ? "Follow project" : "Project key", follow, k_tune_accent);
    const std::string project_key = ctx.song ? ctx.song->key : "C", project_scale = ctx.song ? ctx.song->scale : "major";
    ui.hover_text(chip, fmt::format("Use the project's key and scale ({} {})", project_key, project_scale));
    if (chip.clicked) set_param(ctx.panel, "follow_project", follow ? 0.0 : 1.0);

    static const std::vector<std::string> voices = {"Bass / Baritone", "Alto / Tenor", "Soprano", "Instrument"};
    const double voice_v = param_value(ctx.panel.view, "voice");
    // NaN passes through std::clamp unchanged and can't be cast to an integer, so it is replaced
    // by 0 first. After that 2.6 gives 3, and 9 is capped at 3.
    const std::size_t voice = std::size_t(std::clamp(std::isfinite(voice_v) ? std::round(voice_v) : 0.0, 0.0, 3.0));
    if (auto v = widgets::draw_dropdown(mut(ui), next_rect(l.voice_share * u), ui.make_id("tune_voice", command.origin),
                                        voices, voice))
        set_param(ctx.panel, "voice", double(*v));
}

// One knob's parameter, caption and two value formatters. Under hard tune hard_text replaces text,
// and knobs marked greyed lose their accent colour; the stored parameter isn't touched, so its
// value shows again afterwards.
struct TuneKnob {
    std::string_view key, label;
    bool greyed;
    std::string (*text)(double);
    std::string (*hard_text)(double);
};

void draw_bottom_card(EffectPanelContext& ctx, const wx::Ui& ui, const TuneLayout& l) {
    const wx::Painter p = ui.painter();
    p.rect(to_wx(Rect{l.L, l.y4, l.R, l.B}), wx::CornerRadii::same(4.0f), c::card, {1.0f, c::outline});
    static constexpr TuneKnob knobs[] = {
        {"speed_ms", "RETUNE SPEED", true, format_tune_speed, format_hard_tune_speed},
        {"humanize", "HUMANIZE", true, widgets::percent_text, format_hard_tune_zero},
        {"vibrato", "VIBRATO", true, format_tune_vibrato, format_hard_tune_zero},
        {"formant", "FORMANT", false, widgets::semitone_text, widgets::semitone_text},
        {"amount", "AMOUNT", true, widgets::percent_text, format_hard_tune_amount},
    };
    const bool hard = param_value(ctx.panel.view, "hard_tune") > 0.5;
    // A cell is a fifth of the card but at most 96 px wider than the knob. The row is centred, so
    // knob 2 sits exactly in the middle and on wide panels the spare space goes to both sides.
    const float cell = std::min((l.R - l.L) / 5.0f, l.knob + 96.0f);
    for (std::size_t i = 0; i < 5; ++i) {
        const TuneKnob& k = knobs[i];
        const bool grey = hard && k.greyed;
        widgets::KnobExtra extra{hard ? k.hard_text : k.text};
        widgets::draw_param_knob(ctx.panel, mut(ui), (l.L + l.R) / 2.0f - 2.5f * cell + (float(i) + 0.5f) * cell,
                                 l.y4 + 10.0f + l.knob / 2.0f, l.knob, k.key, k.label,
                                 grey ? c::caption : k_tune_accent, &extra);
    }
    if (!l.wide) return;
    struct Field {
        std::string_view key, label;
        widgets::ValueKind kind;
    };
    using VK = widgets::ValueKind;
    static constexpr Field fields[] = {
        {"tolerance", "TOLERANCE", VK::Cents}, {"transpose", "TRANSPOSE", VK::Semitones}, {"fine", "FINE", VK::Cents},
        {"reference_hz", "REFERENCE", VK::Hz},  {"vib_depth", "ADD VIBRATO", VK::Cents},  {"vib_rate_hz", "VIB RATE", VK::Hz},
        {"vib_delay_ms", "VIB ONSET", VK::Ms},  {"range_low", "LOWEST", VK::Note},        {"range_high", "HIGHEST", VK::Note},
        {"mix", "MIX", VK::Percent},           {"output_db", "OUTPUT", VK::Db},
    };
    // Eleven fields of one unit and a toggle of 1.4 units make 12.4, within a 12 px margin on each
    // side. Adding a field means changing this divisor and the toggle's offset of 11 units below.
    const float td = (l.R - l.L - 24.0f) / 12.4f;
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        const float x0 = l.L + 12.0f + float(i) * td;
        widgets::draw_param_field(ctx.panel, mut(ui), to_wx(Rect{x0, l.B - 42.0f, x0 + td - 6.0f, l.B - 10.0f}),
                                  fields[i].key, fields[i].label, fields[i].kind);
    }
    const float x0 = l.L + 12.0f + 11.0f * td;
    widgets::draw_param_toggle(ctx.panel, mut(ui), to_wx(Rect{x0, l.B - 30.0f, x0 + 1.4f * td - 6.0f, l.B - 10.0f}),
                               "formant_follow", "Formant follows pitch", k_tune_accent);
}

}  // namespace

// Gives the state of each pitch class, with index 0 as C. A preset scale yields only on and off;
// bypass can come only from the custom notes.
TuneNoteMap tune_note_map(std::uint32_t root, std::uint32_t scale, const ParamValues& params) {
    TuneNoteMap map{};
    if (scale < tune_scale_custom) {
        // The scale's steps count from the root and wrap at the octave: root 9 with step 4 gives
        // 13 % 12 = 1.
        for (std::uint8_t i : tune_scales()[scale].pitch_classes) map[(root + i) % 12] = 1;
        return map;
    }
    for (std::size_t p = 0; p < 12; ++p) {
        auto it = params.find(tune_note_keys[p]);
        // A missing or non-finite note counts as on. Others are rounded and clamped, so 0.4 is off
        // and 7 becomes bypass.
        const double v = it == params.end() || !std::isfinite(it->second) ? 1.0 : std::round(it->second);
        map[p] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 2.0));
    }
    return map;
}

// Clicks cycle on, off, bypass and back to on; a value outside 0 to 2 also goes to on.
std::uint8_t tune_note_next(std::uint8_t state) noexcept { return state == 1 ? 0 : state == 0 ? 2 : 1; }

std::string format_tune_speed(double v) {
    if (v < 0.05) return "0 ms";
    return v < 100.0 ? widgets::fixed(v, 1) + " ms" : widgets::fixed(v, 0) + " ms";
}
// The words take over where rounding would give 100 % or 0 %, so those two numbers don't appear.
std::string format_tune_vibrato(double v) {
    if (v > 0.995) return "keep";
    if (v < 0.005) return "flat";
    return widgets::fixed(v * 100.0, 0) + " %";
}
// The hard tune formatters ignore the value and show a fixed text; the parameter is there only to
// match the function pointer in TuneKnob.
std::string format_hard_tune_speed(double) { return "0 ms"; }
std::string format_hard_tune_zero(double) { return "0 %"; }
std::string format_hard_tune_amount(double) { return "100 %"; }

// Stacks the rows upwards from the bottom edge and leaves the remaining height to the graph and
// the note card. A 900 by 562 panel at the origin is wide: y4 = 550 - 80 - 40 - 12 = 418, the
// controls span 390 to 412, the note strip 340 to 384, and the graph ends at 334. Padding and
// sizes must be chosen first, as every edge derives from them.
TuneLayout tune_layout(const Rect& panel) noexcept {
    TuneLayout l;
    l.wide = panel.width() >= 780.0f;
    if (l.wide) {
        l.pad = 12, l.knob = 46, l.strip = 44, l.toggle = 108, l.units = 10.0f, l.scale_share = 2.6f,
        l.voice_share = 2.4f, l.label_column = 38;
    }
    l.L = panel.left + l.pad, l.T = panel.top + l.pad, l.R = panel.right - l.pad, l.B = panel.bottom - l.pad;
    l.y4 = l.B - (l.knob + 34.0f) - (l.wide ? 40.0f : 0.0f) - 12.0f;
    l.controls_row = {l.L, l.y4 - 28.0f, l.R, l.y4 - 6.0f};
    l.strip_row = {l.L, l.y4 - 34.0f - l.strip, l.R, l.y4 - 34.0f};
    const float gb = l.y4 - 40.0f - l.strip;
    const float side = l.wide ? std::clamp(0.26f * (l.R - l.L), 210.0f, 300.0f) : 124.0f;
    l.side = {l.R - side, l.T, l.R, gb};
    l.graph = {l.L, l.T, l.R - side - 6.0f, gb};
    return l;
}

// Eases the graph's centre and span, in semitones, towards the sung and tuned pitches in the
// history. The target isn't passed in, so it doesn't move the view. A span of 0 or less means the
// view hasn't been set yet.
void tune_view_update(float& centre, float& span, std::span<const float> sung, std::span<const float> tuned,
                      std::uint32_t root, bool wide, float dt) noexcept {
    const float min_span = wide ? 14.0f : 11.0f;
    float lo = 1e9f, hi = -1e9f;
    // Only pitches a voice can have: a torn or corrupt value must not stretch the view to millions of rows.
    for (auto ring : {sung, tuned})
        for (float v : ring)
            if (voiced_value(v)) lo = std::min(lo, v), hi = std::max(hi, v);
    // lo stays above hi only when no voiced value was found. The view then keeps still, or on
    // first use opens around the root in the octave from note 60.
    if (lo > hi) {
        if (span <= 0.0f) centre = float(root) + 60.0f, span = min_span;
        return;
    }
    // Leaves 2.5 semitones free above and below: pitches from 57 to 69 give centre 63 and span 17.
    const float want_c = (lo + hi) / 2.0f, want_s = std::max(hi - lo + 5.0f, min_span);
    if (span <= 0.0f) {
        centre = want_c, span = want_s;
        return;
    }
    // Covers part of the remaining distance each frame, 4% at a step of 16 ms. The cap at 1 means
    // a stall of 0.4 s or more lands on the goal instead of overshooting.
    const float k = std::min(2.5f * dt, 1.0f);
    centre += k * (want_c - centre);
    span += k * (want_s - span);
}

// Joins neighbouring points with the same target into bars. Both indices are inclusive: 0, 60, 60,
// 62 gives {1, 2, 60} and {3, 3, 62}.
std::vector<TuneBar> tune_target_bars(std::span<const float> target) {
    std::vector<TuneBar> bars;
    std::size_t i = 0;
    while (i < target.size()) {
        if (!voiced_value(target[i])) {
            ++i;
            continue;
        }
        // Later points are compared with the bar's first value, not with their neighbour, so a
        // slow drift starts a new bar once it passes 0.01 instead of stretching one bar along.
        const float v = target[i];
        std::size_t j = i;
        while (j + 1 < target.size() && voiced_value(target[j + 1]) && std::fabs(target[j + 1] - v) <= 0.01f) ++j;
        bars.push_back({i, j, v});
        i = j + 1;
    }
    return bars;
}

// Updates the held note readout and returns whether to show it. When the voice stops, the last
// values stay for up to 0.45 s, which bridges short gaps without flicker.
bool tune_readout_step(TuneReadout& r, const TuneSlots& s, float dt) noexcept {
    if (s.voiced) {
        // Without a target the nearest semitone stands in: sung 60.2 gives note 60 and about +20
        // cents.
        r.note = s.target > 1.0f ? s.target : std::round(s.sung);
        float cents = (s.sung - r.note) * 100.0f;
        // Smooths only while the previous reading is still held; after a longer silence the first
        // value is taken as it is, not eased from an old one. At 60 frames a second a step covers
        // about 23% of the difference.
        if (r.hold > 0.0f) cents = r.cents + std::min(14.0f * dt, 1.0f) * (cents - r.cents);
        r.cents = cents;
        r.correction = s.correction;
        r.hold = 0.45f;
        return true;
    }
    r.hold = std::max(r.hold - dt, 0.0f);
    return r.hold > 0.0f;
}

// The limits are inclusive: exactly 10 cents is still green and exactly 25 still yellow, on either
// side of the note.
wx::Color tune_cents_colour(float cents) noexcept {
    const float a = std::fabs(cents);
    return a <= 10.0f ? wx::Color::hex(0x58b98a) : a <= 25.0f ? wx::Color::hex(0xd8c24a) : wx::Color::hex(0xe06a4a);
}

// Less than half a cent would round to zero, so words replace a signed 0.
std::string tune_cents_text(float cents) {
    if (std::fabs(cents) < 0.5f) return "in tune";
    return widgets::fixed_signed(cents, 0) + " cents";
}

std::string tune_correction_text(float cents) {
    if (std::fabs(cents) < 0.5f) return "as sung";
    return "moved " + widgets::fixed_signed(cents, 0);
}

void draw_tune_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command) {
    const TuneLayout l = tune_layout(rect);
    // With no song the project counts as C major, the same fallback the controls row uses in its
    // hint.
    const std::string project_key = ctx.song ? ctx.song->key : "C", project_scale = ctx.song ? ctx.song->scale : "major";
    const KeyScale ks = resolve_key_scale(command.params, project_key, project_scale);
    const TuneNoteMap map = tune_note_map(ks.key, ks.scale, command.params);
    // Taken once and passed to both the graph and the note card, so their easing runs on the same
    // time step.
    const float dt = panel_frame_step(ui, "tune");
    // At the default 120 points a second this is 7.5 s of history when wide and 4 s when narrow.
    const PitchFrame f = read_pitch_taps(ctx.memory.taps.get(), l.wide ? 900 : 480);
    draw_pitch_card(ui, l, map, ks.key, ctx.memory, f, dt);
    draw_note_card(ctx, ui, l, command, f, dt);
    draw_note_strip(ctx, ui, l, command, map, ks.key, f);
    draw_controls_row(ctx, ui, l, command, map, ks);
    draw_bottom_card(ctx, ui, l);
}

}  // namespace quelvor::panel
