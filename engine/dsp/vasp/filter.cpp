/*
 * Filters stereo audio in place with one of ten filter types, for one, two, four or eight filters
 * per call. plan_block first turns the settings into ramps from the previous block's values, plus
 * coefficient rows for the state-variable types; a kernel then runs frame by frame on that plan.
 * Filter memory, previous values and memos live in VaspFilterState, so one state serves one stereo
 * stream and its blocks must come in order. The wider entry points put filters into vector lanes
 * and pass unsuitable calls down to narrower ones. resize_short_ring must run before the comb is
 * used.
 */
#include "dsp/vasp/filter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "dsp/vasp/lanes.h"
#include "services/math/vector_isa.h"

namespace quelvor {

// Each row holds three centres in Hz, and the row order is the path morph walks: 0 gives the first
// row, 0.25 the second, 1 the last. plan_block scales them by cutoff / 1000, so the numbers apply
// as written at a cutoff of 1000.
const float vowel_formants[5][3] = {
    {730.0f, 1090.0f, 2440.0f}, {530.0f, 1840.0f, 2480.0f}, {270.0f, 2290.0f, 3010.0f},
    {570.0f, 840.0f, 2410.0f},  {300.0f, 870.0f, 2240.0f},
};

namespace {

// As the second stage's k this is a Q of 1 / 1.414 = 0.707, so in the two-stage types the
// resonance setting acts on the first stage only.
constexpr float k_sqrt2 = 1.4142135f;

// NaN fails the first comparison and becomes 0; std::clamp would let it through.
float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// A soft clipper. The fraction reaches exactly 1 at t = 3 (3 * 36 / 108), so the clamp joins the
// curve without a step. The caller passes 1 / sqrt(d) to take back part of the gain: at d = 4 a
// small input rises by 4 * 0.5 = 2, not by 4.
float drive_curve(float x, float d, float inv_sqrt_d) {
    float t = std::clamp(d * x, -3.0f, 3.0f);
    float t2 = t * t;
    return t * (t2 + 27.0f) / (9.0f * t2 + 27.0f) * inv_sqrt_d;
}

struct SvfCoeffs {
    float a1, a2, a3;
};

inline SvfCoeffs svf_coeffs(float g, float k) {
    const float a1 = 1.0f / (1.0f + g * (g + k));
    const float a2 = g * a1;
    return {a1, a2, g * a2};
}

// Left and right as lanes 0 and 1 of one vector (2 and 3 idle), or two
// filters' channels in four lanes: each lane does exactly what the
// one-channel code does.
typedef float v4 __attribute__((vector_size(16)));
// Used as a lane mask: a lane of -1 has all its bits set and takes the first choice of a vector
// ?:, a lane of 0 takes the second.
typedef std::int32_t v4i __attribute__((vector_size(16)));

// Coefficients per lane, for two filters at once.
struct SvfCoeffsV {
    v4 a1, a2, a3;
};

template <class X>
struct SvfOut {
    X low, band, high;
};

// One trapezoidal state-variable step: one channel (float), lanes sharing
// the coefficients (v4 with SvfCoeffs and a float k) or lanes with their own.
template <class X, class C, class K>
[[gnu::always_inline]] inline SvfOut<X> svf_tick(X in, const C& c, K k, X& ic1, X& ic2) {
    // The coefficients already contain the solved feedback loop, so band and low come straight
    // from this frame's input and the two old states, with no one-sample delay in the loop.
    X d = in - ic2;
    X band = c.a1 * ic1 + c.a2 * d;
    X low = ic2 + c.a2 * ic1 + c.a3 * d;
    // The states may move only now, because band and low each need both old values. Twice the
    // output minus the old state is the trapezoidal integrator's update: with ic1 = 0.2 and band =
    // 0.5 the new ic1 is 0.8.
    ic1 = 2.0f * band - ic1;
    ic2 = 2.0f * low - ic2;
    return {low, band, in - k * band - low};
}

// The drive curve with one drive for every lane (float) or one per lane (v4).
template <class D>
inline v4 drive_curve(v4 x, D d, D inv_sqrt_d) {
    v4 t = d * x;
    // The comparisons mirror std::clamp in the one-channel version, down to letting a NaN lane
    // through, so a lane gives what that version gives.
    t = t < -3.0f ? v4{} - 3.0f : t;
    t = 3.0f < t ? v4{} + 3.0f : t;
    v4 t2 = t * t;
    return t * (t2 + 27.0f) / (9.0f * t2 + 27.0f) * inv_sqrt_d;
}

// Two lane vectors side by side, for four filters at once: each operation
// does what it does to one vector to both, so every lane keeps the one-filter
// arithmetic, and the two halves' chains run together.
struct V8 {
    v4 lo, hi;
};
// These are the operators that svf_tick, the kernels and the frame code need when X is V8. A
// kernel using another one, such as a division, would build for v4 but not for V8.
inline V8 operator+(V8 x, V8 y) { return {x.lo + y.lo, x.hi + y.hi}; }
inline V8 operator-(V8 x, V8 y) { return {x.lo - y.lo, x.hi - y.hi}; }
inline V8 operator*(V8 x, V8 y) { return {x.lo * y.lo, x.hi * y.hi}; }
inline V8 operator*(float x, V8 y) { return {x * y.lo, x * y.hi}; }
inline V8 operator*(V8 x, float y) { return {x.lo * y, x.hi * y}; }

// The member names must match SvfCoeffs, since svf_tick is a template that reads c.a1, c.a2 and
// c.a3 from whichever coefficient type it is given.
struct SvfCoeffsV8 {
    V8 a1, a2, a3;
};

}  // namespace

// Sizes the ring to a power of two whose half, one channel's share, exceeds sample_rate / 25 + 7.
// At 48000 the base is 1927, its log2 floors to 10, bits is 12, and the 4096 floats give each
// channel 2048. The comb's longest delay is then 2046 frames, about 23.5 Hz, however low the
// cutoff goes.
void resize_short_ring(VaspFilterState& s, float sample_rate) {
    s.sample_rate = sample_rate;
    double base = std::floor(static_cast<double>(sample_rate) / 25.0) + 7.0;
    int bits = static_cast<int>(std::floor(std::log2(base))) + 2;
    // Three bits would leave four floats per channel, the least for which the comb's delay range
    // of 2 .. half - 2 is not empty.
    bits = std::clamp(bits, 3, 24);
    s.ring.assign(std::size_t{1} << bits, 0.0f);
    clear_filter_state(s);
}

// Silences the filter but keeps the sample rate, the ring's size and the memos, which are checked
// against their own inputs before use. Dropping valid makes the next block start at its own
// settings without a ramp. It also bars the steady shortcut in plan_block, whose test does not
// look at the sample rate.
void clear_filter_state(VaspFilterState& s) noexcept {
    std::memset(s.ic, 0, sizeof s.ic);
    std::memset(s.ladder, 0, sizeof s.ladder);
    s.damp[0] = s.damp[1] = 0.0f;
    s.write_pos = 0;
    s.valid = false;
    if (!s.ring.empty()) std::memset(s.ring.data(), 0, s.ring.size() * sizeof(float));
}

namespace {

// The state-variable kernels of every type, for the one-filter run (scalar k
// and coefficients shared by the lanes) and the pair run (per lane): `at(i)`,
// `second(i)` and `form(j, i)` give frame i's coefficients, `root2` the second
// stage's k.
template <class X, class Run, class At, class Second, class Form, class K>
[[gnu::always_inline]] inline void run_svf_kernels(VaspFilterType type, Run&& run, At&& at, Second&& second, Form&& form, K root2, X* ic) {
    // The type is tested once per call, not once per frame: each case hands its kernel to run,
    // which owns the frame loop. The kernels change ic through the pointer, so the caller loads
    // the states before this and stores them back afterwards.
    switch (type) {
        case VaspFilterType::lp12:
            run([&](X v, auto ki, std::size_t i) __attribute__((always_inline)) { return svf_tick(v, at(i), ki, ic[0], ic[1]).low; });
            break;
        case VaspFilterType::lp24:
            run([&](X v, auto ki, std::size_t i) __attribute__((always_inline)) {
                const X a = svf_tick(v, at(i), ki, ic[0], ic[1]).low;
                // The second stage filters the first one's output with its own pair of states,
                // ic[2] and ic[3].
                return svf_tick(a, second(i), root2, ic[2], ic[3]).low;
            });
            break;
        case VaspFilterType::hp12:
            run([&](X v, auto ki, std::size_t i) __attribute__((always_inline)) { return svf_tick(v, at(i), ki, ic[0], ic[1]).high; });
            break;
        case VaspFilterType::hp24:
            run([&](X v, auto ki, std::size_t i) __attribute__((always_inline)) {
                const X a = svf_tick(v, at(i), ki, ic[0], ic[1]).high;
                return svf_tick(a, second(i), root2, ic[2], ic[3]).high;
            });
            break;
        case VaspFilterType::bp:
            // The band output peaks at 1 / k at the cutoff, so multiplying by k holds the peak at
            // unity whatever the resonance.
            run([&](X v, auto ki, std::size_t i) __attribute__((always_inline)) { return ki * svf_tick(v, at(i), ki, ic[0], ic[1]).band; });
            break;
        case VaspFilterType::notch:
            // The same as low + high, because high is v - k * band - low.
            run([&](X v, auto ki, std::size_t i) __attribute__((always_inline)) { return v - ki * svf_tick(v, at(i), ki, ic[0], ic[1]).band; });
            break;
        case VaspFilterType::peak:
            run([&](X v, auto ki, std::size_t i) __attribute__((always_inline)) {
                const auto o = svf_tick(v, at(i), ki, ic[0], ic[1]);
                // This is low - high with high written out: low - (v - k * band - low).
                return 2.0f * o.low - v + ki * o.band;
            });
            break;
        case VaspFilterType::formant:
            run([&](X v, auto ki, std::size_t i) __attribute__((always_inline)) {
                const X b1 = svf_tick(v, form(0, i), ki, ic[0], ic[1]).band;
                const X b2 = svf_tick(v, form(1, i), ki, ic[2], ic[3]).band;
                const X b3 = svf_tick(v, form(2, i), ki, ic[4], ic[5]).band;
                // The three bands run in parallel on the same input, each scaled by k like the
                // band-pass, then weighted 1, 0.6 and 0.35 and doubled.
                return 2.0f * ki * (b1 + 0.6f * b2 + 0.35f * b3);
            });
            break;
        // The ladder and the comb have no kernel here, so for them run is not called and the
        // buffers stay as they are.
        default: break;
    }
}

// Frames of coefficients a plan holds at once: a longer call ramps across
// all its frames but makes their coefficients a row's length at a time.
constexpr std::size_t k_rows = 64;

// Every frame's coefficients of one stage, one row per coefficient, so four
// frames are stored as three vectors.
struct CoeffRows {
    alignas(16) float a1[k_rows];
    alignas(16) float a2[k_rows];
    alignas(16) float a3[k_rows];
    SvfCoeffs operator[](std::size_t i) const { return {a1[i], a2[i], a3[i]}; }
};

// One state's block: its ramps and, for the state-variable types, every
// frame's coefficients.
struct BlockPlan {
    // Frame i, counted from 0, takes x0 + dx * (i + 1) for each ramped value. A plan is only
    // partly filled: c_second is written for the two-stage types only, c_form for formants only,
    // and the rows only as far as they have been made. Reading anything else gives indeterminate
    // values.
    VaspFilterType type;
    float g0, k0, d0, m0, dg, dk, dd, dm, inv_n;
    bool driven, svf;
    bool ramped;  // false: every frame has frame 0's coefficients (only the first four are stored)
    float delay0, delay1, damp;
    float fg[3];  // formant centres
    std::uint32_t half, end_pos;
    CoeffRows c_main, c_second, c_form[3];
};

// Four frames' coefficients into rows i .. i + 3.
inline void store_rows(CoeffRows& c, std::size_t i, v4 a1, v4 a2, v4 a3) noexcept {
    std::memcpy(c.a1 + i, &a1, sizeof a1);
    std::memcpy(c.a2 + i, &a2, sizeof a2);
    std::memcpy(c.a3 + i, &a3, sizeof a3);
}

// The coefficients of frames base + 1 .. base + m (m at most k_rows) into
// rows 0 .. m - 1, four frames at a time, the lanes doing exactly what one
// frame does. Past m the lanes fill slots that are never read.
[[gnu::noinline]] void ramp_rows(BlockPlan& p, std::size_t base, std::size_t m) noexcept {
    // In locals: the rows' stores could otherwise alias them.
    const VaspFilterType type = p.type;
    const float g0 = p.g0, dg = p.dg, k0 = p.k0, dk = p.dk;
    const float fgs[3] = {p.fg[0], p.fg[1], p.fg[2]};
    const bool two_stage = type == VaspFilterType::lp24 || type == VaspFilterType::hp24;
    // The last group can write up to three rows past m. That stays inside the arrays because
    // k_rows is a multiple of four; a new k_rows has to keep that.
    for (std::size_t i = 0; i < m; i += 4) {
        // t is the frame's number in the whole call, counted from 1, and must match the i + 1 of
        // the frame loops. With base = 64 the first group gets t = 65 .. 68, for frames 64 .. 67.
        const float t0 = static_cast<float>(base + i + 1);
        const v4 t = v4{t0, t0 + 1.0f, t0 + 2.0f, t0 + 3.0f};
        const v4 gi = g0 + dg * t, ki = k0 + dk * t;
        if (type == VaspFilterType::formant) {
            for (int j = 0; j < 3; ++j) {
                const float fg = fgs[j];
                // The centre is fixed for the block, so only k varies between the lanes.
                const v4 a1 = 1.0f / (1.0f + fg * (fg + ki));
                const v4 a2 = fg * a1;
                store_rows(p.c_form[j], i, a1, a2, fg * a2);
            }
        } else {
            const v4 a1 = 1.0f / (1.0f + gi * (gi + ki));
            const v4 a2 = gi * a1;
            store_rows(p.c_main, i, a1, a2, gi * a2);
            if (two_stage) {
                // The second stage follows the same cutoff ramp as the first but keeps its fixed
                // k, so it needs rows of its own.
                const v4 b1 = 1.0f / (1.0f + gi * (gi + k_sqrt2));
                const v4 b2 = gi * b1;
                store_rows(p.c_second, i, b1, b2, gi * b2);
            }
        }
    }
}

// Comparing bits lets a NaN setting match itself, where == would make it differ on each block. The
// price is that 0.0 and -0.0 count as different, which only costs a full reading.
bool same_bits(const VaspFilterSettings& a, const VaspFilterSettings& b) noexcept {
    auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
    return a.type == b.type && bits(a.cutoff) == bits(b.cutoff) && bits(a.resonance) == bits(b.resonance) &&
           bits(a.drive) == bits(b.drive) && bits(a.morph) == bits(b.morph) && bits(a.mix) == bits(b.mix);
}

// The plan of a block like the last, which held still: every value as the
// full reading below gives it (the previous values are the new ones, so no
// ramp, and the held coefficients are the memo's).
void held_plan(const VaspFilterState& s, const VaspFilterSettings& settings, std::size_t n, BlockPlan& p) noexcept {
    const auto type = static_cast<VaspFilterType>(settings.type > 9 ? 0 : settings.type);
    p.type = type;
    p.g0 = s.prev_g;
    p.k0 = s.prev_k;
    p.d0 = s.prev_drive;
    p.m0 = s.prev_mix;
    p.dg = p.dk = p.dd = p.dm = 0.0f;
    p.inv_n = vasp_inv_n(n);
    p.driven = s.prev_drive > 0.0f;
    p.svf = true;
    p.ramped = false;
    p.delay0 = p.delay1 = 0.0f;
    p.damp = 0.9f * clamp01(settings.morph);
    p.half = static_cast<std::uint32_t>(s.ring.size() / 2);
    // Only the comb moves the write position, and a comb block is not marked steady, so this value
    // goes through unchanged.
    p.end_pos = s.write_pos;
    // A nonzero steady_n means the last full reading left these coefficients and the previous
    // values for exactly these settings. This function changes nothing in the state, so that stays
    // true over a run of held blocks.
    const float* m = s.memo_coeffs;
    for (std::size_t i = 0; i < 4; ++i) {
        p.c_main.a1[i] = m[0];
        p.c_main.a2[i] = m[1];
        p.c_main.a3[i] = m[2];
    }
    if (type == VaspFilterType::lp24 || type == VaspFilterType::hp24)
        for (std::size_t i = 0; i < 4; ++i) {
            p.c_second.a1[i] = m[3];
            p.c_second.a2[i] = m[4];
            p.c_second.a3[i] = m[5];
        }
}

// Reads the settings, ramps from the previous block and stores the new
// values as the previous ones.
void plan_block(VaspFilterState& s, const VaspFilterSettings& settings, std::size_t n, BlockPlan& p) noexcept {
    // The shortcut needs the same frame count, a state not cleared since, and identical settings.
    // Since steady_n = 0 stands for no steady block, n must not be 0 here; the entry points return
    // or fall back before planning in that case.
    if (s.steady_n == n && s.valid && same_bits(settings, s.steady_settings)) {
        held_plan(s, settings, n, p);
        return;
    }
    const float sr = s.sample_rate;
    const auto type = static_cast<VaspFilterType>(settings.type > 9 ? 0 : settings.type);
    const float res = clamp01(settings.resonance);
    const float drive = clamp01(settings.drive);
    const float morph = clamp01(settings.morph);
    const float mix = clamp01(settings.mix);

    // The upper bound keeps the tangent below its pole: at 0.46 of the rate g is about 7.9.
    // std::clamp needs ordered bounds, so the rate must be at least about 35.
    float fc = std::clamp(settings.cutoff, 16.0f, 0.46f * sr);
    // std::clamp returns NaN for NaN, which would then spread into g and the filter states.
    if (std::isnan(settings.cutoff)) fc = 16.0f;
    // The tangent is recomputed only when the clamped cutoff or the rate changes.
    if (fc != s.memo_fc || sr != s.memo_rate) {
        s.memo_fc = fc;
        s.memo_rate = sr;
        s.memo_g = std::tan(std::numbers::pi_v<float> * fc / sr);
    }
    const float g = s.memo_g;
    // The same resonance means a different k for another type, so the type is part of the key.
    if (res != s.memo_res || static_cast<std::uint32_t>(type) != s.memo_type) {
        s.memo_res = res;
        s.memo_type = static_cast<std::uint32_t>(type);
        // k is feedback gain for the ladder (0 to 3.9) and the comb (0 to 0.985), growing with
        // resonance. For the others it is damping and shrinks: from 0.25 to 0.05 for formants, and
        // from 1.414 to about 0.035 in the default case, where Q goes from 0.707 to 28.28.
        switch (type) {
            case VaspFilterType::ladder: s.memo_k = 3.9f * res; break;
            case VaspFilterType::comb: s.memo_k = 0.985f * res; break;
            case VaspFilterType::formant: s.memo_k = 1.0f / (16.0f * res + 4.0f); break;
            default: s.memo_k = 1.0f / (0.707f * std::pow(40.0f, res)); break;
        }
    }
    const float k = s.memo_k;
    auto keep = [&] {
        s.prev_g = g;
        s.prev_k = k;
        s.prev_drive = drive;
        s.prev_mix = mix;
        s.prev_cutoff = fc;
        s.valid = true;
    };
    // With nothing to ramp from, the new values become the previous ones first. All differences
    // below are then zero and the block starts at its target.
    if (!s.valid) keep();
    // These must be read before the keep() further down, which overwrites them with this block's
    // targets.
    const float g0 = s.prev_g, k0 = s.prev_k, d0 = s.prev_drive, m0 = s.prev_mix, fc0 = s.prev_cutoff;
    const float inv_n = vasp_inv_n(n);
    const float dg = (g - g0) * inv_n, dk = (k - k0) * inv_n, dd = (drive - d0) * inv_n, dm = (mix - m0) * inv_n;
    // A drive falling to 0 still needs the curve for this block, while its ramp runs out; the next
    // block can then skip it.
    const bool driven = drive > 0.0f || d0 > 0.0f;

    // Formant centres are set once per block, not ramped.
    float fg[3] = {0.0f, 0.0f, 0.0f};
    if (type == VaspFilterType::formant) {
        // Morph spans the four gaps between the five rows. At 0.3, a is 1.2, so i = 1 and f = 0.2,
        // and the first centre is 530 + (270 - 530) * 0.2 = 478 Hz at a cutoff of 1000. At 1.0, a
        // is 4; the limit of 3 gives f = 1, which lands on the last row without reading a row past
        // the table.
        float a = 4.0f * morph;
        int i = std::min(static_cast<int>(std::floor(a)), 3);
        float f = a - static_cast<float>(i);
        for (int j = 0; j < 3; ++j) {
            float F = (vowel_formants[i][j] + (vowel_formants[i + 1][j] - vowel_formants[i][j]) * f) * (fc / 1000.0f);
            // A high cutoff can push a centre past half the sample rate, where the tangent changes
            // sign; 0.45 of the rate stays short of that.
            F = std::clamp(F, 30.0f, 0.45f * sr);
            fg[j] = std::tan(std::numbers::pi_v<float> * F / sr);
        }
    }
    const std::uint32_t half = static_cast<std::uint32_t>(s.ring.size() / 2);
    float delay0 = 0.0f, delay1 = 0.0f;
    if (type == VaspFilterType::comb) {
        // At least 2 and at most half - 2 frames keeps both interpolated reads on slots already
        // written, away from the one about to be written, and keeps the read position positive.
        float hi = static_cast<float>(half) - 2.0f;
        // The start comes from the previous cutoff, so the delay glides to its new length over the
        // block instead of jumping.
        delay0 = std::clamp(sr / fc0, 2.0f, hi);
        delay1 = std::clamp(sr / fc, 2.0f, hi);
    }
    const float damp = 0.9f * morph;
    std::uint32_t end_pos = s.write_pos;

    // Per-frame coefficients, shared by both channels.
    CoeffRows& c_main = p.c_main;
    CoeffRows& c_second = p.c_second;
    const bool svf = type != VaspFilterType::ladder && type != VaspFilterType::comb;
    const bool two_stage = type == VaspFilterType::lp24 || type == VaspFilterType::hp24;
    // Without a ramp (a held cutoff and resonance) every frame has frame 0's
    // coefficients: g0 + 0 t and k0 + 0 t are the same at every t. Formants
    // ramp only k.
    const bool ramped = dk != 0.0f || (dg != 0.0f && type != VaspFilterType::formant);
    // ramp_rows reads the type, the g and k ramps and the centres from the plan, so these must be
    // in place before the call below.
    p.type = type;
    p.g0 = g0;
    p.k0 = k0;
    p.dg = dg;
    p.dk = dk;
    for (int j = 0; j < 3; ++j) p.fg[j] = fg[j];
    if (svf) {
        // Held coefficients a block made before are taken as they are (the
        // same g and k bits give the same quotients).
        const bool held = !ramped && type != VaspFilterType::formant;
        // Formed just as ramp_rows forms frame 0, so that equal bits here stand for equal
        // coefficients there.
        const float g_first = g0 + dg * 1.0f, k_first = k0 + dk * 1.0f;
        const std::uint32_t g_bits = std::bit_cast<std::uint32_t>(g_first);
        const std::uint32_t k_bits = std::bit_cast<std::uint32_t>(k_first);
        const bool known = held && s.memo_coeff_type == static_cast<std::uint32_t>(type) && s.memo_coeff_g == g_bits &&
                           s.memo_coeff_k == k_bits;
        if (known) {
            const float* m = s.memo_coeffs;
            auto splat = [](float x) { return v4{x, x, x, x}; };
            store_rows(c_main, 0, splat(m[0]), splat(m[1]), splat(m[2]));
            if (two_stage) store_rows(c_second, 0, splat(m[3]), splat(m[4]), splat(m[5]));
        }
        // A held plan needs frame 0 only; a ramped one its first row, the
        // run making the rest as it reaches them.
        if (!known) ramp_rows(p, 0, ramped ? std::min(n, k_rows) : 1);
    }

    // Single-stage types leave m[3] .. m[5] as they were. The stored type keeps such leftovers
    // from being taken for a two-stage type's second stage.
    if (svf && !ramped && type != VaspFilterType::formant) {
        float* m = s.memo_coeffs;
        m[0] = c_main.a1[0];
        m[1] = c_main.a2[0];
        m[2] = c_main.a3[0];
        if (two_stage) {
            m[3] = c_second.a1[0];
            m[4] = c_second.a2[0];
            m[5] = c_second.a3[0];
        }
        s.memo_coeff_g = std::bit_cast<std::uint32_t>(g0 + dg * 1.0f);
        s.memo_coeff_k = std::bit_cast<std::uint32_t>(k0 + dk * 1.0f);
        s.memo_coeff_type = static_cast<std::uint32_t>(type);
    }
    // A state-variable block that held still: the same settings again make
    // the same plan (the values it keeps are the ones it read).
    const bool still =
        svf && type != VaspFilterType::formant && g == g0 && k == k0 && drive == d0 && mix == m0 && !ramped;
    // Any full reading that is not still resets this to 0, so the shortcut cannot outlive the
    // coefficients it relies on. Formants, the ladder and the comb always end up here with 0.
    s.steady_n = still ? n : 0;
    if (still) s.steady_settings = settings;
    // From here the previous values are this block's targets. Planning the same block twice would
    // therefore lose its ramp, so each state is planned once per block.
    keep();
    p.type = type;
    p.g0 = g0;
    p.k0 = k0;
    p.d0 = d0;
    p.m0 = m0;
    p.dg = dg;
    p.dk = dk;
    p.dd = dd;
    p.dm = dm;
    p.inv_n = inv_n;
    p.driven = driven;
    p.svf = svf;
    p.ramped = ramped;
    p.delay0 = delay0;
    p.delay1 = delay1;
    p.damp = damp;
    p.half = half;
    p.end_pos = end_pos;
}

}  // namespace

void vasp_filter_process(VaspFilterState& s, const VaspFilterSettings& settings, float* left, std::size_t left_count,
                         float* right, std::size_t right_count) noexcept {
    // Only the frames both channels have are processed; the rest of a longer channel is left
    // untouched.
    std::size_t n = std::min(left_count, right_count);
    if (n == 0) return;
    BlockPlan plan;
    plan_block(s, settings, n, plan);
    const VaspFilterType type = plan.type;
    const float g0 = plan.g0, k0 = plan.k0, d0 = plan.d0, m0 = plan.m0, dg = plan.dg, dk = plan.dk, dd = plan.dd,
                dm = plan.dm, inv_n = plan.inv_n;
    const bool driven = plan.driven, svf = plan.svf;
    const float delay0 = plan.delay0, delay1 = plan.delay1, damp = plan.damp;
    const std::uint32_t half = plan.half;
    std::uint32_t end_pos = plan.end_pos;
    // These refer to rows inside plan, so when ramp_rows refills them during a long call the
    // kernels see the new coefficients.
    const CoeffRows& c_main = plan.c_main;
    const CoeffRows& c_second = plan.c_second;
    const CoeffRows* c_form = plan.c_form;
    if (svf) {
        // The state-variable types run both channels at once.
        v4 ic[6];
        // All six states are loaded and stored whatever the type, and those a type does not use
        // pass through unchanged. Nothing clears them when the type changes, so a new type starts
        // from what the last one left.
        for (int j = 0; j < 6; ++j) ic[j] = v4{s.ic[0][j], s.ic[1][j], 0.0f, 0.0f};
        auto run2 = [&](auto&& kernel) {
            // Frames from .. to - 1, whose coefficients start at row 0 with frame row0.
            auto frames = [&](std::size_t from, std::size_t to, std::size_t row0) __attribute__((always_inline)) {
                for (std::size_t i = from; i < to; ++i) {
                    const float t = static_cast<float>(i + 1);
                    const float ki = k0 + dk * t, mi = m0 + dm * t;
                    const v4 in = {left[i], right[i], 0.0f, 0.0f};
                    v4 v = in;
                    if (driven) {
                        float d = 1.0f + 7.0f * (d0 + dd * t);
                        v = drive_curve(in, d, 1.0f / std::sqrt(d));
                    }
                    const v4 wet = kernel(v, ki, i - row0);
                    // The dry side is the input before the drive, so a mix of 0 gives back the
                    // undistorted signal.
                    const v4 out = in + mi * (wet - in);
                    left[i] = out[0];
                    right[i] = out[1];
                }
            };
            if (n <= k_rows) {
                frames(0, n, 0);
                return;
            }
            // Longer calls a row at a time: past the first, a ramped plan
            // makes the next row's coefficients before running it.
            for (std::size_t base = 0; base < n; base += k_rows) {
                const std::size_t end = std::min(n, base + k_rows);
                // For n = 150 the bases are 0, 64 and 128, and the last refill makes 22 frames
                // starting at t = 129. Row 0 .. 63 were made by plan_block. A held plan needs no
                // refill because its kernels read frame 0 throughout.
                if (base > 0 && plan.ramped) ramp_rows(plan, base, end - base);
                frames(base, end, base);
            }
        };
        // The held branch must ignore the frame index: its plan has coefficients in the first four
        // slots only, and reading further would use unset memory.
        if (plan.ramped)
            run_svf_kernels(
                type, run2, [&](std::size_t i) { return c_main[i]; }, [&](std::size_t i) { return c_second[i]; },
                [&](int j, std::size_t i) { return c_form[j][i]; }, k_sqrt2, ic);
        else
            run_svf_kernels(
                type, run2, [&](std::size_t) { return c_main[0]; }, [&](std::size_t) { return c_second[0]; },
                [&](int j, std::size_t) { return c_form[j][0]; }, k_sqrt2, ic);
        for (int j = 0; j < 6; ++j) {
            s.ic[0][j] = ic[j][0];
            s.ic[1][j] = ic[j][1];
        }
        return;
    }

    // Each channel starts at the same s.write_pos and runs through the whole block with its own
    // states, so the moved position may be stored only after both are done.
    for (int ch = 0; ch < 2; ++ch) {
        float* x = ch == 0 ? left : right;
        float* ic = s.ic[ch];
        float* ls = s.ladder[ch];
        // The left channel owns the first half of the ring and the right channel the second, and p
        // counts within one half. The ladder does not touch the ring.
        float* ring = half > 0 ? s.ring.data() + static_cast<std::size_t>(ch) * half : nullptr;
        std::uint32_t p = s.write_pos;
        // One loop per type: the kernel is inlined into its own copy.
        auto run = [&](auto&& kernel) {
            for (std::size_t i = 0; i < n; ++i) {
                const float t = static_cast<float>(i + 1);
                const float gi = g0 + dg * t, ki = k0 + dk * t, mi = m0 + dm * t;
                const float in = x[i];
                float v = in;
                if (driven) {
                    float d = 1.0f + 7.0f * (d0 + dd * t);
                    v = drive_curve(in, d, 1.0f / std::sqrt(d));
                }
                const float wet = kernel(v, gi, ki, t, i);
                x[i] = in + mi * (wet - in);
            }
        };
        switch (type) {
            case VaspFilterType::lp12:
                run([&](float v, float, float ki, float, std::size_t i) {
                    return svf_tick(v, c_main[i], ki, ic[0], ic[1]).low;
                });
                break;
            case VaspFilterType::lp24:
                run([&](float v, float, float ki, float, std::size_t i) {
                    float a = svf_tick(v, c_main[i], ki, ic[0], ic[1]).low;
                    return svf_tick(a, c_second[i], k_sqrt2, ic[2], ic[3]).low;
                });
                break;
            case VaspFilterType::hp12:
                run([&](float v, float, float ki, float, std::size_t i) {
                    return svf_tick(v, c_main[i], ki, ic[0], ic[1]).high;
                });
                break;
            case VaspFilterType::hp24:
                run([&](float v, float, float ki, float, std::size_t i) {
                    float a = svf_tick(v, c_main[i], ki, ic[0], ic[1]).high;
                    return svf_tick(a, c_second[i], k_sqrt2, ic[2], ic[3]).high;
                });
                break;
            case VaspFilterType::bp:
                run([&](float v, float, float ki, float, std::size_t i) {
                    return ki * svf_tick(v, c_main[i], ki, ic[0], ic[1]).band;
                });
                break;
            case VaspFilterType::notch:
                run([&](float v, float, float ki, float, std::size_t i) {
                    return v - ki * svf_tick(v, c_main[i], ki, ic[0], ic[1]).band;
                });
                break;
            case VaspFilterType::peak:
                run([&](float v, float, float ki, float, std::size_t i) {
                    const auto o = svf_tick(v, c_main[i], ki, ic[0], ic[1]);
                    return 2.0f * o.low - v + ki * o.band;
                });
                break;
            case VaspFilterType::ladder:
                run([&](float v, float gi, float ki, float, std::size_t) {
                    // G is one stage's gain from its input to its output within the same frame, so
                    // four stages in a row pass on G4.
                    const float G = gi / (1.0f + gi);
                    const float G2 = G * G, G3 = G2 * G, G4 = G2 * G2;
                    // S is what the four stored states add to the last stage's output, each
                    // weakened by the stages after it. It must be taken before the loop below
                    // changes ls.
                    const float S = (G3 * ls[0] + G2 * ls[1] + G * ls[2] + ls[3]) / (1.0f + gi);
                    // Solves u = input - k * (G4 * u + S) for u, so the feedback acts within the
                    // same frame. The factor 1 + k / 2 makes up for level the feedback removes: at
                    // k = 3.9 the low-frequency gain before the soft clip is 2.95 / 4.9 = 0.60
                    // instead of 0.20.
                    float u = ((1.0f + ki * 0.5f) * v - ki * S) / (1.0f + ki * G4);
                    // The same curve as the drive, without its scaling. It bounds what enters the
                    // stages to -1 .. 1, which limits the level at high resonance.
                    u = std::clamp(u, -3.0f, 3.0f);
                    u = u * (u * u + 27.0f) / (9.0f * u * u + 27.0f);
                    float y = u;
                    for (int j = 0; j < 4; ++j) {
                        const float w = (y - ls[j]) * G;
                        const float out = ls[j] + w;
                        // Adding w twice is the trapezoidal update, the same as 2 * out - old
                        // state.
                        ls[j] = out + w;
                        y = out;
                    }
                    return y;
                });
                break;
            case VaspFilterType::comb:
                run([&](float v, float, float ki, float t, std::size_t) {
                    const float D = delay0 + (delay1 - delay0) * t * inv_n;
                    // Adding half before subtracting keeps r positive. With half = 2048, p = 10
                    // and D = 100.25, r is 1957.75: slots 1957 and 1958 are 101 and 100 frames
                    // back, and a frac of 0.75 weights them to 100.25.
                    const float r = static_cast<float>(p + half) - D;
                    const float fl = std::floor(r);
                    const float frac = r - fl;
                    const std::uint32_t i0 = static_cast<std::uint32_t>(fl) % half;
                    // Wraps the neighbour too, as i0 can be the last slot of the half.
                    const std::uint32_t i1 = (i0 + 1) % half;
                    const float read = ring[i0] + (ring[i1] - ring[i0]) * frac;
                    // A one-pole low-pass inside the loop, kept per channel across blocks. A damp
                    // of 0 passes the read value through; larger values darken each repeat.
                    float& m = s.damp[ch];
                    m = read + (m - read) * damp;
                    // k ramps from the previous block's value, which another
                    // type may have left far above the comb's 0.985 (the
                    // ladder's reaches 3.9): the loop gain must stay below 1.
                    const float fb = std::min(ki, 0.985f);
                    // The tiny constant keeps a decaying loop from sinking into subnormal floats,
                    // which are slow on many processors.
                    const float y = v + fb * m + 1e-20f;
                    ring[p] = y;
                    p = (p + 1) % half;
                    // Lowers the output as feedback raises the level, down to 0.5075 at a feedback
                    // of 0.985. The ring keeps the unscaled y, so the loop gain is not affected.
                    return (1.0f - fb * 0.5f) * y;
                });
                break;
            case VaspFilterType::formant:
                run([&](float v, float, float ki, float, std::size_t i) {
                    const float b1 = svf_tick(v, c_form[0][i], ki, ic[0], ic[1]).band;
                    const float b2 = svf_tick(v, c_form[1][i], ki, ic[2], ic[3]).band;
                    const float b3 = svf_tick(v, c_form[2][i], ki, ic[4], ic[5]).band;
                    return 2.0f * ki * (b1 + 0.6f * b2 + 0.35f * b3);
                });
                break;
        }
        end_pos = p;
    }
    // Both channels advanced by the same n, so either one's final position serves. The ladder
    // leaves it where it was.
    s.write_pos = end_pos;
}

namespace {

// The coefficient lanes of two plans of one type (a's in lanes 0 and 1, b's
// in 2 and 3), four frames at a time: the main and second stage, or the three
// formants. With `held` (neither plan ramps) frame 0 alone, the one a held
// run reads; a held plan beside a ramped one has its frame 0 stand for every
// frame.
void pair_coeff_rows(const BlockPlan& pa, const BlockPlan& pb, VaspFilterType type, std::size_t n, bool held,
                     SvfCoeffsV (*rows)[k_rows]) noexcept {
    const bool two_stage = type == VaspFilterType::lp24 || type == VaspFilterType::hp24;
    CoeffRows spread_a, spread_b;
    auto every_frame = [&](const CoeffRows& x, const BlockPlan& p, CoeffRows& room) -> const CoeffRows& {
        // A held plan has frame 0 only, so beside a ramped one it is copied out to n frames. The
        // room is reused for the next stage, which works because pair_rows has copied everything
        // to its output by then.
        if (p.ramped || held) return x;
        for (std::size_t i = 0; i < n; ++i) {
            room.a1[i] = x.a1[0];
            room.a2[i] = x.a2[0];
            room.a3[i] = x.a3[0];
        }
        return room;
    };
    auto pair_rows = [&](const CoeffRows& x0, const CoeffRows& y0, SvfCoeffsV* out) {
        // Writes a single entry, so a caller passing held must read index 0 only.
        if (held) {
            *out = {v4{x0.a1[0], x0.a1[0], y0.a1[0], y0.a1[0]}, v4{x0.a2[0], x0.a2[0], y0.a2[0], y0.a2[0]},
                    v4{x0.a3[0], x0.a3[0], y0.a3[0], y0.a3[0]}};
            return;
        }
        const CoeffRows& x = every_frame(x0, pa, spread_a);
        const CoeffRows& y = every_frame(y0, pb, spread_b);
        for (std::size_t i = 0; i < n; i += 4) {
            v4 c[3][2];
            std::memcpy(&c[0][0], x.a1 + i, sizeof(v4));
            std::memcpy(&c[0][1], y.a1 + i, sizeof(v4));
            std::memcpy(&c[1][0], x.a2 + i, sizeof(v4));
            std::memcpy(&c[1][1], y.a2 + i, sizeof(v4));
            std::memcpy(&c[2][0], x.a3 + i, sizeof(v4));
            std::memcpy(&c[2][1], y.a3 + i, sizeof(v4));
            SvfCoeffsV* o = out + i;
            // Doubles one frame's coefficient from each plan, because both channels of a filter
            // share it: o[1] gets {a[1], a[1], b[1], b[1]}, and likewise for a2 and a3.
            o[0] = {__builtin_shufflevector(c[0][0], c[0][1], 0, 0, 4, 4),
                    __builtin_shufflevector(c[1][0], c[1][1], 0, 0, 4, 4),
                    __builtin_shufflevector(c[2][0], c[2][1], 0, 0, 4, 4)};
            o[1] = {__builtin_shufflevector(c[0][0], c[0][1], 1, 1, 5, 5),
                    __builtin_shufflevector(c[1][0], c[1][1], 1, 1, 5, 5),
                    __builtin_shufflevector(c[2][0], c[2][1], 1, 1, 5, 5)};
            o[2] = {__builtin_shufflevector(c[0][0], c[0][1], 2, 2, 6, 6),
                    __builtin_shufflevector(c[1][0], c[1][1], 2, 2, 6, 6),
                    __builtin_shufflevector(c[2][0], c[2][1], 2, 2, 6, 6)};
            o[3] = {__builtin_shufflevector(c[0][0], c[0][1], 3, 3, 7, 7),
                    __builtin_shufflevector(c[1][0], c[1][1], 3, 3, 7, 7),
                    __builtin_shufflevector(c[2][0], c[2][1], 3, 3, 7, 7)};
        }
    };
    if (type == VaspFilterType::formant) {
        for (int j = 0; j < 3; ++j) pair_rows(pa.c_form[j], pb.c_form[j], rows[j]);
    } else {
        pair_rows(pa.c_main, pb.c_main, rows[0]);
        if (two_stage) pair_rows(pa.c_second, pb.c_second, rows[1]);
    }
}

inline v4 pair_lanes(float x, float y) { return v4{x, x, y, y}; }

// A group's kernels (pairs side by side) on held coefficients, frame 0's for
// every frame, or on each frame's; coeff(j, i) gives stage j's (main,
// second, or formant j) at frame i as C.
template <class C, class X, class Run, class Coeff>
[[gnu::always_inline]] inline void run_group_kernels(VaspFilterType type, bool held, Run&& run, Coeff&& coeff, X root2,
                                                     X* ic) {
    if (held) {
        const bool formant = type == VaspFilterType::formant;
        const bool second = formant || type == VaspFilterType::lp24 || type == VaspFilterType::hp24;
        // coeff reads the paired rows at once, and rows of stages the type lacks were not written,
        // so those are replaced by zeros here. In the ramped branch below, a stage is read only
        // when its kernel asks for it.
        const C h[3] = {coeff(0, 0), second ? coeff(1, 0) : C{}, formant ? coeff(2, 0) : C{}};
        run_svf_kernels(
            type, run, [&](std::size_t) -> const C& { return h[0]; }, [&](std::size_t) -> const C& { return h[1]; },
            [&](int j, std::size_t) -> const C& { return h[j]; }, root2, ic);
    } else {
        run_svf_kernels(
            type, run, [&](std::size_t i) { return coeff(0, i); }, [&](std::size_t i) { return coeff(1, i); },
            [&](int j, std::size_t i) { return coeff(j, i); }, root2, ic);
    }
}

// One pair's input of a frame through the drive, per lane as one filter
// drives its channel (a plan without drive passes its lanes through).
inline v4 pair_drive(v4 in, const BlockPlan& pa, const BlockPlan& pb, float t) {
    // Skipping is more than a saving: a drive of 0 gives d = 1, and the curve still bends there,
    // turning an input of 1.0 into 28 / 36 = 0.78.
    if (!pa.driven && !pb.driven) return in;
    const v4i keep_a = {-1, -1, 0, 0};
    const float da = 1.0f + 7.0f * (pa.d0 + pa.dd * t), db = 1.0f + 7.0f * (pb.d0 + pb.dd * t);
    const v4 d = drive_curve(in, pair_lanes(da, db), pair_lanes(1.0f / std::sqrt(da), 1.0f / std::sqrt(db)));
    // The curve ran on all four lanes, so the lanes of an undriven plan get their input back here,
    // as they would when run alone.
    return keep_a ? (pa.driven ? d : in) : (pb.driven ? d : in);
}

// Four frames of four channels in as one vector per frame (a 4 x 4
// transpose), and back out.
inline void frames_in(float* const* chan, std::size_t i, v4* frame) {
    // Reads four frames ahead on all channels. frame[0] becomes the four channels' samples at i,
    // in the order of chan, and frame[3] those at i + 3. memcpy is used because the buffers need
    // not be aligned to 16 bytes.
    v4 x[4];
    for (int c = 0; c < 4; ++c) std::memcpy(&x[c], chan[c] + i, sizeof(v4));
    const v4 lo01 = __builtin_shufflevector(x[0], x[1], 0, 4, 1, 5);
    const v4 hi01 = __builtin_shufflevector(x[0], x[1], 2, 6, 3, 7);
    const v4 lo23 = __builtin_shufflevector(x[2], x[3], 0, 4, 1, 5);
    const v4 hi23 = __builtin_shufflevector(x[2], x[3], 2, 6, 3, 7);
    frame[0] = __builtin_shufflevector(lo01, lo23, 0, 1, 4, 5);
    frame[1] = __builtin_shufflevector(lo01, lo23, 2, 3, 6, 7);
    frame[2] = __builtin_shufflevector(hi01, hi23, 0, 1, 4, 5);
    frame[3] = __builtin_shufflevector(hi01, hi23, 2, 3, 6, 7);
}
// Undoes frames_in: a 4 x 4 transpose is its own inverse, so y[f] goes back to slot i + f of each
// channel.
inline void frames_out(float* const* chan, std::size_t i, const v4* y) {
    const v4 a01 = __builtin_shufflevector(y[0], y[1], 0, 4, 1, 5);
    const v4 a23 = __builtin_shufflevector(y[2], y[3], 0, 4, 1, 5);
    const v4 b01 = __builtin_shufflevector(y[0], y[1], 2, 6, 3, 7);
    const v4 b23 = __builtin_shufflevector(y[2], y[3], 2, 6, 3, 7);
    const v4 out[4] = {__builtin_shufflevector(a01, a23, 0, 1, 4, 5), __builtin_shufflevector(a01, a23, 2, 3, 6, 7),
                       __builtin_shufflevector(b01, b23, 0, 1, 4, 5), __builtin_shufflevector(b01, b23, 2, 3, 6, 7)};
    for (int c = 0; c < 4; ++c) std::memcpy(chan[c] + i, &out[c], sizeof(v4));
}

// The running values a state-variable type uses (the others stay as they are).
inline int state_count(VaspFilterType type) {
    return type == VaspFilterType::formant                                     ? 6
           : type == VaspFilterType::lp24 || type == VaspFilterType::hp24 ? 4
                                                                               : 2;
}

// Has to map types just as plan_block does, or filters could be grouped by one type and planned as
// another.
inline VaspFilterType kind_of(const VaspFilterSettings& x) {
    return static_cast<VaspFilterType>(x.type > 9 ? 0 : x.type);
}

}  // namespace

// The two states and the four buffers must be distinct. Lanes are loaded before results are
// stored, so running two filters in series on one buffer through this call would not feed the
// first one's output to the second.
void vasp_filter_process_pair(VaspFilterState& sa, const VaspFilterSettings& set_a, float* left_a, float* right_a,
                              VaspFilterState& sb, const VaspFilterSettings& set_b, float* left_b, float* right_b,
                              std::size_t n) noexcept {
    // The choice to fall back is made before any planning, since plan_block moves the previous
    // values and vasp_filter_process plans again. Planning first would cost the ramp.
    const VaspFilterType type = kind_of(set_a);
    // Calls longer than a row of coefficients go filter by filter.
    if (n == 0 || n > k_rows || type != kind_of(set_b) || type == VaspFilterType::ladder ||
        type == VaspFilterType::comb) {
        vasp_filter_process(sa, set_a, left_a, n, right_a, n);
        vasp_filter_process(sb, set_b, left_b, n, right_b, n);
        return;
    }
    BlockPlan pa, pb;
    plan_block(sa, set_a, n, pa);
    plan_block(sb, set_b, n, pb);
    // Lanes: a's left and right, then b's; each lane does what the one-filter
    // code does for its channel.
    SvfCoeffsV rows[3][k_rows];  // main and second stage, or the three formants
    // One ramping plan is enough to make both be read frame by frame.
    const bool held = !pa.ramped && !pb.ramped;
    pair_coeff_rows(pa, pb, type, n, held, rows);
    v4 ic[6];
    for (int j = 0; j < 6; ++j) ic[j] = v4{sa.ic[0][j], sa.ic[1][j], sb.ic[0][j], sb.ic[1][j]};
    const v4 root2 = v4{} + k_sqrt2;
    const v4 k0 = pair_lanes(pa.k0, pb.k0), dk = pair_lanes(pa.dk, pb.dk), m0 = pair_lanes(pa.m0, pb.m0),
             dm = pair_lanes(pa.dm, pb.dm);
    float* chan[4] = {left_a, right_a, left_b, right_b};
    auto run = [&](auto&& kernel) {
        auto frame = [&](v4 in, std::size_t i) __attribute__((always_inline)) {
            const float t = static_cast<float>(i + 1);
            const v4 ki = k0 + dk * t;
            const v4 mi = m0 + dm * t;
            const v4 wet = kernel(pair_drive(in, pa, pb, t), ki, i);
            return in + mi * (wet - in);
        };
        // Whole groups of four go through the transpose and the remainder one frame at a time: n =
        // 10 gives groups at 0 and 4, then frames 8 and 9. The kernel sees the frames in order
        // either way, which its states depend on.
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            v4 x[4], y[4];
            frames_in(chan, i, x);
            for (int f = 0; f < 4; ++f) y[f] = frame(x[f], i + static_cast<std::size_t>(f));
            frames_out(chan, i, y);
        }
        for (; i < n; ++i) {
            const v4 out = frame(v4{left_a[i], right_a[i], left_b[i], right_b[i]}, i);
            left_a[i] = out[0];
            right_a[i] = out[1];
            left_b[i] = out[2];
            right_b[i] = out[3];
        }
    };
    if (held)
        run_svf_kernels(
            type, run, [&](std::size_t) -> const SvfCoeffsV& { return rows[0][0]; },
            [&](std::size_t) -> const SvfCoeffsV& { return rows[1][0]; },
            [&](int j, std::size_t) -> const SvfCoeffsV& { return rows[j][0]; }, root2, ic);
    else
        run_svf_kernels(
            type, run, [&](std::size_t i) -> const SvfCoeffsV& { return rows[0][i]; },
            [&](std::size_t i) -> const SvfCoeffsV& { return rows[1][i]; },
            [&](int j, std::size_t i) -> const SvfCoeffsV& { return rows[j][i]; }, root2, ic);
    for (int j = 0; j < 6; ++j) {
        sa.ic[0][j] = ic[j][0];
        sa.ic[1][j] = ic[j][1];
        sb.ic[0][j] = ic[j][2];
        sb.ic[1][j] = ic[j][3];
    }
}

