/*
 * Renders the sound sources of a voice for one block: the wavetable oscillators, the sub and the
 * noise, each added to the filter, direct or dry buses its route row names. render_modulators goes
 * first and fills the OscFrame with the signals the warps read. Phases, increments and gains
 * persist in the voice, and each block ramps from the values the last one ended on, so control
 * changes do not click. Costly results such as table levels, unison gains and pan gains are kept
 * and recomputed when their inputs change.
 */
#include "dsp/vasp/osc.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "dsp/vasp/engine.h"
#include "dsp/vasp/lanes.h"
#include "dsp/vasp/osc_copies.h"
#include "dsp/vasp/voice_mix.h"

namespace quelvor {

namespace {

constexpr float k_sqrt2 = 1.41421356f;
constexpr float k_jitter[16] = {0.0f,   0.031f, -0.024f, 0.047f, -0.038f, 0.019f,  -0.051f, 0.027f,
                                -0.013f, 0.042f, -0.029f, 0.011f, -0.044f, 0.035f, -0.017f, 0.023f};

// Increment change per sample, truncated towards zero; whole control blocks
// divide by a constant.
inline std::int64_t ramp_step(std::int64_t diff, std::size_t n) {
    // Truncation leaves the ramp short by less than n units: a difference of -20 over 16 frames
    // steps by -1 and ends at -16. The error does not build up, since the exact increment is
    // stored for the next block.
    if (n == 16) return diff / 16;
    return diff / static_cast<std::int64_t>(n);
}


inline float read_at(const float* s, float y) {
    // The negated test sends NaN to 0 as well. With the upper bound below, i is at most 2047, so a
    // cycle needs 2049 readable floats for s[i + 1].
    if (!(y > 0.0f)) y = 0.0f;
    if (y > 2047.999f) y = 2047.999f;
    auto i = static_cast<std::uint32_t>(y);
    float fr = y - static_cast<float>(i);
    return s[i] + (s[i + 1] - s[i]) * fr;
}

// Casting NaN to int is undefined, so it counts as 0. Negative values pass through, and callers
// clamp or handle them.
inline int trunc_raw(float v) { return std::isnan(v) ? 0 : static_cast<int>(v); }

// Bus of a route row: 0 filter 1, 1 filter 2, 2 both, 4 dry, anything else direct.
void add_routed(VoiceBuses& b, float route_raw, const float* sl, const float* sr, float l0, float l1, float r0,
                float r1, std::size_t n) {
    int route = trunc_raw(route_raw);
    int first, second = -1;
    switch (route) {
        case 0: first = 0; break;
        case 1: first = 1; break;
        case 2: first = 0; second = 1; break;
        case 4: first = 3; break;
        default: first = 2; break;
    }
    // The gain moves by a fixed amount per frame from the old value to the new one, over exactly
    // this block.
    const float inv = vasp_inv_n(n);
    VaspRampedAdd add{b.s[first][0], b.s[first][1], sl, sr, l0, (l1 - l0) * inv, r0, (r1 - r0) * inv};
    vasp_add_ramped(add, n);
    // Route 2 feeds both filters with the same signal and ramp; the destinations are the sole
    // difference.
    if (second >= 0) {
        add.to_l = b.s[second][0];
        add.to_r = b.s[second][1];
        vasp_add_ramped(add, n);
    }
}

// Equal-power pan, scaled so that the centre is unity: at pan 0 both sides get cos(45 degrees) *
// sqrt 2 = 1, and at pan 1 the right gets 1.414 and the left about 0.
void pan_gains(float pan, float level, float& l, float& r) {
    pan = std::clamp(pan, -1.0f, 1.0f);
    float angle = (pan + 1.0f) * std::numbers::pi_v<float> * 0.25f;
    l = std::cos(angle) * k_sqrt2 * level;
    r = std::sin(angle) * k_sqrt2 * level;
}

// Skips the sine and cosine while pan and level stand still. A NaN input compares unequal to
// itself and is recomputed.
void pan_gains(VaspMemo& m, float pan, float level, float& l, float& r) {
    if (pan != m.a || level != m.b) {
        m.a = pan;
        m.b = level;
        pan_gains(pan, level, m.x, m.y);
    }
    l = m.x;
    r = m.y;
}

// The table needs at least one frame, as frames - 1 would wrap for zero.
std::size_t clamp_frame(float raw, std::size_t frames) {
    int f = trunc_raw(raw);
    if (f < 0) f = 0;
    return std::min<std::size_t>(static_cast<std::size_t>(f), frames - 1);
}

}  // namespace

// Works out the constants of a warp once per block, so the sample loop is free of powers. For
// amounts 0 to 1 the divisor of pwm_div stays at 0.08 or more and pd_k at 0.02 or more, and the
// quantiser goes from 256 steps down to 2.
WarpShape make_warp(int mode, float a) noexcept {
    WarpShape w;
    w.mode = mode;
    w.amount = a;
    w.bend_exp = std::exp2(2.5f * a);
    w.pwm_div = 1.0f / (1.0f - 0.92f * a);
    w.pd_k = 0.5f - 0.48f * a;
    w.q_steps = std::max(2.0f, std::round(std::exp2(8.0f - 7.0f * a)));
    w.fm_depth = 4.0f * a * a;
    w.sync_mul = 1.0f + 7.0f * a;
    w.sync_soft = std::min(8.0f * a, 1.0f);
    return w;
}


namespace {

// table_level, and whether the level came from the number's bits (away from
// its steps and from the end levels): between two such numbers of one level
// every number has that level.
struct LevelSplit {
    std::size_t level;
    bool interior;
};

// Levels lie half an octave apart. For 0.01 cycles per sample z is 20.46 = 0.639 * 2^5; the
// mantissa is below 0.7071, so the level is 2 * 5 - 1 = 9, the same as the ceiling of 2 log2 z =
// 8.71.
LevelSplit split_table_level(double cycles) noexcept {
    // std::max returns its first argument when that is NaN, so a NaN gets through to the test
    // below.
    const double z = std::max(cycles, 1e-9) * 2046.0;
    // z = m 2^e with m in [0.5, 1): 2 log2 z = 2e + 2 log2 m, whose ceiling is
    // 2e - 1 for m between 0.5 and 1/sqrt 2 and 2e above. Near the places
    // where the ceiling steps (and the rounded logarithm may land on either
    // side) the logarithm itself decides, as it always did.
    // frexp's split of a positive normal number, read from its bits (z is at
    // least 2e-6). A NaN plays level 0 and anything from 1e300 up the top
    // level, as their logarithms gave.
    if (!(z < 1e300)) return {z > 0.0 ? std::size_t{20} : std::size_t{0}, false};
    const auto bits = std::bit_cast<std::uint64_t>(z);
    // The sign bit is clear, so the shift leaves the biased exponent alone. The bias taken off is
    // 1022, not 1023, because m is kept in 0.5 to 1.
    const int e = static_cast<int>(bits >> 52) - 1022;
    const double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FE0000000000000ull);
    double l;
    bool from_bits = false;
    if (m - 0.5 < 1e-9 || std::fabs(m - 0.70710678118654752) < 1e-9) {
        l = std::ceil(2.0 * std::log2(z));
    } else {
        l = m < 0.70710678118654752 ? 2.0 * e - 1.0 : 2.0 * e;
        from_bits = true;
    }
    // The end levels report false for interior, so the caller does not build a pitch range on
    // them.
    if (!(l > 0.0)) return {0, false};
    if (l >= 20.0) return {20, false};
    return {static_cast<std::size_t>(l), from_bits};
}

}  // namespace

