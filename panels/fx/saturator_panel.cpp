/*
 * Draws the saturator's panel for one frame and holds the curve maths behind it.
 * draw_saturator_panel gathers the parameters and meter readings into one SaturatorFrame, eases
 * two levels that live in the panel's memory, and hands the frame to four views that only read it.
 * The transfer, sine and harmonics views evaluate the same SaturatorCurve, so they agree with one
 * another, and they cache their points until a value in the cache signature changes. The controls
 * write parameters as they are drawn, after the frame was gathered, so the views show a click once
 * the values are read again.
 */
#include "fx/saturator_panel.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <numbers>
#include <vector>

#include "dsp/saturator/saturator.h"
#include "dsp/shape/shape.h"
#include "fx/cards.h"
#include "fx/colour_common.h"
#include "param/labels.h"
#include "widgets/choice.h"
#include "widgets/dropdown.h"
#include "widgets/knob.h"
#include "widgets/paint.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

using wx::Align2;
namespace c = fx_colour;

constexpr float pi = std::numbers::pi_v<float>;
constexpr wx::Color k_fine = wx::Color::hex(0x1a1c20);
constexpr wx::Color k_unity = wx::Color::hex(0x3a3e45);
constexpr wx::Color k_even = wx::Color::hex(0x4fb3c8);
constexpr wx::Color k_auto = wx::Color::hex(0x58b98a);
constexpr wx::Color k_punish = wx::Color::hex(0xe04540);
constexpr wx::Color k_input_sine = wx::Color::premultiplied(100, 108, 120, 229);

// A stretch of the drive meter, with from and to in dB.
struct Zone {
    std::string_view name;
    float from, to;
    wx::Color colour;
};
// The zones join end to end from -24 to 24 dB, and their order must match the indices that
// saturator_zone returns.
constexpr Zone k_zones[] = {{"CLEAN", -24, -12, wx::Color::hex(0x57b894)},
                            {"WARM", -12, 0, wx::Color::hex(0xe3a545)},
                            {"DRIVEN", 0, 12, wx::Color::hex(0xd46a6a)},
                            {"CRUSHED", 12, 24, wx::Color::hex(0xe04540)}};

// Indexed by mode number, so the order is fixed: 0 to 3 are the modes in the classic dropdown and
// 4 to 8 those in the segmented choice. Both controls turn positions into modes by a plain offset.
constexpr std::string_view k_mode_names[] = {"Soft", "Warm",    "Hard clip", "Fuzz",      "Tube",
                                             "Console", "Tape", "Pentode",   "Transistor"};

// Builds an object with a single key, so that applying it names one parameter and no others.
json::Value one_entry(std::string_view key, double v) {
    json::Value obj = json::Value::object();
    obj[std::string(key)] = v;
    return obj;
}

// Fills the box as a well and gives the painter clipped inside it.
wx::Painter open_box(const wx::Painter& p, const Rect& r) {
    p.rect_filled(to_wx(r), wx::CornerRadii::same(4.0f), c::well);
    // The clip is 1 unit smaller than the well, which keeps curves and fills off its edge.
    return p.with_clip(to_wx(r).shrink(1.0f));
}

// What the views need, gathered once per draw. level is a linear peak from 0 to 1, while
// drive_level and auto_db are in dB. target borrows the command's origin, so a frame must not
// outlive the command.
struct SaturatorFrame {
    SaturatorCurve f;
    bool punish = false, auto_on = false;
    float drive_db = 0, mix = 1, output_db = 0;
    float level = 0, drive_level = -140, auto_db = 0;
    std::string_view target;
    // The values that determine the curve, used as the start of each cache signature. The linear
    // drive and the makeup follow from these, so they are not listed. A new input to the curve has
    // to be added here too, or the views would go on showing old points after it changes.
    std::array<float, 6> params() const {
        return {float(f.mode), drive_db, punish ? 1.0f : 0.0f, auto_on ? 1.0f : 0.0f, mix, output_db};
    }
};

