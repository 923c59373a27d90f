/*
 * Turns a tube equaliser's parameters into four filter sections, plots their response over a live
 * spectrum and lays out the controls underneath. Stepped parameters become frequencies through
 * tables, the sections are built from those settings, and their gains in dB are summed along a
 * logarithmic axis. Curves go through a cache keyed by panel and slot, with a list of inputs that
 * decides whether they still hold. The grid, spectrum, curves and handles share one plot rect and
 * frequency range, which keeps them aligned.
 */
#include "fx/tubeeq_panel.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "fx/cards.h"
#include "fx/colour_common.h"
#include "fx/controls.h"
#include "fx/taps.h"
#include "widgets/choice.h"
#include "widgets/knob.h"
#include "widgets/paint.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

using wx::Align2;
namespace c = fx_colour;
using widgets::Biquad;

constexpr float pi = std::numbers::pi_v<float>;
// The grid, the spectrum, curve_points and the handles all use these limits; changing one user
// alone would shift it against the others.
constexpr double k_low_hz = 16.0, k_high_hz = 24000.0;
constexpr wx::Color k_fine = wx::Color::hex(0x1a1c20);
constexpr wx::Color k_zero = wx::Color::hex(0x3a3e45);
constexpr wx::Color k_total = wx::Color::hex(0xece6da);
constexpr wx::Color k_tube = wx::Color::hex(0xd46a6a);

// The parameter stores an index into these tables. Their order and length must agree with the
// option texts in the panel and with the last index given to tubeeq_index.
constexpr float k_low_table[] = {20, 30, 60, 100};
constexpr float k_high_table[] = {3000, 4000, 5000, 8000, 10000, 12000, 16000};
constexpr float k_top_table[] = {5000, 10000, 20000};

enum class Shape { low_shelf, high_shelf, bell };

// Second-order shelf and bell formulas in the Audio EQ Cookbook form. A is the square root of the
// linear gain, so a bell reaches A squared at its centre: 6 dB gives A of about 1.41 and a gain of
// about 2. At 0 dB the numerator equals the denominator and the section is flat.
Biquad rbj(Shape shape, float f, float gain_db, float q, float fs) {
    // std::clamp needs its lower limit not to exceed the upper, so 0.49 * fs must be at least 10;
    // the panel checks this before building sections.
    f = std::clamp(f, 10.0f, 0.49f * fs);
    const float w = 2.0f * pi * f / fs, cw = std::cos(w), sw = std::sin(w);
    const float A = std::pow(10.0f, gain_db / 40.0f), alpha = sw / (2.0f * q), sa = 2.0f * std::sqrt(A) * alpha;
    float b0, b1, b2, a0, a1, a2;
    switch (shape) {
    case Shape::low_shelf:
        b0 = A * ((A + 1) - (A - 1) * cw + sa), b1 = 2 * A * ((A - 1) - (A + 1) * cw), b2 = A * ((A + 1) - (A - 1) * cw - sa);
        a0 = (A + 1) + (A - 1) * cw + sa, a1 = -2 * ((A - 1) + (A + 1) * cw), a2 = (A + 1) + (A - 1) * cw - sa;
        break;
    case Shape::high_shelf:
        b0 = A * ((A + 1) + (A - 1) * cw + sa), b1 = -2 * A * ((A - 1) + (A + 1) * cw), b2 = A * ((A + 1) + (A - 1) * cw - sa);
        a0 = (A + 1) - (A - 1) * cw + sa, a1 = 2 * ((A - 1) - (A + 1) * cw), a2 = (A + 1) - (A - 1) * cw - sa;
        break;
    default:
        b0 = 1 + alpha * A, b1 = -2 * cw, b2 = 1 - alpha * A, a0 = 1 + alpha / A, a1 = -2 * cw, a2 = 1 - alpha / A;
        break;
    }
    // Dividing by a0 leaves five coefficients, and tubeeq_section_db relies on a0 being 1.
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// Maps dB to y. Values stop 2 dB beyond the range: with yc 100, range 6 and ppd 10, +3 dB lands at
// 70 and +20 dB is held at 8 dB, y 20.
struct Plot {
    Rect rect;
    float yc = 0, range = 6, ppd = 1;
    float y_of(float db) const noexcept { return yc - std::clamp(db, -(range + 2), range + 2) * ppd; }
};

// Places one point about every 2 px, with at least 16 steps. Lists made from the same plot share
// their count and x positions, so two of them can be paired as the edges of a fill.
std::vector<Point> curve_points(const Plot& pl, std::span<const Biquad> sections, float fs) {
    const auto n = static_cast<int>(std::max(16.0f, std::trunc(pl.rect.width() / 2.0f)));
    std::vector<Point> pts;
    pts.reserve(std::size_t(n) + 1);
    for (int i = 0; i <= n; ++i) {
        const float x = pl.rect.left + pl.rect.width() * float(i) / float(n);
        const double t = (double(x) - pl.rect.left) / pl.rect.width();
        // Equal distances are equal frequency ratios: halfway across lies sqrt(16 * 24000), about
        // 620 Hz.
        const double f = k_low_hz * std::pow(k_high_hz / k_low_hz, t);
        // Frequencies are held at 0.49 * fs, so at 44100 Hz the curve runs level beyond 21609 Hz.
        const float w = 2.0f * pi * float(std::min(f, 0.49 * fs)) / fs;
        float db = 0.0f;
        // The sections act in series, so their gains multiply and their dB values add.
        for (const Biquad& b : sections) db += tubeeq_section_db(b, w);
        // An empty list gives a flat line at 0 dB, which serves as the base of the fills.
        pts.push_back({x, sections.empty() ? pl.yc : pl.y_of(db)});
    }
    return pts;
}

void draw_knob(PanelContext& ctx, const wx::Ui& ui, float x, float y, float size, std::string_view key,
               std::string_view label, wx::Color colour, const widgets::KnobExtra* extra = nullptr) {
    widgets::draw_param_knob(ctx, mut(ui), x, y, size, key, label, colour, extra);
}

}  // namespace