// The arrays hold four entries each, and as in the pair run the states and buffers must be
// distinct. When the four do not match, pairs 0, 1 and 2, 3 are tried separately, so one odd
// filter still leaves the other pair together.
void vasp_filter_process_quad(VaspFilterState* const* s, const VaspFilterSettings* const* set, float* const* left,
                              float* const* right, std::size_t n) noexcept {
    const VaspFilterType type = kind_of(*set[0]);
    bool alike = n > 0 && n <= k_rows && type != VaspFilterType::ladder && type != VaspFilterType::comb;
    for (int v = 1; v < 4; ++v) alike = alike && kind_of(*set[v]) == type;
    if (!alike) {
        vasp_filter_process_pair(*s[0], *set[0], left[0], right[0], *s[1], *set[1], left[1], right[1], n);
        vasp_filter_process_pair(*s[2], *set[2], left[2], right[2], *s[3], *set[3], left[3], right[3], n);
        return;
    }
    BlockPlan p[4];
    for (int v = 0; v < 4; ++v) plan_block(*s[v], *set[v], n, p[v]);
    // Lanes: the first pair's as in a pair run (lo), the second pair's (hi).
    SvfCoeffsV lo_rows[3][k_rows], hi_rows[3][k_rows];
    // Taken over all four plans, not per pair: the kernels use one index for both halves, so a
    // held pair beside a ramping one needs its coefficients spread over every frame.
    const bool held = !p[0].ramped && !p[1].ramped && !p[2].ramped && !p[3].ramped;
    pair_coeff_rows(p[0], p[1], type, n, held, lo_rows);
    pair_coeff_rows(p[2], p[3], type, n, held, hi_rows);
    auto both = [&](int j, std::size_t i) {
        const SvfCoeffsV& x = lo_rows[j][i];
        const SvfCoeffsV& y = hi_rows[j][i];
        return SvfCoeffsV8{{x.a1, y.a1}, {x.a2, y.a2}, {x.a3, y.a3}};
    };
    // Only the states the type uses are loaded, and the loop at the end stores the same number, so
    // the others keep their values in each filter.
    V8 ic[6] = {};
    const int states = state_count(type);
    for (int j = 0; j < states; ++j)
        ic[j] = {v4{s[0]->ic[0][j], s[0]->ic[1][j], s[1]->ic[0][j], s[1]->ic[1][j]},
                 v4{s[2]->ic[0][j], s[2]->ic[1][j], s[3]->ic[0][j], s[3]->ic[1][j]}};
    const V8 root2 = {v4{} + k_sqrt2, v4{} + k_sqrt2};
    // Picks one plan member by pointer and lays it out in the lane order of the states: filters 0
    // and 1 in lo, 2 and 3 in hi, each value twice for left and right.
    auto lanes = [&](float BlockPlan::*m) { return V8{pair_lanes(p[0].*m, p[1].*m), pair_lanes(p[2].*m, p[3].*m)}; };
    const V8 k0 = lanes(&BlockPlan::k0), dk = lanes(&BlockPlan::dk), m0 = lanes(&BlockPlan::m0),
             dm = lanes(&BlockPlan::dm);
    float* lo_chan[4] = {left[0], right[0], left[1], right[1]};
    float* hi_chan[4] = {left[2], right[2], left[3], right[3]};
    auto run = [&](auto&& kernel) {
        auto frame = [&](V8 in, std::size_t i) __attribute__((always_inline)) {
            const float t = static_cast<float>(i + 1);
            const V8 ki = k0 + dk * t;
            const V8 mi = m0 + dm * t;
            const V8 v = {pair_drive(in.lo, p[0], p[1], t), pair_drive(in.hi, p[2], p[3], t)};
            const V8 wet = kernel(v, ki, i);
            return in + mi * (wet - in);
        };
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            v4 xl[4], xh[4], yl[4], yh[4];
            frames_in(lo_chan, i, xl);
            frames_in(hi_chan, i, xh);
            for (int f = 0; f < 4; ++f) {
                const V8 y = frame(V8{xl[f], xh[f]}, i + static_cast<std::size_t>(f));
                yl[f] = y.lo;
                yh[f] = y.hi;
            }
            frames_out(lo_chan, i, yl);
            frames_out(hi_chan, i, yh);
        }
        for (; i < n; ++i) {
            const V8 out = frame(V8{v4{left[0][i], right[0][i], left[1][i], right[1][i]},
                                    v4{left[2][i], right[2][i], left[3][i], right[3][i]}},
                                 i);
            // Filter v sits in lanes 2 * v and 2 * v + 1 of its half, so filter 3's right channel
            // is out.hi[3].
            for (int v = 0; v < 2; ++v) {
                left[v][i] = out.lo[2 * v];
                right[v][i] = out.lo[2 * v + 1];
                left[v + 2][i] = out.hi[2 * v];
                right[v + 2][i] = out.hi[2 * v + 1];
            }
        }
    };
    run_group_kernels<SvfCoeffsV8>(type, held, run, both, root2, ic);
    for (int j = 0; j < states; ++j)
        for (int v = 0; v < 2; ++v) {
            s[v]->ic[0][j] = ic[j].lo[2 * v];
            s[v]->ic[1][j] = ic[j].lo[2 * v + 1];
            s[v + 2]->ic[0][j] = ic[j].hi[2 * v];
            s[v + 2]->ic[1][j] = ic[j].hi[2 * v + 1];
        }
}

