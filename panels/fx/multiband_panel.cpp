/*
 * Lays out and paints the three-band dynamics panel: a frequency graph over a card of knobs.
 * Crossover parameters become x positions that bound the bands, and each band then gets its tint,
 * reduction bar, threshold line and level bar between those edges. The free functions hold the
 * mapping between values and pixels, and the drag handles use the same scales in reverse, so both
 * directions must change together. Thresholds and crossovers are written through the shared
 * parameter handle, while reduction and levels come from the tap bank when it has run.
 */
#include <algorithm>
#include <cctype>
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

struct Band {
    // Also the prefix of the band's parameter keys, as in low_threshold_db, so it must match the
    // catalogue.
    const char* name;
    const char* title;
    wx::Color colour;
};
constexpr Band k_bands[3] = {{"low", "LOW", wx::Color::hex(0xd46a6a)},
                             {"mid", "MID", wx::Color::hex(0xe3a545)},
                             {"high", "HIGH", wx::Color::hex(0x4fb3c8)}};
constexpr wx::Color k_in = wx::Color::hex(0x6f7886);
constexpr wx::Color k_out = wx::Color::hex(0xe8e6e0);


void draw_band_strip(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& s, std::size_t b, float k) {
    const wx::Painter p = ui.painter();
    // The colour bar sits above s.top, in the 8 px that the caller leaves between the card's edge
    // and the strip.
    p.rect_filled(to_wx(Rect{s.left + 6.0f, s.top - 3.0f, s.right - 6.0f, s.top - 1.0f}), wx::CornerRadii::same(1.0f),
                  with_opacity(k_bands[b].colour, 204));
    // Named strings, so that the keys outlive the knob cells built from them.
    const std::string keys[3] = {std::string(k_bands[b].name) + "_threshold_db", std::string(k_bands[b].name) + "_ratio",
                                 std::string(k_bands[b].name) + "_gain_db"};
    const KnobCell knobs[3] = {{keys[0], "THRESH"}, {keys[1], "RATIO"}, {keys[2], "GAIN"}};
    draw_knob_row(ctx, ui, s.left, s.right, s.top + 6.0f + k / 2.0f, k, 62.0f, knobs, k_bands[b].colour);
}

}  // namespace

MultibandLayout multiband_layout(const Rect& r) {
    MultibandLayout l;
    l.wide = r.width() >= 780.0f;
    const float pad = l.wide ? 12.0f : 8.0f;
    l.knob = l.wide ? 44.0f : 30.0f;
    // The narrow form stacks two rows. The card is 78 + 8 = 86 px high when wide and 2 * 71 + 8 =
    // 150 px when narrow, and the graph gets what remains above it.
    l.row = l.wide ? 34.0f + l.knob : 34.0f + l.knob + 7.0f;
    const float rows = l.wide ? 1.0f : 2.0f;
    l.strips = {r.left + pad, r.bottom - pad - (rows * l.row + 8.0f), r.right - pad, r.bottom - pad};
    l.graph = {r.left + pad, r.top + pad, r.right - pad, l.strips.top - 8.0f};
    return l;
}

// Logarithmic scale from 16 Hz at the left edge to 16 * 1500 = 24000 Hz at the right, the same
// range as the grid and the spectra. Frequencies under 1 Hz count as 1, which keeps the logarithm
// finite but still lands left of the graph. NaN passes through, and the band loop handles it.
float multiband_x(const Rect& g, double hz) noexcept {
    return g.left + g.width() * static_cast<float>(std::log(std::max(hz, 1.0) / 16.0) / std::log(1500.0));
}

// Puts -60 dB 16 px above the bottom and 0 dB 30 px below the top, which makes the 46 px taken off
// the height. Values outside that range stay on its ends.
float multiband_y(const Rect& g, float db) noexcept {
    return (g.bottom - 16.0f) - std::clamp((db + 60.0f) / 60.0f, 0.0f, 1.0f) * (g.height() - 46.0f);
}

// Keeps the high crossover at least 1.5 times the low one: low 200 with high 250 gives 300. With a
// NaN low the high value is returned as it is.
double effective_high_crossover(double low, double high) noexcept {
    const double floor = 1.5 * low;
    return std::isnan(floor) ? high : std::max(high, floor);
}

