// The voice render: control values once per output sample, oscillators,
// mixer, envelopes and the ladder four times per output sample, two half-band
// stages back down, then the tape delay, spring and ceiling per output sample.
// Spans go in chunks of 32 output samples, each in passes that keep the one
// serial part (the ladder's feedback) in a short loop of its own.
// [audio-thread] no allocation; denormals are flushed by the caller.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/vintrel/fx.h"
#include "dsp/vintrel/processor.h"

namespace quelvor {

namespace {

constexpr float two_pi = 6.28318530717958647692f;

// x - floor(x), with the floor from a truncation stepped down for negative
// values (exact for |x| below 2^31, which every phase here is; not-a-number
// stays not-a-number): the baseline target has no rounding instruction, and
// std::floor there costs a call.
inline float frac(float x) noexcept {
    float whole = static_cast<float>(static_cast<std::int32_t>(x));
    whole = whole > x ? whole - 1.0f : whole;
    return x - whole;
}

// frac(y) for y in [0, 2), where every phase sum here lies (a phase below 1
// plus an increment of at most 0.45 or half a cycle): the same value from one
// compare, where frac's two conversions stood on the phases' sample-to-sample
// chain.
inline float wrap(float y) noexcept { return y >= 1.0f ? y - 1.0f : y; }

inline float blep(float p, float dt) noexcept {
    if (p < dt) {
        float t = p / dt;
        return -0.5f * (1.0f - t) * (1.0f - t);
    }
    if (p > 1.0f - dt) {
        float e = (p - 1.0f) / dt + 1.0f;
        return 0.5f * e * e;
    }
    return 0.0f;
}

inline float blamp(float p, float dt) noexcept {
    if (p < dt) {
        float t = 1.0f - p / dt;
        return t * t * t / 6.0f;
    }
    if (p > 1.0f - dt) {
        float e = (p - 1.0f) / dt + 1.0f;
        return e * e * e / 6.0f;
    }
    return 0.0f;
}

// The waveform without band-limiting (oscillator 3 as a modulator, the sync jump).
inline float naive_wave(float p, const VintrelWeights& w) noexcept {
    return w.saw * (2.0f * p - 1.0f) + w.pulse * ((p < w.width ? 1.0f : -1.0f) - (2.0f * w.width - 1.0f)) +
           w.triangle * (1.0f - 4.0f * std::fabs(p - 0.5f));
}

void envelope_coefficients(VintrelEnvelope& e, const float* rows, double k) noexcept {
    double a = rows[0], d = rows[1], r = rows[3];
    if (!(a == e.cached_attack && d == e.cached_decay && r == e.cached_release && k == e.cached_rate)) {
        e.cached_attack = a;
        e.cached_decay = d;
        e.cached_release = r;
        e.cached_rate = k;
        double w = std::max(std::max(a, 0.25) * 0.001 * k, 1.0);
        e.attack_coef = static_cast<float>(1.0 - std::exp(-1.4663372 / w));
        double n = std::max(std::max(d, 0.5) * 0.001 * k, 1.0);
        e.decay_coef = static_cast<float>(std::exp(-4.6051702 / n));
        n = std::max(std::max(r, 0.5) * 0.001 * k, 1.0);
        e.release_coef = static_cast<float>(std::exp(-4.6051702 / n));
    }
    e.sustain = std::clamp(rows[2], 0.0f, 1.0f);
    e.loop = rows[4] > 0.5f;
}

inline void envelope_step(VintrelEnvelope& e) noexcept {
    switch (e.state) {
    case env_attack:
        e.level += (1.3f - e.level) * e.attack_coef;
        if (e.level >= 1.0f) {
            e.level = 1.0f;
            e.state = env_decay;
        }
        break;
    case env_decay:
        e.level = (e.level - e.sustain) * e.decay_coef + e.sustain;
        if (std::fabs(e.level - e.sustain) <= std::max(1.0f - e.sustain, 0.001f) * 0.01f)
            e.state = e.loop ? env_attack : env_sustain;
        break;
    case env_sustain: e.level += (e.sustain - e.level) * 0.002f; break;
    case env_release:
        e.level *= e.release_coef;
        if (e.level < 1e-5f) {
            e.level = 0.0f;
            e.state = env_idle;
        }
        break;
    default: break;
    }
}

inline void glide_step(VintrelGlide& g) noexcept {
    if (g.current == g.target) return;
    if (g.exponential) {
        g.current = (g.current - g.target) * g.coefficient + g.target;
        if (std::fabs(g.current - g.target) < 1e-4f) g.current = g.target;
    } else if (g.steps_left < 2) {
        g.current = g.target;
        g.steps_left = 0;
    } else {
        --g.steps_left;
        g.current = g.target + (static_cast<float>(g.steps_left) / static_cast<float>(g.total_steps)) * (g.start - g.target);
    }
}

inline float note_increment(float note, float k) noexcept {
    return std::min(440.0f * std::exp2((note - 69.0f) / 12.0f) / k, 0.45f);
}

// Per output sample values that change only with their inputs (the drive, the
// output drive, the pitches): recomputed when the input differs from the last.
struct Memo {
    float in = __builtin_nanf("");
    float out = 0.0f;
};
template <class F>
inline float memo(Memo& m, float in, F&& f) noexcept {
    if (!(in == m.in)) {
        m.in = in;
        m.out = f(in);
    }
    return m.out;
}

struct ModRow {
    int src, dst;
    float amount;
};

}  // namespace

namespace {

// Two oversampled samples' coefficients as the lanes of one vector.
typedef double vd2 __attribute__((vector_size(16)));
typedef std::int64_t vi2 __attribute__((vector_size(16)));
typedef float vf4 __attribute__((vector_size(16)));

constexpr double pi_d = 3.14159265358979323846;

// 2^(j / 64) and sin, cos of pi j / 128 (j up to 32), from the library once
// at load.
struct StepTables {
    double exp2[64];
    double sin[33], cos[33];
};
const StepTables step_tables = [] {
    StepTables t{};
    for (int j = 0; j < 64; ++j) t.exp2[j] = std::exp2(j / 64.0);
    for (int j = 0; j <= 32; ++j) {
        t.sin[j] = std::sin(pi_d * j / 128.0);
        t.cos[j] = std::cos(pi_d * j / 128.0);
    }
    return t;
}();

constexpr double round_shift = 6755399441055744.0;  // 1.5 x 2^52: adding it rounds to an integer
constexpr std::int64_t round_shift_bits = 0x4338000000000000;

// 2^x = 2^n x 2^(j / 64) x 2^r with n 64 + j = round(64 x) and |r| <= 1/128:
// the table step times a degree-5 series of 2^r (within 1e-16 of it), so the
// float is the correctly rounded value but for values that close to a
// rounding edge. Exponents outside +-100 (and not-a-number) are held there.
inline vd2 exp2_lanes(vd2 x) noexcept {
    x = x >= -100.0 ? x : vd2{-100.0, -100.0};
    x = x > 100.0 ? vd2{100.0, 100.0} : x;
    const vd2 shifted = x * 64.0 + round_shift;
    const vd2 r = x - (shifted - round_shift) * (1.0 / 64.0);
    // The shifted sum's low bits hold round(64 x); offset to make it positive for the shifts.
    const vi2 steps = std::bit_cast<vi2>(shifted) - round_shift_bits + 64 * 1024;
    const vi2 j = steps & 63;
    const vi2 scale_bits = ((steps >> 6) - 1024 + 1023) << 52;
    constexpr double c1 = 0.69314718055994530942, c2 = 0.24022650695910071233, c3 = 0.055504108664821579953,
                     c4 = 0.0096181291076284771620, c5 = 0.0013333558146428443423;
    const vd2 p = 1.0 + r * (c1 + r * (c2 + r * (c3 + r * (c4 + r * c5))));
    const vd2 step = {step_tables.exp2[j[0]], step_tables.exp2[j[1]]};
    return step * p * std::bit_cast<vd2>(scale_bits);
}

// sin and cos of pi x for x in [0, 0.5]: from y = x or 0.5 - x (at most an
// eighth turn, so that neither comes out of a cancellation), the nearest table
// angle pi j / 128 and the angle sum with the series of the rest d (|pi d| <=
// pi / 256, where sin's series to the 5th and cos's to the 6th power are
// within 1e-17); their ratio is within 8 ulps of double of tan(pi x).
inline void sin_cos_pi_lanes(vd2 x, vd2& sin_out, vd2& cos_out) noexcept {
    const auto upper = x > 0.25;
    const vd2 y = upper ? 0.5 - x : x;
    const vd2 shifted = y * 128.0 + round_shift;
    const vd2 d = pi_d * (y - (shifted - round_shift) * (1.0 / 128.0));
    const vi2 j = std::bit_cast<vi2>(shifted) - round_shift_bits;
    const vd2 d2 = d * d;
    const vd2 sd = d * (1.0 + d2 * (-1.0 / 6 + d2 * (1.0 / 120)));
    const vd2 cd = 1.0 + d2 * (-0.5 + d2 * (1.0 / 24 + d2 * (-1.0 / 720)));
    const vd2 sj = {step_tables.sin[j[0]], step_tables.sin[j[1]]};
    const vd2 cj = {step_tables.cos[j[0]], step_tables.cos[j[1]]};
    const vd2 s = sj * cd + cj * sd, c = cj * cd - sj * sd;
    sin_out = upper ? c : s;
    cos_out = upper ? s : c;
}

}  // namespace

float vintrel_exp2(float e) noexcept { return static_cast<float>(exp2_lanes(vd2{e, e})[0]); }
double vintrel_tan_pi(double x) noexcept {
    vd2 s, c;
    sin_cos_pi_lanes(vd2{x, x}, s, c);
    return s[0] / c[0];
}

namespace {

[[gnu::always_inline]] inline VintrelWeights wave_weights(int wave, float s, float w) noexcept {
    VintrelWeights out;
    switch (wave) {
    case 0: out.triangle = 1.0f; break;
    case 1: out.triangle = 0.5f; out.saw = 0.5f; break;
    case 2: out.saw = 1.0f; break;
    case 3:
    case 4:
    case 5: {
        const float centre = wave == 3 ? 0.5f : wave == 4 ? 0.3f : 0.12f;
        out.pulse = 1.0f;
        out.width = std::clamp((s - 0.5f) * 0.76f + centre + w, 0.03f, 0.97f);
        break;
    }
    default: {
        float v = std::clamp(s + w, 0.0f, 1.0f);
        if (v < 1.0f / 3.0f) {
            out.triangle = 1.0f - 3.0f * v;
            out.saw = 3.0f * v;
        } else if (v < 2.0f / 3.0f) {
            float u = 3.0f * (v - 1.0f / 3.0f);
            out.saw = 1.0f - u;
            out.pulse = u;
        } else {
            out.pulse = 1.0f;
            out.width = 0.5f - 3.0f * (v - 2.0f / 3.0f) * 0.44f;
        }
        break;
    }
    }
    return out;
}

}  // namespace

VintrelWeights vintrel_wave_weights(int wave, float s, float w) noexcept { return wave_weights(wave, s, w); }

namespace {

// Inlined into the render loop, as are the decimator and the wave weights.
[[gnu::always_inline]] inline float osc_sample(VintrelOsc& o, float dt, const VintrelWeights& w) noexcept {
    const float p = o.phase;
    float out = 0.0f;
    if (w.saw > 0.0f) out += w.saw * (2.0f * p - 1.0f - 2.0f * blep(p, dt));
    if (w.pulse > 0.0f) {
        float m = std::min(dt, 0.49f);
        float width = std::clamp(w.width, m, 1.0f - m);
        float q = wrap(1.0f + p - width);
        out += w.pulse * ((p < width ? 1.0f : -1.0f) + 2.0f * blep(p, dt) - 2.0f * blep(q, dt) - (2.0f * width - 1.0f));
    }
    if (w.triangle > 0.0f)
        out += w.triangle *
               (1.0f - 4.0f * std::fabs(p - 0.5f) + 8.0f * dt * (blamp(p, dt) - blamp(wrap(p + 0.5f), dt)));
    if (o.sync_pending) {
        float r = std::max(1.0f - o.sync_fraction, 0.0f);
        out += o.sync_jump * -0.5f * r * r;
    }
    return out;
}

}  // namespace

float vintrel_osc_sample(VintrelOsc& o, float dt, const VintrelWeights& w) noexcept { return osc_sample(o, dt, w); }

namespace {

// One output from the 65-sample window x (oldest first): the odd taps pair
// up around the centre, four pairs at a time in lanes (two loads and a
// shuffle gather each side's every other sample), summed across the lanes.
[[gnu::always_inline]] inline float halfband_window(const HalfBandFilter& f, const float* x) noexcept {
    vf4 sum = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int q = 0; q < 4; ++q) {
        // Right side x[33 + 2j], left side x[31 - 2j], for j = 4q .. 4q + 3.
        vf4 r0, r1, l0, l1, c;
        std::memcpy(&r0, x + 33 + 8 * q, sizeof r0);
        std::memcpy(&r1, x + 37 + 8 * q, sizeof r1);
        std::memcpy(&l0, x + 25 - 8 * q, sizeof l0);
        std::memcpy(&l1, x + 29 - 8 * q, sizeof l1);
        std::memcpy(&c, f.coefficients + 4 * q, sizeof c);
        const vf4 right = __builtin_shufflevector(r0, r1, 0, 2, 4, 6);
        const vf4 left = __builtin_shufflevector(l1, l0, 2, 0, 6, 4);
        sum += c * (left + right);
    }
    return 0.5f * x[32] + ((sum[0] + sum[1]) + (sum[2] + sum[3]));
}

inline void halfband_push(HalfBandFilter& f, float a) noexcept {
    const std::size_t pos = static_cast<std::size_t>(f.position);
    f.history[pos] = a;
    f.history[pos + 65] = a;
    f.position = pos == 64 ? 0 : pos + 1;
}

[[gnu::always_inline]] inline float decimate(HalfBandFilter& f, float a, float b) noexcept {
    halfband_push(f, a);
    halfband_push(f, b);
    return halfband_window(f, f.history + f.position);
}

// Decimates `count` (even, 2 to 256) samples into count / 2, four outputs
// at a time in lanes. The windows come from a straight copy of the ring's
// newest 63 samples followed by the input (a load that spans a sample just
// stored into the ring would wait for the store), split into its odd and even
// samples: output m's taps are odd[m + 15 - j] and odd[m + 16 + j], its centre
// even[m + 16], so each tap is one load of four outputs' samples. Each lane
// sums its taps in halfband_window's order (four partial sums, tap j into
// sum j mod 4, the first from zero), so the outputs are its outputs to the bit.
void decimate_run(HalfBandFilter& f, const float* in, std::uint32_t count, float* out) noexcept {
    constexpr std::uint32_t most = 256;
    // Rounded up to whole groups of four outputs, whose spare lanes read zeros.
    alignas(16) float line[63 + most + 8];
    alignas(16) float odd[(63 + most + 8) / 2], even[(63 + most + 8) / 2];
    const std::size_t pos = static_cast<std::size_t>(f.position);
    std::memcpy(line, f.history + pos + 2, 63 * sizeof(float));
    std::memcpy(line + 63, in, count * sizeof(float));
    const std::uint32_t total = 63 + count, pairs = (total + 1) / 2;
    std::memset(line + total, 0, 8 * sizeof(float));
    for (std::uint32_t k = 0; k < pairs; k += 4) {
        vf4 a, b;
        std::memcpy(&a, line + 2 * k, sizeof a);
        std::memcpy(&b, line + 2 * k + 4, sizeof b);
        const vf4 e = __builtin_shufflevector(a, b, 0, 2, 4, 6), o = __builtin_shufflevector(a, b, 1, 3, 5, 7);
        std::memcpy(even + k, &e, sizeof e);
        std::memcpy(odd + k, &o, sizeof o);
    }
    const std::uint32_t outputs = count / 2;
    alignas(16) float result[most / 2 + 4];
    for (std::uint32_t m = 0; m < outputs; m += 4) {
        auto tap = [&](int j) {
            vf4 left, right;
            std::memcpy(&left, odd + m + 15 - j, sizeof left);
            std::memcpy(&right, odd + m + 16 + j, sizeof right);
            return f.coefficients[j] * (left + right);
        };
        const vf4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
        vf4 s0 = zero + tap(0), s1 = zero + tap(1), s2 = zero + tap(2), s3 = zero + tap(3);
        for (int j = 4; j < 16; j += 4) {
            s0 += tap(j);
            s1 += tap(j + 1);
            s2 += tap(j + 2);
            s3 += tap(j + 3);
        }
        vf4 centre;
        std::memcpy(&centre, even + m + 16, sizeof centre);
        const vf4 y = 0.5f * centre + ((s0 + s1) + (s2 + s3));
        std::memcpy(result + m, &y, sizeof y);
    }
    std::memcpy(out, result, outputs * sizeof(float));
    // The ring after count pushes: its 65 slots hold the line's newest 65
    // samples, the newest just before the new position.
    const std::size_t next = (pos + count) % 65;
    std::memcpy(f.history + next, line + total - 65, (65 - next) * sizeof(float));
    std::memcpy(f.history, line + total - next, next * sizeof(float));
    std::memcpy(f.history + 65, f.history, 65 * sizeof(float));
    f.position = next;
}

}  // namespace

