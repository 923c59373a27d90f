// The sequencer view: step recording, the strip (rate, gate, swing, latch)
// and the sixteen-step grid with its switch rows, legend and length handles.
#include <cmath>
#include <fmt/format.h>

#include "dsp/vintrel/processor.h"
#include "vintrel/kit.h"
#include "vintrel/knob.h"
#include "vintrel/sections.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

// The position in this list is the value of seq_rate: picking "1/16" sends 4. A change of order
// would change what stored values mean.
constexpr std::string_view k_rates[7] = {"1/4", "1/8d", "1/8", "1/8t", "1/16", "1/16t", "1/32"};

// The strength k is in 255ths, so 255 leaves the colour as it is and 71 keeps about 28% of it.
wx::Color scaled(wx::Color c, int k) { return c.gamma_multiply(static_cast<float>(k) / 255.0f); }

// Steps count from 1 in the keys: step_key(3, "note") is "seq_s3_note". Loops that count from 0
// must add 1 first.
std::string step_key(int n, std::string_view part) { return fmt::format("seq_s{}_{}", n, part); }

// Called once per drawn frame. A new key is noticed when the engine's note counter differs from
// the one kept in the panel memory, and each change writes one step. Two notes between frames
// therefore make a single step, with the last key.
void record_step(PanelContext& ctx, const wx::Ui& ui, VintrelPanelMemory& m, const DelayBank* taps, std::uint64_t L) {
    if ((m.rec_on & 0xff) == 0) return;
    const float count = taps != nullptr ? taps->readout(vslot_note_ons) : 0.0f;
    // A negative count means recording has just begun. The present count becomes the baseline, so
    // keys played before REC are not recorded.
    if (m.rec_last_count < 0.0f) {
        m.rec_on = 1;
        m.rec_last_count = count;
        return;
    }
    if (count == m.rec_last_count) return;
    const std::int32_t key = taps != nullptr ? vintrel_trunc_i32(taps->readout(vslot_last_key)) : 0;
    wx::Memory& mem = ui.ctx().memory();
    // The root key lives in the toolkit's memory, because it must last from frame to frame. The
    // first step of a recording overwrites what an earlier recording left there; if the entry is
    // missing, the present key stands in.
    const wx::Id root_id = ui.make_id("qk_rec_root");
    std::int32_t root = key;
    if (const std::int32_t* kept = mem.get<std::int32_t>(root_id)) root = *kept;
    if (m.rec_steps == 0) {
        mem.insert(root_id, key);
        root = key;
    }
    const std::uint64_t n = m.rec_steps + 1;
    json::Value object = json::Value::object();
    // Pitches are stored relative to the root and held at two octaves either way: root 60 and key
    // 65 give 5, key 100 gives 24. The subtraction is done in 64 bits so that no pair of readouts
    // can overflow it.
    object[step_key(static_cast<int>(n), "note")] = std::clamp(static_cast<std::int64_t>(key) - root, std::int64_t{-24}, std::int64_t{24});
    object[step_key(static_cast<int>(n), "on")] = 1;
    // The length grows with the recording but never shrinks: step 3 leaves a length of 12 alone
    // and raises a length of 2 to 3.
    object["seq_length"] = std::max<std::uint64_t>(L, n);
    apply_params_json(ctx, object);
    // Recording ends by itself after the sixteenth step. This also keeps the red marker in the
    // grid from being drawn past the last column.
    m.rec_on = n < 16 ? 1 : 0;
    m.rec_steps = n;
    m.rec_last_count = count;
}

