/*
 * Draws the de-esser's frame: a log spectrum well with a draggable split line, a sibilance meter
 * beside that line, a gain-reduction column and a footer of three knobs. Parameters come from the
 * panel view, live levels from the meter taps; without enough taps the static parts and handles
 * still appear. Two mapping functions convert between hertz and pixels, and the line, its drag and
 * the spectra must share their 200 Hz to 22 kHz range to stay aligned.
 */
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "fx/controls.h"
#include "fx/dynamics_frame.h"
#include "fx/dynamics_panels.h"
#include "fx/param_handle.h"
#include "fx/taps.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

using wx::Align2;
namespace c = fx_colour;

constexpr wx::Color k_accent = wx::Color::hex(0xd98ac0);
constexpr wx::Color k_threshold = wx::Color::hex(0xe3a545);
constexpr wx::Color k_in = wx::Color::hex(0x6f7886);
constexpr wx::Color k_out = wx::Color::hex(0x4fb3c8);

constexpr KnobCell k_knobs[] = {{"freq", "FREQUENCY"}, {"threshold_db", "THRESHOLD"}, {"amount_db", "REDUCTION"}};


}  // namespace

// Logarithmic position: 200 Hz is the left edge and 200 * 110 = 22000 Hz the right. Raising hz to
// at least 1 keeps the logarithm finite for zero or negative input; the result is not clamped to
// the plot.
float deesser_x(const Rect& plot, double hz) noexcept {
    return plot.left + static_cast<float>(std::log(std::max(hz, 1.0) / 200.0) / std::log(110.0)) * plot.width();
}

// Inverse of deesser_x, applied to the start position plus the drag distance. Equal distances
// multiply the frequency equally: half the plot's width is a factor of sqrt(110), about 10.5. The
// plot's width must not be zero, and limiting the result is left to the caller.
double deesser_drag_value(const Rect& plot, double start, float dx) noexcept {
    const double t = (double(deesser_x(plot, start)) + double(dx) - double(plot.left)) / double(plot.width());
    return 200.0 * std::pow(110.0, t);
}

void draw_deesser_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command) {
    const wx::Painter p = ui.painter();
    const PanelForm f = panel_form(rect);
    const wx::Color accent = panel_accent(command.bypass, k_accent);
    const DelayBank* taps = ctx.memory.taps.get();
    const double freq = param_value(ctx.panel.view, "freq");
    const float thr = static_cast<float>(param_value(ctx.panel.view, "threshold_db"));
    const float amount = static_cast<float>(param_value(ctx.panel.view, "amount_db"));
    const float left = rect.left + f.pad, top = rect.top + f.pad, right = rect.right - f.pad,
                bottom = rect.bottom - f.pad;
    const Rect footer = paint_footer_card(p, left, right, bottom, f);
    const float gb = footer.top - 8.0f;
    // The 42 px kept free on the right hold an 8 px gap and the 34 px reduction column.
    const Rect plot{left, top, right - 42.0f, gb};
    const Rect column{right - 34.0f, top, right, gb};
    p.rect_filled(to_wx(plot), wx::CornerRadii::same(4.0f), c::well);
    const wx::Painter gp = well_painter(ui, plot);
    freq_grid(gp, plot, 200.0, 22000.0);
    const float xf = deesser_x(plot, freq);
    gp.rect_filled(to_wx(Rect{xf, top, plot.right, gb}), {}, with_opacity(accent, 17));

    float gr = 0.0f;
    // Four rings are needed because the spectra read rings 2 and 3.
    if (taps != nullptr && taps->ring_count() >= 4) {
        constexpr SpectrumLook look[2] = {{k_in, 40, 5, 127}, {k_out, 51, 5, 229}};
        paint_live_spectra(ctx, ui, gp, *taps, 2, plot, 200.0, 22000.0, 560.0f, look);
        // Maps -72..0 dB to 0..1, so a threshold of -18 dB sits at 0.75 of the meter's height.
        auto s = [](float v) { return std::clamp((v + 72.0f) / 72.0f, 0.0f, 1.0f); };
        const float y_lo = gb - 16.0f, y_hi = top + 22.0f;
        // Before the taps have run, -120 dB stands in, which clamps to an empty bar.
        const float sib = taps_have_run(*taps) ? taps->readout(1) : -120.0f;
        gp.rect_filled(to_wx(Rect{xf + 6.0f, y_hi, xf + 12.0f, y_lo}), wx::CornerRadii::same(2.0f),
                       wx::Color::premultiplied(22, 25, 29, 0xcc));
        gp.rect_filled(to_wx(Rect{xf + 6.0f, y_lo - s(sib) * (y_lo - y_hi), xf + 12.0f, y_lo}),
                       wx::CornerRadii::same(2.0f), sib > thr ? accent : with_opacity(accent, 114));
        const float yt = y_lo - s(thr) * (y_lo - y_hi);
        gp.line_segment({xf + 3.0f, yt}, {xf + 58.0f, yt}, {1.5f, k_threshold});
        gp.text({xf + 18.0f, yt - 7.0f}, Align2::left_center(), signed_db_text(thr), mono(9.0f), k_threshold);
        gr = std::max(taps->readout(0), 0.0f);
    }

    // The grab strip reaches 6 px to each side of the line. It is handled before the line is
    // drawn, because the line's stroke depends on whether the handle is active.
    const HandleResponse h = drag_param_handle(
        ctx.panel, ui, command, "freq", {xf - 6.0f, top, xf + 6.0f, gb}, "freq",
        [plot](double s, wx::Vec2 d, bool) { return deesser_drag_value(plot, s, d.x); }, wx::CursorIcon::resize_ew);
    gp.line_segment({xf, top}, {xf, gb}, h.active() ? wx::Stroke{2.0f, wx::Color::white()} : wx::Stroke{1.5f, accent});
    const std::string caption = "SIBILANCE ABOVE " + widgets::format_hz(freq);
    // The caption moves to the left of the line when it would come within 6 px of the plot's right
    // edge.
    if (xf + 18.0f + caption_width(gp, caption) < plot.right - 6.0f)
        paint_caption(gp, xf + 18.0f, top + 10.0f, Align2::left_center(), caption, accent);
    else
        paint_caption(gp, xf - 8.0f, top + 10.0f, Align2::right_center(), caption, accent);
    paint_caption(gp, plot.left + 8.0f, top + 10.0f, Align2::left_center(), "SPECTRUM", c::caption);
    paint_well_frame(p, plot);
    // The column's scale spans at least 6 dB, so a small amount setting does not blow up tiny
    // reductions.
    paint_gr_column(p, column, gr, std::max(amount, 6.0f));
    draw_knob_row(ctx, ui, left, right, footer.top + 8.0f + f.knob / 2.0f + 2.0f, f.knob, 62.0f, k_knobs, accent);
}

}  // namespace quelvor::panel