float halfband_decimate(HalfBandFilter& f, float a, float b) noexcept { return decimate(f, a, b); }
void halfband_decimate_run(HalfBandFilter& f, const float* in, std::uint32_t count, float* out) noexcept {
    decimate_run(f, in, count, out);
}

namespace {

constexpr std::uint32_t chunk_frames = 32;
constexpr std::uint32_t chunk_samples = 4 * chunk_frames;

// One output sample's values that its four oversampled samples share.
struct ChunkFrame {
    double k, in_gain;
    float G, inv_sqrt_g, amp, o, A, A06, out_mix, fb_amount;
};

// vintrel_soft_clip on four lanes, operation for operation.
inline vf4 soft_clip_lanes(vf4 x) noexcept {
    const vf4 one = {1.0f, 1.0f, 1.0f, 1.0f};
    const vf4 y = x * (27.0f + x * x) / (27.0f + 9.0f * x * x);
    vf4 c = y > 1.0f ? one : (y < -1.0f ? -one : y);
    c = x > 4.97f ? one : c;
    return x < -4.97f ? -one : c;
}

}  // namespace

void vintrel_smoothing_targets(const VintrelProcessor& v, float* t) noexcept {
    const auto& p = v.p;
    t[sm_log_cutoff] = std::log2(std::max(p[vr::cutoff], 10.0f) / 261.6256f);
    t[sm_resonance] = p[vr::resonance];
    t[sm_mix1] = p[vr::mix_osc1];
    t[sm_mix2] = p[vr::mix_osc2];
    t[sm_mix3] = p[vr::mix_osc3];
    t[sm_mix_sub] = p[vr::mix_sub];
    t[sm_mix_noise] = p[vr::mix_noise];
    t[sm_feedback] = p[vr::feedback];
    t[sm_drive] = p[vr::drive];
    t[sm_out_drive] = p[vr::out_drive];
    t[sm_shape1] = p[vr::osc1_wave + 1];
    t[sm_shape2] = p[vr::osc1_wave + 6];
    t[sm_shape3] = p[vr::osc1_wave + 11];
    t[sm_out_gain] = std::pow(10.0f, p[vr::level_db] / 20.0f);
    t[sm_env_amount] = p[vr::env_amount];
    t[sm_delay_mix] = p[vr::delay_on] > 0.5f ? p[vr::delay_mix] : 0.0f;
    t[sm_delay_feedback] = p[vr::delay_feedback];
    t[sm_spring_mix] = p[vr::spring_on] > 0.5f ? p[vr::spring_mix] : 0.0f;
    t[sm_bass_comp] = p[vr::bass_comp];
}