// Appends what a view depends on besides the curve, such as its box, because cached points are
// mostly stored in screen positions.
std::vector<float> inputs_with(const SaturatorFrame& s, std::initializer_list<float> more) {
    const auto p = s.params();
    std::vector<float> v(p.begin(), p.end());
    v.insert(v.end(), more);
    return v;
}

void draw_transfer_graph(const wx::Ui& ui, const SaturatorFrame& s, const Rect& box) {
    const wx::Painter gp = open_box(ui.painter(), box);
    // The centre sits 6 lower than the box's middle to leave room for the title. Inputs and
    // outputs from -1 to 1 fill hw and hh: in a box 200 square, an input of 0.5 lies 44 to the
    // right of the centre.
    const float cx = box.centre_x(), cy = box.centre_y() + 6.0f, hw = box.width() / 2.0f - 12.0f,
                hh = box.height() / 2.0f - 14.0f;
    auto at = [&](float x, float y) { return Point{cx + hw * x, cy - hh * y}; };
    // Zero comes last so that the brighter axes cross over the fine lines.
    for (float v : {-0.5f, 0.5f, 0.0f}) {
        const wx::Color col = v == 0.0f ? c::rule : k_fine;
        gp.line_segment(to_wx(at(v, -1.2f)), to_wx(at(v, 1.2f)), {1.0f, col});
        gp.line_segment(to_wx(at(-1.2f, v)), to_wx(at(1.2f, v)), {1.0f, col});
    }
    // Both curves share this signature and are told apart by slots 10 and 11. The sine and
    // harmonics views use 12 to 14 for the same target, so a new curve needs a free number. The
    // live level is left out because neither curve depends on it, which lets them stay cached
    // while sound plays.
    const auto valid = colour_cache_valid(inputs_with(s, {box.left, box.top, box.width(), box.height()}));
    const auto unity = colour_curve_cache(colour_cache_key(s.target, 10), valid, [&] {
        std::vector<Point> pts;
        for (int i = 0; i <= 100; ++i) {
            const float x = -1.0f + float(i) / 50.0f;
            pts.push_back(at(x, std::clamp(x, -1.25f, 1.25f)));
        }
        return pts;
    });
    const auto curve = colour_curve_cache(colour_cache_key(s.target, 11), valid, [&] {
        std::vector<Point> pts;
        // Gives 201 points, 0.01 apart in x. The band below relies on this exact spacing.
        for (int i = 0; i <= 200; ++i) {
            const float x = -1.0f + float(i) / 100.0f;
            pts.push_back(at(x, std::clamp(s.f(x), -1.25f, 1.25f)));
        }
        return pts;
    });
    // The band pairs every curve point with the unity line at its x.
    std::vector<Point> base(curve.size());
    // The x value is rebuilt from the index, so the divisor must match the curve's sampling: index
    // 150 stands for x = 0.5. A different point count above would tilt the base away from the
    // unity line.
    for (std::size_t i = 0; i < curve.size(); ++i) base[i] = {curve[i].x, at(0.0f, -1.0f + float(i) / 100.0f).y};
    fill_between_curves(gp, curve, base, with_opacity(k_saturator_accent, 45));
    stroke_polyline(gp, unity, 1.0f, k_unity);
    stroke_polyline(gp, curve, 2.2f, k_saturator_accent);
    // Highlights the part of the curve that the signal reaches now, from -level to +level in 41
    // points. At or below 0.003, about -50 dB, nothing is highlighted. It is computed afresh since
    // the level moves constantly, and a wide faint stroke under a narrow white one makes the glow.
    if (s.level > 0.003f) {
        std::vector<Point> span;
        for (int k = 0; k <= 40; ++k) {
            const float x = s.level * (float(k) / 20.0f - 1.0f);
            span.push_back(at(x, std::clamp(s.f(x), -1.25f, 1.25f)));
        }
        stroke_polyline(gp, span, 7.0f, with_opacity(wx::Color::white(), 35));
        stroke_polyline(gp, span, 3.0f, wx::Color::white());
    }
    std::string name = upper_ascii(saturator_mode_name(s.f.mode));
    const wx::Rect title = paint_caption(gp, box.left + 8.0f, box.top + 10.0f, Align2::left_center(), name, c::caption);
    const std::string_view io = "in \u2192 out";
    // The note is left out unless it fits with a gap of 14 after the title, since mode names
    // differ in length.
    if (box.right - 8.0f >= title.max.x + 14.0f + gp.text_size(io, mono(9.0f)).x)
        gp.text({box.right - 8.0f, box.top + 10.0f}, Align2::right_center(), io, mono(9.0f), c::caption);
    // Goes last and through the unclipped painter, as gp cannot reach the outermost unit of the
    // box.
    paint_card(ui.painter(), box);
}