// Eight filters at once with AVX2: the quad run's lanes of two pairs in one
// eight-lane vector, two vectors side by side (pairs 0 and 1, then 2 and 3),
// every lane doing the one-filter arithmetic.
QUELVOR_TARGET_BEGIN("avx2")
namespace {

typedef float v8 __attribute__((vector_size(32)));

// Sixteen lanes, the left and right of eight filters. It has the same operators as V8, so the same
// kernel templates run on it.
struct W2 {
    v8 lo, hi;
};
inline W2 operator+(W2 x, W2 y) { return {x.lo + y.lo, x.hi + y.hi}; }
inline W2 operator-(W2 x, W2 y) { return {x.lo - y.lo, x.hi - y.hi}; }
inline W2 operator*(W2 x, W2 y) { return {x.lo * y.lo, x.hi * y.hi}; }
inline W2 operator*(float x, W2 y) { return {x * y.lo, x * y.hi}; }
inline W2 operator*(W2 x, float y) { return {x.lo * y, x.hi * y}; }

struct SvfCoeffsW2 {
    W2 a1, a2, a3;
};

inline v8 join(v4 a, v4 b) { return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7); }
// Picks the lower (h = 0) or upper four lanes, undoing join.
inline v4 half(v8 x, int h) {
    return h == 0 ? __builtin_shufflevector(x, x, 0, 1, 2, 3) : __builtin_shufflevector(x, x, 4, 5, 6, 7);
}