void vintrel_snap_smoothing(VintrelProcessor& v) noexcept {
    float t[vintrel_smoothed_count];
    vintrel_smoothing_targets(v, t);
    for (std::size_t i = 0; i < vintrel_smoothed_count; ++i) v.smooth1[i] = v.smooth2[i] = t[i];
}

void render_vintrel_voice(VintrelProcessor& v, float* left, float* right, std::uint32_t frames, float tempo) noexcept {
    if (v.quiet) {
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
        return;
    }
    const auto& p = v.p;
    const float R = v.rate;
    const float K = 4.0f * R;

    // ---- span start: everything that depends only on parameters
    envelope_coefficients(v.fenv, &p[vr::fenv_attack_ms], K);
    envelope_coefficients(v.aenv, &p[vr::aenv_attack_ms], K);
    int wave[3];
    float osc_offset[3];
    for (int n = 0; n < 3; ++n) {
        const float* o = &p[vr::osc1_wave + 5 * n];
        wave[n] = static_cast<int>(std::round(o[0]));
        osc_offset[n] = (std::round(o[2]) - 2.0f) * 12.0f + o[3] + o[4] / 100.0f;
    }
    wave[2] = std::min(wave[2], 5);
    static constexpr float keytrack_amounts[4] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
    const float kt = keytrack_amounts[std::clamp(static_cast<int>(std::round(p[vr::keytrack])), 0, 3)];
    const float filter_vel = p[vr::filter_velocity];
    const float fenv_vel = p[vr::fenv_attack_ms + 5], aenv_vel = p[vr::aenv_attack_ms + 5];
    const int slope = std::clamp(static_cast<int>(std::round(p[vr::slope])), 0, 3);
    const float T = p[vr::transpose] + p[vr::tune] / 100.0f;
    const float bend = v.bend * p[vr::bend_range];
    const float wheel = std::min(p[vr::modwheel] + v.cc_wheel, 1.0f);
    ModRow rows[6];
    int row_count = 0;
    for (int n = 0; n < 6; ++n) {
        const float* m = &p[vr::mod1_src + 4 * n];
        int src = std::clamp(static_cast<int>(std::round(m[0])), 0, 10);
        int dst = std::clamp(static_cast<int>(std::round(m[1])), 0, 8);
        if (src == 0 || dst == 0) continue;
        float amount = m[3] > 0.5f ? m[2] * wheel : m[2];
        if (amount != 0.0f) rows[row_count++] = {src, dst, amount};
    }
    const bool osc3_read = std::any_of(rows, rows + row_count, [](const ModRow& m) { return m.src == 3; });
    const bool noise_read = std::any_of(rows, rows + row_count, [](const ModRow& m) { return m.src == 6; });
    const bool lfo_read[2] = {std::any_of(rows, rows + row_count, [](const ModRow& m) { return m.src == 1; }),
                              std::any_of(rows, rows + row_count, [](const ModRow& m) { return m.src == 2; })};
    double lfo_inc[2];
    int lfo_shape[2];
    for (int n = 0; n < 2; ++n) {
        const float* l = &p[vr::lfo1_shape + 4 * n];
        int sync = std::clamp(static_cast<int>(std::round(l[2])), 0, 13);
        double hz = sync != 0 ? tempo / 60.0 / vintrel_sync_beats[sync] : l[1];
        lfo_inc[n] = hz / R;
        lfo_shape[n] = std::clamp(static_cast<int>(std::round(l[0])), 0, 6);
    }
    const bool osc3_low = p[vr::osc3_lfo] > 0.5f;
    const bool osc3_keys = p[vr::osc3_keytrack] > 0.5f;
    const float* o3 = &p[vr::osc1_wave + 10];
    const float e3 = o3[4] / 1200.0f + o3[3] / 12.0f + (std::round(o3[2]) - 2.0f) * 1.4f;
    const bool sync2 = p[vr::osc2_sync] > 0.5f;
    const int sub_octave = static_cast<int>(std::round(p[vr::sub_octave]));
    const bool sub_sine = std::round(p[vr::sub_wave]) == 1.0f;
    const bool pink = std::round(p[vr::noise_type]) == 1.0f;
    const float age = p[vr::age];
    const float tick_len = std::max(32.0f / R, 1e-6f);
    const float drift_factor = std::min(2.2f * 32.0f / R, 1.0f);
    const float Q = 1.0f - std::exp(-1.0f / (0.003f * R));
    float targets[vintrel_smoothed_count];
    vintrel_smoothing_targets(v, targets);

    const VintrelFxSettings fx = vintrel_fx_settings(v, tempo);
    // The ladder and the feedback sample live in registers through the span.
    double s0 = v.ladder[0], s1 = v.ladder[1], s2 = v.ladder[2], s3 = v.ladder[3];
    float feedback = v.feedback_sample;
    Memo memo_dt1, memo_dt2, memo_dts, memo_dt3, memo_g, memo_inv_sqrt_g, memo_a06;
    float peak = 0.0f;
    float fc = v.last_fc, r = 0.0f, d = 0.0f;
    // Once a pass of the smoothing leaves every stage where it was, the rest
    // of the span (whose targets stay put) would leave them there too.
    bool smoothing_moves = true;
    for (std::uint32_t chunk = 0; chunk < frames; chunk += chunk_frames) {
        const std::uint32_t n = std::min(frames - chunk, chunk_frames);
        // The chunk in three passes: the controls, envelopes, oscillators and
        // mixer of every sample; the cutoff and ladder coefficients; the ladder
        // (the one part that must run sample after sample), then the output
        // samples, decimation and effects.
        ChunkFrame cf[chunk_frames];
        // The effects run after the whole chunk is smoothed: each output
        // sample's own controls are kept for them.
        VintrelFxControls fxc[chunk_frames];
        alignas(16) float exponent[chunk_samples], amp_level[chunk_samples], mixed[chunk_samples],
            ladder_in[chunk_samples], tap[chunk_samples];
        alignas(16) double gs_of[chunk_samples + 1], in_scale[chunk_samples], sigma_scale[chunk_samples],
            x_of[chunk_samples], sin_of[chunk_samples], cos_of[chunk_samples];
        alignas(16) float cutoff_of[chunk_samples];
        bool with_feedback = false;
        for (std::uint32_t j = 0; j < n; ++j) {
            // 1. smoothing
            if (smoothing_moves) {
                bool moved = false;
                for (std::size_t c = 0; c < vintrel_smoothed_count; ++c) {
                    const float a1 = v.smooth1[c] + (targets[c] - v.smooth1[c]) * Q;
                    const float a2 = v.smooth2[c] + (a1 - v.smooth2[c]) * Q;
                    moved |= !(a1 == v.smooth1[c]) | !(a2 == v.smooth2[c]);
                    v.smooth1[c] = a1;
                    v.smooth2[c] = a2;
                }
                smoothing_moves = moved;
            }
            const float* sm = v.smooth2.data();
            fxc[j] = {sm[sm_out_gain], sm[sm_delay_mix], sm[sm_delay_feedback], sm[sm_spring_mix]};
            // 2. drift
            if (v.drift_tick == 0) {
                for (VintrelDrift& g : v.drift) {
                    if (g.hold == 0) {
                        g.target = vintrel_uniform(g.state);
                        float u2 = vintrel_uniform(g.state);
                        g.hold = static_cast<std::uint32_t>(((u2 * 0.5f + 0.5f) * 1.2f + 0.3f) / tick_len);
                    } else {
                        --g.hold;
                    }
                    g.stage1 += (g.target - g.stage1) * drift_factor;
                    g.stage2 += (g.stage1 - g.stage2) * drift_factor;
                }
            }
            v.drift_tick = (v.drift_tick + 1) & 31;
            // 3. LFOs
            for (int l_n = 0; l_n < 2; ++l_n) {
                VintrelLfo& l = v.lfo[l_n];
                l.phase += lfo_inc[l_n];
                if (l.phase >= 1.0) {
                    l.phase -= std::floor(l.phase);
                    l.prev_random = l.next_random;
                    l.next_random = vintrel_uniform(l.state);
                }
                // An output no row reads is only wanted for the meter, after the span's last sample.
                if (!lfo_read[l_n] && chunk + j + 1 != frames) continue;
                const float ph = static_cast<float>(l.phase);
                switch (lfo_shape[l_n]) {
                case 0: l.out = 1.0f - 4.0f * std::fabs(ph - 0.5f); break;
                case 1: l.out = ph < 0.5f ? 1.0f : -1.0f; break;
                case 2: l.out = 2.0f * ph - 1.0f; break;
                case 3: l.out = 1.0f - 2.0f * ph; break;
                case 4: l.out = std::sin(two_pi * ph); break;
                case 5: l.out = l.next_random; break;
                default:
                    l.out = l.prev_random + (l.next_random - l.prev_random) * (0.5f - 0.5f * std::cos(3.14159265f * ph));
                    break;
                }
            }
            // 4. glide
            glide_step(v.glide[0]);
            glide_step(v.glide[1]);
            // 5. oscillator 3 as a modulator
            // Its value is wanted by a row that reads it or, after the span's
            // last sample, by the meter; its plain weights also by a heard
            // oscillator 3 in low-frequency mode.
            const bool last_frame = chunk + j + 1 == frames;
            const bool osc3_heard = sm[sm_mix3] != 0.0f;
            VintrelWeights w3_plain;
            if (osc3_read || last_frame || (osc3_low && osc3_heard))
                w3_plain = wave_weights(wave[2], sm[sm_shape3], 0.0f);
            if (osc3_read || last_frame) v.osc3_mod = naive_wave(v.osc[2].phase, w3_plain);
            // 6. modulation
            float m_pitch = 0, m_pitch2 = 0, m_cut = 0, m_res = 0, m_wave = 0, m_pwm = 0, m_drive = 0, amp = 1.0f;
            // One noise value per sample, shared by every row that reads it.
            const float mod_noise = noise_read ? vintrel_uniform(v.mod_noise_state) : 0.0f;
            for (int row = 0; row < row_count; ++row) {
                float src;
                switch (rows[row].src) {
                case 1: src = v.lfo[0].out; break;
                case 2: src = v.lfo[1].out; break;
                case 3: src = v.osc3_mod; break;
                case 4: src = v.fenv.level; break;
                case 5: src = v.aenv.level; break;
                case 6: src = mod_noise; break;
                case 7: src = v.velocity; break;
                case 8: src = std::clamp((v.main_note - 60.0f) / 24.0f, -1.0f, 1.0f); break;
                case 9: src = wheel; break;
                default: src = v.pressure; break;
                }
                float a = rows[row].amount * src;
                switch (rows[row].dst) {
                case 1: m_pitch += 24.0f * a; break;
                case 2: m_pitch2 += 24.0f * a; break;
                case 3: m_cut += a; break;
                case 4: m_res += a; break;
                case 5: m_wave += a; break;
                case 6: m_pwm += 0.45f * a; break;
                case 7: amp *= std::max(1.0f + a, 0.0f); break;
                default: m_drive += a; break;
                }
            }
            // 7-8. pitches and increments
            const float f1 = v.glide[0].current, f2 = v.glide[1].current;
            const float base1 = f1 + T + bend + m_pitch;
            const float n1 = base1 + osc_offset[0] + v.drift[0].stage2 * age * 0.09f;
            const float n2 = f2 + T + bend + m_pitch + osc_offset[1] + m_pitch2 + v.drift[1].stage2 * age * 0.09f;
            const float nsub = n1 - (sub_octave == 1 ? 24.0f : 12.0f);
            const auto increment = [K](float note) { return note_increment(note, K); };
            const float dt1 = memo(memo_dt1, n1, increment), dt2 = memo(memo_dt2, n2, increment),
                        dts = memo(memo_dts, nsub, increment);
            float dt3;
            if (osc3_low) {
                dt3 = memo(memo_dt3, e3 + (osc3_keys ? (f1 - 60.0f) / 12.0f : 0.0f),
                           [K](float e) { return 2.0f * std::exp2(e) / K; });
            } else {
                float n3 = (osc3_keys ? base1 : 60.0f + T) + osc_offset[2] + v.drift[2].stage2 * age * 0.09f;
                dt3 = memo(memo_dt3, n3, increment);
            }
            // 9. wave weights
            const VintrelWeights w1 = wave_weights(wave[0], std::clamp(sm[sm_shape1] + m_wave, 0.0f, 1.0f), m_pwm);
            const VintrelWeights w2 = wave_weights(wave[1], std::clamp(sm[sm_shape2] + m_wave, 0.0f, 1.0f), m_pwm);
            const VintrelWeights w3 =
                !osc3_heard ? VintrelWeights{}
                : osc3_low  ? w3_plain
                            : wave_weights(wave[2], std::clamp(sm[sm_shape3] + m_wave, 0.0f, 1.0f), m_pwm);
            // 10-14. envelope scales, cutoff, resonance, drive
            const float fenv_scale = (1.0f - fenv_vel) + fenv_vel * v.velocity + 0.45f * v.accent;
            amp *= (1.0f - aenv_vel) + aenv_vel * v.velocity;
            const float C = sm[sm_log_cutoff] + (v.main_note + T - 60.0f) * kt / 12.0f +
                            (v.velocity - 0.5f) * filter_vel * 2.0f + 5.0f * m_cut + v.drift[3].stage2 * age * 0.12f;
            r = std::clamp(sm[sm_resonance] + m_res, 0.0f, 1.0f);
            d = std::clamp(sm[sm_drive] + m_drive, 0.0f, 1.0f);
            ChunkFrame& f = cf[j];
            f.k = 4.5 * r;
            f.in_gain = 1.0 + sm[sm_bass_comp] * f.k;
            f.G = memo(memo_g, d, [](float dd) { return 0.5f * std::exp2(2.9f * dd); });
            f.inv_sqrt_g = memo(memo_inv_sqrt_g, f.G, [](float gg) { return 1.0f / std::sqrt(gg); });
            f.o = sm[sm_out_drive];
            f.A = 1.0f + 7.0f * f.o * f.o;
            f.A06 = memo(memo_a06, f.A, [](float a) { return std::pow(a, 0.6f); });
            f.out_mix = std::min(8.0f * f.o, 1.0f);
            f.fb_amount = 2.2f * sm[sm_feedback] * sm[sm_feedback];
            f.amp = amp;
            // The feedback term is exactly 0 without feedback (its clipped
            // sample is bounded), so the mixer input then waits on no ladder output.
            with_feedback |= f.fb_amount != 0.0f;
            const float env_depth = sm[sm_env_amount] * 6.0f * fenv_scale;
            const float mix1 = sm[sm_mix1], mix2 = sm[sm_mix2], mix3 = sm[sm_mix3], mixs = sm[sm_mix_sub],
                        mixn = sm[sm_mix_noise];
            // Oscillator 3 and the sub only sound through their mixer levels;
            // their phases run on either way.
            const bool sub_heard = mixs != 0.0f;

            for (std::uint32_t s = 0; s < 4; ++s) {
                const std::uint32_t t = 4 * j + s;
                // C6. envelopes
                envelope_step(v.fenv);
                envelope_step(v.aenv);
                exponent[t] = v.fenv.level * env_depth + C;
                amp_level[t] = v.aenv.level;
                // C1. oscillators
                float o1 = osc_sample(v.osc[0], dt1, w1);
                v.osc[0].sync_pending = false;
                float o2 = osc_sample(v.osc[1], dt2, w2);
                v.osc[1].sync_pending = false;
                float o3s = osc3_heard ? osc_sample(v.osc[2], dt3, w3) : 0.0f;
                v.osc[2].sync_pending = false;
                float ph1 = v.osc[0].phase + dt1;
                bool wrapped = ph1 >= 1.0f;
                v.osc[0].phase = wrap(ph1);
                v.osc[1].phase = wrap(v.osc[1].phase + dt2);
                v.osc[2].phase = wrap(v.osc[2].phase + dt3);
                // C2. hard sync
                if (sync2 && wrapped) {
                    float q = dt1 > 0.0f ? std::min(v.osc[0].phase / dt1, 1.0f) : 0.0f;
                    float at_wrap = frac(v.osc[1].phase - dt2 * q);
                    float val = naive_wave(at_wrap, w2);
                    v.osc[1].phase = frac(dt2 * q);
                    float jump = naive_wave(0.0f, w2) - val;
                    if (std::fabs(jump) > 1e-6f) {
                        v.osc[1].sync_pending = true;
                        v.osc[1].sync_jump = jump;
                        v.osc[1].sync_fraction = q;
                    }
                }
                // C3. sub
                float sub = 0.0f;
                const float sp = v.sub_phase;
                if (!sub_heard) {
                } else if (sub_sine) {
                    sub = std::sin(two_pi * sp);
                } else {
                    sub = (sp < 0.5f ? 1.0f : -1.0f) + 2.0f * blep(sp, dts) - 2.0f * blep(wrap(sp + 0.5f), dts);
                }
                v.sub_phase = wrap(sp + dts);
                // C4. noise
                float wn = vintrel_uniform(v.noise_state);
                float noise;
                if (!pink) {
                    noise = 0.7f * wn;
                } else {
                    v.pink1 = 0.99765f * v.pink1 + 0.0990460f * wn;
                    v.pink2 = 0.963f * v.pink2 + 0.2965164f * wn;
                    v.pink3 = 0.57f * v.pink3 + 1.0526913f * wn;
                    noise = (v.pink1 + v.pink2 + v.pink3 + 0.1848f * wn) * 0.25f * 2.2f;
                }
                // C5. mixer, but for the feedback term
                mixed[t] = 0.45f * (o1 * mix1 + o2 * mix2 + o3s * mix3 + sub * mixs + noise * mixn);
            }
        }

        // C7-C8, the coefficients: the cutoff, then with g = tan(pi x) =
        // sin / cos: Gs = sin / (sin + cos), 1 / (1 + g) = cos / (sin + cos),
        // and the ladder's input and Sigma factors with 1 / (1 + k Gs^4)
        // folded in.
        // Three loops (the cutoff, its sine and cosine, the factors), so that
        // the long chain from the exponent to the coefficients is cut up and
        // more samples' work overlaps.
        const std::uint32_t count = 4 * n;
        const vf4 fc_top = {0.45f * K, 0.45f * K, 0.45f * K, 0.45f * K};
        const double Kd = K;
        for (std::uint32_t t = 0; t < count; t += 4) {
            const vd2 e01 = exp2_lanes(vd2{exponent[t], exponent[t + 1]});
            const vd2 e23 = exp2_lanes(vd2{exponent[t + 2], exponent[t + 3]});
            // std::min(std::max(261.6256 e, 8), 0.45 K) in float, lane by lane.
            const vf4 raw = 261.6256f * vf4{static_cast<float>(e01[0]), static_cast<float>(e01[1]),
                                            static_cast<float>(e23[0]), static_cast<float>(e23[1])};
            const vf4 lifted = raw < 8.0f ? vf4{8.0f, 8.0f, 8.0f, 8.0f} : raw;
            const vf4 cut = fc_top < lifted ? fc_top : lifted;
            std::memcpy(cutoff_of + t, &cut, sizeof cut);
            // std::clamp(fc / K, 1e-6, 0.49) in double.
            for (int half = 0; half < 2; ++half) {
                const vd2 q = vd2{cut[2 * half], cut[2 * half + 1]} / Kd;
                const vd2 lo = q < 1e-6 ? vd2{1e-6, 1e-6} : q;
                const vd2 x = 0.49 < lo ? vd2{0.49, 0.49} : lo;
                std::memcpy(x_of + t + 2 * half, &x, sizeof x);
            }
        }
        fc = cutoff_of[count - 1];
        for (std::uint32_t t = 0; t < count; t += 2) {
            vd2 x, sine, cosine;
            std::memcpy(&x, x_of + t, sizeof x);
            sin_cos_pi_lanes(x, sine, cosine);
            std::memcpy(sin_of + t, &sine, sizeof sine);
            std::memcpy(cos_of + t, &cosine, sizeof cosine);
        }
        for (std::uint32_t t = 0; t < count; t += 2) {
            const ChunkFrame& f = cf[t / 4];
            vd2 sine, cosine;
            std::memcpy(&sine, sin_of + t, sizeof sine);
            std::memcpy(&cosine, cos_of + t, sizeof cosine);
            // With h = sin + cos and D = h^4 + k sin^4 (so that 1 + k Gs^4 =
            // D / h^4), one reciprocal q = 1 / (h D) gives Gs = sin D q, the
            // input factor input gain h^5 q and Sigma's k cos h^4 q.
            const vd2 h = sine + cosine, h2 = h * h, h4 = h2 * h2, sin2 = sine * sine;
            const vd2 D = h4 + f.k * (sin2 * sin2);
            const vd2 q = 1.0 / (h * D);
            const vd2 gs = sine * D * q;
            const vd2 in_s = f.in_gain * (h4 * h * q), sig_s = f.k * (cosine * h4 * q);
            for (int j = 0; j < 2; ++j) {
                gs_of[t + j] = gs[j];
                in_scale[t + j] = in_s[j];
                sigma_scale[t + j] = sig_s[j];
            }
        }
        if (!with_feedback) {
            for (std::uint32_t t = 0; t < count; t += 4) {
                vf4 m;
                std::memcpy(&m, mixed + t, sizeof m);
                const vf4 x = soft_clip_lanes(cf[t / 4].G * m);
                std::memcpy(ladder_in + t, &x, sizeof x);
            }
        }

        // C8. the ladder: stage i gives yi = (1 - Gs) si + Gs x input, so each
        // output is a part pi from the states plus Gs^(i+1) u, and each new
        // state 2 yi - si = qi + 2 Gs^(i+1) u. The next sample's Sigma is then
        // a part from the qi plus a factor times u: only u waits on the
        // sample before, through one multiply and add.
        gs_of[count] = gs_of[count - 1];
        double sigma;
        {
            const double g1 = gs_of[0], g2 = g1 * g1, g3 = g2 * g1;
            sigma = (g3 * s0 + g2 * s1) + (g1 * s2 + s3);
        }
        for (std::uint32_t t = 0; t < count; ++t) {
            float x;
            if (with_feedback) {
                const ChunkFrame& f = cf[t / 4];
                x = vintrel_soft_clip(f.G * (mixed[t] + f.fb_amount * vintrel_soft_clip(1.6f * feedback)));
            } else {
                x = ladder_in[t];
            }
            const double u = vintrel_soft_clip(static_cast<float>(x * in_scale[t] - sigma_scale[t] * sigma));
            const double g1 = gs_of[t], g2 = g1 * g1, g3 = g2 * g1, g4 = g2 * g2, keep = 1.0 - g1;
            const double p0 = keep * s0;
            const double p1 = keep * s1 + g1 * p0;
            const double p2 = keep * s2 + g1 * p1;
            const double p3 = keep * s3 + g1 * p2;
            const double q0 = 2.0 * p0 - s0, q1 = 2.0 * p1 - s1, q2 = 2.0 * p2 - s2, q3 = 2.0 * p3 - s3;
            const double c0 = 2.0 * g1, c1 = 2.0 * g2, c2 = 2.0 * g3, c3 = 2.0 * g4;
            const double h1 = gs_of[t + 1], h2 = h1 * h1, h3 = h2 * h1;
            const double sigma_part = (h3 * q0 + h2 * q1) + (h1 * q2 + q3);
            const double sigma_factor = (h3 * c0 + h2 * c1) + (h1 * c2 + c3);
            sigma = sigma_part + sigma_factor * u;
            s0 = q0 + c0 * u;
            s1 = q1 + c1 * u;
            s2 = q2 + c2 * u;
            s3 = q3 + c3 * u;
            const double y3 = p3 + g4 * u;
            feedback = static_cast<float>(y3);
            const double y = slope == 0 ? p0 + g1 * u : slope == 1 ? p1 + g2 * u : slope == 2 ? p2 + g3 * u : y3;
            tap[t] = static_cast<float>(y);
        }

        // C9. output samples, four at a time; D. decimation; the effects.
        alignas(16) float z_all[chunk_samples], half[2 * chunk_frames], out[chunk_frames];
        for (std::uint32_t j = 0; j < n; ++j) {
            const ChunkFrame& f = cf[j];
            vf4 level, z;
            std::memcpy(&level, amp_level + 4 * j, sizeof level);
            std::memcpy(&z, tap + 4 * j, sizeof z);
            z = level * z * f.inv_sqrt_g * f.amp * 4.5f;
            if (f.o > 1e-5f) z += (soft_clip_lanes(f.A * z) / f.A06 - z) * f.out_mix;
            std::memcpy(z_all + 4 * j, &z, sizeof z);
        }
        decimate_run(v.dec1, z_all, count, half);
        decimate_run(v.dec2, half, 2 * n, out);
        vintrel_fx_run(v, fx, fxc, out, n, left + chunk, right + chunk, peak);
    }

    // ---- span end
    v.ladder[0] = s0;
    v.ladder[1] = s1;
    v.ladder[2] = s2;
    v.ladder[3] = s3;
    v.feedback_sample = feedback;
    v.last_fc = fc;
    DelayBank& mb = *v.meter;
    if (peak > mb.readout(vslot_peak)) mb.set_readout(vslot_peak, peak);
    mb.set_readout(vslot_cutoff, fc);
    mb.set_readout(vslot_pitch1, v.glide[0].current + T);
    mb.set_readout(vslot_pitch2, v.glide[1].current + T);
    mb.set_readout(vslot_lfo1, v.lfo[0].out);
    mb.set_readout(vslot_lfo2, v.lfo[1].out);
    mb.set_readout(vslot_osc3, v.osc3_mod);
    mb.set_readout(vslot_resonance, r);
    mb.set_readout(vslot_drive, d);

    if (v.aenv.state == env_idle && peak < 1e-5f && v.voice_keys.count == 0 && !v.pattern.clock.running)
        v.silence += frames;
    else
        v.silence = 0;
    const double hold = (fx.delay_active || fx.spring_active) ? 4.0 : 0.05;
    if (static_cast<double>(v.silence) > std::trunc(hold * R)) {
        v.quiet = true;
        vintrel_clear_lines(v);
        for (double& s : v.ladder) s = 0.0;
        v.feedback_sample = 0.0f;
        for (HalfBandFilter* f : {&v.dec1, &v.dec2}) {
            std::fill(std::begin(f->history), std::end(f->history), 0.0f);
            f->position = 0;
        }
    }
}

}  // namespace quelvor