void draw_drive_meter(const wx::Ui& ui, const SaturatorFrame& s, const Rect& box) {
    const wx::Painter p = open_box(ui.painter(), box);
    const float gt = box.top, gb = box.bottom, mx = box.centre_x();
    paint_caption(p, mx, gt + 10.0f, Align2::center_center(), "DRIVE", c::caption);
    const float bt = gt + 24.0f, bb = gb - 34.0f;
    // Maps -24..24 dB onto the bar from bottom to top, so 0 dB is halfway and 12 dB is 36 / 48 =
    // 0.75 of the way up. Levels beyond either end stay at that end.
    auto y_of = [&](float v) { return bb - (bb - bt) * std::clamp((v + 24.0f) / 48.0f, 0.0f, 1.0f); };
    for (const Zone& z : k_zones)
        p.rect_filled(to_wx(Rect{mx - 7.0f, y_of(z.to), mx + 7.0f, y_of(z.from)}), {}, with_opacity(z.colour, 40));
    const int zone = saturator_zone(s.drive_level);
    if (zone >= 0) {
        // Fills every zone up to the current one in its own colour. Lower zones are filled whole
        // and the last stops at the level: at 5 dB, CLEAN and WARM are full and DRIVEN runs from 0
        // to 5. Above 24 dB the last zone simply stays full. A zone of -1 skips the fill.
        for (int i = 0; i <= zone; ++i) {
            const Zone& z = k_zones[i];
            const float hi = std::min(z.to, s.drive_level);
            p.rect_filled(to_wx(Rect{mx - 6.0f, y_of(hi), mx + 6.0f, y_of(std::max(z.from, -24.0f))}), {}, z.colour);
        }
    }
    const float mid = y_of(0.0f);
    p.line_segment({mx - 11.0f, mid}, {mx + 11.0f, mid}, {1.0f, c::dim});
    p.rect_stroke(to_wx(Rect{mx - 7.0f, bt, mx + 7.0f, bb}), wx::CornerRadii::same(2.0f), {1.0f, c::outline});
    paint_caption(p, mx, gb - 22.0f, Align2::center_center(), zone >= 0 ? k_zones[zone].name : "\u2014",
                  zone >= 0 ? k_zones[zone].colour : c::caption);
    p.text({mx, gb - 9.0f}, Align2::center_center(), s.auto_on ? widgets::fixed_signed(s.auto_db, 1) : "AUTO OFF",
           mono(8.5f), c::dim);
    paint_card(ui.painter(), box);
}

// Without a usable signal a sine of 0.5, about -6 dB, stands in, so the sine and harmonics views
// still have something to show. The result is above zero in either case, which the division and
// the logarithm that use it need.
float sine_amplitude(float level) { return level > 0.003f ? level : 0.5f; }
// Rounds to half-dB steps for the cache signatures. A level of 0.25 is -12.04 dB and becomes
// -12.0, so small movements of the meter do not force the sine and the harmonics to be worked out
// again.
float rounded_level_db(float level) { return std::round(2.0f * 20.0f * std::log10(sine_amplitude(level))) / 2.0f; }

