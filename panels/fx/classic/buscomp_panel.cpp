/*
 * Draws the bus compressor panel and writes its parameters from the controls. The frame splits the
 * panel into an upper area with two side knobs, a reduction meter and the level graph, a sidechain
 * row, and a bottom strip of stepped choices. Each stage's rectangle follows from the one before:
 * the meter returns where the graph starts, and the threshold handle is placed on that graph. The
 * mapping in bus_threshold_y, the drag formula and the graph floor of -48 dB share one scale and
 * must change together. Tap readout 0 is the reduction shown in the meter.
 */
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "fx/cards.h"
#include "fx/classic/classic_panels.h"
#include "fx/controls.h"
#include "fx/dynamics_frame.h"
#include "fx/param_handle.h"
#include "fx/sidechain_row.h"
#include "fx/space/tempo_sync.h"
#include "widgets/field.h"

namespace quelvor::panel {

namespace {

using wx::Align2;
namespace c = fx_colour;

constexpr wx::Color k_accent = wx::Color::hex(0x5b8def);

void field(PanelContext& ctx, const wx::Ui& ui, const Rect& r, std::string_view key, widgets::ValueKind kind,
           std::string_view caption, float gap) {
    // The field needs a mutable Ui while the panel functions pass a const one, hence the cast.
    widgets::draw_param_field(ctx, const_cast<wx::Ui&>(ui), to_wx(r), key, "", kind);
    paint_caption(ui.painter(), r.left - gap, r.centre_y(), Align2::right_center(), caption, c::caption);
}

}  // namespace

float bus_threshold_y(const Rect& G, float t) noexcept {
    // The top 21 px of the graph are the legend band, the same offset that paint_level_gr_graph
    // uses for its plot.
    const float plot_height = G.height() - 21.0f;
    // The 54 dB run from -48 at the bottom to +6 at the top. There is no clamp: a threshold
    // outside the range gives a y outside the plot.
    return G.bottom - (t + 48.0f) / 54.0f * plot_height;
}

std::string threshold_label(float t) {
    // Near zero the signed format would print "+0.0" or "-0.0", so this case returns a text
    // without a sign.
    if (std::fabs(t) < 0.05f) return "0.0 dB";
    return fmt::format("{:+.1f} dB", t);
}

void draw_buscomp_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command) {
    const wx::Painter p = ui.painter();
    const wx::Color accent = panel_accent(command.bypass, k_accent);
    const DelayBank* taps = ctx.memory.taps.get();
    const bool keyed = command.sidechain.has_value();
    const ClassicFrame f = classic_frame(rect);
    const Rect& in = f.inner;
    const float o = f.strip_top, k = f.knob;

    paint_filled_card(p, {in.left, o, in.right, in.bottom});
    // The upper area ends 38 px above the strip, which leaves room for the 22 px sidechain row
    // with 8 px above and below it.
    const ClassicLayout l = classic_panel_layout(p, {in.left, in.top, in.right, o - 38.0f}, f.wide);
    const SecondText note{"KEYED", k_key_colour};
    const float below = paint_level_meter(p, l.centre, "GAIN REDUCTION", taps != nullptr ? taps->readout(0) : 0.0f, 12.0f,
                                          true, keyed ? &note : nullptr);
    const Rect G{l.centre.left, below, l.centre.right, l.centre.bottom};
    paint_level_gr_graph(p, G, taps, -48.0f, keyed);

    // The threshold handle on the graph's -48..+6 dB scale.
    const float t = static_cast<float>(param_value(ctx.panel.view, "threshold_db"));
    const float plot_height = G.height() - 21.0f;
    // The position comes from the value read before the drag is handled, so the line and its label
    // show that value in this frame.
    const float y = bus_threshold_y(G, t);
    const HandleResponse h = drag_param_handle(
        ctx.panel, ui, command, "bus_thr", {G.left, y - 6.0f, G.right, y + 6.0f}, "threshold_db",
        [plot_height](double s, wx::Vec2 d, bool shift) {
            // Upward movement is negative y and raises the threshold. On a 333 px plot, 37 px up
            // add 37 * 54 / 333 = 6 dB, or 1.5 dB with shift. The minimum height of 1 avoids a
            // division by zero.
            return s - double(d.y) * 54.0 / double(std::max(plot_height, 1.0f)) * (shift ? 0.25 : 1.0);
        },
        wx::CursorIcon::resize_ns);
    const wx::Painter gp = p.with_clip(to_wx(G).shrink(1.0f));
    const Point line[2] = {{G.left, y}, {G.right, y}};
    paint_dashed_line(gp, line, h.active() ? wx::Stroke{1.5f, accent} : wx::Stroke{1.0f, with_opacity(accent, 204)}, 4.0f,
                      3.0f);
    gp.text({G.left + 8.0f, y - 7.0f}, Align2::left_center(), threshold_label(t), mono(9.0f), accent);

    for (auto [col, key, label, caption] : {std::tuple{l.left, "threshold_db", "THRESHOLD", "HOW MUCH"},
                                            std::tuple{l.right, "makeup_db", "MAKE-UP", "LEVEL OUT"}}) {
        fx_knob(ctx.panel, ui, col.centre_x(), col.centre_y() - 14.0f, l.meter_size, key, label, accent);
        paint_caption(p, col.centre_x(), col.top + 12.0f, Align2::center_center(), caption, c::caption);
    }

    // The space kept free on the right holds one field in the wide layout, and two in the narrow
    // one, where the mix has no knob in the strip.
    const Rect row{in.left, o - 30.0f, in.right - (f.wide ? 120.0f : 196.0f), o - 8.0f};
    draw_sidechain_controls(ctx.panel, ui, row, command.sidechain, false);
    if (f.wide) {
        field(ctx.panel, ui, {in.right - 56.0f, o - 30.0f, in.right, o - 8.0f}, "sc_hpf_hz", widgets::ValueKind::Hz,
              "SC HPF", 6.0f);
    } else {
        const Rect mix{in.right - 52.0f, o - 30.0f, in.right, o - 8.0f};
        field(ctx.panel, ui, mix, "mix", widgets::ValueKind::Percent, "MIX", 5.0f);
        // The narrow row is laid out from right to left: the left edge of the "MIX" caption
        // decides where the filter field ends. With in.right = 400 and a 20 px caption, mix starts
        // at 348, its caption at 323, and the filter box covers 257 to 313.
        const float mix_caption_left = mix.left - 5.0f - caption_width(p, "MIX");
        field(ctx.panel, ui, {mix_caption_left - 10.0f - 56.0f, o - 30.0f, mix_caption_left - 10.0f, o - 8.0f},
              "sc_hpf_hz", widgets::ValueKind::Hz, "SC HPF", 5.0f);
    }

    const float c1 = f.wide ? 34.0f : 26.0f, g = f.wide ? 16.0f : 10.0f;
    const float y0 = o + k / 2.0f - 1.0f;
    // The widths follow the number of cells: 3, 6 and 5, with 14 px more for "Auto". In the wide
    // layout with in.left = 12, ratio covers 22 to 124, attack 140 to 344 and release 360 to 544.
    const Rect ratio{in.left + 10.0f, y0, in.left + 10.0f + 3.0f * c1, y0 + 22.0f};
    const Rect attack{ratio.right + g, y0, ratio.right + g + 6.0f * c1, y0 + 22.0f};
    const Rect release{attack.right + g, y0, attack.right + g + 5.0f * c1 + 14.0f, y0 + 22.0f};
    static const std::vector<std::string> ratio_labels = {"2", "4", "10"};
    static const std::vector<std::string> attack_labels = {".1", ".3", "1", "3", "10", "30"};
    static const std::vector<std::string> release_labels = {".1", ".3", ".6", "1.2", "Auto"};
    // A picked cell index is used directly on these arrays, so their order must match the labels
    // above.
    constexpr double ratios[] = {2, 4, 10};
    constexpr double attacks[] = {0.1, 0.3, 1, 3, 10, 30};
    // One entry shorter than its labels: index 4 is "Auto" and must never be used to read this
    // array.
    constexpr double releases[] = {0.1, 0.3, 0.6, 1.2};
    for (auto [r, caption] : {std::pair{ratio, "RATIO"}, std::pair{attack, "ATTACK ms"}, std::pair{release, "RELEASE s"}})
        paint_caption(p, r.centre_x(), y0 + 34.0f, Align2::center_center(), caption, c::dim);
    // A value between the steps highlights the nearest cell but stays as it is until a cell is
    // picked.
    if (auto pick = fx_segmented_choice(ui, ratio, ui.make_id("bus_ratio", command.origin), ratio_labels,
                                        nearest_log_step(param_value(ctx.panel.view, "ratio"), ratios), accent))
        write_params(ctx.panel, {{"ratio", ratios[*pick]}});
    if (auto pick = fx_segmented_choice(ui, attack, ui.make_id("bus_att", command.origin), attack_labels,
                                        nearest_log_step(param_value(ctx.panel.view, "attack_ms"), attacks), accent))
        write_params(ctx.panel, {{"attack_ms", attacks[*pick]}});
    const bool auto_release = param_value(ctx.panel.view, "auto_release") > 0.5;
    // While auto release is on, "Auto" is highlighted whatever release_s holds.
    const std::size_t rel = auto_release ? 4 : nearest_log_step(param_value(ctx.panel.view, "release_s"), releases);
    if (auto pick = fx_segmented_choice(ui, release, ui.make_id("bus_rel", command.origin), release_labels, rel, accent)) {
        // "Auto" leaves release_s untouched, so the earlier time is kept. Picking a time must also
        // clear the flag, or the highlight would stay on "Auto".
        if (*pick == 4) write_params(ctx.panel, {{"auto_release", 1.0}});
        else write_params(ctx.panel, {{"auto_release", 0.0}, {"release_s", releases[*pick]}});
    }
    if (f.wide)
        fx_knob(ctx.panel, ui, (release.right + 6.0f + in.right - 4.0f) / 2.0f, o + k / 2.0f + 10.0f, k, "mix", "MIX",
                accent);
}

}  // namespace quelvor::panel