void fader(PanelContext& ctx, const wx::Ui& ui, const Rect& f, std::string_view key, std::string_view label) {
    const wx::Id id = ui.make_id("qk_sf", key);
    const wx::Response r = ui.interact(to_wx(f), id, wx::Sense::click_and_drag());
    const std::string_view keys[1] = {key};
    vintrel_learn_menu(ctx, ui, r, keys, to_wx(f));
    const ParamDescriptor* row = param_row(ctx.view, key);
    // Without a descriptor the fader falls back to a range of 0 to 1.
    const double lo = row != nullptr ? row->min : 0.0, hi = row != nullptr ? row->max : 1.0;
    const float fw = f.width();
    // The travel is added to the value at the press, with the full width covering the full range.
    // On a fader 100 points wide with a range of 0 to 1, 25 points add 0.25, or 0.0625 with shift.
    const widgets::KnobFrame st = run_vintrel_drag(ctx, ui, r, id, key, [&](const widgets::KnobDrag& d, wx::Vec2 t, bool shift) {
        return d.start_value + (hi - lo) * static_cast<double>(t.x) / (fw * (shift ? 4.0 : 1.0));
    });
    const wx::Painter p = ui.painter();
    const double shown = st.display;
    p.rect_filled(to_wx(f), wx::CornerRadii::same(4.0f), vcol::field);
    const float fill = fw * static_cast<float>((shown - lo) / (hi - lo));
    if (fill > 0.0f)
        p.rect_filled({{f.left, f.top}, {f.left + fill, f.bottom}}, wx::CornerRadii::same(4.0f), wx::Color::premultiplied(54, 42, 20, 56));
    paint_vintrel_caption(p, {f.left + 7.0f, f.centre_y()}, wx::Align2::left_center(), label, vcol::dim);
    // The percentage is the value itself times 100, while the fill is its position within the
    // range. The two agree only for a range of 0 to 1.
    p.text({f.right - 7.0f, f.centre_y()}, wx::Align2::right_center(), widgets::fixed(widgets::round_half_away(shown * 100.0), 0) + "%",
           {10.0f, wx::Family::monospace}, vcol::bright);
}

}  // namespace

StepScale vintrel_step_scale(float top, float bottom, std::span<const double> pitches) noexcept {
    // Starting from 0 means that only steps below the zero line affect the range; the scale always
    // has room for 24 semitones above it.
    double lowest = 0.0;
    for (double v : pitches)
        if (!std::isnan(v)) lowest = std::min(lowest, v);
    StepScale s;
    s.range = lowest < -12.0 ? 24.0f : 12.0f;
    // The height of 24 semitones, after 6 points of margin at each end. For 0 to 212 the range of
    // 24 gives 200 / 48 x 24 = 100 and puts zero at 106; the range of 12 gives 133.3 and puts it
    // at 139.3.
    s.s = (bottom - top - 12.0f) / (s.range + 24.0f) * 24.0f;
    s.zero = top + 6.0f + s.s;
    return s;
}