void draw_sine_view(const wx::Ui& ui, const SaturatorFrame& s, const Rect& box) {
    const wx::Painter sp = open_box(ui.painter(), box);
    const float a = sine_amplitude(s.level);
    // One step for every 2 units of width, with at least 8. It depends on the box width alone,
    // which is part of the signature, so cached lists keep a matching length.
    const int n = std::max(int(std::floor(box.width() / 2.0f)), 8);
    const float wy = box.centre_y() + 8.0f, wh = box.height() / 2.0f - 16.0f;
    sp.line_segment({box.left, wy}, {box.right, wy}, {1.0f, c::rule});
    auto point = [&](int i, float y) {
        // Values up to 1.6 fit the half height, so the unit input sine peaks at 0.625 of it and
        // leaves headroom for a louder output.
        return Point{box.left + float(i) / float(n) * box.width(), wy - wh * std::clamp(y, -1.6f, 1.6f) / 1.6f};
    };
    const auto valid =
        colour_cache_valid(inputs_with(s, {rounded_level_db(s.level), box.left, box.top, box.width(), box.height()}));
    const auto input = colour_curve_cache(colour_cache_key(s.target, 12), valid, [&] {
        std::vector<Point> pts;
        // A phase of 4 pi across the box gives two full cycles. The input is drawn at unit height
        // whatever the live level.
        for (int i = 0; i <= n; ++i) pts.push_back(point(i, std::sin(4.0f * pi * float(i) / float(n))));
        return pts;
    });
    const auto output = colour_curve_cache(colour_cache_key(s.target, 13), valid, [&] {
        std::vector<Point> pts;
        // The curve is fed the real amplitude and the result is divided by it again, which puts
        // both waves on one scale. A straight curve with no gain would cover the input exactly;
        // with a = 0.5, an output held at 0.25 peaks at half the input's height.
        for (int i = 0; i <= n; ++i) pts.push_back(point(i, s.f(a * std::sin(4.0f * pi * float(i) / float(n))) / a));
        return pts;
    });
    fill_between_curves(sp, output, input, with_opacity(k_saturator_accent, 56));
    stroke_polyline(sp, input, 1.0f, k_input_sine);
    stroke_polyline(sp, output, 2.0f, k_saturator_accent);
    const wx::Rect cap =
        paint_caption(sp, box.left + 8.0f, box.top + 10.0f, Align2::left_center(), "A SINE THROUGH IT", c::caption);
    const std::string note = s.level > 0.003f
                                 ? "at the live peak, " + widgets::fixed(20.0 * std::log10(std::max(s.level, 1e-7f)), 1) + " dB"
                                 : std::string("at -6 dB");
    if (box.right - 8.0f >= cap.max.x + 14.0f + sp.text_size(note, mono(9.0f)).x)
        sp.text({box.right - 8.0f, box.top + 10.0f}, Align2::right_center(), note, mono(9.0f), c::dim);
    paint_card(ui.painter(), box);
}

