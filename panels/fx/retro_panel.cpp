/*
 * Draws the panel afresh from the current parameters on each call and holds the maths behind its
 * graphs. draw_retro_panel reads the shared settings into a RetroValues, multiplies a module's
 * amount by the master and hands the result to draw_graph as a Tile. draw_graph picks the picture
 * by tile index: most curves come from the pure retro_* functions through a point cache, while
 * live drift, lamp and dropout come from the engine's taps, which may be null. Edits go back
 * through the knobs and the noise dropdown, so a change shows up when the parameters are next
 * read.
 */
#include "fx/retro_panel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fx/cards.h"
#include "fx/colour_common.h"
#include "fx/taps.h"
#include "widgets/dropdown.h"
#include "widgets/knob.h"
#include "widgets/paint.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

using wx::Align2;
namespace c = fx_colour;

constexpr float pi = std::numbers::pi_v<float>;
constexpr wx::Color k_grey = wx::Color::hex(0x6e757f);
constexpr wx::Color k_master = wx::Color::hex(0xe3a545);

// The key names the amount parameter: the panel reads it for the graph and binds the tile's knob
// to it.
struct Module {
    std::string_view title, key;
    wx::Color colour;
    std::uint8_t slot;  // 0: drawn without the cache
};
// The position here is the tile's index, and draw_graph switches on it, so reordering the rows
// means renumbering the cases. SPACE can have slot 0 because its case paints bars directly and
// does not call cached.
constexpr Module k_modules[] = {
    {"NOISE", "noise", wx::Color::hex(0xd98ac0), 20},       {"WOBBLE", "wobble", wx::Color::hex(0x5b8def), 21},
    {"DISTORT", "distort", wx::Color::hex(0xd46a6a), 22},   {"DIGITAL", "digital", wx::Color::hex(0x4fb3c8), 23},
    {"SPACE", "space", wx::Color::hex(0x9a7bd8), 0},        {"MAGNETIC", "magnetic", wx::Color::hex(0xe3a545), 25},
};
// Indexed by retro_noise_type's result, 0 to 3, and in the same order as the dropdown's list.
constexpr std::string_view k_noise_short[] = {"VINYL", "HISS", "HUM 50", "HUM 60"};

// A small generator with a fixed seed, so a fresh one repeats the same sequence. The state must
// not be 0, since shifts and xors would then keep it at 0 for good.
struct Xorshift {
    std::uint32_t s = 0x12345678u;
    float draw() noexcept {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        // The top 24 bits fit a float exactly and are scaled to -1 up to just under 1; 8388608,
        // the middle of the range, gives 0.
        return float(s >> 8) * (1.0f / 8388608.0f) - 1.0f;
    }
};

struct RetroValues {
    std::uint32_t nt = 0;
    float wr = 0.6f, bits = 10, sr = 12000, hold = 4;
};

struct Graph {
    float x0, y0, x1, y1;
    float w() const { return x1 - x0; }
    float h() const { return y1 - y0; }
    float yc() const { return (y0 + y1) / 2.0f; }
};

// One module's state for this frame: a is its amount times the master, and base is already grey
// when the tile is not lit.
struct Tile {
    std::size_t index;
    float a;
    bool lit;
    wx::Color base;
    wx::Color line() const { return with_opacity(base, lit ? 242 : 127); }
};

// Fetches a module's curve, with make as the way to compute it.
std::vector<Point> cached(std::string_view target, const Tile& t, const RetroValues& v, const Graph& g,
                          const std::function<std::vector<Point>()>& make) {
    // Whatever make reads has to be covered here, or a stale curve could be kept. v.hold is left
    // out because it follows from v.sr, and the colour because it is applied when the points are
    // stroked.
    const float inputs[] = {float(t.index), t.a, float(v.nt), v.wr, v.bits, v.sr, g.x0, g.y0, g.w(), g.h()};
    return colour_curve_cache(colour_cache_key(target, k_modules[t.index].slot), colour_cache_valid(inputs), make);
}

