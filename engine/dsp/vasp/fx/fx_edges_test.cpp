// Edge rules of single units: design frequencies, thresholds and clamps.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/vasp/filter.h"
#include "dsp/vasp/fx/dist.h"
#include "dsp/vasp/fx/fx_common.h"
#include "dsp/vasp/fx/units.h"

namespace quelvor {
namespace {

// Repeatable xorshift noise between -0.5 and 0.5. The fixed seed gives each call the same
// sequence, so tests can call it again to get the dry input back.
std::vector<float> noise(std::size_t n) {
    std::vector<float> v(n);
    std::uint32_t x = 22222u;
    for (float& s : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s = static_cast<float>(x) * 2.3283064e-10f - 0.5f;
    }
    return v;
}

// Feeds the same noise to both channels in blocks of 64 and returns the left one. n must be a
// multiple of 64, since subspan takes whole blocks. It does not call set_values, so a unit that
// depends on it needs that call first.
std::vector<float> run(VaspFxUnit& u, std::span<const float> v, float rate = 48000.0f, std::size_t n = 2048) {
    auto l = noise(n), r = l;
    ProcessContext pc;
    const UnitContext ctx{pc, rate, 220.0f};
    for (std::size_t o = 0; o < n; o += 64)
        u.process(v, std::span<float>(l).subspan(o, 64), std::span<float>(r).subspan(o, 64), ctx);
    return l;
}

// Takes ownership, prepares before resetting, and hands the unit back.
VaspFxUnitPtr fresh(VaspFxUnitPtr u, float rate = 48000.0f) {
    u->prepare(rate, 64);
    u->reset();
    return u;
}

// Compares the unit with a direct run of the voice filter, sample for sample. The odd choices pin
// the rounding: 3.9 is cut to 3, -1 becomes 0 and 9 is limited to 3.
TEST(VaspFxEdges, FilterUnitTypesMapToVoiceFilterTypes) {
    struct Case { float type; std::uint64_t voice_type; };
    for (const Case c : {Case{0, 0}, Case{1, 2}, Case{2, 4}, Case{3, 5}, Case{3.9f, 5}, Case{-1, 0}, Case{9, 5}}) {
        const std::vector<float> v = {c.type, 1500, 0.4f, 1};
        auto u = fresh(new_filter_unit());
        const auto got = run(*u, v);
        VaspFilterState s;
        resize_short_ring(s, 48000.0f);
        VaspFilterSettings set;
        set.type = c.voice_type;
        set.cutoff = 1500;
        set.resonance = 0.4f;
        set.mix = 1;
        auto l = noise(2048), r = l;
        // Uses the same 64-frame blocks as run, so work done once per block falls at the same
        // frames on both sides.
        for (std::size_t o = 0; o < l.size(); o += 64) vasp_filter_process(s, set, l.data() + o, 64, r.data() + o, 64);
        EXPECT_EQ(got, l) << c.type;
    }
}

// 2.9 stages must sound like 2, 0 is raised to 2 and 12 is lowered to 8. The last check shows that
// the stage count does change the output, without which the equalities would prove little.
TEST(VaspFxEdges, PhaserStageCountsAreWholeAndLimited) {
    auto out = [](float stages) {
        auto u = fresh(new_phaser_unit());
        return run(*u, std::vector<float>{0.4f, 0.7f, 900, 0.4f, 1, stages});
    };
    EXPECT_EQ(out(2.9f), out(2));
    EXPECT_EQ(out(0), out(2));
    EXPECT_EQ(out(12), out(8));
    EXPECT_NE(out(4), out(2));
}

// A pre-filter value of 25 must give the same output as 20, while 25.1 must already change it, so
// the threshold itself belongs to the off side.
TEST(VaspFxEdges, DistPreFilterStartsAbove25Hz) {
    auto out = [](float pre) {
        auto u = fresh(new_dist_unit());
        return run(*u, std::vector<float>{2, 6, 20000, 1, pre, 0});
    };
    EXPECT_EQ(out(25), out(20));
    EXPECT_NE(out(25.1f), out(20));
}

TEST(VaspFxEdges, DistCrossoverSplits) {
    struct Case { float rate, low, high, designed_high; };
    // The first case lifts a high split equal to the low one to 1.5 times it, 1000 to 1500. The
    // second holds 12000 down to 0.45 of the 8000 Hz rate, 3600. The third is in range and stays
    // as given.
    for (const Case c : {Case{48000, 1000, 1000, 1500}, Case{8000, 150, 12000, 3600}, Case{48000, 150, 3000, 3000}}) {
        DistUnit u;
        u.prepare(c.rate, 64);
        const std::vector<float> v = {2, 6, 20000, 1, 20, 0, 0, 1, c.low, c.high, 0, 0};
        // The audio content does not matter here: the call makes the unit design its crossover,
        // and the coefficients are what the test reads.
        std::vector<float> l(64, 0.1f), r(64, 0.1f);
        ProcessContext pc;
        u.process(v, l, r, UnitContext{pc, c.rate, 220.0f});
        const BiquadCoefficients want = butter_section(false, c.rate, c.designed_high);
        EXPECT_FLOAT_EQ(u.crossover[0][4].b0, want.b0) << c.rate << " " << c.high;
        EXPECT_FLOAT_EQ(u.crossover[1][7].a1, want.a1);
    }
}

TEST(VaspFxEdges, DistDownsampleHoldsForItsLength) {
    // Type 8 at 36 dB and 48 kHz holds each sample for 61 frames; the tone and DC
    // filters smooth the steps, so count the frames where the shaped input changes.
    DistUnit u;
    u.prepare(48000.0f, 64);
    std::vector<float> l(610), r(610);
    // On a ramp the value tells the frame it came from, so the held value shows when it was taken.
    // The 610 frames are ten holds of 61, which makes the last frame a sampling one.
    for (std::size_t i = 0; i < l.size(); ++i) l[i] = r[i] = 0.001f * static_cast<float>(i);
    ProcessContext pc;
    const std::vector<float> v = {8, 36, 20000, 1, 20, 0};
    u.process(v, l, r, UnitContext{pc, 48000.0f, 220.0f});
    EXPECT_FLOAT_EQ(u.single_held[0], 0.001f * 609.0f);  // taken at frames 60, 121, ..., 609
}

TEST(VaspFxEdges, CompSettingsRebuildOnlyForTheirOwnValues) {
    // Mode 0: a mix change keeps the compressor's envelope running, so two units fed
    // the same audio give the same compressed part whatever the mix.
    std::vector<float> a = {0, 0.5f, -30, 8, 1, 100, 0, 1}, b = a;
    b[7] = 0.5f;
    // The amount belongs to the multiband mode, so in mode 0 this change must not be heard either.
    b[1] = 0.9f;
    auto ua = fresh(new_comp_unit()), ub = fresh(new_comp_unit());
    // The threshold, ratio and times reach the compressor through set_values, so it has to run
    // before the audio.
    ua->set_values(a);
    ub->set_values(b);
    const auto dry = noise(2048);
    const auto wa = run(*ua, a), wb = run(*ub, b);
    // With mix 1 unit a gives the pure compressed signal; half the distance from dry to it is what
    // unit b must produce.
    for (std::size_t i = 0; i < dry.size(); ++i)
        ASSERT_NEAR(wb[i], dry[i] + (wa[i] - dry[i]) * 0.5f, 1e-6f);
}

TEST(VaspFxEdges, ReverbMixIsNotASetting) {
    auto a = fresh(new_reverb_unit()), b = fresh(new_reverb_unit());
    // The two sets differ in the last value alone. At mix 1 the output is the wet signal by
    // itself, so the half mix must equal the average of wet and dry.
    const std::vector<float> wet = {0.6f, 0.4f, 5, 200, 1, 1}, half = {0.6f, 0.4f, 5, 200, 1, 0.5f};
    a->set_values(wet);
    b->set_values(half);
    const auto dry = noise(2048);
    const auto wa = run(*a, wet), wb = run(*b, half);
    for (std::size_t i = 0; i < dry.size(); ++i) ASSERT_NEAR(wb[i], 0.5f * wa[i] + 0.5f * dry[i], 1e-5f);
}

TEST(VaspFxEdges, DelayFeedbackZeroGivesOneEcho) {
    // A 10 ms delay at 48 kHz is 480 frames. With mix 1 the dry impulse at frame 0 is gone and its
    // echo arrives at frame 480 at full level.
    const std::vector<float> v = {10, 0, 0, 0, 150, 7000, 1, 0, 0};
    auto u = fresh(new_delay_unit());
    std::vector<float> l(2000, 0.0f), r(2000, 0.0f);
    l[0] = 1.0f;
    ProcessContext pc;
    for (std::size_t o = 0; o < l.size(); o += 50)
        u->process(v, std::span<float>(l).subspan(o, 50), std::span<float>(r).subspan(o, 50),
                   UnitContext{pc, 48000.0f, 220.0f});
    EXPECT_FLOAT_EQ(l[480], 1.0f);
    for (std::size_t i = 481; i < l.size(); ++i) ASSERT_NEAR(l[i], 0.0f, 1e-15f);  // only the loop's guard
}

TEST(VaspFxEdges, DelayDuckMutesEchoesUnderLoudInput) {
    // Full ducking with mix 1. A steady 0.5 input lifts the envelope far past the point where
    // ducking is complete, and no dry signal is left, so the output must fall to nearly zero.
    const std::vector<float> v = {5, 0, 0, 0, 150, 7000, 1, 0, 1};
    auto u = fresh(new_delay_unit());
    std::vector<float> l(4800, 0.5f), r(4800, 0.5f);
    ProcessContext pc;
    for (std::size_t o = 0; o < l.size(); o += 64)
        u->process(v, std::span<float>(l).subspan(o, std::min<std::size_t>(64, l.size() - o)),
                   std::span<float>(r).subspan(o, std::min<std::size_t>(64, r.size() - o)),
                   UnitContext{pc, 48000.0f, 220.0f});
    EXPECT_NEAR(l[4000], 0.0f, 1e-4f);
}

TEST(VaspFxEdges, TapeHalfStopPlaysAtQuarterSpeedAndHalfLevel) {
    auto u = fresh(new_tape_unit());
    std::vector<float> l(4800), r(4800);
    // On a ramp the playback speed shows up as the slope of the output, and the level scales that
    // slope.
    for (std::size_t i = 0; i < l.size(); ++i) l[i] = r[i] = 1e-4f * static_cast<float>(i);
    ProcessContext pc;
    const std::vector<float> half = {0.5f};
    for (std::size_t o = 0; o < l.size(); o += 64)
        u->process(half, std::span<float>(l).subspan(o, std::min<std::size_t>(64, l.size() - o)),
                   std::span<float>(r).subspan(o, std::min<std::size_t>(64, r.size() - o)),
                   UnitContext{pc, 48000.0f, 220.0f});
    // Engaged after 960 frames: the read head moves 0.25 samples per frame, at level 0.5.
    EXPECT_NEAR((l[4000] - l[3000]) / 1000.0f, 1e-4f * 0.25f * 0.5f, 1e-8f);
    // Released: a 20 ms fade back to the live signal, then the lag is gone.
    const std::vector<float> run_v = {0.0f};
    std::vector<float> l2(2048), r2(2048);
    for (std::size_t i = 0; i < l2.size(); ++i) l2[i] = r2[i] = 0.25f;
    for (std::size_t o = 0; o < l2.size(); o += 64)
        u->process(run_v, std::span<float>(l2).subspan(o, 64), std::span<float>(r2).subspan(o, 64),
                   UnitContext{pc, 48000.0f, 220.0f});
    // 960 frames are 20 ms at 48 kHz. Past the fade the samples must equal the input exactly, so
    // neither a leftover of the tape signal nor a gain error is accepted.
    for (std::size_t i = 960; i < l2.size(); ++i) ASSERT_EQ(l2[i], 0.25f);
}

}  // namespace
}  // namespace quelvor