// Rounds a stored value to a table index from 0 to last: with last = 3, 2.6 gives 3 and 9 also
// gives 3. NaN fails the first test and gives 0. Both limits are tested before the cast because
// converting an out-of-range double to an integer is undefined.
std::size_t tubeeq_index(double v, std::size_t last) noexcept {
    const double r = widgets::round_half_away(v);
    if (!(r > 0.0)) return 0;
    return r >= double(last) ? last : std::size_t(r);
}

// The order matters: the panel draws the first two sections as the low curve and the last two as
// the high one. Low boost and cut use different corners and strengths, so equal amounts don't
// cancel. At 60 Hz with 6 dB of each, a +6 dB shelf at 96 Hz meets a -3.6 dB shelf at 240 Hz,
// leaving about 2.4 dB at the bottom. Width lowers the bell's q from 2.4 at 0 to about 0.41 at 1,
// and the floor of 0.05 keeps it positive.
std::array<Biquad, 4> tubeeq_sections(const TubeEqSettings& s, float fs) {
    return {rbj(Shape::low_shelf, 1.6f * s.low_freq, s.low_boost, 1.1f, fs),
            rbj(Shape::low_shelf, 4.0f * s.low_freq, -0.6f * s.low_cut, 0.9f, fs),
            rbj(Shape::bell, s.high_freq, s.high_boost, std::max(2.4f * std::pow(0.17f, s.width), 0.05f), fs),
            rbj(Shape::high_shelf, s.top_freq, -s.high_cut, 0.55f, fs)};
}

float tubeeq_section_db(const Biquad& b, float w) noexcept {
    return biquad_power_db({b.b0, b.b1, b.b2, 1.0f, b.a1, b.a2}, w);
}

// The largest single amount picks the scale, not the sum of the sections. Cuts arrive as positive
// numbers, so they compare directly with boosts: 4.5 dB still fits the 6 dB scale, 4.6 moves to
// 12, and anything above 10 to 18.
float tubeeq_range(const TubeEqSettings& s) noexcept {
    const float m = std::max({0.0f, s.low_boost, s.low_cut, s.high_boost, s.high_cut});
    return m <= 4.5f ? 6.0f : m <= 10.0f ? 12.0f : 18.0f;
}

std::string_view tubeeq_low_label(float boost, float cut) noexcept {
    if (boost > 0.5f && cut > 0.5f) return "LOW: BOOST + CUT = DEEP AND TIGHT";
    if (boost > 0.5f) return "LOW: SHELF BOOST";
    if (cut > 0.5f) return "LOW: SHELF CUT";
    return "";
}

std::string tubeeq_tube_note(float drive) {
    return drive > 0.01f ? "TUBE " + widgets::fixed(double(drive) * 100.0, 0) + " %" : std::string("TUBE OFF");
}