// The inverse of multiband_x, applied to the start position moved by dx. Equal travel therefore
// multiplies the frequency by an equal factor: half the width from 16 Hz reaches 16 * sqrt(1500),
// about 620 Hz.
double crossover_drag_value(const Rect& g, double start, float dx) noexcept {
    return 16.0 * std::pow(1500.0, (double(multiband_x(g, start)) + double(dx) - double(g.left)) / double(g.width()));
}

// The limit matches the rounding to one decimal, so a tiny reduction never reads as -0.0 dB.
std::string band_reduction_text(float gr) { return gr < 0.05f ? "0.0 dB" : fmt::format("-{:.1f} dB", gr); }

void draw_multiband_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command) {
    const wx::Painter p = ui.painter();
    const MultibandLayout l = multiband_layout(rect);
    const Rect& G = l.graph;
    const Rect& F = l.strips;
    const DelayBank* taps = ctx.memory.taps.get();
    const bool bypass = command.bypass;
    p.rect(to_wx(F), wx::CornerRadii::same(4.0f), c::card, {1.0f, c::outline});
    p.rect_filled(to_wx(G), wx::CornerRadii::same(4.0f), c::well);
    const wx::Painter gp = well_painter(ui, G);
    freq_grid(gp, G, 16.0, 24000.0);

    const double lo = param_value(ctx.panel.view, "low_freq");
    const double high_freq = param_value(ctx.panel.view, "high_freq");
    const double hi = effective_high_crossover(lo, high_freq);
    // Neighbouring bands share an edge, so band b spans edges[b] to edges[b + 1] with no gap.
    const float edges[4] = {G.left, multiband_x(G, lo), multiband_x(G, hi), G.right};
    for (std::size_t b = 0; b < 3; ++b)
        gp.rect_filled(to_wx(Rect{edges[b], G.top, edges[b + 1], G.bottom}), {},
                       with_opacity(k_bands[b].colour, bypass ? 5 : 15));

    if (taps != nullptr && taps->ring_count() >= 8) {
        constexpr SpectrumLook look[2] = {{k_in, 35, 2, 127}, {k_out, 25, 2, 216}};
        paint_live_spectra(ctx, ui, gp, *taps, 6, G, 16.0, 24000.0, 640.0f, look);
    }
    // The idle values hide the meters: 0 dB draws no reduction bar, and -120 is under the -60 dB
    // limit of the level bar.
    float gr[3] = {0, 0, 0}, level[3] = {-120, -120, -120};
    if (taps != nullptr && taps_have_run(*taps))
        for (std::size_t b = 0; b < 3; ++b) {
            gr[b] = std::max(taps->readout(b), 0.0f);
            level[b] = taps->readout(3 + b);
        }

    // Too short a graph has no dB scale: no threshold lines or handles then.
    const bool scale = G.height() > 46.0f;
    for (std::size_t b = 0; b < 3; ++b) {
        // A crossover can map outside the graph or to NaN; the band then ends at the graph's own
        // edge, which keeps captions and hit areas inside.
        const float left = std::isnan(edges[b]) ? G.left : std::max(edges[b], G.left);
        const float right = std::isnan(edges[b + 1]) ? G.right : std::min(edges[b + 1], G.right);
        const wx::Color col = bypass ? k_bypass_grey : k_bands[b].colour;
        // A reduction of 24 dB or more fills half the graph's height; 12 dB fills a quarter.
        const float h = std::clamp(gr[b] / 24.0f, 0.0f, 1.0f) * G.height() / 2.0f;
        if (h > 0.5f)
            gp.rect_filled(to_wx(Rect{left + 3.0f, G.top + 20.0f, right - 3.0f, G.top + 20.0f + h}),
                           wx::CornerRadii::same(2.0f), with_opacity(c::reduction, 140));
        paint_caption(gp, left + 8.0f, G.top + 10.0f, Align2::left_center(), k_bands[b].title, col);
        gp.text({right - 8.0f, G.top + 10.0f}, Align2::right_center(), band_reduction_text(gr[b]), mono(9.5f),
                gr[b] > 0.05f ? c::reduction : c::caption);
        if (!scale) continue;
        const std::string key = std::string(k_bands[b].name) + "_threshold_db";
        const float t = static_cast<float>(param_value(ctx.panel.view, key));
        const float y = multiband_y(G, t);
        // Pixels per dB, matching the slope of multiband_y. In a 286 px graph it is 4, so 8 px
        // upwards raises the threshold by 2 dB, or by 0.5 dB with Shift. The height check above
        // keeps the divisor over zero.
        const float per_db = (G.height() - 46.0f) / 60.0f;
        // The hit area stops 8 px short of the band edges, and a crossover handle reaches only 6
        // px to each side of its line, so the two do not compete for a press there.
        const HandleResponse hr = drag_param_handle(
            ctx.panel, ui, command, key, {left + 8.0f, y - 6.0f, right - 8.0f, y + 6.0f}, key,
            [per_db](double s, wx::Vec2 d, bool shift) { return s - double(d.y) * (shift ? 0.25 : 1.0) / double(per_db); },
            wx::CursorIcon::resize_ns);
        gp.line_segment({left + 4.0f, y}, {right - 4.0f, y},
                        hr.active() ? wx::Stroke{2.0f, wx::Color::white()} : wx::Stroke{1.5f, col});
        gp.text({(left + right) / 2.0f, y - 8.0f}, Align2::center_center(), signed_db_text(t), mono(9.0f), col);
        // The bar turns nearly opaque once the level passes the threshold, which shows that the
        // band is above it.
        if (level[b] > -60.0f && ctx.live)
            gp.rect_filled(to_wx(Rect{right - 9.0f, multiband_y(G, level[b]), right - 5.0f, G.bottom - 16.0f}),
                           wx::CornerRadii::same(1.0f), with_opacity(col, level[b] > t ? 242 : 102));
    }

    {
        const std::pair<const char*, double> cross[2] = {{"low_freq", lo}, {"high_freq", high_freq}};
        for (std::size_t i = 0; i < 2; ++i) {
            const double v = cross[i].second;
            // The high line stands at the effective crossover, while its label and its drag start
            // from the stored parameter. With low 200 and high 250 the line is at 300 Hz and the
            // label reads 250.
            const float x = multiband_x(G, i == 0 ? v : hi);
            const HandleResponse hr = drag_param_handle(
                ctx.panel, ui, command, cross[i].first, {x - 6.0f, G.top, x + 6.0f, G.bottom}, cross[i].first,
                [G](double s, wx::Vec2 d, bool) { return crossover_drag_value(G, s, d.x); }, wx::CursorIcon::resize_ew);
            gp.line_segment({x, G.top}, {x, G.bottom},
                            hr.active() ? wx::Stroke{2.0f, wx::Color::white()} : wx::Stroke{1.0f, c::dim});
            gp.rect(to_wx(Rect{x - 27.0f, G.bottom - 33.5f, x + 27.0f, G.bottom - 18.5f}), wx::CornerRadii::same(3.0f),
                    wx::Color::hex(0x2a2e33), {1.0f, c::outline});
            gp.text({x, G.bottom - 26.0f}, Align2::center_center(), widgets::format_hz(v), mono(8.5f), c::bright);
        }
    }
    paint_well_frame(p, G);

    // In the wide form three strips of 27 % end at 81 % of the card and the shared attack and
    // release knobs start at 82 %. In the narrow form those two knobs take the place to the right
    // of the high band in the second row.
    const float fw = F.width(), k = l.knob, rh = l.row;
    Rect region;
    if (l.wide) {
        for (std::size_t b = 0; b < 3; ++b)
            draw_band_strip(ctx, ui, {F.left + 0.27f * float(b) * fw, F.top + 8.0f, F.left + 0.27f * float(b + 1) * fw,
                                      F.top + 8.0f + rh}, b, k);
        region = {F.left + 0.82f * fw, F.top + 8.0f, F.right, F.bottom};
    } else {
        draw_band_strip(ctx, ui, {F.left, F.top + 8.0f, F.left + fw / 2.0f, F.top + 8.0f + rh}, 0, k);
        draw_band_strip(ctx, ui, {F.left + fw / 2.0f, F.top + 8.0f, F.right, F.top + 8.0f + rh}, 1, k);
        draw_band_strip(ctx, ui, {F.left, F.top + 8.0f + rh, F.left + fw / 2.0f, F.top + 8.0f + 2.0f * rh}, 2, k);
        region = {F.left + 0.55f * fw, F.top + 8.0f + rh, F.left + 0.95f * fw, F.bottom};
    }
    constexpr KnobCell global[2] = {{"attack_ms", "ATTACK"}, {"release_ms", "RELEASE"}};
    draw_knob_row(ctx, ui, region.left, region.right, region.top + 5.0f + k / 2.0f, k, 62.0f, global, c::dim);
}

}  // namespace quelvor::panel