void draw_graph(const wx::Painter& tp, const Graph& g, const Tile& t, const RetroValues& v, const DelayBank* taps,
                std::string_view target, float tile_right, float top) {
    const float yc = g.yc();
    const wx::Stroke centre{1.0f, c::rule};
    switch (t.index) {
    case 0: {
        const auto pts = cached(target, t, v, g, [&] {
            // One sample per pixel. The comparison also sends a negative or NaN width to 0, which
            // could not be cast to an unsigned number.
            const std::size_t n = g.w() >= 1.0f ? std::size_t(std::floor(g.w())) : 0u;
            const auto s = retro_noise_samples(v.nt, t.a, n);
            // Even at amount 0 the trace keeps a quarter of its full swing, so an unlit tile still
            // shows which noise is chosen.
            const float amp = (0.25f + 0.75f * std::min(t.a, 1.0f)) * 0.45f * g.h();
            std::vector<Point> out;
            for (std::size_t i = 0; i < n; ++i) out.push_back({g.x0 + float(i) / float(n) * g.w(), yc - amp * s[i]});
            return out;
        });
        stroke_polyline(tp, pts, 1.0f, with_opacity(t.base, t.lit ? 229 : 102));
        if (taps != nullptr && t.lit && taps->readout(2) > 0.00001f)
            tp.circle_filled({tile_right - 10.0f, top + 13.0f}, 3.5f, k_modules[0].colour);
        break;
    }
    case 1: {
        tp.line_segment({g.x0, yc}, {g.x1, yc}, centre);
        // A lit tile shows the measured drift and an unlit one the computed curve. Lit but without
        // a ring, only the centre line and the rate are drawn.
        if (t.lit && taps != nullptr && taps->ring_count() >= 1) {
            const auto hist = recent_history(*taps, 0, 160);
            std::vector<Point> pts;
            for (std::size_t i = 0; i < hist.size(); ++i) {
                // Full scale is 30 cents either way, so +15 cents lies at three quarters of the
                // height. A value that is not finite is drawn on the centre line.
                const float d = std::isfinite(hist[i]) ? std::clamp(hist[i] / 30.0f, -1.0f, 1.0f) : 0.0f;
                pts.push_back({g.x0 + g.w() * float(i) / 159.0f, g.y1 - g.h() * std::clamp(0.5f + 0.5f * d, 0.0f, 1.0f)});
            }
            stroke_polyline(tp, pts, 1.5f, t.line());
            const float cents = std::round(taps->readout(0));
            // The comparison with 0 also catches the negative zero that rounding -0.3 leaves, so
            // the text does not get a stray minus sign.
            tp.text({g.x1 - 3.0f, g.y1 - 7.0f}, Align2::right_center(),
                    widgets::fixed_signed(cents == 0.0f || !std::isfinite(cents) ? 0.0 : double(cents), 0) + " ct",
                    mono(8.5f), c::dim);
        } else if (!t.lit) {
            const auto pts = cached(target, t, v, g, [&] {
                // Four points per pixel over 2.5 seconds: 100 px gives 400 steps. A width under 1
                // px gives m = 0, and the loop's m > 0 test then prevents a division by zero.
                const int m = 4 * int(std::max(std::floor(g.w()), 0.0f));
                std::vector<Point> out;
                for (int j = 0; j <= m && m > 0; ++j) {
                    const float d = retro_wobble_cents(t.a, v.wr, 2.5f * float(j) / float(m));
                    out.push_back({g.x0 + float(j) / 4.0f, yc - 0.45f * g.h() * std::clamp(d / 30.0f, -1.0f, 1.0f)});
                }
                return out;
            });
            stroke_polyline(tp, pts, 1.5f, t.line());
        }
        tp.text({g.x0 + 3.0f, g.y0 + 7.0f}, Align2::left_center(), widgets::fixed(v.wr, 1) + " Hz", mono(8.5f), k_grey);
        break;
    }
    case 2: {
        tp.line_segment({g.x0, g.y1}, {g.x1, g.y0}, centre);
        const auto pts = cached(target, t, v, g, [&] {
            std::vector<Point> out;
            for (int i = 0; i <= 60; ++i) {
                const float x = 2.0f * float(i) / 60.0f - 1.0f;
                out.push_back({(g.x0 + g.x1) / 2.0f + 0.45f * g.w() * x, yc - 0.42f * g.h() * retro_distort_y(t.a, x)});
            }
            return out;
        });
        stroke_polyline(tp, pts, 1.5f, t.line());
        break;
    }
    case 3: {
        const auto pts = cached(target, t, v, g, [&] {
            const int n = int(std::max(std::floor(g.w()), 0.0f));
            std::vector<Point> out;
            // The width spans 96 positions, two cycles of the 48-position sine, so a hold of 4
            // shows 24 steps.
            for (int j = 0; j <= n && n > 0; ++j)
                out.push_back({g.x0 + float(j),
                               yc - 0.45f * g.h() * retro_digital_y(t.a, v.bits, v.hold, 96.0f * float(j) / float(n))});
            return out;
        });
        stroke_polyline(tp, pts, 1.5f, t.line());
        tp.text({g.x0 + 3.0f, g.y0 + 7.0f}, Align2::left_center(), format_bits_text(v.bits), mono(8.5f), k_grey);
        tp.text({g.x1 - 3.0f, g.y1 - 7.0f}, Align2::right_center(), widgets::format_hz(v.sr), mono(8.5f), k_grey);
        break;
    }
    case 4: {
        // Sixteen bars, each e^(-1/3.2) or about 73% of the one before, stand for the decaying
        // tail. The amount scales their height but not how fast they shrink.
        const float step = g.w() / 16.0f, amp = 0.25f + 0.75f * std::min(t.a, 1.0f);
        for (int i = 0; i < 16; ++i) {
            const float x0 = g.x0 + float(i) * step + 1.0f, x1 = g.x0 + float(i + 1) * step - 1.0f;
            const float y = g.y1 - 2.0f - amp * std::exp(-float(i) / 3.2f) * (g.h() - 6.0f);
            tp.rect_filled(to_wx(Rect{x0, y, x1, g.y1 - 2.0f}), wx::CornerRadii::same(1.0f),
                           with_opacity(t.base, i == 0 ? 229 : 140));
        }
        break;
    }
    default: {
        tp.line_segment({g.x0, yc}, {g.x1, yc}, centre);
        const auto pts = cached(target, t, v, g, [&] {
            const int n = int(std::max(std::floor(g.w()), 0.0f));
            std::vector<Point> out;
            for (int j = 0; j <= n && n > 0; ++j) {
                // Log sweep from 20 Hz at j = 0 to 20 kHz at j = n, with the response below scaled
                // so that 12 dB is the limit either way.
                const float f = 20.0f * std::pow(1000.0f, float(j) / float(n));
                out.push_back({g.x0 + float(j), yc - 0.45f * g.h() * std::clamp(retro_magnetic_db(t.a, f) / 12.0f, -1.0f, 1.0f)});
            }
            return out;
        });
        stroke_polyline(tp, pts, 1.5f, t.line());
        // The bar grows downwards as readout 1 drops below 1: 0.7 fills 30% of it. A readout of 0
        // would fill it completely, so the taps must have run first.
        if (t.lit && taps != nullptr && taps_have_run(*taps)) {
            const float d = 1.0f - taps->readout(1);
            if (d > 0.02f)
                tp.rect_filled(to_wx(Rect{g.x1 - 6.0f, g.y0 + 2.0f, g.x1 - 2.0f, g.y0 + 2.0f + std::min(d, 1.0f) * (g.h() - 4.0f)}),
                               wx::CornerRadii::same(1.0f), c::reduction);
        }
        break;
    }
    }
}

}  // namespace

