// The modulated units: chorus/flanger, phaser, dimension and frequency shifter.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "dsp/common/lane_math.h"
#include "dsp/common/stereo_ring.h"
#include "dsp/vasp/fx/fx_common.h"
#include "dsp/vasp/fx/units.h"

namespace quelvor {

namespace {

constexpr float k_two_pi = 6.28318531f;

// Each integer vector has as many lanes as its float partner, because __builtin_convertvector
// turns positions into slot numbers and back lane for lane.
typedef float v4 __attribute__((vector_size(16)));
typedef std::int32_t i4 __attribute__((vector_size(16)));
// Eight lanes: one register where the build has AVX, two otherwise.
typedef float v8 __attribute__((vector_size(32)));
typedef std::int32_t i8 __attribute__((vector_size(32)));

// Delay line with swept read taps. Each frame reads the ring first, averages the voices, writes
// the input plus feedback at the write slot and then mixes, so the shortest delay is one frame.
struct ChorusUnit final : VaspFxUnit {
    StereoRing ring;
    std::uint32_t write = 0;
    std::uint32_t voices = 2;
    float sample_rate = 48000.0f;
    float phase = 0.0f;
    // Chosen once in the constructor for the requested instruction set; process only forwards to
    // it.
    UnitRun<ChorusUnit> run_kernel;

    ChorusUnit(std::uint32_t v, VectorIsa isa) : voices(v), run_kernel(unit_run<ChorusUnit>(isa)) {}