// The caption sits 8 px above r, so callers must leave that room free.
void draw_param_segments(PanelContext& ctx, const wx::Ui& ui, const Rect& r, const CommandContext& command,
                         std::string_view key, std::string_view caption, std::span<const std::string> options,
                         wx::Color accent) {
    paint_caption(ui.painter(), r.left + 1.0f, r.top - 8.0f, Align2::left_center(), caption, c::caption);
    const double v = widgets::round_half_away(param_value(ctx.view, key));
    // NaN and negative values select index 0. From 1e9 upwards the result is options.size(), one
    // past the last option, which avoids casting a huge double; smaller values beyond the end go
    // through as they are.
    const std::size_t selected = v > 0.0 ? (v >= 1e9 ? options.size() : std::size_t(v)) : 0u;
    // A pick is stored as its index, the form tubeeq_index reads back on the next draw.
    if (auto pick = widgets::draw_segmented_choice(mut(ui), to_wx(r), ui.make_id("seg", command.origin, key), options,
                                                   selected, accent))
        set_param(ctx, key, double(*pick));
}

void draw_tubeeq_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command) {
    auto value = [&](std::string_view k) { return param_value(ctx.panel.view, k); };
    TubeEqSettings s;
    s.low_freq = k_low_table[tubeeq_index(value("low_freq"), 3)];
    s.high_freq = k_high_table[tubeeq_index(value("high_freq"), 6)];
    s.top_freq = k_top_table[tubeeq_index(value("high_atten_freq"), 2)];
    s.low_boost = float(value("low_boost_db")), s.low_cut = float(value("low_atten_db"));
    s.high_boost = float(value("high_boost_db")), s.width = float(value("high_bw"));
    s.high_cut = float(value("high_atten_db"));
    const float drive = float(value("drive"));
    // Without a song the curves are calculated for 48000 Hz.
    const float fs = ctx.song ? float(ctx.song->sample_rate) : 48000.0f;

    const bool wide = rect.width() >= 780.0f;
    // k is the base knob size and R the height of one control row. The card below the graph is 2R
    // + 8 high: 178 px in the wide form and 150 in the narrow.
    const float m = wide ? 12.0f : 8.0f, k = wide ? 44.0f : 30.0f, R = 41.0f + k;
    const float L = rect.left + m, T = rect.top + m, XR = rect.right - m, Bi = rect.bottom - m;
    const float G = Bi - (2.0f * R + 8.0f);
    const wx::Painter p = ui.painter();
    p.rect(to_wx(Rect{L, G, XR, Bi}), wx::CornerRadii::same(4.0f), c::card, {1.0f, c::outline});
    const Rect well{L, T, XR, G - 8.0f};
    p.rect_filled(to_wx(well), wx::CornerRadii::same(4.0f), c::well);
    const wx::Painter gp = p.with_clip(to_wx(well).shrink(1.0f));

    Plot pl;
    pl.rect = {L, T + 21.0f, XR, G - 8.0f};
    pl.range = tubeeq_range(s);
    pl.yc = pl.rect.centre_y() - 4.0f;
    // Zero sits 4 px above the middle, so full range ends 12 px from the top and 20 px from the
    // bottom. A plot 300 px high with range 12 gives (150 - 16) / 12, about 11.2 px per dB.
    pl.ppd = (pl.rect.height() / 2.0f - 16.0f) / pl.range;

    gp.line_segment({L, T + 20.5f}, {XR, T + 20.5f}, {1.0f, c::rule});
    widgets::paint_freq_grid(gp, to_wx(pl.rect), k_low_hz, k_high_hz);
    for (float v : {-pl.range, -pl.range / 2.0f, pl.range / 2.0f, pl.range}) {
        const float y = std::round(pl.y_of(v)) + 0.5f;
        gp.line_segment({pl.rect.left, y}, {pl.rect.right, y}, {1.0f, k_fine});
        gp.text({pl.rect.left + 5.0f, y - 6.5f}, Align2::left_center(), widgets::fixed_signed(v, 0), mono(8.5f),
                c::caption);
    }
    gp.line_segment({pl.rect.left, pl.yc}, {pl.rect.right, pl.yc}, {1.0f, k_zero});

    // The spectrum reads ring 1, so two rings are the minimum.
    if (const DelayBank* taps = ctx.memory.taps.get(); taps != nullptr && taps->ring_count() >= 2) {
        const float w = std::trunc(pl.rect.width() / 3.0f);
        // One column per 3 px, between 48 and 400. The finite test comes first because std::clamp
        // lets NaN through and casting it to an integer is undefined.
        const auto n = static_cast<std::size_t>(std::clamp(std::isfinite(w) ? w : 48.0f, 48.0f, 400.0f));
        SpectrumAnalyser& a = ctx.memory.input_analyser;
        // The rate belongs to the tapped signal and may differ from fs. A relaxed load is enough
        // for a single number that orders no other data.
        update_spectrum(a, *taps, 1, taps->sample_rate.load(std::memory_order_relaxed),
                        FreqGraph{pl.rect, k_low_hz, k_high_hz}, n, panel_frame_step(ui, "tubeeq_spectrum"), 4.5);
        // Nothing is filled while the whole spectrum lies below -120 dB.
        if (!std::all_of(a.display.begin(), a.display.end(), [](float d) { return d < -120.0f; })) {
            std::vector<Point> pts(n);
            // Each point sits at its column's centre. Levels from -90 to -6 dB span the plot's
            // height, so -48 dB lands halfway up, and quiet columns stop slightly below the bottom
            // edge.
            for (std::size_t i = 0; i < n && i < a.display.size(); ++i)
                pts[i] = {pl.rect.left + (float(i) + 0.5f) / float(n) * pl.rect.width(),
                          pl.rect.bottom - std::clamp((a.display[i] + 90.0f) / 84.0f, -0.02f, 1.0f) * pl.rect.height()};
            fill_under(gp, pts, pl.rect.bottom, with_opacity(k_tubeeq_high, 30), with_opacity(k_tubeeq_high, 2));
        }
    }

    // This is the condition the frequency clamp in rbj depends on; below it no curves or handles
    // are drawn.
    if (0.49f * fs >= 10.0f) {
        const auto sections = tubeeq_sections(s, fs);
        // Everything curve_points depends on must be in this list, or a cached curve could outlive
        // its settings. The plot's range, centre and scale are left out because they follow from
        // the gains and the rect; drive is absent because it doesn't shape the curve.
        const float inputs[] = {s.low_freq,  s.low_boost, s.low_cut,     s.high_freq,     s.high_boost,
                                s.width,     s.top_freq,  s.high_cut,    fs,              pl.rect.left,
                                pl.rect.top, pl.rect.width(), pl.rect.height()};
        const auto valid = colour_cache_valid(inputs);
        // The four curves share one list of inputs and differ by slot, so a further curve needs a
        // slot number of its own.
        auto cached = [&](std::uint8_t slot, std::span<const Biquad> secs) {
            return colour_curve_cache(colour_cache_key(command.origin, slot), valid,
                                      [&] { return curve_points(pl, secs, fs); });
        };
        const auto total = cached(0, sections);
        const auto low = cached(1, std::span(sections).first(2));
        const auto high = cached(2, std::span(sections).subspan(2));
        const auto zero = cached(3, {});
        // Fills and thin section lines are painted first, so the total curve stays on top.
        fill_between_curves(gp, low, zero, with_opacity(k_tubeeq_low, 25));
        fill_between_curves(gp, high, zero, with_opacity(k_tubeeq_high, 25));
        stroke_polyline(gp, low, 1.0f, with_opacity(k_tubeeq_low, 140));
        stroke_polyline(gp, high, 1.0f, with_opacity(k_tubeeq_high, 140));
        fill_between_curves(gp, total, zero, with_opacity(wx::Color::white(), 12));
        stroke_polyline(gp, total, 2.2f, k_total);

        struct HandleRow {
            std::string_view key, caption;
            float freq, shown, sign, scale;
            wx::Color colour;
        };
        // The frequencies here only place the handles; they aren't the filter corners. At 60 Hz
        // the low pair sits at 45 and 198 Hz, which keeps the two apart. Cuts have sign -1 because
        // their positive amounts are drawn downwards. The 0.6 must match the factor on low_cut in
        // tubeeq_sections.
        const HandleRow handles[] = {
            {"low_boost_db", "BOOST", 0.75f * s.low_freq, s.low_boost, 1, 1, k_tubeeq_low},
            {"low_atten_db", "CUT", 3.3f * s.low_freq, s.low_cut, -1, 0.6f, k_tubeeq_low},
            {"high_boost_db", "BOOST", s.high_freq, s.high_boost, 1, 1, k_tubeeq_high},
            {"high_atten_db", "CUT", std::min(0.8f * s.top_freq, 15000.0f), s.high_cut, -1, 1, k_tubeeq_high},
        };
        // The handles get a child limited to the same inner area as the graph's painter.
        const wx::Ui gui = ui.child(to_wx(well).shrink(1.0f));
        for (const HandleRow& h : handles) {
            widgets::CurveHandle ch;
            ch.axis = {to_wx(pl.rect), k_low_hz, k_high_hz};
            ch.centre_y = pl.yc, ch.range_db = pl.range, ch.points_per_db = pl.ppd;
            ch.sections = sections;
            ch.sample_rate = fs;
            ch.freq = h.freq, ch.label = h.caption, ch.display_value = h.shown, ch.direction = h.sign;
            ch.colour = h.colour, ch.drag_factor = h.scale;
            widgets::draw_curve_handle(ctx.panel, mut(gui), command, h.key, ch);
        }
    }
    const LegendEntry label[] = {{tubeeq_low_label(s.low_boost, s.low_cut), k_tubeeq_low}};
    paint_graph_header(gp, well, "RESPONSE", label, tubeeq_tube_note(drive), drive > 0.01f ? k_tube : c::caption);
    p.rect_stroke(to_wx(well), wx::CornerRadii::same(4.0f), {1.0f, c::outline});
    p.rect_stroke(to_wx(well).expand(1.0f), wx::CornerRadii::same(5.0f), {1.0f, c::ring});

    // Low section.
    const float S = L + 0.36f * (XR - L);
    p.rect_filled(to_wx(Rect{L + 8.0f, G + 4.0f, S - 8.0f, G + 6.0f}), wx::CornerRadii::same(1.0f),
                  with_opacity(k_tubeeq_low, 204));
    // Built once and kept, since the panel is drawn repeatedly. The entries follow k_low_table in
    // order.
    static const std::vector<std::string> low_opts = {"20 Hz", "30", "60", "100"};
    draw_param_segments(ctx.panel, ui, {L + 12.0f, G + 22.0f, S - 12.0f, G + 44.0f}, command, "low_freq",
                        "LOW FREQUENCY", low_opts, k_tubeeq_low);
    // The smallest of free height, section width and 1.6 times the base size wins. In a wide panel
    // of 800 px these are 86, about 84 and 70.4, so the knobs are 70.4.
    const float ks = std::min({Bi - G - 92.0f, 0.3f * (S - L), 1.6f * k});
    draw_knob(ctx.panel, ui, L + 0.3f * (S - L), G + 52.0f + ks / 2.0f, ks, "low_boost_db", "BOOST", k_tubeeq_low);
    draw_knob(ctx.panel, ui, L + 0.7f * (S - L), G + 52.0f + ks / 2.0f, ks, "low_atten_db", "CUT", k_tubeeq_low);
    const float div = std::round(S) + 0.5f;
    p.line_segment({div, G + 8.0f}, {div, Bi - 8.0f}, {1.0f, c::divider});

    // High section.
    const float hx = S + 10.0f, HW = (XR - 6.0f) - hx, kn = 0.82f * k;
    // One entry for each frequency in k_high_table, in the same order.
    static const std::vector<std::string> high_opts = {"3k", "4k", "5k", "8k", "10k", "12k", "16k"};
    draw_param_segments(ctx.panel, ui, {hx, G + 14.0f, hx + 0.56f * HW - 8.0f, G + 36.0f}, command, "high_freq",
                        "HIGH BOOST", high_opts, k_tubeeq_high);
    const float r1 = hx + 0.56f * HW;
    // Two knobs share the space to the right of the segments. The cap on cell stops them drifting
    // apart in a wide panel, and start then centres the pair in that space.
    const float cell = std::min(((XR - 6.0f) - r1) / 2.0f, 62.0f + kn);
    const float start = (r1 + XR - 6.0f) / 2.0f - cell;
    draw_knob(ctx.panel, ui, start + 0.5f * cell, G + 0.41f * k + 2.0f, kn, "high_boost_db", "BOOST", k_tubeeq_high);
    draw_knob(ctx.panel, ui, start + 1.5f * cell, G + 0.41f * k + 2.0f, kn, "high_bw", "WIDTH", k_tubeeq_high);
    const float G2 = G + R;
    static const std::vector<std::string> top_opts = {"5k", "10k", "20k"};
    draw_param_segments(ctx.panel, ui, {hx, G2 + 14.0f, hx + 0.3472f * HW, G2 + 36.0f}, command, "high_atten_freq",
                        "HIGH CUT", top_opts, k_tubeeq_high);
    // The space after the HIGH CUT segments is split into three equal cells, and each knob is
    // centred in its cell.
    const float e = hx + 0.3472f * HW, q = ((XR - 6.0f) - e) / 3.0f, y2 = G2 + 0.41f * k + 2.0f;
    draw_knob(ctx.panel, ui, e + q / 2.0f, y2, kn, "high_atten_db", "CUT", k_tubeeq_high);
    // draw_knob receives a pointer to this local, which outlives the call.
    const widgets::KnobExtra percent{widgets::percent_text};
    draw_knob(ctx.panel, ui, e + q / 2.0f + q, y2, kn, "drive", "TUBE", k_tube, &percent);
    draw_knob(ctx.panel, ui, e + q / 2.0f + 2.0f * q, y2, kn, "output_db", "OUTPUT", c::dim);
}

}  // namespace quelvor::panel