// The word carries the sign, so the number is printed positive: -0.15 gives "dark 15". Both limits
// of the band around 0 count as flat.
std::string format_tone_text(double v) {
    if (v < -0.02) return "dark " + widgets::fixed(-v * 100.0, 0);
    if (v > 0.02) return "thin " + widgets::fixed(v * 100.0, 0);
    return "flat";
}

std::string format_bits_text(double v) { return widgets::fixed(v, 0) + " bit"; }

std::uint32_t retro_noise_type(double v) noexcept {
    const double r = widgets::round_half_away(v);
    // Written as a negated test so that NaN ends here too, before the cast, which would be
    // undefined for it.
    if (!(r > 0.0)) return 0;
    return r >= 3.0 ? 3u : std::uint32_t(r);
}

// The amount changes only the crackle's click rate here; hiss and hum get their height from the
// caller. With n = 0 the loop does not run, so i / n is not evaluated.
std::vector<float> retro_noise_samples(std::uint32_t nt, float a, std::size_t n) {
    std::vector<float> out(n);
    Xorshift rng;
    const float theta = 0.93f - 0.08f * a;
    for (std::size_t i = 0; i < n; ++i) {
        const float t = float(i) / float(n);
        float s = 0.0f;
        if (nt == 0) {
            // A uniform draw from -1 to 1 passes theta in (1 - theta) / 2 of cases, 3.5% at amount
            // 0 and 7.5% at 1. The second draw gives a click its sign or else the faint
            // background, and the order of draws fixes the picture.
            const float r1 = rng.draw(), r2 = rng.draw();
            if (r1 > theta) {
                const float r3 = rng.draw();
                s = std::copysign(0.5f + 0.5f * std::fabs(r3), r2);
            } else {
                s = 0.08f * r2;
            }
        } else if (nt == 1) {
            s = 0.45f * rng.draw();
        } else {
            // Both hums cover the same 60 ms, which is 3 cycles at 50 Hz and 3.6 at 60 Hz.
            const float phi = 2.0f * pi * t * (nt == 2 ? 3.0f : 3.6f);
            s = 0.6f * std::sin(phi) + 0.25f * std::sin(2.0f * phi) + 0.12f * std::sin(3.0f * phi);
        }
        out[i] = s;
    }
    return out;
}