    // The ring covers about 70 ms plus a few guard samples. At 48000 that is 3360 + 7 = 3367,
    // rounded up to 4096. The length must be a power of two, since run wraps slots with len - 1 as
    // a mask.
    void prepare(float rate, std::uint32_t) override {
        sample_rate = rate;
        resize_stereo_ring(ring, pow2_above(static_cast<std::size_t>(0.07f * rate) + 7));
        write = 0;
    }
    void reset() override {
        ring.clear();
        phase = 0.0f;
    }
    void process(std::span<const float> v, std::span<float> left, std::span<float> right,
                 const UnitContext&) override {
        run_kernel(*this, v, left, right);
    }
    // Wide only sets how many frames the block path handles at once, eight or four. Both paths
    // advance phase and write alike, so calls may switch between them freely.
    template <bool Wide>
    [[gnu::always_inline]] void run(std::span<const float> v, std::span<float> left, std::span<float> right) noexcept {
        require_values(v, 5);
        // Without a ring the audio passes through unchanged and the phase stands still.
        if (ring.left.empty()) return;
        const std::size_t len = ring.left.size();
        // With fewer than five slots maxd would drop below 1 and the delay clamp would have
        // crossed bounds.
        if (len < 5) std::abort();
        const std::uint32_t mask = static_cast<std::uint32_t>(len - 1);
        const float maxd = static_cast<float>(len - 4);
        // Milliseconds become samples: a base of 5 ms at 48000 is 240 samples.
        const float base = v[2] * 0.001f * sample_rate, depth = v[1] * 0.001f * sample_rate;
        const float inc = v[0] / sample_rate, fb = v[3], mix = v[4];
        // Scales the sum of the voices to their average, so neither the feedback nor the wet level
        // grows with the voice count.
        const float inv_v = 1.0f / static_cast<float>(voices);
        const std::size_t n = std::min(left.size(), right.size());
        // The sweep turns by the same angle every frame: its sine and cosine
        // are exact on every eighth frame and rotated in between (so the
        // rotation's rounding never adds up over more than seven turns).
        const float rot_s = std::sin(k_two_pi * inc), rot_c = std::cos(k_two_pi * inc);
        float sn = 0.0f, cs = 1.0f;
        // Two voices whose shortest delay reaches back past the call's first
        // frame read nothing the call writes: then the sweeps go first, frame
        // by frame, and the reads, sums and writes W frames a vector.
        constexpr std::size_t k_most = 64;
        // The 0.001 of depth allows for a rotated sine slightly below -1. With n = 64, a base of
        // 240 and a depth of 96, 239.9 is at least 66 and the block path runs; a base of 48 goes
        // to the frame loop, where feedback may return within the call.
        if (voices == 2 && n <= k_most && base - 0.001f * depth >= static_cast<float>(n + 2)) {
            using V = std::conditional_t<Wide, v8, v4>;
            using I = std::conditional_t<Wide, i8, i4>;
            constexpr std::size_t W = sizeof(V) / sizeof(float);
            alignas(32) float sweep_s[k_most + W], sweep_c[k_most + W];
            for (std::size_t i = 0; i < n; ++i) {
                phase += inc;
                // One subtraction is enough as long as inc lies between 0 and 1.
                if (phase >= 1.0f) phase -= 1.0f;
                if (i % 8 == 0) {
                    sn = std::sin(k_two_pi * phase);
                    cs = std::cos(k_two_pi * phase);
                } else {
                    turn(sn, cs, rot_s, rot_c);
                }
                sweep_s[i] = sn;
                sweep_c[i] = cs;
            }
            // Fills the last group so that its full-width load reads set values. With n = 10 and
            // eight lanes, entries 10 to 15 become zero; their results are never stored.
            for (std::size_t i = n; i % W != 0; ++i) sweep_s[i] = sweep_c[i] = 0.0f;
            float* const rl = ring.left.data();
            float* const rr = ring.right.data();
            const auto imask = static_cast<std::int32_t>(mask);
            I step;
            for (std::size_t k = 0; k < W; ++k) step[k] = static_cast<std::int32_t>(k);
            for (std::size_t i = 0; i < n; i += W) {
                V s, c;
                std::memcpy(&s, sweep_s + i, sizeof s);
                std::memcpy(&c, sweep_c + i, sizeof c);
                // The frames' write slots, as floats the way the frame loop
                // converts len + write (exact: rings are shorter than 2^24).
                const I w = (static_cast<std::int32_t>(write + i) + step) & imask;
                const V top = __builtin_convertvector(w + static_cast<std::int32_t>(len), V);
                // Each tap what ring_read does: first voice left and right,
                // then the second's.
                auto tap = [&](const V& sweep, const float* line, V& y) __attribute__((always_inline)) {
                    // A sweep from -1 to 1 maps to delays from base to base + depth.
                    V d = (0.5f * sweep + 0.5f) * depth + base;
                    d = d < 1.0f ? V{} + 1.0f : (d > maxd ? V{} + maxd : d);
                    V r = top - d;
                    r = r < 0.0f ? V{} : r;
                    const I at = __builtin_convertvector(r, I);  // floor: r is not negative
                    const V k = __builtin_convertvector(at, V);
                    V a, b;
                    for (std::size_t j = 0; j < W; ++j) {
                        a[j] = line[static_cast<std::uint32_t>(at[j]) & mask];
                        b[j] = line[(static_cast<std::uint32_t>(at[j]) + 1) & mask];
                    }
                    y = a + (b - a) * (r - k);
                };
                V y0, y1, y2, y3;
                tap(s, rl, y0);
                tap(c, rr, y1);
                tap(-s, rl, y2);
                tap(-c, rr, y3);
                // Summed from 0.0f in the frame loop's order, so both paths round the same way.
                const V sum_l = 0.0f + y0 + y2, sum_r = 0.0f + y1 + y3;
                const std::size_t m = std::min(W, n - i);
                V in_l{}, in_r{};
                // Only m frames are copied, because the last group may be shorter than the vector
                // and the spans end there.
                std::memcpy(&in_l, left.data() + i, m * sizeof(float));
                std::memcpy(&in_r, right.data() + i, m * sizeof(float));
                // The tiny constant keeps a fading feedback tail out of the denormal range, where
                // arithmetic can become very slow.
                const V fed_l = fb * (sum_l * inv_v) + in_l + 1e-20f, fed_r = fb * (sum_r * inv_v) + in_r + 1e-20f;
                const V out_l = in_l + (sum_l * inv_v - in_l) * mix, out_r = in_r + (sum_r * inv_v - in_r) * mix;
                // Stored only after all four taps of the group are read, so a tap near the maximum
                // delay still finds the old samples in slots this group overwrites. Lane by lane,
                // since the slots may wrap.
                for (std::size_t j = 0; j < m; ++j) {
                    rl[static_cast<std::uint32_t>(w[j])] = fed_l[j];
                    rr[static_cast<std::uint32_t>(w[j])] = fed_r[j];
                }
                std::memcpy(left.data() + i, &out_l, m * sizeof(float));
                std::memcpy(right.data() + i, &out_r, m * sizeof(float));
            }
            write = (write + static_cast<std::uint32_t>(n)) & mask;
            return;
        }
        // Handles one voice or more than two, calls longer than k_most, and delays short enough to
        // reach samples written in this same call.
        for (std::size_t i = 0; i < n; ++i) {
            phase += inc;
            if (phase >= 1.0f) phase -= 1.0f;
            float sum_l = 0.0f, sum_r = 0.0f;
            // The sweeps sit a quarter and a half cycle apart: one sine and
            // cosine give all four (sin, cos, -sin, -cos).
            if (i % 8 == 0) {
                sn = std::sin(k_two_pi * phase);
                cs = std::cos(k_two_pi * phase);
            } else {
                turn(sn, cs, rot_s, rot_c);
            }
            if (voices == 2) {
                // Both voices' reads as lanes (first voice left, right, then
                // the second's), each doing what ring_read does.
                const v4 sweep = {sn, cs, -sn, -cs};
                v4 d = (0.5f * sweep + 0.5f) * depth + base;
                // A delay under 1 would blend in the write slot, which still holds the ring's
                // oldest sample because this frame is written after the reads. The upper bound
                // stays clear of that slot from the other side.
                d = d < 1.0f ? v4{} + 1.0f : (d > maxd ? v4{} + maxd : d);
                // Adding len keeps the position positive before masking. With 4096 slots, write at
                // 100 and a delay of 288.5, r is 3907.5, so the result lies halfway between slots
                // 3907 and 3908.
                v4 r = static_cast<float>(len + write) - d;
                r = r < 0.0f ? v4{} : r;
                const i4 at = __builtin_convertvector(r, i4);  // floor: r is not negative
                const v4 k = __builtin_convertvector(at, v4);
                const float* rl = ring.left.data();
                const float* rr = ring.right.data();
                const auto i0 = static_cast<std::uint32_t>(at[0]), i1 = static_cast<std::uint32_t>(at[1]),
                           i2 = static_cast<std::uint32_t>(at[2]), i3 = static_cast<std::uint32_t>(at[3]);
                const v4 a = {rl[i0 & mask], rr[i1 & mask], rl[i2 & mask], rr[i3 & mask]};
                const v4 b = {rl[(i0 + 1) & mask], rr[(i1 + 1) & mask], rl[(i2 + 1) & mask], rr[(i3 + 1) & mask]};
                const v4 y = a + (b - a) * (r - k);
                sum_l = sum_l + y[0] + y[2];
                sum_r = sum_r + y[1] + y[3];
            } else {
                for (std::uint32_t t = 0; t < voices; ++t) {
                    // Parity picks the sweep's sign, so voices of equal parity read the same
                    // delay.
                    const float sl = t % 2 == 0 ? sn : -sn, sr = t % 2 == 0 ? cs : -cs;
                    const float dl = clamp_f((0.5f * sl + 0.5f) * depth + base, 1.0f, maxd);
                    const float dr = clamp_f((0.5f * sr + 0.5f) * depth + base, 1.0f, maxd);
                    sum_l += ring_read(ring.left, write, dl);
                    sum_r += ring_read(ring.right, write, dr);
                }
            }
            const float in_l = left[i], in_r = right[i];
            ring.write(write, fb * (sum_l * inv_v) + in_l + 1e-20f, fb * (sum_r * inv_v) + in_r + 1e-20f);
            // The input was copied to in_l and in_r beforehand, since the spans are overwritten in
            // place. A mix of 0 returns the input, 1 the averaged voices.
            left[i] = in_l + (sum_l * inv_v - in_l) * mix;
            right[i] = in_r + (sum_r * inv_v - in_r) * mix;
            write = (write + 1) & mask;
        }
    }
};

// Chain of first-order allpass stages whose output is mixed with the input, so frequencies the
// chain turns by half a cycle cancel. The corner is swept, with the coefficient worked out at both
// ends of a call and interpolated between.
struct PhaserUnit final : VaspFxUnit {
    float s[2][8] = {};
    // Last chain output of each side, fed back into the next frame's input, also across calls.
    float memory[2] = {};
    float sample_rate = 48000.0f;
    float phase = 0.0f;