std::size_t table_level(double cycles) noexcept { return split_table_level(cycles).level; }

// Spaces the copies from -1 to 1 and shifts the inner ones a little, so their beating is less
// regular. The shift vanishes at the ends and the centre: for n = 5, copy 1 moves from -0.5 to
// -0.4876.
float unison_spread(std::size_t j, std::size_t n) noexcept {
    if (n <= 1) return 0.0f;
    float x = 2.0f * static_cast<float>(j) / static_cast<float>(n - 1) - 1.0f;
    float ax = std::fabs(x);
    x += (1.0f - ax) * ax * k_jitter[j % 16] * 8.0f / static_cast<float>(n);
    return std::clamp(x, -1.0f, 1.0f);
}

void unison_gains(std::size_t n, float blend, float width, float* spread, float* gain_l, float* gain_r) noexcept {
    if (n <= 1) {
        spread[0] = 0.0f;
        gain_l[0] = gain_r[0] = 1.0f;
        return;
    }
    // The centre copies take the power the side copies leave, so the squares add up to 1. With n =
    // 4, blend 1 gives 0.5 to each copy, and blend 0 gives 0.707 to the middle two and nothing to
    // the rest. The max guards the root when a large blend uses up the power.
    const float side = blend / std::sqrt(static_cast<float>(n));
    const std::size_t m = n % 2 == 1 ? 1 : 2;
    const float centre =
        std::sqrt(std::max((1.0f - static_cast<float>(n - m) * side * side) / static_cast<float>(m), 0.0f));
    for (std::size_t j = 0; j < n; ++j) {
        bool is_centre = (n % 2 == 1) ? j == n / 2 : (j == n / 2 - 1 || j == n / 2);
        float g = is_centre ? centre : side;
        float e = unison_spread(j, n);
        spread[j] = e;
        // dist is twice the distance from the middle, which stays whole for even counts too. k
        // ranks the copies outwards, and odd ranks change sides, so for five copies each side gets
        // one copy tuned up and one tuned down.
        long dist = std::labs(2 * static_cast<long>(j) - static_cast<long>(n - 1));
        long k = (dist + 1) / 2;
        float sign = std::signbit(e) ? -1.0f : 1.0f;
        if (k % 2 == 1) sign = -sign;
        float s = std::sqrt(std::fabs(e));
        // Up to width 1 the pan grows with the detune position. From 1 to 2 the remainder is
        // filled in, until at 2 the pan is s + (1 - s) = 1 and the copies sit hard left or right.
        float pan = std::clamp(sign * (std::min(width, 1.0f) * s + (1.0f - s) * std::clamp(width - 1.0f, 0.0f, 1.0f)),
                               -1.0f, 1.0f);
        float angle = (pan + 1.0f) * std::numbers::pi_v<float> * 0.25f;
        gain_l[j] = std::cos(angle) * k_sqrt2 * g;
        gain_r[j] = std::sin(angle) * k_sqrt2 * g;
    }
}