// sine_box serves only the cache signature. The cached points here hold a harmonic number and an
// amplitude, not screen positions, and the bars are laid out in box anew on each call.
void draw_harmonics_view(const wx::Ui& ui, const SaturatorFrame& s, const Rect& box, const Rect& sine_box) {
    const wx::Painter hp = open_box(ui.painter(), box);
    const auto valid = colour_cache_valid(
        inputs_with(s, {rounded_level_db(s.level), sine_box.left, sine_box.top, sine_box.width(), sine_box.height()}));
    const auto cached = colour_curve_cache(colour_cache_key(s.target, 14), valid, [&] {
        const auto h = saturator_harmonics(s.f, sine_amplitude(s.level));
        std::vector<Point> pts;
        // The harmonic amplitude travels in y so that the point cache can hold it.
        for (std::size_t i = 0; i < h.size(); ++i) pts.push_back({float(i), h[i]});
        return pts;
    });
    std::array<float, 11> h{};
    // Starts from zeros and copies no more than both lists hold, so a shorter cached list leaves
    // the remaining harmonics at zero.
    for (std::size_t i = 0; i < std::min(cached.size(), h.size()); ++i) h[i] = cached[i].y;
    const float y0 = box.top + 26.0f, y1 = box.bottom - 18.0f;
    for (int d : {0, -20, -40, -60}) {
        const float y = std::round(y0 + (y1 - y0) * float(d) / -60.0f) + 0.5f;
        hp.line_segment({box.left, y}, {box.right, y}, {1.0f, k_fine});
        hp.text({box.right - 5.0f, y - 6.5f}, Align2::right_center(), fmt::format("{}", d), mono(8.5f), c::caption);
    }
    const float bx0 = box.left + 14.0f, bx1 = box.right - 34.0f, cw = (bx1 - bx0) / 10.0f;
    const float hb = std::min(0.28f * cw, 11.0f);
    for (int n = 1; n <= 10; ++n) {
        // Bars are relative to the fundamental. The floor on h[1] prevents a division by zero when
        // the curve gives no output.
        const float r = h[std::size_t(n)] / std::max(h[1], 1e-9f);
        // The scale runs from 0 dB at the top to -60 at the bottom. A ratio of 0.1 is -20 dB, a
        // third of the way down, so its bar fills two thirds. A harmonic stronger than the
        // fundamental stops at the top, and a ratio of zero leaves an empty bar.
        const float top = y0 + (y1 - y0) * std::clamp(-20.0f * std::log10(std::max(r, 1e-6f)) / 60.0f, 0.0f, 1.0f);
        const float x = bx0 + cw * (float(n) - 0.5f);
        const wx::Color col = n == 1 ? c::dim : n % 2 == 1 ? k_saturator_accent : k_even;
        hp.rect_filled(to_wx(Rect{x - hb, top, x + hb, y1}), wx::CornerRadii::same(2.0f), col);
        hp.text({x, box.bottom - 9.0f}, Align2::center_center(), n == 1 ? std::string("f") : fmt::format("{}", n),
                mono(8.5f), c::dim);
    }
    const LegendEntry labels[] = {{"EVEN", k_even}, {"ODD", k_saturator_accent}};
    paint_graph_header(hp, box, "HARMONICS", labels, "THD " + widgets::fixed(saturator_thd(h), 1) + " %", c::dim);
    paint_card(ui.painter(), box);
}

}  // namespace

// Blends the dry input with the shaped one. The makeup touches only the shaped part, while the
// output gain scales both, so at a mix of 0 the result is output * x whatever the drive or mode.
float SaturatorCurve::operator()(float x) const noexcept {
    return output * ((1.0f - mix) * x + mix * makeup * shape_sample(mode, drive * x));
}

// Turns parameter values into linear factors. The makeup is worked out from the mode and the
// drive, so both must be set before it.
SaturatorCurve saturator_curve(double mode, double drive_db, bool punish, bool auto_gain, double mix, double output_db) {
    SaturatorCurve f;
    // A mode that is not finite becomes 4, the tube. It is then clamped to 0..8 before the cast,
    // because converting an out-of-range double to an 8-bit integer is undefined.
    const double m = std::isfinite(mode) ? widgets::round_half_away(mode) : 4.0;
    f.mode = static_cast<std::uint8_t>(std::clamp(m, 0.0, 8.0));
    // The extra 18 dB add to the drive before the conversion, which multiplies the linear factors:
    // 6 dB with punish is 24 dB, a factor of about 15.8.
    f.drive = static_cast<float>(std::pow(10.0, (drive_db + (punish ? 18.0 : 0.0)) / 20.0));
    f.output = static_cast<float>(std::pow(10.0, output_db / 20.0));
    f.makeup = saturator_auto_gain(f.mode, f.drive, auto_gain);
    f.mix = static_cast<float>(mix);
    return f;
}