void draw_vintrel_step_sequencer(PanelContext& ctx, const wx::Ui& ui, const Rect& rect, const CommandContext& command,
                                 VintrelPanelMemory& memory, const DelayBank* taps, bool seq_on) {
    const float x0 = rect.left, y0 = rect.top, x1 = rect.right, y1 = rect.bottom, W = rect.width();
    const double len_value = param_value(ctx.view, "seq_length");
    // NaN is replaced before rounding, since clamp would let it through to the cast. The result is
    // from 1 to 16, which the comparisons with step indexes below rely on.
    const auto L = static_cast<std::uint64_t>(std::clamp(widgets::round_half_away(std::isnan(len_value) ? 1.0 : len_value), 1.0, 16.0));
    // Counts from 0, unlike the parameter keys. Without taps it is 0, but running is then false,
    // so no column lights up.
    const std::int32_t current = taps != nullptr ? vintrel_trunc_i32(taps->readout(vslot_step)) : 0;
    const bool running = taps != nullptr && taps->readout(vslot_clock) > 0.5f;
    record_step(ctx, ui, memory, taps, L);

    // The strip.
    const float rate_right = x0 + std::min(0.42f * W, 300.0f);
    const auto [changed, picked] =
        draw_vintrel_segments(ui, {x0, y0, rate_right, y0 + 22.0f}, "qk_seq_rate", k_rates,
                              static_cast<std::uint64_t>(vintrel_choice_index(param_value(ctx.view, "seq_rate"))));
    if (changed) set_vintrel_param(ctx, "seq_rate", static_cast<double>(picked));
    // The 80 points are the 72 of the lamp, the gap of 6 between the faders and 2 before the lamp.
    // On a narrow panel each fader keeps at least 60 points.
    const float xs = rate_right + 10.0f, fw = std::max((x1 - xs - 80.0f) / 2.0f, 60.0f);
    fader(ctx, ui, {xs, y0, xs + fw, y0 + 22.0f}, "seq_gate", "GATE");
    fader(ctx, ui, {xs + fw + 6.0f, y0, xs + 2.0f * fw + 6.0f, y0 + 22.0f}, "seq_swing", "SWING");
    draw_vintrel_lamp(ctx, ui, {x1 - 72.0f, y0, x1, y0 + 22.0f}, command, "seq_latch", "LATCH", vcol::amber);

    // The grid.
    const wx::Painter p = ui.painter();
    // The 67 points under the grid hold three switch rows of 15, which begin 4 below it, and the
    // line with the legend and length handles, centred 57 below.
    const float c = W / 16.0f, T = y0 + 30.0f, B = y1 - 67.0f;
    struct Step {
        bool on, tie, accent, glide;
    };
    Step steps[16];
    double pitches[16];
    // All pitches are read before the first column is drawn, because the lowest one sets the scale
    // for the whole grid.
    for (int n = 1; n <= 16; ++n) pitches[n - 1] = param_value(ctx.view, step_key(n, "note"));
    const StepScale sc = vintrel_step_scale(T, B, pitches);
    const float half = std::max(c - 8.0f, 4.0f) / 2.0f;
    p.rect_filled({{x0, T}, {x1, B}}, wx::CornerRadii::same(5.0f), vcol::field);
    // Shades the second and fourth groups of four steps, 5 to 8 and 13 to 16.
    for (int k : {1, 3})
        p.rect_filled({{x0 + 4.0f * k * c, T + 1.0f}, {x0 + 4.0f * k * c + 4.0f * c, B - 1.0f}}, {}, wx::Color::hex(0x0e0b0a));
    // The line at -24 is left out while the range is 12, as it would fall below the grid.
    for (float v : {-24.0f, -12.0f, 12.0f, 24.0f})
        if (v >= -sc.range) p.line_segment({x0 + 2.0f, sc.y(v)}, {x1 - 2.0f, sc.y(v)}, {1.0f, wx::Color::hex(0x1b1512)});
    p.line_segment({x0 + 2.0f, sc.zero}, {x1 - 2.0f, sc.zero}, {1.0f, wx::Color::hex(0x2d241e)});
    for (int n = 1; n <= 16; ++n)
        steps[n - 1] = {param_value(ctx.view, step_key(n, "on")) > 0.5, param_value(ctx.view, step_key(n, "tie")) > 0.5,
                        param_value(ctx.view, step_key(n, "accent")) > 0.5, param_value(ctx.view, step_key(n, "glide")) > 0.5};
    // The lit steps are gathered while the columns are drawn and linked afterwards, so the lines
    // lie on top of every column.
    struct Head {
        int index;
        wx::Vec2 at;
        Step flags;
    };
    std::vector<Head> heads;
    for (int i = 0; i < 16; ++i) {
        const int N = i + 1;
        const std::string key = step_key(N, "note");
        const float a = x0 + static_cast<float>(i) * c, m = a + c / 2.0f;
        const bool playing = i == current && running && seq_on;
        if (playing) p.rect_filled({{a + 1.0f, T + 2.0f}, {a + c - 1.0f, B - 2.0f}}, wx::CornerRadii::same(3.0f), scaled(vcol::amber, 30));
        if (i == 4 || i == 8 || i == 12) p.line_segment({a, T + 4.0f}, {a, B - 4.0f}, {1.0f, wx::Color::hex(0x261e19)});
        const wx::Id id = ui.make_id("qk_step", i);
        const wx::Response r = ui.interact({{a, T}, {a + c, B}}, id, wx::Sense::click_and_drag());
        const std::string_view keys[1] = {key};
        vintrel_learn_menu(ctx, ui, r, keys, {{a, T}, {a + c, B}});
        const float range = sc.range, per = sc.s / 24.0f;
        const widgets::KnobFrame f = run_vintrel_drag(ctx, ui, r, id, key, [&](const widgets::KnobDrag& d, wx::Vec2 t, bool shift) {
            // Screen y grows downward, so upward travel raises the pitch. Rounding applies to the
            // sum from the press, so slow drags still add up: at 5.1 points per semitone, 12
            // points up give +2, or +1 with shift.
            const double cand = widgets::round_half_away(d.start_value - static_cast<double>(t.y) / per / (shift ? 3.0 : 1.0));
            // A drag stops at the bottom of the scale in use, so pulling a step down does not make
            // the grid rescale under the pointer. A step that started lower keeps its start as the
            // limit: from -20 it can be raised and still be taken back to -20 after the range has
            // returned to 12.
            return std::clamp(cand, std::min(static_cast<double>(-range), d.start_value), 24.0);
        });
        if (r.double_clicked) set_vintrel_param(ctx, key, 0.0);
        const float v = static_cast<float>(f.display), y = sc.y(std::isnan(v) ? 0.0f : v);
        const bool in_length = static_cast<std::uint64_t>(i) < L;
        const wx::Color bar = in_length ? (steps[i].accent ? vcol::flame : vcol::amber) : vcol::unlit;
        const wx::Color rest = in_length ? wx::Color::hex(0x4a3d34) : vcol::unlit;
        if (steps[i].on) {
            // The bar runs from the zero line to the pitch, whichever is higher. The extra half
            // point leaves a thin trace when the pitch is 0.
            p.rect_filled({{m - half, std::min(y, sc.zero)}, {m + half, std::max(y, sc.zero) + 0.5f}}, wx::CornerRadii::same(2.0f),
                          scaled(bar, playing ? 140 : 71));
            if (playing) {
                p.rect_filled({{m - half - 3.0f, y - 5.5f}, {m + half + 3.0f, y + 5.5f}}, wx::CornerRadii::same(4.0f), scaled(bar, 89));
                p.rect_filled({{m - half, y - 2.5f}, {m + half, y + 2.5f}}, wx::CornerRadii::same(2.0f), wx::Color::white());
            } else {
                p.rect_filled({{m - half, y - 2.5f}, {m + half, y + 2.5f}}, wx::CornerRadii::same(2.0f), bar);
            }
            if (in_length && c > 22.0f && v != 0.0f)
                p.text({m, y - 10.5f}, wx::Align2::center_center(), widgets::fixed(std::isnan(v) ? 0.0 : widgets::round_half_away(v), 0),
                       {9.0f, wx::Family::monospace}, playing ? vcol::bright : scaled(bar, 204));
            heads.push_back({i, {m, y}, steps[i]});
        } else {
            // A step that is off shows only a ring on the zero line, whatever its pitch, but its
            // column can still be dragged.
            p.circle_stroke({m, sc.zero}, 3.0f, {1.0f, rest});
        }
        // Adding 0.0 turns a negative zero, as left by rounding -0.3, into plain zero, so the text
        // gets no stray minus sign.
        if (r.hovered || f.dragging)
            p.text({m, T + 9.0f}, wx::Align2::center_center(),
                   widgets::fixed_signed(std::isnan(v) ? 0.0 : widgets::round_half_away(v) + 0.0, 0), {9.5f, wx::Family::monospace},
                   vcol::bright);
        ui.hover_text(r, "Drag the step's pitch (semitones from the held key) \u00b7 double-click for 0");
    }
    for (std::size_t k = 1; k < heads.size(); ++k) {
        const Head& a = heads[k - 1];
        const Head& b = heads[k];
        // Only direct neighbours are joined, and the flags of the earlier step decide how. Glide
        // wins when both glide and tie are set.
        if (b.index != a.index + 1) continue;
        if (a.flags.glide) p.line_segment(a.at, b.at, {2.0f, scaled(vcol::amber, 204)});
        else if (a.flags.tie) p.line_segment(a.at, b.at, {1.0f, scaled(vcol::bright, 102)});
    }
    if ((memory.rec_on & 0xff) != 0) {
        // Marks the step the next key will fill: after three recorded steps, index 3 is the fourth
        // column.
        const float rx = x0 + static_cast<float>(memory.rec_steps) * c;
        p.rect_stroke({{rx + 1.0f, T + 1.0f}, {rx + c - 1.0f, B - 1.0f}}, wx::CornerRadii::same(3.0f), {1.5f, vcol::red});
    }
    p.rect_stroke({{x0, T}, {x1, B}}, wx::CornerRadii::same(5.0f), {1.0f, vcol::inner});

    struct SwitchRow {
        std::string_view key, label;
        wx::Color colour;
    };
    const SwitchRow rows[3] = {{"on", "STEP", vcol::amber}, {"accent", "ACCENT", vcol::flame}, {"glide", "GLIDE", vcol::orange}};
    for (int rr = 0; rr < 3; ++rr) {
        // The rows are 15 apart and each switch reaches 7.5 up and down, so the click areas touch
        // without overlapping.
        const float yr = B + 11.5f + 15.0f * static_cast<float>(rr);
        for (int i = 0; i < 16; ++i) {
            const float m = x0 + static_cast<float>(i) * c + c / 2.0f;
            // The order here has to match the rows array: 0 is on, 1 is accent, 2 is glide.
            const bool f = rr == 0 ? steps[i].on : rr == 1 ? steps[i].accent : steps[i].glide;
            const bool playing = i == current && running && seq_on;
            const wx::Response r = ui.interact({{m - c / 2.0f, yr - 7.5f}, {m + c / 2.0f, yr + 7.5f}}, ui.make_id(rr, i),
                                               wx::Sense::click_only());
            // Steps past the length look unlit even when their switch is set. A click there still
            // flips the stored state, so the change shows once the length includes the step.
            if (static_cast<std::uint64_t>(i) < L && f) {
                p.circle_filled({m, yr}, playing ? 7.0f : 5.0f, scaled(rows[rr].colour, playing ? 114 : 51));
                p.circle_filled({m, yr}, 3.0f, playing ? wx::Color::white() : rows[rr].colour);
            } else {
                p.circle_filled({m, yr}, 3.0f, r.hovered ? vcol::dim : wx::Color::hex(0x332a24));
            }
            if (r.clicked) set_vintrel_param(ctx, step_key(i + 1, rows[rr].key), f ? 0.0 : 1.0);
        }
    }
    const float yg = B + 57.0f;
    float x = x0, e = x0;
    for (const SwitchRow& row : rows) {
        p.circle_filled({x + 4.0f, yg}, 3.0f, row.colour);
        const wx::Rect t = p.text({x + 11.0f, yg}, wx::Align2::left_center(), row.label, {9.5f, wx::Family::proportional}, vcol::quiet);
        // Keeps the right end of the last legend text; the length handles may not come closer to
        // it than 34 points.
        e = t.max.x;
        x = e + 14.0f;
    }
    // Goes from the right and stops at the first handle that would crowd the legend, since those
    // further left would too. The lowest step numbers may therefore have no handle, more of them
    // on a narrow panel.
    for (int n = 16; n >= 1; --n) {
        const float left = x0 + static_cast<float>(n - 1) * c;
        if (left < e + 34.0f) break;
        const wx::Response r = ui.interact({{left, yg - 7.0f}, {left + c, yg + 7.0f}}, ui.make_id("qk_len", n - 1), wx::Sense::click_only());
        p.text({left + c / 2.0f, yg}, wx::Align2::center_center(), fmt::format("{}", n), {9.0f, wx::Family::monospace},
               static_cast<std::uint64_t>(n) == L ? vcol::amber : r.hovered ? vcol::bright : vcol::quiet);
        ui.hover_text(r, "Click to make this the last step");
        if (r.clicked) set_vintrel_param(ctx, "seq_length", static_cast<double>(n));
    }
}

}  // namespace quelvor::panel