// Writes one signal per needed source into storage and points the frame at it. Unneeded sources
// stay null, which the oscillator reads as silence, so storage must outlive the oscillators'
// rendering.
void render_modulators(VaspVoice& v, const VaspEngine& e, OscFrame& f, float (*storage)[vasp_max_block],
                       std::size_t n) noexcept {
    for (int src = 0; src < 4; ++src) {
        f.mod_signal[src] = nullptr;
        if (!e.modulator_needed[src]) continue;
        float* out = storage[src];
        if (src < 3) {
            const Wavetable& t = *e.osc_tables[src];
            float pos = std::clamp(vasp_voice_value(e, v, vasp_row::osc(src) + vasp_row::osc_pos), 0.0f, 1.0f);
            // Modulators play the nearest frame without a crossfade.
            float fr = std::round(pos * static_cast<float>(t.frames - 1));
            std::size_t frame = std::min<std::size_t>(static_cast<std::size_t>(fr), t.frames - 1);
            std::uint32_t inc = phase_increment(f.freq[src], e.sample_rate);
            const float* s = t.cycle(table_level(inc / 4294967296.0), frame);
            // The modulator has its own phase, apart from the phases of the audible unison copies.
            std::uint32_t ph = v.osc[src].mod_phase;
            for (std::size_t i = 0; i < n; ++i) {
                out[i] = read_cycle(s, ph);
                ph += inc;
            }
            v.osc[src].mod_phase = ph;
        } else {
            const Wavetable& t = *e.fallback;
            std::size_t frame = clamp_frame(e.raw[vasp_row::sub_shape], t.frames);
            std::uint32_t inc = phase_increment(f.sub_freq, e.sample_rate);
            const float* s = t.cycle(table_level(inc / 4294967296.0), frame);
            // The sub phase is read but not stored back. render_sub or advance_sub moves it on
            // later, so this must run before them in a block.
            std::uint32_t ph = v.sub_phase;
            for (std::size_t i = 0; i < n; ++i) {
                out[i] = read_cycle(s, ph);
                ph += inc;
            }
        }
        f.mod_signal[src] = out;
    }
}