// Rises to a higher target at once and otherwise closes 8% of the gap per call, so the speed of
// the fall depends on how often the panel is drawn. From 1.0 with a target of 0 it goes to 0.92,
// then 0.846.
float saturator_level_step(float level, float target) noexcept {
    return target > level ? target : level + 0.08f * (target - level);
}
// The same rule in dB with a slower 6% fall: from 0 dB towards -140 the first step reaches -8.4.
float saturator_drive_step(float drive_db, float target) noexcept {
    return target > drive_db ? target : drive_db + 0.06f * (target - drive_db);
}

// The negated test also sends NaN to -1, which a plain comparison would let through to the last
// zone. A boundary belongs to the zone above it, so -12 is zone 1, except that exactly -24 still
// counts as none. Levels past 24 stay in zone 3.
int saturator_zone(float d) noexcept {
    if (!(d > -24.0f)) return -1;
    if (d < -12.0f) return 0;
    if (d < 0.0f) return 1;
    if (d < 12.0f) return 2;
    return 3;
}
std::string_view saturator_zone_name(int zone) noexcept { return zone >= 0 && zone < 4 ? k_zones[zone].name : "\u2014"; }
wx::Color saturator_zone_colour(int zone) noexcept { return zone >= 0 && zone < 4 ? k_zones[zone].colour : c::caption; }

// Runs one cycle of a sine with amplitude a through the curve and measures harmonics 1 to 10 by
// correlation. The index is the harmonic number; h[0] stays zero, so a constant offset is not
// reported.
std::array<float, 11> saturator_harmonics(const SaturatorCurve& f, float a) {
    std::array<float, 512> y{};
    for (int k = 0; k < 512; ++k) y[std::size_t(k)] = f(a * std::sin(2.0f * pi * float(k) / 512.0f));
    std::array<float, 11> h{};
    for (int n = 1; n <= 10; ++n) {
        double cs = 0.0, sn = 0.0;
        for (int k = 0; k < 512; ++k) {
            // Each harmonic fits a whole number of cycles into the 512 samples, so the harmonics
            // measured here do not leak into one another and no window is needed.
            const double ph = 2.0 * std::numbers::pi * double(n) * double(k) / 512.0;
            cs += double(y[std::size_t(k)]) * std::cos(ph);
            sn += double(y[std::size_t(k)]) * std::sin(ph);
        }
        // Combining sine and cosine makes the result independent of phase, and 2 / 512 scales it
        // to a peak amplitude: a straight curve of gain 1 with a = 0.5 gives h[1] = 0.5 and the
        // others close to zero.
        h[std::size_t(n)] = float(2.0 / 512.0 * std::sqrt(cs * cs + sn * sn));
    }
    return h;
}

// The root of the summed squares of harmonics 2 to 10 relative to the fundamental, in percent.
// With h[1] = 1, h[2] = 0.03 and h[3] = 0.04 the result is 5.
float saturator_thd(const std::array<float, 11>& h) noexcept {
    double sum = 0.0;
    for (std::size_t n = 2; n <= 10; ++n) {
        const double r = h[n] / std::max(h[1], 1e-9f);
        sum += r * r;
    }
    return float(100.0 * std::sqrt(sum));
}

std::string_view saturator_mode_name(std::uint8_t mode) noexcept { return k_mode_names[std::min<std::uint8_t>(mode, 8)]; }

// A click writes the opposite of on as 0 or 1, so the caller must pass the parameter's current
// state. The id is built from the origin and the key, so two chips for the same key in one panel
// would share it.
void draw_param_chip(PanelContext& ctx, const wx::Ui& ui, const Rect& r, const CommandContext& command,
                     std::string_view key, std::string_view label, bool on, wx::Color colour, std::string_view tooltip) {
    const wx::Response resp = ui.interact(to_wx(r), ui.make_id("csw", command.origin, key), wx::Sense::click_only());
    const wx::Painter p = ui.painter();
    const wx::Color base = wx::Color::hex(0x2a2e33);
    const wx::Color fill = on ? widgets::mix_colour(base, colour, 0.3f) : resp.hovered ? wx::Color::hex(0x363b42) : base;
    const wx::Color edge = on ? widgets::mix_colour(c::outline, colour, 0.65f) : c::outline;
    p.rect(to_wx(r), wx::CornerRadii::same(3.0f), fill, {1.0f, edge});
    const wx::Color text = on ? widgets::mix_colour(colour, wx::Color::white(), 0.35f) : resp.hovered ? c::bright : c::dim;
    p.text({r.centre_x(), r.centre_y()}, Align2::center_center(), label, prop(std::clamp(0.56f * r.height(), 9.0f, 11.0f)),
           text);
    ui.hover_text(resp, tooltip);
    if (resp.clicked) apply_params_json(ctx, one_entry(key, on ? 0.0 : 1.0));
}