// Both cosines peak at tau = 0, where amount 1 at 0.6 Hz gives 17.0 + 6.9 = 23.8 cents. The first
// term grows with the rate and at 1.2 Hz alone exceeds the 30 cents the graph can show.
float retro_wobble_cents(float a, float wr, float tau) noexcept {
    return a * (wr * 16.33628f * 1.731f * std::cos(2.0f * pi * wr * tau) + 6.852002f * std::cos(39.58407f * tau));
}

// Blends the straight line with a tanh whose gain g shrinks as the drive d grows. At amount 1, d
// is 13 and g about 0.146, so the curve flattens there; at amount 0 the result is x for inputs
// within the clamp.
float retro_distort_y(float a, float x) noexcept {
    const float d = 1.0f + 12.0f * a * a, g = std::pow(d, -0.75f);
    return std::clamp((1.0f - a) * x + a * g * std::tanh(d * x), -1.1f, 1.1f);
}

// Time is held first, then the level is rounded, and the result is mixed with the clean sine by
// the amount. With 4 bits, hold 4 and p = 13, the position drops to 12, 0.9 * 8 = 7.2 rounds to 7,
// and q is 0.875. The hold must not be 0.
float retro_digital_y(float a, float bits, float hold, float p) noexcept {
    const float lq = std::pow(2.0f, bits - 1.0f);
    const float h = hold * std::floor(p / hold);
    const float q = widgets::round_half_away(0.9f * lq * std::sin(2.0f * pi * h / 48.0f)) / lq;
    return a * q + (1.0f - a) * 0.9f * std::sin(2.0f * pi * p / 48.0f);
}

float retro_magnetic_db(float a, float f) noexcept {
    const float w = 2.0f * pi * f / 48000.0f;
    // G is the square root of the bump's linear gain, so amount 1 peaks at 4 dB. At amount 0, G is
    // 1, both halves of the filter are equal and the bump is 0 dB.
    const float G = std::pow(10.0f, 4.0f * a / 40.0f), alpha = 0.0050573833f;
    const float bump = biquad_power_db({1 + alpha * G, -1.9998763f, 1 - alpha * G, 1 + alpha / G, -1.9998763f, 1 - alpha / G}, w);
    // The corner of the top loss slides from 20 kHz at amount 0 to 9 kHz at amount 1. The upper
    // limit keeps it below 24 kHz, half the 48 kHz rate this filter assumes.
    const float fc = std::min(std::max(20000.0f * std::pow(0.45f, a), 10.0f), 23520.0f);
    const float wc = 2.0f * pi * fc / 48000.0f, cw = std::cos(wc), al = std::sin(wc) / 1.2f;
    const float loss = biquad_power_db({(1 - cw) / 2, 1 - cw, (1 - cw) / 2, 1 + al, -2 * cw, 1 - al}, w);
    return bump + loss;
}