// Picks a table level and two neighbouring frames, sets a phase step and gain for each unison
// copy, sums the copies into a local stereo pair and routes that with a gain ramp. On the first
// block of an oscillator every ramp starts at its target, as there is no previous value to glide
// from.
void render_oscillator(VaspVoice& v, const VaspEngine& e, int k, const OscFrame& f, VoiceBuses& b,
                       std::size_t n) noexcept {
    namespace R = vasp_row;
    const std::uint16_t base = R::osc(k);
    VaspOscState& o = v.osc[k];
    const Wavetable& t = *e.osc_tables[k];
    const float sr = e.sample_rate;

    int nu = trunc_raw(e.raw[base + R::osc_unison]);
    const std::size_t N = static_cast<std::size_t>(std::clamp(nu, 1, 16));
    const float d = vasp_voice_value(e, v, base + R::osc_detune);
    const float B = vasp_voice_value(e, v, base + R::osc_blend);
    const float W = vasp_voice_value(e, v, base + R::osc_width);
    const int w = trunc_raw(e.raw[base + R::osc_warp]);
    const float a = vasp_voice_value(e, v, base + R::osc_warp_amt);
    const float fr = f.freq[k];
    const int src = std::clamp(trunc_raw(e.raw[base + R::osc_warp_src]), 0, 3);
    const float f_mod = src < 3 ? f.freq[src] : f.sub_freq;
    const float* m = f.mod_signal[src];

    // Warping squeezes the cycle and so raises its harmonics. The factor scales the pitch used for
    // the table level by that amount: full sync at a = 1 counts as 8 times the pitch.
    float factor = 1.0f;
    switch (w) {
        case 1: factor = 1.0f + 7.0f * a; break;
        case 2:
        case 3: factor = std::exp2(2.5f * a); break;
        case 4: factor = 1.0f / (1.0f - 0.92f * a); break;
        case 5: factor = 1.0f + a; break;
        case 6:
            // The modulator ratio is capped at 8 and the carrier floored at 1 Hz, so a very low
            // note cannot blow up the estimate.
            factor =
                1.0f + std::min(f_mod / std::max(fr, 1.0f), 8.0f) * 4.0f * a * a * 2.0f * std::numbers::pi_v<float>;
            break;
        case 8: factor = 0.5f / (0.5f - 0.48f * a); break;
        default: break;
    }
    factor = std::min(factor, 16.0f);
    // The table level. Its cycles per sample never fall as the pitch rises
    // (with positive factors every step of the sum keeps the order), so with
    // detune, warp factor and rate held, a pitch between two whose level came
    // from the bits keeps that level, and a vibrato soon needs no division.
    const bool same_key = d == o.memo_level_detune && factor == o.memo_level_factor && sr == o.memo_level_rate;
    if (!(same_key && fr >= o.level_low && fr <= o.level_high)) {
        const double cycles = std::min(static_cast<double>((1.0f + 0.06f * d) * fr / sr), 0.49) * factor;
        const LevelSplit got = split_table_level(cycles);
        const bool rising = 1.0f + 0.06f * d > 0.0f && factor > 0.0f && sr > 0.0f;
        // NaN limits make both range tests fail, so the next block computes the level afresh.
        if (!got.interior || !rising) {
            o.level_low = o.level_high = __builtin_nanf("");
        } else if (same_key && got.level == o.memo_table_level && o.level_low <= o.level_high) {
            // Two pitches of one level bracket that level, so the known range can grow to take in
            // the new pitch.
            o.level_low = std::min(o.level_low, fr);
            o.level_high = std::max(o.level_high, fr);
        } else {
            o.level_low = o.level_high = fr;
        }
        o.memo_table_level = got.level;
        o.memo_level_detune = d;
        o.memo_level_factor = factor;
        o.memo_level_rate = sr;
    }
    const std::size_t level = o.memo_table_level;

    const std::size_t F = t.frames;
    // With 5 frames and position 0.6, x is 2.4: frames 2 and 3 are mixed with c = 0.4. At the last
    // frame i0 equals i1 and c is 0.
    const float x = std::clamp(vasp_voice_value(e, v, base + R::osc_pos), 0.0f, 1.0f) * static_cast<float>(F - 1);
    const std::size_t i0 = std::min(static_cast<std::size_t>(x), F - 1);
    const std::size_t i1 = std::min(i0 + 1, F - 1);
    const float c = i0 == i1 ? 0.0f : x - static_cast<float>(i0);
    float c0 = c;
    // The crossfade can start from the old position only if that lay between the same two frames.
    // Otherwise it begins at c, because the old mix belonged to other tables.
    if (!o.first && i0 != i1 && o.prev_pos >= static_cast<float>(i0) && o.prev_pos <= static_cast<float>(i0 + 1))
        c0 = o.prev_pos - static_cast<float>(i0);
    o.prev_pos = x;
    const float* s0 = t.cycle(level, i0);
    const float* s1 = t.cycle(level, i1);

    // Has to come before the detune factors below, which read the spread filled in here.
    if (o.cached_n != N || o.cached_blend != B || o.cached_width != W) {
        unison_gains(N, B, W, o.spread, o.copy_l, o.copy_r);
        o.cached_n = static_cast<std::uint32_t>(N);
        o.cached_blend = B;
        o.cached_width = W;
    }

    float sl[vasp_max_block];
    float srr[vasp_max_block];
    vasp_zero(sl, n);
    vasp_zero(srr, n);
    const float inv_n = vasp_inv_n(n);
    // Mode 7 reads the table unwarped and is applied to the sum afterwards, so it can take the
    // fast path. Unknown modes play unwarped.
    const bool plain = w == 0 || w == 7 || w < 0 || w > 9;
    const bool ramp_xf = plain && (c > 0.0f || c0 > 0.0f);
    // The crossfade ramp, the same for every copy.
    float xf[vasp_max_block];
    if (ramp_xf) {
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4) vasp_store4(xf + i, c0 + (c - c0) * vasp_ramp_t4(i) * inv_n);
        for (; i < n; ++i) xf[i] = c0 + (c - c0) * static_cast<float>(i + 1) * inv_n;
    }
    // The warped path holds the mix at c for the whole block and does not ramp it.
    const bool warp_xf = !plain && c > 0.0f;
    const float ln2_12 = std::numbers::ln2_v<float> / 12.0f;
    const WarpShape warp = plain ? WarpShape{} : make_warp(w, a);  // its powers only when it warps

    // Each copy's phase step, kept while detune, pitch and rate hold; its
    // detune factor while the copy count and detune hold (a vibrato moves
    // only the pitch).
    if (o.memo_copies != N || o.memo_detune != d || o.memo_copy_freq != fr || o.memo_rate != sr) {
        // Blend and width are not part of this test, as the spread depends on the copy count
        // alone.
        if (o.memo_factor_copies != N || o.memo_factor_detune != d) {
            for (std::size_t j = 0; j < N; ++j) {
                const float h = d * o.spread[j] * ln2_12;
                // Second-order series of exp(h), close enough for small detunes: one semitone
                // gives 1.05943 against 1.05946.
                o.copy_factor[j] = 1.0f + h + h * h * 0.5f;
            }
            o.memo_factor_copies = static_cast<std::uint32_t>(N);
            o.memo_factor_detune = d;
        }
        float copy_freq[vasp_max_unison];
        for (std::size_t j = 0; j < N; ++j) copy_freq[j] = o.copy_factor[j] * fr;
        phase_increments(copy_freq, N, sr, o.copy_inc);
        o.memo_copies = static_cast<std::uint32_t>(N);
        o.memo_detune = d;
        o.memo_copy_freq = fr;
        o.memo_rate = sr;
    }
    // Every copy glides from last block's step to this one's; the new steps
    // are the next block's starting ones.
    std::uint32_t start[vasp_max_unison], step[vasp_max_unison];
    for (std::size_t j = 0; j < N; ++j) {
        const std::uint32_t inc = o.copy_inc[j];
        const std::uint32_t prev = o.first ? inc : o.prev_inc[j];
        start[j] = prev;
        // The difference is taken signed in 64 bits. A negative step then wraps to unsigned, and
        // adding it modulo 2^32 subtracts as intended.
        step[j] = static_cast<std::uint32_t>(
            ramp_step(static_cast<std::int64_t>(inc) - static_cast<std::int64_t>(prev), n));
        o.prev_inc[j] = inc;
    }
    if (plain) {
        OscCopies run;
        run.s0 = s0;
        run.s1 = s1;
        run.xf = ramp_xf ? xf : nullptr;
        run.count = N;
        run.phases = o.phases;
        run.start = start;
        run.step = step;
        run.gain_l = o.copy_l;
        run.gain_r = o.copy_r;
        osc_copies_render(run, sl, srr, n);
    } else {
        for (std::size_t j = 0; j < N; ++j) {
            std::uint32_t cur = start[j];
            std::uint32_t ph = o.phases[j];
            const float gl = o.copy_l[j], gr = o.copy_r[j];
            for (std::size_t i = 0; i < n; ++i) {
                // Phases near the top round up to 2^32 as a float, so p can be exactly 1. read_at
                // bounds the resulting position.
                const float p = static_cast<float>(ph) * (1.0f / 4294967296.0f);
                float mul;
                const float y = warp_position(warp, p, m ? m[i] : 0.0f, mul);
                float val = read_at(s0, y);
                if (warp_xf) val += (read_at(s1, y) - val) * c;
                val *= mul;
                sl[i] += val * gl;
                srr[i] += val * gr;
                cur += step[j];
                ph += cur;
            }
            o.phases[j] = ph;
        }
    }

    // Ring modulation blended with the plain signal: at a = 0.5 a modulator of 1 gives gain 1 and
    // one of -1 gives 0. Without a modulator the gain is 1 - a.
    if (w == 7 && a > 0.0f) {
        for (std::size_t i = 0; i < n; ++i) {
            float g = (m ? m[i] : 0.0f) * a + (1.0f - a);
            sl[i] *= g;
            srr[i] *= g;
        }
    }

    float tl, tr;
    pan_gains(o.pan, vasp_voice_value(e, v, base + R::osc_pan), vasp_voice_value(e, v, base + R::osc_level), tl, tr);
    const float l0 = o.first ? tl : o.gain_l;
    const float r0 = o.first ? tr : o.gain_r;
    add_routed(b, e.raw[base + R::osc_route], sl, srr, l0, tl, r0, tr, n);
    o.gain_l = tl;
    o.gain_r = tr;
    // Cleared last, since the position, step and gain ramps above all test it.
    o.first = false;
}