void draw_saturator_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command) {
    auto value = [&](std::string_view k) { return param_value(ctx.panel.view, k); };
    SaturatorFrame s;
    s.target = command.origin;
    s.punish = value("punish") > 0.5;
    // A command without an auto_gain entry counts as off, and its value is then not looked up.
    s.auto_on = command.params.contains("auto_gain") && value("auto_gain") > 0.5;
    s.drive_db = float(value("drive_db"));
    s.mix = float(value("mix"));
    s.output_db = float(value("output_db"));
    s.f = saturator_curve(value("mode"), s.drive_db, s.punish, s.auto_on, s.mix, s.output_db);
    const DelayBank* taps = ctx.memory.taps.get();
    const float in_peak = taps != nullptr ? taps->readout(0) : 0.0f;
    const float drive_peak = taps != nullptr ? taps->readout(2) : 0.0f;
    s.auto_db = taps != nullptr ? taps->readout(3) : 0.0f;
    // References into the panel's memory, so the eased levels carry over from one call to the
    // next. Slots 0 and 1 are taken by these two.
    float& level = ctx.memory.panel_values[0];
    float& drive = ctx.memory.panel_values[1];
    // A reading that is not finite counts as silence. Without that check a NaN could enter the
    // stored level and stay, since later steps start from it.
    level = saturator_level_step(level, std::isfinite(in_peak) ? std::clamp(in_peak, 0.0f, 1.0f) : 0.0f);
    // The peak is linear and becomes dB here. Missing taps and a peak of zero both give a target
    // of -140 dB, so the meter sinks instead of freezing.
    drive = saturator_drive_step(
        drive, taps != nullptr && std::isfinite(drive_peak) ? 20.0f * std::log10(std::max(drive_peak, 1e-7f)) : -140.0f);
    s.level = level, s.drive_level = drive;

    const bool wide = rect.width() >= 780.0f;
    const float u = wide ? 44.0f : 30.0f, pad = wide ? 12.0f : 8.0f;
    const float X0 = rect.left + pad, Y0 = rect.top + pad, X1 = rect.right - pad, Y1 = rect.bottom - pad;
    const float IW = X1 - X0, FY = Y1 - u - 42.0f;
    const wx::Painter p = ui.painter();
    p.rect(to_wx(Rect{X0, FY, X1, Y1}), wx::CornerRadii::same(4.0f), c::card, {1.0f, c::outline});

    // Control row.
    const std::uint8_t m = s.f.mode;
    static const std::vector<std::string> family = {"Tube", "Console", "Tape", "Pentode", "Transistor"};
    // Reserves 230 on the right for the other controls in this row: gaps of 6 before the dropdown,
    // the chip and the oversampling choice, plus their widths of 76, 80 and 56. Changing one of
    // those means changing this sum.
    const float seg_right = std::min(X1 - 230.0f, X0 + 560.0f);
    if (auto pick = widgets::draw_segmented_choice(mut(ui), to_wx(Rect{X0, Y0, seg_right, Y0 + 26.0f}),
                                                   ui.make_id("satmode", command.origin), family,
                                                   m >= 4 ? std::size_t(m - 4) : family.size(), k_saturator_accent))
        apply_params_json(ctx.panel, one_entry("mode", double(*pick + 4)));
    float x = seg_right + 6.0f;
    static const std::vector<std::string> classic = {"Classic\u2026", "Soft", "Warm", "Hard clip", "Fuzz"};
    if (auto pick = widgets::draw_dropdown(mut(ui), to_wx(Rect{x, Y0, x + 76.0f, Y0 + 26.0f}),
                                           ui.make_id("satclassic", command.origin), classic,
                                           m < 4 ? std::size_t(m + 1) : 0u);
        pick && *pick >= 1)
        apply_params_json(ctx.panel, one_entry("mode", double(*pick - 1)));
    x += 82.0f;
    draw_param_chip(ctx.panel, ui, {x, Y0, x + 80.0f, Y0 + 26.0f}, command, "auto_gain", "AUTO GAIN", s.auto_on, k_auto,
                    "keep the output about as loud as the input whatever the drive");
    x += 86.0f;
    static const std::vector<std::string> os = {"2x", "4x"};
    if (auto pick = widgets::draw_segmented_choice(mut(ui), to_wx(Rect{x, Y0, x + 56.0f, Y0 + 26.0f}),
                                                   ui.make_id("satos", command.origin), os,
                                                   value("oversample") > 0.5 ? 1u : 0u, c::dim))
        apply_params_json(ctx.panel, one_entry("oversample", double(*pick)));

    // Middle band.
    const float GT = Y0 + 34.0f, GB = FY - 8.0f, HM = GB - GT;
    // The transfer graph is square when the width allows, and otherwise takes 42% of it. The 66
    // after it holds the 50-wide drive meter with a gap of 8 on either side.
    const float GX1 = X0 + std::min(HM, 0.42f * IW), SX0 = GX1 + 66.0f;
    const Rect sine{SX0, GT, X1, GT + HM / 2.0f - 4.0f};
    draw_transfer_graph(ui, s, {X0, GT, GX1, GB});
    draw_drive_meter(ui, s, {GX1 + 8.0f, GT, GX1 + 58.0f, GB});
    draw_sine_view(ui, s, sine);
    draw_harmonics_view(ui, s, {SX0, GT + HM / 2.0f + 4.0f, X1, GB}, sine);

    // Footer.
    const float k1 = 1.3f * u, kx = X0 + 24.0f + k1 / 2.0f;
    widgets::draw_param_knob(ctx.panel, mut(ui), kx, FY + 6.0f + u / 2.0f, k1, "drive_db", "DRIVE", k_saturator_accent);
    const Rect chip{kx + k1 / 2.0f + 18.0f, FY + u / 2.0f - 3.0f, kx + k1 / 2.0f + 98.0f, FY + u / 2.0f + 19.0f};
    draw_param_chip(ctx.panel, ui, chip, command, "punish", "PUNISH +18", s.punish, k_punish,
                    "18 dB of extra drive, for crushed and destroyed sounds");
    const float sep = std::round(chip.right + 12.0f) + 0.5f;
    p.line_segment({sep, FY + 8.0f}, {sep, Y1 - 8.0f}, {1.0f, c::divider});
    const float k2 = 0.85f * u, kx0 = chip.right + 18.0f;
    // The five knobs share the space right of the chip but sit no further apart than k2 + 62, and
    // the row is centred in that space. In a wide panel k2 is 37.4, so the spacing stops growing
    // at 99.4.
    const float sw = std::min((X1 - kx0) / 5.0f, k2 + 62.0f), mid = (kx0 + X1) / 2.0f;
    static constexpr std::pair<std::string_view, std::string_view> tone[] = {
        {"tilt_db", "TILT"}, {"low_cut_hz", "LOW CUT"}, {"tone_hz", "HIGH CUT"}, {"mix", "MIX"}, {"output_db", "OUTPUT"}};
    for (std::size_t i = 0; i < 5; ++i)
        widgets::draw_param_knob(ctx.panel, mut(ui), mid - 2.5f * sw + sw * (float(i) + 0.5f), FY + 10.0f + k2 / 2.0f,
                                 k2, tone[i].first, tone[i].second, k_saturator_accent);
}

}  // namespace quelvor::panel