    void prepare(float rate, std::uint32_t) override { sample_rate = rate; }
    void reset() override {
        for (auto& ch : s)
            for (float& x : ch) x = 0.0f;
        memory[0] = memory[1] = 0.0f;
        phase = 0.0f;
    }
    // Gives the allpass coefficient for sweep position p, in cycles. The corner moves by up to 2 *
    // v[1] octaves either way: 1000 Hz with v[1] at 0.5 spans 500 to 2000 Hz.
    float coefficient(std::span<const float> v, float p) const noexcept {
        const float top = 0.45f * sample_rate;
        // The clamp below needs top to be at least 20; written negated, the test also catches a
        // NaN rate.
        if (!(top >= 20.0f)) std::abort();
        const float f = clamp_f(v[2] * std::exp2(2.0f * v[1] * std::sin(k_two_pi * p)), 20.0f, top);
        // Keeping f between 20 Hz and 0.45 of the rate makes the tangent positive and finite, so
        // the coefficient stays strictly between -1 and 1 and the stages stay stable.
        const float t = std::tan(3.14159265f * f / sample_rate);
        return (t - 1.0f) / (t + 1.0f);
    }
    void process(std::span<const float> v, std::span<float> left, std::span<float> right,
                 const UnitContext&) override {
        require_values(v, 6);
        // The upper limit matches the eight state slots per side in s.
        const std::uint32_t stages = std::clamp(unit_index(v[5], 8), 2u, 8u);
        const std::size_t n = std::min(left.size(), right.size());
        const float p0 = phase, p1 = phase + v[0] * static_cast<float>(n) / sample_rate;
        const float fb = v[3], mix = v[4];
        for (int ch = 0; ch < 2; ++ch) {
            // The right side's sweep runs a quarter cycle ahead of the left's.
            const float shift = ch == 0 ? 0.0f : 0.25f;
            const float a0 = coefficient(v, p0 + shift), a1 = coefficient(v, p1 + shift);
            float* x_io = ch == 0 ? left.data() : right.data();
            float* st = s[ch];
            float m = memory[ch];
            for (std::size_t i = 0; i < n; ++i) {
                // The ramp ends on a1, which is where the next call starts if the values are
                // unchanged, so the coefficient does not jump. For n = 4 the weights are 0.25,
                // 0.5, 0.75 and 1.
                const float a = a0 + static_cast<float>(i + 1) * (a1 - a0) / static_cast<float>(n);
                const float in = x_io[i];
                float x = in + fb * m;
                float y = x;
                for (std::uint32_t j = 0; j < stages; ++j) {
                    // One state value per stage suffices: it carries x - a * y to the next frame.
                    // The output must be computed before the state is replaced.
                    y = a * x + st[j];
                    st[j] = x - a * y + 1e-20f;
                    x = y;
                }
                m = y;
                // Full mix is half chain and half input, the balance at which the notches are
                // deepest.
                x_io[i] = y * 0.5f * mix + in * (1.0f - 0.5f * mix);
            }
            memory[ch] = m;
        }
        // Done after both sides, which share p0 and p1. Only the fraction is kept, so 2.3 becomes
        // 0.3.
        phase = p1 - std::trunc(p1);
    }
};

// Four swept taps read from one ring and added to the untouched input with opposite weights on the
// two sides. There is no feedback: the ring receives the plain input.
struct DimensionUnit final : VaspFxUnit {
    StereoRing ring;
    std::uint32_t write = 0;
    float sample_rate = 48000.0f;
    float phase = 0.0f;