void render_sub(VaspVoice& v, const VaspEngine& e, const OscFrame& f, VoiceBuses& b, std::size_t n) noexcept {
    const Wavetable& t = *e.fallback;
    const std::uint32_t inc = phase_increment(f.sub_freq, e.sample_rate);
    const float* s = t.cycle(table_level(inc / 4294967296.0), clamp_frame(e.raw[vasp_row::sub_shape], t.frames));
    const std::int64_t prev = v.first_block ? inc : v.sub_inc;
    const std::int64_t step = ramp_step(static_cast<std::int64_t>(inc) - prev, n);
    std::int64_t cur = prev;
    std::uint32_t ph = v.sub_phase;
    float sig[vasp_max_block];
    for (std::size_t i = 0; i < n; ++i) {
        sig[i] = read_cycle(s, ph);
        // The increment moves before the phase does, so the last frame of the block advances by
        // the full ramp.
        cur += step;
        ph += static_cast<std::uint32_t>(cur);
    }
    v.sub_phase = ph;
    v.sub_inc = inc;
    float tl, tr;
    pan_gains(v.sub_pan, vasp_voice_value(e, v, vasp_row::sub_pan), vasp_voice_value(e, v, vasp_row::sub_level), tl, tr);
    const float l0 = v.first_block ? tl : v.sub_gain[0];
    const float r0 = v.first_block ? tr : v.sub_gain[1];
    add_routed(b, e.raw[vasp_row::sub_route], sig, sig, l0, tl, r0, tr, n);
    v.sub_gain[0] = tl;
    v.sub_gain[1] = tr;
}