// Checks nothing itself. The caller must see to it that the processor has AVX2, that n is 1 ..
// k_rows and that all eight filters share one state-variable type; p[0]'s type is used for all.
void octet_avx2(VaspFilterState* const* s, const VaspFilterSettings* const* set, float* const* left,
                float* const* right, std::size_t n) noexcept {
    BlockPlan p[8];
    for (int v = 0; v < 8; ++v) plan_block(*s[v], *set[v], n, p[v]);
    const VaspFilterType type = p[0].type;
    // Indexed by pair, stage and frame. At 48 bytes an entry this takes about 37 KB of stack, on
    // top of the eight plans, and grows with k_rows.
    SvfCoeffsV rows[4][3][k_rows];
    bool held = true;
    for (const BlockPlan& x : p) held = held && !x.ramped;
    for (int j = 0; j < 4; ++j) pair_coeff_rows(p[2 * j], p[2 * j + 1], type, n, held, rows[j]);
    // Pairs 0 and 1 fill the two halves of lo, pairs 2 and 3 those of hi. The states, ramps and
    // samples below use the same order; a change to one has to be made to all.
    auto all = [&](int k, std::size_t i) {
        const SvfCoeffsV& a = rows[0][k][i];
        const SvfCoeffsV& b = rows[1][k][i];
        const SvfCoeffsV& c = rows[2][k][i];
        const SvfCoeffsV& d = rows[3][k][i];
        return SvfCoeffsW2{{join(a.a1, b.a1), join(c.a1, d.a1)},
                           {join(a.a2, b.a2), join(c.a2, d.a2)},
                           {join(a.a3, b.a3), join(c.a3, d.a3)}};
    };
    auto pair_state = [&](int j, int k) {
        return v4{s[2 * j]->ic[0][k], s[2 * j]->ic[1][k], s[2 * j + 1]->ic[0][k], s[2 * j + 1]->ic[1][k]};
    };
    W2 ic[6] = {};
    const int states = state_count(type);
    for (int k = 0; k < states; ++k)
        ic[k] = {join(pair_state(0, k), pair_state(1, k)), join(pair_state(2, k), pair_state(3, k))};
    const W2 root2 = {v8{} + k_sqrt2, v8{} + k_sqrt2};
    auto lanes = [&](float BlockPlan::*m) {
        return W2{join(pair_lanes(p[0].*m, p[1].*m), pair_lanes(p[2].*m, p[3].*m)),
                  join(pair_lanes(p[4].*m, p[5].*m), pair_lanes(p[6].*m, p[7].*m))};
    };
    const W2 k0 = lanes(&BlockPlan::k0), dk = lanes(&BlockPlan::dk), m0 = lanes(&BlockPlan::m0),
             dm = lanes(&BlockPlan::dm);
    // With no driven filter the whole split into pairs and rejoining is skipped. Otherwise
    // pair_drive still decides filter by filter.
    bool driven = false;
    for (const BlockPlan& x : p) driven = driven || x.driven;
    float* chan[4][4];
    for (int j = 0; j < 4; ++j) {
        chan[j][0] = left[2 * j];
        chan[j][1] = right[2 * j];
        chan[j][2] = left[2 * j + 1];
        chan[j][3] = right[2 * j + 1];
    }
    auto run = [&](auto&& kernel) {
        auto frame = [&](W2 in, std::size_t i) __attribute__((always_inline)) {
            const float t = static_cast<float>(i + 1);
            const W2 ki = k0 + dk * t;
            const W2 mi = m0 + dm * t;
            W2 v = in;
            if (driven) {
                v4 d[4];
                // Pair j lies in lo for j = 0 and 1 and in hi for 2 and 3, with its lowest bit
                // choosing the half: pair 3 is the upper half of hi.
                for (int j = 0; j < 4; ++j)
                    d[j] = pair_drive(half(j < 2 ? in.lo : in.hi, j & 1), p[2 * j], p[2 * j + 1], t);
                v = {join(d[0], d[1]), join(d[2], d[3])};
            }
            const W2 wet = kernel(v, ki, i);
            return in + mi * (wet - in);
        };
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            v4 x[4][4], y[4][4];
            for (int j = 0; j < 4; ++j) frames_in(chan[j], i, x[j]);
            // The frames run one after another, since each needs the states the last one left; the
            // parallel work is across the filters.
            for (int f = 0; f < 4; ++f) {
                const W2 out = frame(W2{join(x[0][f], x[1][f]), join(x[2][f], x[3][f])}, i + static_cast<std::size_t>(f));
                y[0][f] = half(out.lo, 0);
                y[1][f] = half(out.lo, 1);
                y[2][f] = half(out.hi, 0);
                y[3][f] = half(out.hi, 1);
            }
            for (int j = 0; j < 4; ++j) frames_out(chan[j], i, y[j]);
        }
        for (; i < n; ++i) {
            v4 x[4];
            for (int j = 0; j < 4; ++j) x[j] = v4{chan[j][0][i], chan[j][1][i], chan[j][2][i], chan[j][3][i]};
            const W2 out = frame(W2{join(x[0], x[1]), join(x[2], x[3])}, i);
            for (int j = 0; j < 4; ++j) {
                const v4 o = half(j < 2 ? out.lo : out.hi, j & 1);
                for (int c = 0; c < 4; ++c) chan[j][c][i] = o[c];
            }
        }
    };
    run_group_kernels<SvfCoeffsW2>(type, held, run, all, root2, ic);
    // The mirror of pair_state: within a pair, lanes 0 and 1 go to the even filter's channels and
    // 2 and 3 to the odd one's.
    for (int k = 0; k < states; ++k)
        for (int j = 0; j < 4; ++j) {
            const v4 o = half(j < 2 ? ic[k].lo : ic[k].hi, j & 1);
            s[2 * j]->ic[0][k] = o[0];
            s[2 * j]->ic[1][k] = o[1];
            s[2 * j + 1]->ic[0][k] = o[2];
            s[2 * j + 1]->ic[1][k] = o[3];
        }
}

}  // namespace
QUELVOR_TARGET_END

namespace {
// Set during static initialisation, and false until then, so a call from another static
// initialiser would take the quad run. The octet run relies on every level other than baseline
// including AVX2.
const bool k_octet_wide = widest_vector_isa() != VectorIsa::baseline;
}  // namespace

// Takes eight entries per array, under the same rules of distinct states and buffers as the pair
// run.
void vasp_filter_process_octet(VaspFilterState* const* s, const VaspFilterSettings* const* set, float* const* left,
                               float* const* right, std::size_t n) noexcept {
    const VaspFilterType type = kind_of(*set[0]);
    bool alike = k_octet_wide && n > 0 && n <= k_rows && type != VaspFilterType::ladder && type != VaspFilterType::comb;
    for (int v = 1; v < 8; ++v) alike = alike && kind_of(*set[v]) == type;
    if (!alike) {
        // Each half checks itself again, so four matching filters still run as a quad when the
        // other four differ.
        vasp_filter_process_quad(s, set, left, right, n);
        vasp_filter_process_quad(s + 4, set + 4, left + 4, right + 4, n);
        return;
    }
    octet_avx2(s, set, left, right, n);
}

}  // namespace quelvor