    void prepare(float rate, std::uint32_t) override {
        sample_rate = rate;
        resize_stereo_ring(ring, pow2_above(static_cast<std::size_t>(0.06f * rate) + 7));
        write = 0;
    }
    void reset() override { ring.clear(); }
    void process(std::span<const float> v, std::span<float> left, std::span<float> right,
                 const UnitContext&) override {
        require_values(v, 3);
        if (ring.left.empty()) return;
        static constexpr float mul[4] = {1.0f, 1.37f, 0.71f, 1.93f};
        static constexpr float add[4] = {0.0f, 0.25f, 0.5f, 0.75f};
        static constexpr float base[4] = {0.006f, 0.010f, 0.014f, 0.018f};
        const std::uint32_t mask = static_cast<std::uint32_t>(ring.ring_mask);
        // Depth is in seconds here, like the base delays; both become samples when d is multiplied
        // by the rate. At 48000 the first tap rests at 0.006 * 48000 = 288 samples.
        const float depth = v[0] * 0.0035f, amount = 0.5f * v[2];
        const std::size_t n = std::min(left.size(), right.size());
        const float top = static_cast<float>(ring.left.size());  // exact: the ring is short
        const v4 mul4 = {mul[0], mul[1], mul[2], mul[3]}, add4 = {add[0], add[1], add[2], add[3]};
        const v4 base4 = {base[0], base[1], base[2], base[3]};
        const float* rl = ring.left.data();
        const float* rr = ring.right.data();
        for (std::size_t i = 0; i < n; ++i) {
            phase += v[1] / sample_rate;
            // Taking off the floor brings the phase back to one cycle for steps of any size or
            // sign.
            phase -= std::floor(phase);
            const float in_l = left[i], in_r = right[i];
            ring.write(write, in_l, in_r);
            // The four taps' sines in one call and their reads as lanes, each
            // read doing what ring_read does (both sides share the positions).
            const v4 d = (sin_lanes(k_two_pi * (mul4 * phase + add4)) * depth + base4) * sample_rate;
            v4 r = (top + static_cast<float>(write)) - d;
            // A position below zero is held at slot 0, because truncation equals floor only from
            // zero upwards.
            r = r < 0.0f ? v4{} : r;
            const i4 at = __builtin_convertvector(r, i4);  // floor: r is not negative
            const v4 frac = r - __builtin_convertvector(at, v4);
            const auto i0 = static_cast<std::uint32_t>(at[0]), i1 = static_cast<std::uint32_t>(at[1]),
                       i2 = static_cast<std::uint32_t>(at[2]), i3 = static_cast<std::uint32_t>(at[3]);
            const v4 al = {rl[i0 & mask], rl[i1 & mask], rl[i2 & mask], rl[i3 & mask]};
            const v4 bl = {rl[(i0 + 1) & mask], rl[(i1 + 1) & mask], rl[(i2 + 1) & mask], rl[(i3 + 1) & mask]};
            const v4 ar = {rr[i0 & mask], rr[i1 & mask], rr[i2 & mask], rr[i3 & mask]};
            const v4 br = {rr[(i0 + 1) & mask], rr[(i1 + 1) & mask], rr[(i2 + 1) & mask], rr[(i3 + 1) & mask]};
            const v4 tl = al + (bl - al) * frac, tr = ar + (br - ar) * frac;
            // Left adds the first and third taps and subtracts the others at 0.6; right does the
            // reverse. The sides differ even for a mono input.
            left[i] = in_l + (tl[0] - 0.6f * tl[1] + tl[2] - 0.6f * tl[3]) * amount;
            right[i] = in_r + (-0.6f * tr[0] + tr[1] - 0.6f * tr[2] + tr[3]) * amount;
            write = (write + 1) & mask;
        }
    }
};

// Second-order allpass with y = a * (x + y2) - x2. It changes phase but not level, and is stable
// for coefficients between -1 and 1.
struct AllpassStage {
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    float run(float a, float x) noexcept {
        const float y = a * (x + y2) - x2;
        // The older values must be moved before the newer ones are overwritten.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y + 1e-20f;
        return y;
    }
};

// Two allpass chains per side give outputs about a quarter cycle apart. Multiplying them by cosine
// and sine and adding cancels one sideband, which shifts every frequency by v[0] Hz. Ring mode
// multiplies by the sine alone and keeps both sidebands.
struct ShifterUnit final : VaspFxUnit {
    AllpassStage stages[4][4];  // left A, right A, left B, right B
    // Chain A's output from the frame before; this one-frame delay is part of the quarter-cycle
    // relation between the chains.
    float a_prev[2] = {};
    // The shifted signal before mixing, fed back into the next frame, so repeated passes shift it
    // again.
    float prev_out[2] = {};
    float sample_rate = 48000.0f;
    float phase = 0.0f;