// Moves the phase by n steps without rendering. The product wraps modulo 2^32 just as n single
// additions would.
void advance_sub(VaspVoice& v, const VaspEngine& e, const OscFrame& f, std::size_t n) noexcept {
    std::uint32_t inc = phase_increment(f.sub_freq, e.sample_rate);
    v.sub_phase += inc * static_cast<std::uint32_t>(n);
}

void render_noise(VaspVoice& v, const VaspEngine& e, VoiceBuses& b, std::size_t n) noexcept {
    const int type = trunc_raw(e.raw[vasp_row::noise_type]);
    const float sr = e.sample_rate;
    float out[2][vasp_max_block];
    // The stepped noise draws at 16 times the note's frequency: at pitch 69 and 48 kHz the clock
    // gains 0.147 per frame, a new value about every seven frames. The cap limits it to one draw
    // per frame.
    const float clock_step =
        std::min(16.0f * 440.0f * std::exp2((v.pitch - 69.0f) / 12.0f) / sr, 1.0f);
    float clock_end = v.digital_clock;
    for (int ch = 0; ch < 2; ++ch) {
        std::uint32_t g = v.noise_gen[ch];
        float* o = out[ch];
        float* pk = v.pink[ch];
        // Both channels start from the same clock and so change on the same frames; the end value
        // is stored once, after both.
        float clock = v.digital_clock;
        for (std::size_t i = 0; i < n; ++i) {
            g = xorshift32(g);
            const float u = xorshift_bipolar(g);
            switch (type) {
                case 0: o[i] = u * 0.7f; break;
                case 1:
                    pk[0] = 0.99765f * pk[0] + 0.0990460f * u;
                    pk[1] = 0.96300f * pk[1] + 0.2965164f * u;
                    pk[2] = 0.57f * pk[2] + 1.0526913f * u;
                    o[i] = (pk[0] + pk[1] + pk[2] + 0.1848f * u) * 0.22f;
                    break;
                case 2:
                    // The sum leaks by 0.3 percent per frame, which stops the random walk from
                    // drifting away.
                    v.brown[ch] = (v.brown[ch] + 0.045f * u) * 0.997f;
                    o[i] = 2.6f * v.brown[ch];
                    break;
                default:
                    clock += clock_step;
                    if (clock >= 1.0f) {
                        clock -= 1.0f;
                        v.digital[ch] = 0.7f * u;
                    }
                    o[i] = v.digital[ch];
                    break;
            }
        }
        v.noise_gen[ch] = g;
        clock_end = clock;
    }
    v.digital_clock = clock_end;

    const float c = vasp_voice_value(e, v, vasp_row::noise_color);
    if (std::fabs(c) > 0.01f) {
        const bool low = c < 0.0f;
        // Negative colours lower a lowpass from 18 kHz to 200 Hz at -1, positive ones raise a
        // highpass from 40 Hz to 9 kHz at 1. Within 0.01 of zero the filter is skipped.
        float fc = low ? 18000.0f * std::pow(90.0f, c) : 40.0f * std::pow(225.0f, c);
        fc = std::min(fc, 0.45f * sr);
        const float coeff = 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * fc / sr);
        for (int ch = 0; ch < 2; ++ch) {
            float y = v.colour[ch];
            float* o = out[ch];
            for (std::size_t i = 0; i < n; ++i) {
                y += (o[i] - y) * coeff;
                // The highpass is the input minus its own lowpass, so one state serves both
                // directions.
                o[i] = low ? y : o[i] - y;
            }
            v.colour[ch] = y;
        }
    }
    const float width = e.raw[vasp_row::noise_width];
    // Width 0 copies the left channel to the right, giving mono noise; the left is never altered.
    if (width < 0.999f)
        for (std::size_t i = 0; i < n; ++i) out[1][i] = out[0][i] + (out[1][i] - out[0][i]) * width;

    float tl, tr;
    pan_gains(v.noise_pan, vasp_voice_value(e, v, vasp_row::noise_pan), vasp_voice_value(e, v, vasp_row::noise_level), tl, tr);
    const float l0 = v.first_block ? tl : v.noise_gain[0];
    const float r0 = v.first_block ? tr : v.noise_gain[1];
    add_routed(b, e.raw[vasp_row::noise_route], out[0], out[1], l0, tl, r0, tr, n);
    v.noise_gain[0] = tl;
    v.noise_gain[1] = tr;
}

}  // namespace quelvor