void draw_retro_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command) {
    auto value = [&](std::string_view k) { return param_value(ctx.panel.view, k); };
    const float master = float(value("magnitude"));
    RetroValues v;
    v.nt = retro_noise_type(value("noise_type"));
    v.wr = float(value("wobble_rate_hz")), v.bits = float(value("bits")), v.sr = float(value("rate_hz"));
    // How many 48 kHz samples one crushed sample lasts: 12000 Hz gives 4. The limits keep it
    // between 1 and 480, which also keeps retro_digital_y from dividing by 0.
    v.hold = std::max(48000.0f / std::max(v.sr, 100.0f), 1.0f);
    const DelayBank* taps = ctx.memory.taps.get();

    const bool wide = rect.width() >= 780.0f;
    const float hf = wide ? 44.0f : 30.0f, pad = wide ? 12.0f : 8.0f;
    const float FT = rect.bottom - pad - (hf + 42.0f);
    const wx::Painter p = ui.painter();
    p.rect(to_wx(Rect{rect.left + pad, FT, rect.right - pad, rect.bottom - pad}), wx::CornerRadii::same(4.0f), c::card,
           {1.0f, c::outline});
    const float T = rect.top + pad, B = FT - 8.0f;
    // Six tiles share the width left after both margins and five gaps of 6 px; a panel 900 px wide
    // gives 141 px each.
    const float wt = (rect.width() - 2.0f * pad - 30.0f) / 6.0f;
    // The NaN test is needed because std::min(kq, hf) would return a NaN kq.
    const float kq = 0.42f * wt, k = std::isnan(kq) ? hf : std::min(kq, hf);
    const widgets::KnobExtra percent{widgets::percent_text};
    for (std::size_t i = 0; i < 6; ++i) {
        const Module& mod = k_modules[i];
        const float a = float(value(mod.key)) * master;
        const Tile tile{i, a, a > 0.001f, a > 0.001f ? mod.colour : k_grey};
        const float tl = rect.left + pad + float(i) * (wt + 6.0f), tr = tl + wt;
        const Rect box{tl, T, tr, B};
        p.rect_filled(to_wx(box), wx::CornerRadii::same(4.0f), c::well);
        const wx::Painter tp = p.with_clip(to_wx(box).shrink(1.0f));
        if (tile.lit) tp.rect_filled(to_wx(Rect{tl, T, tr, T + 3.0f}), {}, with_opacity(mod.colour, 216));
        paint_caption(tp, tl + 8.0f, T + 13.0f, Align2::left_center(), mod.title, tile.lit ? mod.colour : c::dim);
        const Graph g{tl + 6.0f, T + 24.0f, tr - 6.0f, B - k - 40.0f};
        // On a short panel the graph is dropped first, leaving room for the caption and the knob.
        if (g.h() > 12.0f) {
            tp.rect_filled(to_wx(Rect{g.x0, g.y0, g.x1, g.y1}), wx::CornerRadii::same(2.0f),
                           with_opacity(wx::Color::hex(0x0b0b0d), 153));
            draw_graph(tp, g, tile, v, taps, command.origin, tr, T);
        }
        widgets::draw_param_knob(ctx.panel, mut(ui), (tl + tr) / 2.0f, B - k / 2.0f - 30.0f, k, mod.key,
                                 i == 0 ? k_noise_short[v.nt] : "AMOUNT", mod.colour, &percent);
        p.rect_stroke(to_wx(box), wx::CornerRadii::same(4.0f), {1.0f, c::outline});
        p.rect_stroke(to_wx(box).expand(1.0f), wx::CornerRadii::same(5.0f), {1.0f, c::ring});
    }

    const Rect dd{rect.left + pad + 10.0f, FT + 8.0f + hf / 2.0f - 9.0f, rect.left + pad + 106.0f,
                  FT + 8.0f + hf / 2.0f + 13.0f};
    paint_caption(p, dd.left + 1.0f, dd.top - 8.0f, Align2::left_center(), "NOISE TYPE", c::caption);
    static const std::vector<std::string> types = {"Vinyl crackle", "Tape hiss", "Hum 50 Hz", "Hum 60 Hz"};
    if (auto pick = widgets::draw_dropdown(mut(ui), to_wx(dd), ui.make_id("rnoise", command.origin), types, v.nt)) {
        // The pick is sent as a parameter object, which reaches the host as one closed gesture:
        // begin, value, end.
        json::Value obj = json::Value::object();
        obj["noise_type"] = double(*pick);
        apply_params_json(ctx.panel, obj);
    }
    struct FooterKnob {
        std::string_view key, label;
        wx::Color colour;
        // Null leaves the value text to the knob's default, and the loop below then passes no
        // extra at all.
        std::string (*text)(double);
    };
    static constexpr FooterKnob knobs[] = {
        {"wobble_rate_hz", "WOW", c::dim, nullptr},       {"bits", "BITS", c::dim, format_bits_text},
        {"rate_hz", "RATE", c::dim, nullptr},             {"tone", "TONE", k_master, format_tone_text},
        {"magnitude", "MASTER", k_master, widgets::percent_text}, {"mix", "MIX", k_master, widgets::percent_text},
        {"output_db", "OUTPUT", k_master, nullptr},
    };
    // The seven knobs share what is left to the right of the dropdown, each centred in a slot of
    // width Z.
    const float S = dd.right + 8.0f, Z = (rect.right - pad - S) / 7.0f;
    for (std::size_t j = 0; j < 7; ++j) {
        const FooterKnob& fk = knobs[j];
        const widgets::KnobExtra extra{fk.text != nullptr ? widgets::ValueTextFn(fk.text) : widgets::ValueTextFn()};
        widgets::draw_param_knob(ctx.panel, mut(ui), S + Z * (float(j) + 0.5f), FT + 10.0f + 0.4f * hf, 0.8f * hf, fk.key,
                                 fk.label, fk.colour, fk.text != nullptr ? &extra : nullptr);
    }
}

}  // namespace quelvor::panel
