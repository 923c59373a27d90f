/*
 * Tests the effect units and their helper curves against numbers worked out by hand. Most cases
 * build a positional value array, pass it through prepare, reset and set_values, push a signal
 * through in 64-frame pieces and then look at samples, peaks, energy or meter slots. The order of
 * entries in each array is the unit's own value order, so a change to a unit's rows shifts the
 * meaning of the arrays here. Peaks are generally measured well after the start, once filters and
 * level followers have settled.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "dsp/vasp/fx/curves.h"
#include "dsp/vasp/fx/dist.h"
#include "dsp/vasp/fx/fx_common.h"
#include "dsp/vasp/fx/oversample.h"
#include "dsp/vasp/fx/squash.h"
#include "dsp/vasp/fx/units.h"

namespace quelvor {
namespace {

constexpr float k_rate = 48000.0f;

std::vector<float> test_signal(std::size_t n, float phase_step, float amp = 0.5f) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = amp * std::sin(phase_step * static_cast<float>(i));
    return v;
}

// Runs a prepared and reset unit over the whole signal in 64-frame pieces.
void run_unit(VaspFxUnit& u, std::span<const float> values, std::vector<float>& l, std::vector<float>& r,
              const ProcessContext& pc = ProcessContext{}, float note = 220.0f) {
    // The sidechain is not cut to match the pieces, so each one sees the key from its first
    // sample; a constant key of 64 samples thus covers a run of any length.
    ProcessContext piece = pc;
    const UnitContext ctx{piece, k_rate, note};
    for (std::size_t o = 0; o < l.size(); o += 64) {
        const std::size_t m = std::min<std::size_t>(64, l.size() - o);
        piece.position = pc.position + o;
        u.process(values, std::span<float>(l).subspan(o, m), std::span<float>(r).subspan(o, m), ctx);
    }
}

// The values come last, after the reset, and the same array must also be given to run_unit, since
// process takes it again with each piece.
VaspFxUnitPtr prepared(VaspFxUnitPtr u, std::span<const float> values) {
    u->prepare(k_rate, 512);
    u->reset();
    u->set_values(values);
    return u;
}

struct MixZeroCase {
    const char* name;
    VaspFxUnitPtr (*make)();
    std::vector<float> values;
};

// The comparison is exact, so the dry signal has to come back without even a rounding error. Left
// and right carry different signals, which exposes swapped or mixed channels, and 1000 frames end
// in a short piece of 40. The dist row keeps quality at 0, because a higher one would delay the
// dry signal; the tape row has no mix and uses stop 0 instead.
TEST(VaspFxUnits, MixZeroReturnsTheInputExactly) {
    const MixZeroCase cases[] = {
        {"dist", new_dist_unit, {2, 12, 20000, 0, 20, 0, 0, 0, 150, 3000, -12, -6}},
        {"filter", new_filter_unit, {1, 800, 0.7f, 0}},
        {"chorus", [] { return new_chorus_unit(2); }, {0.6f, 3, 12, 0.5f, 0}},
        {"flanger", [] { return new_chorus_unit(1); }, {0.25f, 2, 1.5f, 0.5f, 0}},
        {"phaser", new_phaser_unit, {0.4f, 0.7f, 900, 0.4f, 0, 6}},
        {"comp", new_comp_unit, {0, 0.5f, -40, 8, 1, 120, 6, 0}},
        {"delay", new_delay_unit, {100, 0, 0.5f, 0, 150, 7000, 0, 0.3f, 0}},
        {"reverb", new_reverb_unit, {0.6f, 0.4f, 20, 200, 1, 0}},
        {"shimmer", new_shimmer_unit, {6, 0.8f, 0.3f, 0.4f, 0, 0.3f, 0, 20, 180, 0}},
        {"dimension", new_dimension_unit, {0.6f, 0.35f, 0}},
        {"shifter", new_shifter_unit, {20, 0, 0.5f, 0, 0}},
        {"resonator", new_resonator_unit, {0, 2, 0.5f, 0.3f, 0}},
        {"gate", new_gate_unit, {13, 3, 1, 0.1f, 0}},
        {"tape", new_tape_unit, {0}},
        {"wah", new_wah_unit, {350, 2.5f, 0.5f, 0.55f, 0, 0, 120, 0}},
        {"pump", new_pump_unit, {7, 0, 0.8f, 0.2f, 0, 0}},
        {"squash", new_squash_unit, {1, 10, 120, 6, 0}},
    };
    for (const MixZeroCase& c : cases) {
        auto u = prepared(c.make(), c.values);
        const auto in_l = test_signal(1000, 0.031f), in_r = test_signal(1000, 0.017f, 0.4f);
        auto l = in_l, r = in_r;
        ProcessContext pc;
        pc.playing = true;
        run_unit(*u, c.values, l, r, pc);
        for (std::size_t i = 0; i < l.size(); ++i) {
            ASSERT_EQ(l[i], in_l[i]) << c.name << " frame " << i;
            ASSERT_EQ(r[i], in_r[i]) << c.name << " frame " << i;
        }
    }
}

TEST(VaspFxUnits, EqAtZeroDecibelsIsTransparent) {
    const std::vector<float> values = {120, 0, 1000, 0, 0.8f, 7000, 0};
    auto u = prepared(new_eq_unit(), values);
    const auto in = test_signal(2000, 0.2f);
    auto l = in, r = in;
    run_unit(*u, values, l, r);
    for (std::size_t i = 0; i < in.size(); ++i) {
        // A small tolerance rather than equality, since a filter at 0 dB may still round.
        ASSERT_NEAR(l[i], in[i], 2e-5f);
        ASSERT_NEAR(r[i], in[i], 2e-5f);
    }
}

TEST(VaspFxUnits, EqBoostRaisesTheBand) {
    const std::vector<float> values = {120, 0, 1000, 12, 0.8f, 7000, 0};
    auto u = prepared(new_eq_unit(), values);
    auto l = test_signal(9600, 2.0f * 3.14159265f * 1000.0f / k_rate), r = l;
    run_unit(*u, values, l, r);
    float peak = 0.0f;
    for (std::size_t i = 4800; i < l.size(); ++i) peak = std::max(peak, std::fabs(l[i]));
    // 12 dB is a factor of 3.981, so the 0.5 sine should peak near 1.99. The first 4800 frames,
    // 0.1 s, are left out while the filter settles.
    EXPECT_NEAR(peak, 0.5f * std::pow(10.0f, 12.0f / 20.0f), 0.02f);
}

TEST(VaspDriveOversampler, KernelsAndDelays) {
    const auto outer = new_fir_half_stage(63, 0.225, 8.0);
    // Upsampling by two puts a zero between samples and halves the level, so the up kernel sums to
    // 2 to restore it; the down kernel needs unity gain and sums to 1.
    EXPECT_NEAR(std::accumulate(outer.up_kernel.begin(), outer.up_kernel.end(), 0.0), 2.0, 1e-5);
    EXPECT_NEAR(std::accumulate(outer.down_kernel.begin(), outer.down_kernel.end(), 0.0), 1.0, 1e-5);
    for (std::size_t k = 0; k < 63; ++k) EXPECT_EQ(outer.up_kernel[k], outer.up_kernel[62 - k]);

    // A symmetric 63-tap kernel delays by 31 samples. One up and one down pass make 62 samples at
    // the double rate, which is 31 frames at the base rate. At factor 4 the expected peak lies 8
    // frames later, at 39.
    struct Case { std::uint32_t factor; std::size_t peak_at; };
    for (const Case c : {Case{2, 31}, Case{4, 39}}) {
        auto set = new_dist_oversampler();
        set[0].factor = c.factor;
        // An impulse goes through an identity shaper, and the index of the largest output is the
        // delay. The strict comparison keeps the earliest frame if two are equal.
        std::size_t best = 0;
        float best_v = 0.0f;
        for (std::size_t i = 0; i < 100; ++i) {
            const float y = oversample_sample(set[0], i == 0 ? 1.0f : 0.0f, [](float x) { return x; });
            if (y > best_v) { best_v = y; best = i; }
        }
        EXPECT_EQ(best, c.peak_at) << "factor " << c.factor;
        float y = 0.0f;
        for (int i = 0; i < 300; ++i) y = oversample_sample(set[1], 1.0f, [](float x) { return x; });
        EXPECT_NEAR(y, 1.0f, 1e-3f);  // set[1] still at factor 1
        // A separate oversampler is used for the constant input, so nothing is left over from the
        // impulse. 300 frames are far more than the delay of 39, so the output has settled at the
        // gain for a steady level.
        set[2].factor = c.factor;
        for (int i = 0; i < 300; ++i) y = oversample_sample(set[2], 1.0f, [](float x) { return x; });
        EXPECT_NEAR(y, 1.0f, 1e-4f) << "factor " << c.factor;
    }
}

TEST(VaspDistUnit, QualityGivesFactorAndLatency) {
    struct Case { float quality; std::uint32_t latency; };
    // Quality is rounded to the nearest step and held in range: 1.4 acts as 1 and gives 31, 1.5
    // acts as 2 and gives 39, and -3 acts as 0.
    for (const Case c : {Case{0, 0}, Case{1.4f, 31}, Case{1.5f, 39}, Case{2, 39}, Case{-3, 0}}) {
        DistUnit u;
        u.prepare(k_rate, 64);
        const std::vector<float> v = {2, 0, 20000, 1, 20, 0, c.quality, 0, 150, 3000, -12, -6};
        u.set_values(v);
        EXPECT_EQ(u.latency(), c.latency) << c.quality;
    }
}

TEST(VaspDistUnit, MixZeroAtFourTimesDelaysTheInputBy39) {
    DistUnit u;
    u.prepare(k_rate, 64);
    const std::vector<float> v = {0, 12, 20000, 0, 20, 0, 2, 0, 150, 3000, -12, -6};
    u.set_values(v);
    auto l = test_signal(500, 0.05f), r = l;
    const auto in = l;
    run_unit(u, v, l, r);
    // At mix 0 the dry path is still delayed by the reported latency, so that it lines up with the
    // oversampled path at other mixes. The samples are only moved, hence exact equality, and the
    // first 39 frames are silent.
    for (std::size_t i = 39; i < l.size(); ++i) ASSERT_EQ(l[i], in[i - 39]);
    for (std::size_t i = 0; i < 39; ++i) ASSERT_EQ(l[i], 0.0f);
}

TEST(VaspDistUnit, HardClipAt36DecibelsGivesCompensatedSquare) {
    DistUnit u;
    u.prepare(k_rate, 64);
    // Only six values are passed here, so the unit has to cope with an array shorter than the
    // twelve used elsewhere.
    const std::vector<float> v = {2, 36, 20000, 1, 20, 0};
    auto l = test_signal(9600, 2.0f * 3.14159265f * 200.0f / k_rate), r = l;
    run_unit(u, v, l, r);
    float peak = 0.0f;
    for (std::size_t i = 4800; i < l.size(); ++i) peak = std::max(peak, std::fabs(l[i]));
    // 36 dB is a gain of 63.1, which drives the 0.5 sine far past the clip level of 1. The output
    // is then divided by the square root of the gain, about 7.94, leaving a peak near 0.126.
    EXPECT_NEAR(peak, 1.0f / std::sqrt(std::pow(10.0f, 36.0f / 20.0f)), 0.02f);
}

TEST(VaspDistUnit, ThreeBandAndSinglePathAgreeWhenBandsAreEqualDrive) {
    // Bands at equal drive on a linear curve sum back to (nearly) the single path.
    DistUnit a, b;
    a.prepare(k_rate, 64);
    b.prepare(k_rate, 64);
    const std::vector<float> single = {2, 0, 20000, 1, 20, 0, 0, 0, 150, 3000, 0, 0};
    const std::vector<float> bands = {2, 0, 20000, 1, 20, 0, 0, 1, 150, 3000, 0, 0};
    auto la = test_signal(4800, 0.01f, 0.1f), ra = la, lb = la, rb = la;
    run_unit(a, single, la, ra);
    run_unit(b, bands, lb, rb);
    float max_diff = 0.0f;
    for (std::size_t i = 0; i < la.size(); ++i) max_diff = std::max(max_diff, std::fabs(la[i] - lb[i]));
    EXPECT_LT(max_diff, 0.2f);  // the crossover is phase-shifting but complementary in level
    // The input peaks at 0.1, so a silent banded output would still pass the difference bound of
    // 0.2; the energy check rules that out.
    float energy = 0.0f;
    for (float x : lb) energy += x * x;
    EXPECT_GT(energy, 1.0f);
}

TEST(VaspDistCurves, ShapeTable) {
    struct Case { std::uint32_t type; float x; float drive; float expect; };
    // The drive is in decibels and is compensated by the square root of its gain. For type 2 at 12
    // dB, 0.1 becomes 0.398 and is divided by 1.9953 to give about 0.2, while 1.0 clips to 1 first
    // and gives about 0.501. Type 5 rounds to a grid that coarsens from 4096 steps per unit at 0
    // dB to about 5.66 at 36 dB.
    const Case cases[] = {
        {2, 0.5f, 0, 0.5f},
        {2, 2.0f, 0, 1.0f},
        {2, 0.1f, 12, 3.981f * 0.1f / 1.9953f},
        {2, 1.0f, 12, 1.0f / 1.9953f},
        {9, 0.0f, 0, 0.0f},           // asymmetric passes through 0
        {12, 0.0f, 6, 0.0f},          // above 9 acts as 9
        {5, 0.30001f, 0, std::round(0.30001f * 4096.0f) / 4096.0f},
        {5, 0.3f, 36, std::round(0.3f * 5.656854f) / 5.656854f},
        {8, 0.3f, 36, 0.3f},
        {4, 1.5f, 0, 0.5f},           // fold: (2.5 mod 4) = 2.5 -> 3 - 2.5
        {7, 1.0f, 0, 1.0f},
        {0, 0.5f, 0, std::tanh(0.5f)},
    };
    for (const Case& c : cases) EXPECT_NEAR(dist_curve_value(c.type, c.x, c.drive), c.expect, 1e-4f) << c.type;
    // NaN must pass through the shape instead of turning into a valid number; it equals nothing,
    // so it needs isnan rather than a tolerance.
    EXPECT_TRUE(std::isnan(dist_shape(3, NAN, 1.0f)));
}

TEST(VaspFxCurves, PumpShapesAndFilterResponse) {
    // Shape 0 has fully recovered by phase 0.625 and stays at 1. Shape 5 is a switch whose edge
    // belongs to the shut half: 0.49 is open, 0.5 is shut.
    EXPECT_FLOAT_EQ(pump_shape_value(0, 0.625f), 1.0f);
    EXPECT_FLOAT_EQ(pump_shape_value(0, 0.9f), 1.0f);
    EXPECT_FLOAT_EQ(pump_shape_value(5, 0.5f), 0.0f);
    EXPECT_FLOAT_EQ(pump_shape_value(5, 0.49f), 1.0f);
    EXPECT_NEAR(pump_shape_value(6, 0.5f), 0.0f, 1e-6f);
    EXPECT_NEAR(pump_shape_value(1, 2.0f), 1.0f, 1e-6f);  // phase clamped

    VaspFilterSettings s;
    s.type = 0;
    s.cutoff = 1000.0f;
    s.resonance = 0.0f;
    // With no resonance the response at the cutoff is the half-power point, about -3.01 dB.
    EXPECT_NEAR(filter_response_db(s, 1000.0f), 10.0f * std::log10(0.4998f), 0.01f);
    EXPECT_NEAR(filter_response_db(s, 0.0f), 0.0f, 0.01f);
    s.resonance = 1.0f;
    // Full resonance multiplies the 0.707 at the cutoff by 40, giving 28.28 or about 29 dB.
    EXPECT_NEAR(filter_response_db(s, 1000.0f), 20.0f * std::log10(0.707f * 40.0f), 0.1f);
    // At mix 0 only the dry signal counts, so types 0 to 9 must all read 0 dB.
    s.mix = 0.0f;
    for (std::uint64_t t = 0; t < 10; ++t) {
        s.type = t;
        EXPECT_NEAR(filter_response_db(s, 3000.0f), 0.0f, 1e-6f) << t;
    }
}

TEST(VaspSquash, GainCurve) {
    struct Case { float level; float gain; };
    // The quiet points fit a lift of 0.6 dB for each dB below -34: 16 dB below gives 9.6 at -50,
    // and 26 dB below gives 15.6 at -60. Under -60 the lift fades out towards -80, so -64 has 30 *
    // 0.6 = 18 scaled by 0.8, which is 14.4. At -25 the gain is 0, and at -10 it is a cut.
    for (const Case c : {Case{-10, -4.5f}, Case{-50, 9.6f}, Case{-80, 0}, Case{-90, 0}, Case{-60, 15.6f},
                         Case{-64, 14.4f}, Case{-25, 0}})
        EXPECT_NEAR(squash_gain_db(c.level), c.gain, 1e-4f) << c.level;
}

TEST(VaspSquash, FreshMetersAndAmountZeroUnity) {
    auto u = new_squash_unit();
    u->prepare(k_rate, 64);
    u->reset();
    float slots[8] = {};
    u->read_meters(std::span<float, 8>(slots));
    // Slots 0 to 2 start at the level floor of -90 and slots 3 to 5 at a gain of 0, before any
    // audio has run.
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(slots[b], -90.0f);
        EXPECT_EQ(slots[3 + b], 0.0f);
    }
    // Amount 0: the crossover bands sum back to an all-pass copy with the input's level.
    const std::vector<float> v = {0, 10, 120, 0, 1};
    auto l = test_signal(9600, 2.0f * 3.14159265f * 1000.0f / k_rate), r = l;
    run_unit(*u, v, l, r);
    float peak = 0.0f;
    for (std::size_t i = 4800; i < l.size(); ++i) peak = std::max(peak, std::fabs(l[i]));
    EXPECT_NEAR(peak, 0.5f, 0.02f);
}

TEST(VaspSquash, LowRateDesignsTheHighSplitBelowNyquist) {
    MultibandSquash s;
    squash_prepare(s, 4000.0f);
    // At a rate of 4000 the Nyquist limit is 2000, so the high split is held at 0.49 of the rate,
    // 1960. Designing a section at that frequency must give the very same coefficients.
    const BiquadCoefficients c = butter_section(false, 4000.0f, 1960.0f);
    EXPECT_EQ(s.filters[0][4].b0, c.b0);
    EXPECT_EQ(s.filters[1][4].a1, c.a1);
}

// Frame of the first echo of an impulse.
std::size_t first_echo(VaspFxUnit& u, std::span<const float> v, const ProcessContext& pc, std::size_t frames) {
    std::vector<float> l(frames, 0.0f), r(frames, 0.0f);
    l[0] = r[0] = 1.0f;
    run_unit(u, v, l, r, pc);
    for (std::size_t i = 1; i < frames; ++i)
        if (std::fabs(l[i]) > 0.1f) return i;
    return 0;
}

TEST(VaspDelayUnit, TimesFromMillisecondsAndSync) {
    struct Case { float time_ms; float sync; double tempo; std::size_t frames; };
    // With sync 0 the milliseconds count: 350 * 48 = 16800 frames. Any other sync takes the tempo
    // and ignores the time: choice 10 is half a beat, 12000 frames at 120, although 2000 ms would
    // be 96000. Choice 7 is one beat, 48000 frames at 60, and 3.5 at 240 must give four beats of
    // 12000.
    const Case cases[] = {{350, 0, 120, 16800}, {2000, 10, 120, 12000}, {100, 7, 60, 48000}, {100, 3.5f, 240, 48000}};
    for (const Case& c : cases) {
        const std::vector<float> v = {c.time_ms, c.sync, 0, 0, 150, 7000, 1, 0, 0};
        auto u = prepared(new_delay_unit(), v);
        ProcessContext pc;
        pc.tempo = c.tempo;
        EXPECT_EQ(first_echo(*u, v, pc, c.frames + 100), c.frames) << c.sync;
    }
}

TEST(VaspDelayUnit, PingPongStartsOnTheLeft) {
    const std::vector<float> v = {10, 0, 0.9f, 1, 20, 20000, 1, 0, 0};
    auto u = prepared(new_delay_unit(), v);
    std::vector<float> l(1500, 0.0f), r(1500, 0.0f);
    // The impulse enters on the right only, yet the first echo, 10 ms or 480 frames later, is
    // expected on the left at 0.5, the mono mix of 0 and 1. The second, at 960, crosses to the
    // right, reduced by the 0.9 feedback.
    r[0] = 1.0f;
    run_unit(*u, v, l, r);
    EXPECT_NEAR(l[480], 0.5f, 1e-3f);
    EXPECT_NEAR(r[480], 0.0f, 1e-6f);
    EXPECT_GT(std::fabs(r[960]), 0.2f);
    EXPECT_NEAR(l[960], 0.0f, 1e-3f);
}

TEST(VaspTapeUnit, StopZeroIsBitExactAndFullStopIsSilent) {
    const std::vector<float> run = {0};
    auto u = prepared(new_tape_unit(), run);
    const auto in = test_signal(3000, 0.03f);
    auto l = in, r = in;
    run_unit(*u, run, l, r);
    EXPECT_EQ(l, in);
    const std::vector<float> stop = {1};
    l = in;
    r = in;
    // The same unit goes on without a reset, so this covers the change from running to stopped;
    // silence is required from frame 960, 20 ms on.
    run_unit(*u, stop, l, r);
    for (std::size_t i = 960; i < l.size(); ++i) ASSERT_EQ(l[i], 0.0f);
}

TEST(VaspResonatorUnit, DcDoesNotExciteTheStrings) {
    // A short ring time: only the switch-on step may ring, and it dies away.
    const std::vector<float> v = {0, 2, 0.2f, 0.3f, 1};
    auto u = prepared(new_resonator_unit(), v);
    std::vector<float> l(48000, 0.5f), r(48000, 0.5f);
    run_unit(*u, v, l, r, ProcessContext{}, 440.0f);
    float late = 0.0f;
    // Only the last 4000 frames are measured, more than 0.9 s after the step.
    for (std::size_t i = 44000; i < l.size(); ++i) late = std::max(late, std::fabs(l[i]));
    EXPECT_LT(late, 1e-3f);
}

// Ring lengths are whole-number arithmetic: at 44.1 kHz and its multiples
// they are the tunings scaled exactly, with no float rounding a ring short.
TEST(VaspReverbUnit, RingLengthsAreExact) {
    // The tuning and spread are added, scaled by rate / 44100 and cut down to a whole number: 1116
    // at 48000 is 1214.69, so 1214, and 1639 - 500 = 1139, the same tuning with spread 23, is
    // 1239.73, so 1239. A length of 0 is raised to 1.
    struct Case {
        int tuning, spread;
        float rate;
        std::size_t length;
    } cases[] = {{1557, 0, 44100.0f, 1557}, {1617, 0, 44100.0f, 1617},  {1557, 0, 88200.0f, 3114},
                 {1617, 23, 176400.0f, 6560}, {1116, 0, 48000.0f, 1214}, {1116, 23, 48000.0f, 1239},
                 {225, 0, 8000.0f, 40},       {0, 0, 8000.0f, 1}};
    for (const Case& c : cases) EXPECT_EQ(reverb_ring_length(c.tuning, c.spread, c.rate), c.length) << c.tuning << " " << c.rate;
    const int tunings[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617, 556, 441, 341, 225};
    for (std::int64_t rate : {44100, 88200, 176400, 48000, 96000, 192000, 22050})
        for (int spread : {0, 23})
            for (int t : tunings)
                EXPECT_EQ(reverb_ring_length(t, spread, static_cast<float>(rate)),
                          static_cast<std::size_t>((t + spread) * rate / 44100))
                    << t << "+" << spread << " at " << rate;
}

TEST(VaspReverbUnit, WidthZeroIsMonoAndTailDecays) {
    const std::vector<float> v = {0.6f, 0.4f, 20, 200, 0, 1};
    auto u = prepared(new_reverb_unit(), v);
    std::vector<float> l(24000, 0.0f), r(24000, 0.0f);
    l[0] = 1.0f;
    run_unit(*u, v, l, r);
    float energy = 0.0f;
    for (std::size_t i = 0; i < l.size(); ++i) {
        ASSERT_FLOAT_EQ(l[i], r[i]);
        energy += l[i] * l[i];
    }
    EXPECT_GT(energy, 0.0f);
    // With the mix at 1 the dry impulse is absent too, so both channels stay at zero for the whole
    // pre-delay of 960 frames.
    for (std::size_t i = 0; i < 960; ++i) ASSERT_EQ(l[i], 0.0f) << i;  // 20 ms pre-delay
}

TEST(VaspShimmerUnit, FreezeHoldsTheTail) {
    std::vector<float> v = {6, 0.8f, 0.3f, 0.4f, 0, 0.3f, 0, 20, 180, 1};
    auto u = prepared(new_shimmer_unit(), v);
    auto l = test_signal(24000, 0.05f), r = l;
    run_unit(*u, v, l, r);
    // Freeze is switched on in the value array between two runs of the same unit, so the tail
    // built by the first run is what gets held; the second run's input is silent and adds nothing.
    v[6] = 1;
    std::vector<float> sl(48000, 0.0f), sr(48000, 0.0f);
    run_unit(*u, v, sl, sr);
    float early = 0.0f, late = 0.0f;
    // Both windows are 9600 frames long, so their energies compare directly. They start 0.7 s
    // apart, and the tail may lose less than half its energy, about 3 dB.
    for (std::size_t i = 4800; i < 14400; ++i) early += sl[i] * sl[i];
    for (std::size_t i = 38400; i < 48000; ++i) late += sl[i] * sl[i];
    EXPECT_GT(early, 0.0f);
    EXPECT_GT(late, early * 0.5f);
    float slots[8] = {};
    u->read_meters(std::span<float, 8>(slots));
    EXPECT_EQ(slots[1], 1.0f);
}

TEST(VaspTempoUnits, CycleBeats) {
    struct Case { float choice; double beats; };
    // These are the lengths the synced units use, in beats. Choices outside the table take its
    // nearest entry: -2 gives the 16 beats of choice 1, and 20 gives the same 0.125 as choice 15.
    for (const Case c : {Case{0, 16}, Case{1, 16}, Case{7, 1}, Case{10, 0.5}, Case{13, 0.25}, Case{15, 0.125},
                         Case{20, 0.125}, Case{-2, 16}, Case{5, 4.0 / 3.0}})
        EXPECT_DOUBLE_EQ(tempo_cycle_beats(c.choice), c.beats) << c.choice;
}

// The input is a constant 1, so the last output sample is the gain itself.
float gain_at(VaspFxUnit& u, std::span<const float> v, const ProcessContext& pc, std::size_t frames) {
    std::vector<float> l(frames, 1.0f), r(frames, 1.0f);
    run_unit(u, v, l, r, pc);
    return l.back();
}

TEST(VaspTempoUnits, PumpChopAndGateSixteenths) {
    ProcessContext pc;
    pc.playing = true;
    pc.tempo = 120.0;
    // Chop: open for the first half of each beat (24000 frames), shut for the second.
    const std::vector<float> chop = {7, 5, 1, 0, 1, 0};
    auto pump = prepared(new_pump_unit(), chop);
    std::vector<float> l(48000, 1.0f), r(48000, 1.0f);
    run_unit(*pump, chop, l, r, pc);
    // The switch falls at frame 12000; the probes sit 1000 frames either side of it to leave room
    // for smoothing, then repeat one beat later.
    EXPECT_NEAR(l[11000], 1.0f, 1e-3f);
    EXPECT_NEAR(l[13000], 0.0f, 1e-3f);
    EXPECT_NEAR(l[24000 + 11000], 1.0f, 1e-3f);
    EXPECT_NEAR(l[24000 + 13000], 0.0f, 1e-3f);

    // Sixteenths at 1/16 steps (6000 frames): open 80% of every step.
    const std::vector<float> gate_v = {13, 1, 1, 0, 1};
    auto gate = prepared(new_gate_unit(), gate_v);
    // The pump worked in place, so both buffers must be refilled before the gate uses them.
    std::fill(l.begin(), l.end(), 1.0f);
    std::fill(r.begin(), r.end(), 1.0f);
    run_unit(*gate, gate_v, l, r, pc);
    // The gate shuts at 0.8 * 6000 = 4800, so 4700 is still open, and 5950 leaves 1150 frames for
    // the fade.
    EXPECT_NEAR(l[4700], 1.0f, 1e-2f);
    EXPECT_NEAR(l[5950], 0.0f, 1e-2f);
    EXPECT_NEAR(l[6000 + 4700], 1.0f, 1e-2f);
}

TEST(VaspTempoUnits, PumpSidechainTrigger) {
    const std::vector<float> v = {7, 0, 0.8f, 0.2f, 1, 1};
    std::vector<float> key(64, 0.25f);
    ProcessContext pc;
    pc.sidechain.emplace(std::span<const float>(key), std::span<const float>(key));
    auto pump = prepared(new_pump_unit(), v);
    // The key never lets go, so the gain must still be down at 0.2 after a full second, with no
    // tempo shape bringing it back up.
    EXPECT_NEAR(gain_at(*pump, v, pc, 48000), 0.2f, 1e-3f);
    float slots[8] = {};
    pump->read_meters(std::span<float, 8>(slots));
    EXPECT_EQ(slots[1], 1.0f);
    // Without a sidechain trigger 1 runs the tempo shape.
    auto plain = prepared(new_pump_unit(), v);
    auto tempo = prepared(new_pump_unit(), std::vector<float>{7, 0, 0.8f, 0.2f, 1, 0});
    EXPECT_EQ(gain_at(*plain, v, ProcessContext{}, 3000),
              gain_at(*tempo, std::vector<float>{7, 0, 0.8f, 0.2f, 1, 0}, ProcessContext{}, 3000));
}

TEST(VaspTempoUnits, StoppedTransportContinuesThePattern) {
    const std::vector<float> v = {13, 0, 1, 0, 1};
    auto a = prepared(new_gate_unit(), v);
    auto b = prepared(new_gate_unit(), v);
    std::vector<float> one(12000, 1.0f), one_r(12000, 1.0f);
    run_unit(*a, v, one, one_r);
    std::vector<float> p1(6000, 1.0f), p1r(6000, 1.0f), p2(6000, 1.0f), p2r(6000, 1.0f);
    run_unit(*b, v, p1, p1r);
    // Each run_unit call starts again from the same position, so the pattern can only carry on if
    // the unit keeps its own phase while the transport is stopped. The second half must then equal
    // frames 6000 to 11999 of the unbroken run exactly.
    run_unit(*b, v, p2, p2r);
    for (std::size_t i = 0; i < 6000; ++i) ASSERT_EQ(one[6000 + i], p2[i]);
}

TEST(VaspShifterUnit, ShiftMovesASine) {
    const std::vector<float> v = {100, 0, 0, 1, 1};
    auto u = prepared(new_shifter_unit(), v);
    auto l = test_signal(48000, 2.0f * 3.14159265f * 1000.0f / k_rate), r = l;
    run_unit(*u, v, l, r);
    // Goertzel-style power at a frequency over the last half second.
    auto power = [](const std::vector<float>& x, float hz) {
        double re = 0, im = 0;
        for (std::size_t i = 24000; i < x.size(); ++i) {
            const double ph = 2.0 * M_PI * hz * static_cast<double>(i) / 48000.0;
            re += x[i] * std::cos(ph);
            im += x[i] * std::sin(ph);
        }
        return re * re + im * im;
    };
    // The left channel is shifted up by 100 Hz and the right down by 100 Hz.
    EXPECT_GT(power(l, 1100), 100.0 * power(l, 900));
    EXPECT_GT(power(r, 900), 100.0 * power(r, 1100));
}

TEST(VaspChorusUnit, FlangerStaticDelay) {
    // Depth 0 and 0.1 ms: 4.8 samples of delay.
    const std::vector<float> v = {0, 0, 0.1f, 0, 1};
    auto u = prepared(new_chorus_unit(1), v);
    std::vector<float> l(64, 0.0f), r(64, 0.0f);
    l[0] = 1.0f;
    run_unit(*u, v, l, r);
    // A delay of 4.8 lies between two frames, so linear interpolation splits the impulse into 0.2
    // at frame 4 and 0.8 at frame 5.
    EXPECT_NEAR(l[4], 0.2f, 1e-3f);  // the read position is a float near the ring length
    EXPECT_NEAR(l[5], 0.8f, 1e-3f);
}

TEST(VaspWahUnit, CutoffFollowsTheLevel) {
    const std::vector<float> v = {350, 2.5f, 1, 0.55f, 0, 0, 120, 1};
    auto u = prepared(new_wah_unit(), v);
    std::vector<float> l(48000, 0.1f), r(48000, 0.1f);
    // Alternating signs keep the magnitude at a steady 0.1, so the level follower sees no ripple.
    for (std::size_t i = 0; i < l.size(); ++i) l[i] = r[i] = (i % 2 ? 0.1f : -0.1f);
    run_unit(*u, v, l, r);
    float slots[8] = {};
    u->read_meters(std::span<float, 8>(slots));
    // Full sweep is 2.5 octaves above the base: 350 * 5.657, about 1980 Hz. The two seconds of
    // silence below let the level fall until the cutoff is back at 350.
    EXPECT_NEAR(slots[0], 350.0f * std::exp2(2.5f), 1.0f);
    std::vector<float> sl(96000, 0.0f), sr(96000, 0.0f);
    run_unit(*u, v, sl, sr);
    u->read_meters(std::span<float, 8>(slots));
    EXPECT_NEAR(slots[0], 350.0f, 1.0f);
}

TEST(VaspCompUnit, MultibandIgnoresThreshold) {
    // The first entry selects multiband mode. The two arrays differ only in entries 2 and 3, so
    // identical output shows that neither is used there.
    std::vector<float> a = {1, 0.5f, -60, 20, 10, 120, 0, 1}, b = a;
    b[2] = 0;
    b[3] = 1;
    auto ua = prepared(new_comp_unit(), a);
    auto ub = prepared(new_comp_unit(), b);
    auto la = test_signal(4800, 0.05f), ra = la, lb = la, rb = la;
    run_unit(*ua, a, la, ra);
    run_unit(*ub, b, lb, rb);
    EXPECT_EQ(la, lb);
}

TEST(VaspCompUnit, SingleBandCompressesLoudInput) {
    const std::vector<float> v = {0, 0.5f, -30, 10, 1, 120, 0, 1};
    auto u = prepared(new_comp_unit(), v);
    auto l = test_signal(9600, 0.05f, 0.9f), r = l;
    run_unit(*u, v, l, r);
    float peak = 0.0f;
    for (std::size_t i = 4800; i < l.size(); ++i) peak = std::max(peak, std::fabs(l[i]));
    // The input peaks at 0.9, some 29 dB above the threshold of -30. Getting under 0.3 takes only
    // about 9.5 dB of reduction, which leaves plenty of room for gain movement within each cycle.
    EXPECT_LT(peak, 0.3f);
}

}  // namespace
}  // namespace quelvor