    static constexpr float coef_a[4] = {0.4794009f, 0.8762185f, 0.97659755f, 0.9974992f};
    static constexpr float coef_b[4] = {0.1617585f, 0.7330289f, 0.94534963f, 0.99059916f};

    void prepare(float rate, std::uint32_t) override { sample_rate = rate; }
    void reset() override {
        for (auto& chain : stages)
            for (auto& st : chain) st = AllpassStage{};
        a_prev[0] = a_prev[1] = prev_out[0] = prev_out[1] = 0.0f;
    }
    float chain(int which, const float* coefs, float x) noexcept {
        for (int j = 0; j < 4; ++j) x = stages[which][j].run(coefs[j], x);
        return x;
    }
    void process(std::span<const float> v, std::span<float> left, std::span<float> right,
                 const UnitContext&) override {
        require_values(v, 5);
        const float inc = v[0] / sample_rate;
        const bool ring = v[1] > 0.5f;
        // Spread runs from 1 to -1 as v[3] goes from 0 to 1: the right side first shifts with the
        // left, at 0.5 keeps both sidebands, and at 1 shifts the opposite way.
        const float fb = v[2], spread = 1.0f - 2.0f * v[3], mix = v[4];
        const std::size_t n = std::min(left.size(), right.size());
        for (std::size_t i = 0; i < n; ++i) {
            phase += inc;
            // Also covers negative shifts: -0.01 becomes 0.99.
            phase -= std::floor(phase);
            const float s = std::sin(k_two_pi * phase), c = std::cos(k_two_pi * phase);
            const float xl = left[i], xr = right[i];
            const float ul = xl + fb * prev_out[0], ur = xr + fb * prev_out[1];
            float ol, orr;
            if (ring) {
                // The chains are not run here, so their states and a_prev hold until shifting
                // resumes. A 440 Hz tone at 100 Hz gives 340 and 540 Hz.
                ol = ul * s;
                orr = ur * s;
            } else {
                const float al = chain(0, coef_a, ul), ar = chain(1, coef_a, ur);
                const float bl = chain(2, coef_b, ul), br = chain(3, coef_b, ur);
                ol = a_prev[0] * c + bl * s;
                orr = a_prev[1] * c + br * s * spread;
                // Stored only after use, or the one-frame delay would vanish.
                a_prev[0] = al;
                a_prev[1] = ar;
            }
            prev_out[0] = ol;
            prev_out[1] = orr;
            left[i] = xl + (ol - xl) * mix;
            right[i] = xr + (orr - xr) * mix;
        }
    }
};

}  // namespace

VaspFxUnitPtr new_chorus_unit(std::uint32_t voices, VectorIsa isa) { return std::make_unique<ChorusUnit>(voices, isa); }
// Picks the widest instruction set for callers that have no preference.
VaspFxUnitPtr new_chorus_unit(std::uint32_t voices) { return new_chorus_unit(voices, widest_vector_isa()); }
VaspFxUnitPtr new_phaser_unit() { return std::make_unique<PhaserUnit>(); }
VaspFxUnitPtr new_dimension_unit() { return std::make_unique<DimensionUnit>(); }
VaspFxUnitPtr new_shifter_unit() { return std::make_unique<ShifterUnit>(); }

}  // namespace quelvor
