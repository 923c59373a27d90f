/*
 * Draws one picture per effect kind straight from the current parameter values, with nothing
 * remembered between calls. Curves are sampled in unit coordinates, Plot turns these into screen
 * points, and a shared ending or a plain stroke puts them on screen. P(n) reads a parameter by
 * index, and an index means something different from kind to kind, so read it only beside its
 * case. The compact form uses fewer points, no glow and fewer guide lines. The shape and rhythm
 * functions hold the maths for the distortion, gate and pump curves and draw nothing themselves.
 */
#include "vasp/fxview/fx_graph.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "vasp/vasp_kit.h"

namespace quelvor::panel {

namespace {

constexpr float pi = std::numbers::pi_v<float>;
const wx::Color k_dim = wx::Color::hex(0x517077), k_outline = wx::Color::hex(0x152c35), k_mid = wx::Color::hex(0x8aabb1),
                k_light = wx::Color::hex(0xd6e6ff), k_depth = wx::Color::hex(0x1c4a6e);

// Takes an int and clamps it, so a computed opacity outside 0-255 saturates instead of wrapping in
// the byte cast.
wx::Color alpha(wx::Color c, int a) { return vasp_at_alpha(c, static_cast<std::uint8_t>(std::clamp(a, 0, 255))); }
wx::Color toward(wx::Color c, wx::Color t, float f) { return vasp_toward(c, t, f); }
// Turns a float parameter into a list index: 2.5 gives 3, and anything negative or not a number
// gives 0. The 1e6 cap keeps the cast within int range; callers still limit the result to their
// own table.
int whole(float v) {
    const float r = v < 0 ? -std::floor(-v + 0.5f) : std::floor(v + 0.5f);
    return r > 0 ? static_cast<int>(std::min(r, 1e6f)) : 0;
}
// The divisor is the natural log of 1000, the ratio of 20 kHz to 20 Hz, so 200 Hz lands at one
// third. Raising f to 20 first keeps the log away from zero and negative input.
float u_of(float f) { return std::clamp(std::log(std::max(f, 20.0f) / 20.0f) / 6.9077554f, 0.0f, 1.0f); }

// Maps u from left to right and v from bottom to top, while screen y grows downward, hence the
// subtraction from max.y. It does not clamp, so callers keep their values in range.
struct Plot {
    wx::Rect r;
    wx::Vec2 at(float u, float v) const { return {r.min.x + u * r.width(), r.max.y - v * r.height()}; }
};

// The fill goes down first so that the stroke stays on top of it.
void area_ending(const wx::Painter& p, const Plot& pl, const std::vector<wx::Vec2>& pts, wx::Color c, bool compact) {
    fill_under_vasp_curve(p, pts, pl.r.max.y, alpha(c, compact ? 45 : 56), wx::Color::transparent());
    if (compact) p.polyline(pts, {1.3f, c});
    else stroke_glow_polyline(p, pts, c, 1.8f);
}
void line_ending(const wx::Painter& p, const std::vector<wx::Vec2>& pts, wx::Color c, bool compact) {
    if (compact) p.polyline(pts, {1.3f, c});
    else stroke_glow_polyline(p, pts, c, 2.0f);
}

// Gives the level in dB at frequency f. Only the wah reads wah_top: its resonant frequency comes
// in as an argument so that one set of parameters can draw both ends of the sweep.
float response_db(std::size_t kind, const FxParamSource& P, float f, float wah_top) {
    // D is the size of a second-order resonator's denominator. At the centre B is 0 and the
    // fraction is 1, so the peak is the square root of Q, held to 3. The floor on D prevents a
    // division by zero.
    auto bandpass = [](float a, float Q, float B) {
        const float D = std::max(std::sqrt((a / Q) * (a / Q) + B * B), 1e-6f);
        return std::min(std::sqrt(Q), 3.0f) * (a / Q) / D;
    };
    switch (kind) {
        case 1: {  // filter
            const int t = whole(P(2));
            // a is the frequency relative to the cutoff, so B is 0 exactly at the cutoff and
            // changes sign there.
            const float Q = P(4) * 9.0f + 0.6f, a = f / std::max(P(3), 1.0f), B = 1.0f - a * a;
            const float D = std::max(std::sqrt((a / Q) * (a / Q) + B * B), 1e-6f);
            // High-pass, band-pass, notch, and low-pass for any other value. At the cutoff D is
            // 1/Q, so the low-pass peaks at Q: with P(4) at 1 that is 9.6, about 19.6 dB.
            const float r = t == 1 ? a * a / D : t == 2 ? bandpass(a, Q, B) : t == 3 ? std::fabs(B) / D : 1.0f / D;
            // The scale never falls below 0.15 for P(5) from 0 up, so the curve keeps some shape.
            // The floor inside the log limits the notch's centre to -100 dB before scaling.
            return (P(5) * 0.85f + 0.15f) * 20.0f * std::log10(std::max(r, 1e-5f));
        }
        case 5:  // eq
            // Three gains in dB are added. A shelf is an S-curve over octaves: the low one gives
            // half of P(3) at P(2) and about 7 percent of it one octave higher. The bell gives its
            // full P(5) at P(4), and the high shelf mirrors the low one.
            return P(3) / (1.0f + std::exp(2.6f * std::log2(f / P(2)))) +
                   P(5) * std::exp(-1.6f * P(6) * std::pow(std::log2(f / P(4)), 2.0f)) +
                   P(8) / (1.0f + std::exp(-2.6f * std::log2(f / P(7))));
        case 3: {  // phaser
            const int stages = whole(P(7));
            // Two stages make one notch, with at least one. Six stages give n = 3 and c = 1, so
            // the notches sit at 0.5, 1 and 2 times 1.6 * P(4), an octave apart.
            const int n = static_cast<int>(std::max(static_cast<float>(std::max(stages, 2)) * 0.5f, 1.0f));
            const float c = static_cast<float>(n - 1) / 2.0f, w = 0.18f / (P(5) * 2.5f + 1.0f);
            float b = 0.0f;
            for (int j = 0; j < n; ++j) {
                const float fj = P(4) * std::pow(2.0f, static_cast<float>(j) - c) * 1.6f;
                const float z = std::log2(f / fj) / w;
                // Each notch is a bell dip over octaves, w wide and up to 22 dB deep when P(3) and
                // P(6) are 1. Dips add, so close ones deepen each other.
                b += (-22.0f * P(3) * P(6)) * std::exp(-0.5f * z * z);
            }
            return b;
        }
        case 15: {  // wah
            const float Q = P(5) * 9.0f + 0.6f, a = f / std::max(wah_top, 1.0f), B = 1.0f - a * a;
            const float D = std::max(std::sqrt((a / Q) * (a / Q) + B * B), 1e-6f);
            const float r = P(7) > 0.5f ? 1.0f / D : bandpass(a, Q, B);
            return 20.0f * std::log10(std::max(r, 1e-5f)) + P(5) * 6.0f;
        }
        default: return 0.0f;
    }
}

std::vector<wx::Vec2> response_points(std::size_t kind, const FxParamSource& P, const Plot& pl, int N, float wah_top) {
    std::vector<wx::Vec2> pts;
    pts.reserve(static_cast<std::size_t>(N) + 1);
    for (int i = 0; i <= N; ++i) {
        const float u = static_cast<float>(i) / static_cast<float>(N);
        // Equal steps in u are equal steps in pitch, the inverse of u_of.
        const float f = 20.0f * std::pow(1000.0f, std::min(u, 1.0f));
        // The height covers 48 dB with 0 dB in the middle: +12 dB lands at 0.75, and anything
        // beyond 24 dB either way is held at the edge.
        pts.push_back(pl.at(u, std::clamp(response_db(kind, P, f, wah_top) / 48.0f + 0.5f, 0.0f, 1.0f)));
    }
    return pts;
}

// Each string needs 16 characters, since the gate indexes it with a step from 0 to 15.
constexpr const char* k_gate_patterns[8] = {"x.x.x.x.x.x.x.x.", "xxxxxxxxxxxxxxxx", "..xx..xx..xx..xx", "x.xxx.xxx.xxx.xx",
                                            "x..x..x.x..x..x.", "xx.x.xx.xx.x.xx.", "x.xx.x.xx.x..xxx", "xxx.xx.xxxx.x.x."};
// Lengths in beats. Entry 0 is a placeholder: the delay uses its free time instead when the choice
// is 0.
constexpr float k_sync_beats[16] = {0, 16, 8, 4, 2, 4.0f / 3.0f, 1.5f, 1, 2.0f / 3.0f, 0.75f, 0.5f, 1.0f / 3.0f, 0.375f, 0.25f, 1.0f / 6.0f, 0.125f};
// Offsets in semitones for the five strings, one row per chord choice.
constexpr float k_chords[7][5] = {{0, 0.07f, -0.07f, 0.03f, -0.03f}, {-12, 0, 12, 24, 36}, {0, 7, 12, 19, 24}, {0, 4, 7, 12, 16},
                                  {0, 3, 7, 12, 15},                 {0, 5, 7, 12, 17},   {0, 7, 12, 19, 24}};

}  // namespace

float vasp_dist_shape(int t, float d, float x) {
    // d is drive in dB, so 20 gives a gain of 10. The gain never drops below 1, so a negative d
    // does not weaken the input.
    const float g = std::pow(10.0f, d / 20.0f), a = std::max(g, 1.0f) * x;
    switch (t) {
        // The constant is tanh(0.25), which brings the lopsided curve back to 0 for input 0.
        case 1: return std::tanh(a + 0.25f) - 0.24491866f;
        case 2: return std::clamp(a, -1.0f, 1.0f);
        case 3: return (a >= 0 ? 1.0f : -1.0f) * (1.0f - std::exp(-2.2f * std::fabs(a)));
        // Folds the signal back at 1 and -1 as a triangle: a = 1.5 gives r = 2.5 and so 0.5. fmod
        // keeps the sign of its input, hence the added 4 for negative results.
        case 4: {
            float r = std::fmod(a + 1.0f, 4.0f);
            if (r < 0) r += 4.0f;
            return r < 2.0f ? r - 1.0f : 3.0f - r;
        }
        case 5: {
            // Works on x, not a, so drive coarsens the steps instead of raising the level: 256
            // steps per unit at 0 dB, about 2.8 at 36 dB.
            const float q = std::max(std::pow(2.0f, 8.0f - 6.5f * d / 36.0f), 2.0f);
            const float v = x * q;
            return (v < 0 ? -std::floor(-v + 0.5f) : std::floor(v + 0.5f)) / q;
        }
        case 6: return a > 0 ? std::tanh(a) : std::tanh(0.35f * a);
        case 7: return std::sin(a * pi / 2.0f);
        case 8: {
            const float s = std::max(24.0f - d / 2.0f, 4.0f);
            return (std::floor(x * s) + 0.5f) / s;
        }
        case 9: {
            // The constant is 0.8 * tanh(0.5), so input 0 gives 0. The extra term on the negative
            // side is also 0 there, and the two halves meet without a jump.
            const float b = 0.8f * std::tanh(a + 0.5f) - 0.36969373f;
            return a > 0 ? b : b + 0.2f * std::tanh(a);
        }
        default: return std::tanh(a);
    }
}

// Tells how open the effect is at e, the place across the graph from 0 to 1: 1 passes the sound, 0
// shuts it. The gate splits the width into 16 steps, any other kind into four equal cycles.
float vasp_rhythm_open(std::size_t kind, const FxParamSource& P, float e) {
    float h = 0.0f;
    if (kind == 13) {
        // Without the limit, e = 1 would give step 16, past the end of the pattern.
        const int step = std::min(static_cast<int>(16.0f * e), 15);
        const char* pattern = k_gate_patterns[std::min(whole(P(3)), 7)];
        if (pattern[step] == 'x') {
            // phi is the place within the step and m the share spent on each ramp: P(5) = 0.5
            // gives m = 0.25, a rise over the first quarter and a fall over the last. The floor on
            // m prevents a division by zero.
            const float m = std::max(P(5) * 0.5f, 0.02f), phi = 16.0f * e - std::trunc(16.0f * e);
            h = std::min({phi / m, (1.0f - phi) / m, 1.0f});
        }
    } else {
        const float phi = 4.0f * e - std::trunc(4.0f * e);
        switch (whole(P(3))) {
            case 1: h = phi < 0.35f ? 0.0f : 1.0f; break;
            case 2: h = phi; break;
            case 3: h = 1.0f - 0.9f * phi; break;
            case 4: h = phi >= 0.4f && phi < 0.75f ? 0.0f : 1.0f; break;
            case 5: h = phi < 0.5f ? 1.0f : 0.0f; break;
            case 6: h = 0.5f + 0.5f * std::cos(2.0f * pi * phi); break;
            default: {
                // The recovery is done after 1 / 4.5, about 22 percent of the cycle, with P(5) at
                // 0, and after 40 percent with P(5) at 1.
                const float z = std::min(phi * ((1.0f - P(5)) * 2.0f + 2.5f), 1.0f);
                h = 1.0f - std::pow(1.0f - z, 1.6f);
            }
        }
    }
    return std::clamp(h, 0.0f, 1.0f);
}

void draw_vasp_fx_graph(const wx::Painter& p, std::size_t kind, wx::Rect rect, const FxParamSource& P, wx::Color colour,
                        bool compact) {
    if (kind > 16) return;
    const wx::Color c = wx::Color::rgb(colour.r, colour.g, colour.b);
    const Plot pl{rect};
    const int N = compact ? 48 : 220;
    const wx::Color gridA = alpha(k_dim, 63), gridB = alpha(k_dim, 89), gridC = alpha(k_outline, 204), gridD = alpha(k_outline, 229);
    auto grid = [&](float u0, float v0, float u1, float v1, wx::Color g) { p.line_segment(pl.at(u0, v0), pl.at(u1, v1), {1.0f, g}); };
    // Sorts the corners, because a higher v means a smaller y and the rectangle needs its minimum
    // first.
    auto bar = [&](float u0, float u1, float v0, float v1, wx::Color fill, float radius) {
        const wx::Vec2 a = pl.at(u0, v1), b = pl.at(u1, v0);
        p.rect_filled({{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}}, wx::CornerRadii::same(radius), fill);
    };
    const float W = rect.width();
    switch (kind) {
        case 0: {  // dist
            if (!compact) {
                grid(0.5f, 0, 0.5f, 1, gridA);
                grid(0, 0.5f, 1, 0.5f, gridA);
                grid(0.05f, 0.05f, 0.95f, 0.95f, gridB);
            }
            const int t = whole(P(2));
            const float d = P(3), m = P(5);
            // Finds the shape's peak for inputs 0 to 1 so the curve fills the height at any drive.
            // Starting at 0.01 prevents a division by zero. Only the positive side is measured, so
            // the clamp below holds a negative side that reaches further.
            float n = 0.01f;
            for (int j = 0; j <= 64; ++j) {
                const float o = std::fabs(vasp_dist_shape(t, d, static_cast<float>(j) / 64.0f));
                if (std::isfinite(o)) n = std::max(n, o);
            }
            std::vector<wx::Vec2> pts;
            for (int i = 0; i <= N; ++i) {
                const float x = 2.0f * static_cast<float>(i) / static_cast<float>(N) - 1.0f;
                const float y = std::clamp((1.0f - m) * x + m * vasp_dist_shape(t, d, x) / n, -1.0f, 1.0f);
                pts.push_back(pl.at(0.5f + 0.45f * x, 0.5f + 0.45f * y));
            }
            line_ending(p, pts, c, compact);
            break;
        }
        case 1: case 3: case 5: case 15: {  // responses
            if (!compact) {
                grid(0, 0.5f, 1, 0.5f, gridA);
                // 100 Hz, 1 kHz and 10 kHz on the log axis.
                for (float u : {0.23299f, 0.56632334f, 0.89965665f}) grid(u, 0, u, 1, gridC);
            }
            if (kind == 15 && !compact) {
                // P(3) is the sweep in octaves: 400 Hz with 2 octaves tops out at 1600 Hz. This
                // faint curve and the bar from rest to top go down first, under the main curve at
                // rest.
                const float top = std::min(P(2) * std::pow(2.0f, P(3)), 18000.0f);
                p.polyline(response_points(kind, P, pl, N, top), {1.0f, alpha(c, 89)});
                p.line_segment(pl.at(u_of(P(2)), 0.12f), pl.at(u_of(top), 0.12f), {1.5f, alpha(c, 127)});
            }
            area_ending(p, pl, response_points(kind, P, pl, N, P(2)), c, compact);
            break;
        }
        case 6: {  // comp
            if (!compact) grid(0, 0, 1, 1, gridB);
            const bool multi = P(2) > 0.5f;
            std::vector<wx::Vec2> pts;
            for (int i = 0; i <= N; ++i) {
                const float x = static_cast<float>(i) / static_cast<float>(N) * 60.0f - 60.0f;
                float out;
                if (!multi) {
                    const float t = P(4);
                    // Unity below the threshold and 1/ratio above it, plus the gain P(8): with
                    // threshold -20 and ratio 4, an input of 0 dB gives -15 before that gain.
                    out = (x < t ? x : t + (x - t) / std::max(P(5), 1.0f)) + P(8);
                } else {
                    // Levels are pulled towards -24 dB from both sides. With P(3) at 1 the slope
                    // is 0.25, so -60 rises to -33 and 0 falls to -18.
                    out = (1.0f - 0.75f * P(3)) * (x + 24.0f) - 24.0f;
                }
                pts.push_back(pl.at(static_cast<float>(i) / static_cast<float>(N), std::clamp((out + 60.0f) / 60.0f, 0.0f, 1.0f)));
            }
            if (!compact && !multi) {
                const float u = (P(4) + 60.0f) / 60.0f;
                p.line_segment(pl.at(u, 0), pl.at(u, 1), {1.0f, alpha(c, 76)});
            }
            area_ending(p, pl, pts, c, compact);
            break;
        }
        case 7: {  // delay
            const int s = whole(P(3));
            // Synced times assume 500 ms per beat, so choice 4 with its 2 beats gives 1000.
            const float T = s == 0 ? P(2) : k_sync_beats[std::min(s, 15)] * 500.0f;
            const bool pp = P(5) > 0.5f;
            const float vb = pp ? 0.5f : 0.0f;
            grid(0, vb, 1, vb, gridA);
            const float h = compact ? 1.0f : 1.5f, x0 = 0.02f;
            const wx::Vec2 t0 = pl.at(x0, pp ? 0.98f : 0.92f), t1 = pl.at(x0, pp ? vb : 0.0f);
            p.rect_filled({{t0.x - h, t0.y}, {t0.x + h, t1.y}}, wx::CornerRadii::same(1.0f), alpha(k_mid, 178));
            float L = P(8) * 0.5f + 0.5f;
            if (L > 0.02f) {
                // The time across the graph is about seven echoes, held between 600 and 6000 ms.
                // With T = 500 it is 3500, so bars stand one seventh apart.
                const float S = std::min(std::max(7.0f * T, 600.0f), 6000.0f), hf = pp ? 0.48f : 0.92f;
                for (int k = 1; k <= 39; ++k) {
                    const float u = T * static_cast<float>(k) / S + 0.02f;
                    if (u > 0.99f) break;
                    const int o = static_cast<int>(std::clamp((std::min(L, 1.0f) * 0.65f + 0.35f) * 255.0f, 0.0f, 255.0f));
                    const float hw = compact ? 1.0f : (P(9) * static_cast<float>(k) * 1.5f + 3.0f) / 2.0f;
                    const bool below = pp && k % 2 == 0;
                    const wx::Vec2 a = pl.at(u, below ? vb : vb + hf * L), b = pl.at(u, below ? vb - 0.48f * L : vb);
                    p.rect_filled({{a.x - hw, std::min(a.y, b.y)}, {a.x + hw, std::max(a.y, b.y)}}, wx::CornerRadii::same(1.0f), alpha(c, o));
                    // Each echo is P(4) times the one before. At 0.5 from a full first bar, six
                    // are drawn before the level falls under 0.02. Feedback of 1 or more never
                    // fades, so the right edge or the count of 39 ends the loop.
                    L *= std::max(P(4), 0.01f);
                    if (L <= 0.02f) break;
                }
            }
            break;
        }
        case 8: case 9: {  // reverb, shimmer
            const bool shim = kind == 9;
            // tau is the time to fall by 60 dB, since exp(-6.9) is about 0.001. The reverb's
            // squared size runs from 0.4 to 7.4 s.
            const float tau = shim ? P(2) : P(2) * P(2) * 7.0f + 0.4f;
            const float pd = shim ? P(9) : P(4), dm = shim ? P(4) : P(3), w = (shim ? P(11) : P(7)) * 0.6f + 0.35f;
            bar(0.0f, 0.012f, 0.0f, 1.0f, alpha(k_mid, 153), 0.0f);
            const float T = std::clamp(1.6f * tau + pd / 1000.0f, 1.0f, 12.0f), u0 = (pd / 1000.0f) / T + 0.02f;
            const int G = compact ? 40 : 160;
            for (int j = 0; j < G; ++j) {
                const float u = u0 + static_cast<float>(j) * (1.0f - u0) / static_cast<float>(G), t = (u - u0) * T;
                // A fixed hash of j roughens the bars between 55 and 100 percent of the envelope.
                // Depending on j alone, it is the same in each frame, so the tail does not
                // flicker.
                const float rj = static_cast<float>((static_cast<std::uint64_t>(j) * 2654435761ull) % 1000ull) / 1000.0f;
                const float e = std::exp(-6.9f * t / std::max(tau, 0.05f)) * (rj * 0.45f + 0.55f) * w;
                if (e < 0.01f) continue;
                const float phi = std::min(t * dm / std::max(tau, 0.1f), 1.0f) * 0.8f;
                p.line_segment(pl.at(u, 0), pl.at(u, e), {compact ? 1.0f : 1.6f, alpha(toward(c, k_depth, phi), 140)});
            }
            std::vector<wx::Vec2> env;
            for (int i = 0; i <= N; ++i) {
                const float s = static_cast<float>(i) / static_cast<float>(N) * (1.0f - u0);
                env.push_back(pl.at(u0 + s, std::exp(-6.9f * s * T / std::max(tau, 0.05f)) * w));
            }
            if (compact) p.polyline(env, {1.3f, c});
            else stroke_glow_polyline(p, env, c, 1.4f);
            if (shim && P(5) > 0.01f) {
                for (int j = 0; j <= (compact ? 3 : 8); ++j) {
                    const float u = 0.09f * static_cast<float>(j) + u0 + 0.1f;
                    const float v = std::exp(-6.9f * (u - u0) * T / std::max(tau, 0.05f)) * w + 0.06f + 0.02f * static_cast<float>(j);
                    p.line_segment(pl.at(u, v), pl.at(u + 0.04f * P(5), v + 0.176f * P(5)), {1.2f, alpha(k_light, 127)});
                }
            }
            break;
        }
        case 2: case 4: case 10: {  // chorus, flanger, dimension
            float a = 0, b = 0;
            int V = 1;
            if (kind == 2) a = P(3) / 10.0f, b = P(4) / 40.0f, V = 3;
            else if (kind == 4) a = P(3) * 0.125f, b = P(4) / 10.0f, V = 1;
            else a = P(2) * 0.4f, b = 0.3f, V = 4;
            // Only a sets the swing and only b shifts the centre line. The voices share both and
            // differ by k / V of a cycle.
            const float cc = (b - 0.3f) * 0.3f + 0.5f, s = (a * 0.7f + 0.12f) * 0.42f;
            for (int k = 0; k < V; ++k) {
                std::vector<wx::Vec2> pts;
                for (int i = 0; i <= N; ++i) {
                    const float u = static_cast<float>(i) / static_cast<float>(N);
                    pts.push_back(pl.at(u, std::clamp(std::sin(2.0f * pi * (2.0f * u + static_cast<float>(k) / static_cast<float>(V))) * s + cc, 0.02f, 0.98f)));
                }
                if (k > 0) p.polyline(pts, {1.2f, alpha(c, 114)});
                else if (compact) p.polyline(pts, {1.3f, c});
                else stroke_glow_polyline(p, pts, c, 1.8f);
            }
            break;
        }
        case 11: {  // shifter
            const float bw = compact ? 1.4f : 2.2f, d = P(2);
            const bool ring = P(3) > 0.5f;
            for (int h = 1; h <= 6; ++h) {
                // The faint lines are harmonics of 220 Hz. Adding 100 Hz moves 220 and 440 to 320
                // and 540, which shows the lost octave. Ring mode also draws the difference side;
                // results at or under 20 Hz are skipped, as u_of would stack them on the left
                // edge.
                const float f = 220.0f * static_cast<float>(h), A = 0.9f / static_cast<float>(h) + 0.1f;
                p.line_segment(pl.at(u_of(f), 0), pl.at(u_of(f), A), {1.0f, alpha(k_dim, 127)});
                for (float sg : {1.0f, -1.0f}) {
                    if (sg < 0 && !ring) break;
                    const float f2 = f + sg * d;
                    if (f2 > 20.0f) p.line_segment(pl.at(u_of(f2), 0), pl.at(u_of(f2), std::max(P(6), 0.3f) * A), {bw, c});
                }
            }
            break;
        }
        case 12: {  // resonator
            const float* iv = k_chords[std::min(whole(P(3)), 6)];
            const float tune = P(2), D = P(4) * 6.0f + 0.5f, sw = compact ? 1.0f : 1.5f;
            for (int s = 0; s < 5; ++s) {
                // q is the pitch ratio: 12 semitones double it, from 6 waves across the graph to
                // 12. l stacks the strings from 0.12 to 0.88.
                const float l = 0.12f + 0.19f * static_cast<float>(s), q = std::pow(2.0f, (tune + iv[s]) / 12.0f);
                const int o = static_cast<int>((0.4f + 0.15f * static_cast<float>(s)) * 255.0f);
                std::vector<wx::Vec2> pts;
                for (int i = 0; i <= N; ++i) {
                    const float u = static_cast<float>(i) / static_cast<float>(N);
                    pts.push_back(pl.at(u, std::sin(2.0f * pi * 6.0f * q * u) * std::exp(-5.0f * u / D) * 0.07f + l));
                }
                p.polyline(pts, {sw, o >= 255 ? c : alpha(c, o)});
            }
            break;
        }
        case 13: case 16: {  // gate, pump
            if (!compact)
                for (float u : {0.25f, 0.5f, 0.75f}) grid(u, 0, u, 1, gridD);
            // At least 8 points for each of the 16 gate steps; the compact 48 would give 3 and
            // lose the ramps.
            const int M = std::max(N, 128);
            std::vector<wx::Vec2> pts;
            for (int i = 0; i <= M; ++i) {
                const float u = static_cast<float>(i) / static_cast<float>(M);
                // Stopping just short of 1 keeps the last point in the final cycle; at 1 the
                // pump's phase would wrap to 0 and draw a jump.
                const float h = vasp_rhythm_open(kind, P, std::min(u, 0.9999f));
                pts.push_back(pl.at(u, (1.0f - (1.0f - h) * P(4)) * 0.86f + 0.06f));
            }
            area_ending(p, pl, pts, c, compact);
            break;
        }
        case 14: {  // tape
            float phi = 0.0f;
            std::vector<wx::Vec2> pts;
            for (int i = 0; i <= N; ++i) {
                const float u = static_cast<float>(i) / static_cast<float>(N);
                const float r = 1.0f - std::min(1.4f * u, 1.0f) * P(2);
                // Summing the phase step by step keeps the wave unbroken while its rate drops.
                // Full speed is 14 waves across; with P(2) at 1 the rate reaches 0 at u = 0.71 and
                // the line goes flat.
                phi += r * 28.0f * pi / static_cast<float>(N);
                pts.push_back(pl.at(u, std::sin(phi) * std::sqrt(std::max(r, 0.0f)) * 0.38f + 0.5f));
            }
            line_ending(p, pts, c, compact);
            break;
        }
        default: break;
    }
    (void)W;
}

}  // namespace quelvor::panel
