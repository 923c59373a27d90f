/*
 * Tests the amp at two levels. Most tests drive the state directly through the `Amp` runner, which
 * takes parameters and a sample rate, and check silence, defaults, tone and denormals. The central
 * one compares the two-lane processing bit for bit with a plain scalar model of the same chain.
 * The last builds the amp by its name and checks that a run does not allocate.
 */
#include "dsp/amp/amp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/common/lane_math.h"
#include "support/builtin_rt.h"

namespace quelvor {
namespace {

using Amp = testing::EffectRun<AmpState, new_amp_state, amp_prepare, amp_apply_params, amp_process>;

// A sine that starts at phase 0. The frequency holds for 48 kHz; at another rate the same samples
// stand for a proportionally different pitch.
std::vector<float> sine(std::size_t n, float amp, float hz) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = amp * std::sin(2.0f * 3.14159265f * hz * static_cast<float>(i) / 48000.0f);
    return v;
}

// The comparison is exact, at 48 dB of gain: the constants subtracted after the biased curves have
// to cancel tanh(0.15) and tanh(-0.1) completely, or the later filters and gains would carry an
// offset.
TEST(Amp, SilenceStaysSilentInEveryVoicing) {
    for (int model = 0; model < 3; ++model) {
        Amp amp({{"model", double(model)}, {"gain_db", 48}});
        EXPECT_EQ(amp.run(std::vector<float>(512, 0.0f)), std::vector<float>(512, 0.0f)) << model;
    }
}

TEST(Amp, DefaultsAndAbsentLevel) {
    Amp amp;
    EXPECT_EQ(amp.s.model, 1);
    EXPECT_FLOAT_EQ(amp.s.drive, 15.848932f);
    EXPECT_FLOAT_EQ(amp.s.level, std::pow(10.0f, -6.0f / 20.0f));  // not the catalogue's -10 dB
    EXPECT_TRUE(amp.s.cab_on);
    // A model beyond the last is limited to 2, and a switch at exactly 0.5 counts as off.
    Amp clamp({{"model", 7.0}, {"cab", 0.5}});
    EXPECT_EQ(clamp.s.model, 2);
    EXPECT_FALSE(clamp.s.cab_on);
}

// At 0 dB a tone filter's numerator equals its denominator (b0 is 1, b1 is a1, b2 is a2), so the
// two cancel and the signal passes unchanged.
TEST(Amp, FlatToneControlsAreUnity) {
    Amp amp;
    for (const BiquadSection* b : {&amp.s.channels[0].bass_shelf, &amp.s.channels[0].mid_peak,
                                   &amp.s.channels[0].treble_shelf, &amp.s.channels[0].presence_peak}) {
        EXPECT_FLOAT_EQ(b->b0, 1.0f);
        EXPECT_FLOAT_EQ(b->b1, b->a1);
        EXPECT_FLOAT_EQ(b->b2, b->a2);
    }
}

// Checks that the cabinet and each step in voicing alter the output, that the highest gain stays
// finite, and what the three meters show.
TEST(Amp, CabinetAndVoicingsShapeTheSound) {
    std::vector<float> in = sine(4800, 0.3f, 220.0f);
    Amp cab, open({{"cab", 0}});
    std::vector<float> a = cab.run(in), b = open.run(in);
    EXPECT_NE(a, b);
    std::vector<float> clean = Amp({{"model", 0}}).run(in);
    std::vector<float> crunch = Amp({{"model", 1}}).run(in);
    std::vector<float> high = Amp({{"model", 2}}).run(in);
    EXPECT_NE(clean, crunch);
    EXPECT_NE(crunch, high);
    for (float v : high) ASSERT_TRUE(std::isfinite(v));
    Amp meter;
    meter.run(in);
    // Readout 0 is the input peak before any filter, so it equals the largest sample; the sine's
    // positive and negative peaks are equally high.
    EXPECT_FLOAT_EQ(meter.s.taps.record->readout(0), *std::max_element(in.begin(), in.end()));
    EXPECT_GT(meter.s.taps.record->readout(1), 1.0f);  // 24 dB of drive into the first stage
    EXPECT_GT(meter.s.taps.record->readout(2), 0.0f);
}

// The amp as it ran before both channels shared the lanes: one channel after
// the other, each curve its own one-value tanh.
struct OneChannelAtATime {
    // Running maxima of magnitude. One object serves both channels in turn, so they end as the
    // louder channel's peaks, which is what the amp's readouts give.
    float in_peak = 0.0f, entry_peak = 0.0f, out_peak = 0.0f;

    // Takes one sample through the chain in the same order of operations as amp_process; a
    // regrouped product or sum could already change the last bit. It advances the filters in `c`,
    // so a channel's samples have to come in sequence.
    float sample(const AmpState& s, AmpChannel& c, float x) {
        static constexpr float second_stage_gain[3] = {0.0f, 2.5f, 6.0f};
        in_peak = std::max(in_peak, std::fabs(x));
        float e = s.drive * c.push.process(c.input_hp.process(x));
        entry_peak = std::max(entry_peak, std::fabs(e));
        float y = tanh_fixed(e + 0.15f) - 0.14888504f;
        y = c.stage_lp.process(c.couple_hp.process(y));
        if (s.model >= 1) {
            y = tanh_fixed(second_stage_gain[s.model] * y - 0.1f) + 0.099667996f;
            y = c.stage2_hp.process(y);
            if (s.model == 2) y = tanh_fixed(2.5f * y);
        }
        y = c.presence_peak.process(c.treble_shelf.process(c.mid_peak.process(c.bass_shelf.process(y))));
        if (s.cab_on)
            for (BiquadSection& b : c.cab) y = b.process(y);
        y *= s.level;
        out_peak = std::max(out_peak, std::fabs(y));
        return y;
    }
};

// Floats as raw bits, because == would treat 0 and -0 as equal and a NaN as different from itself.
std::vector<std::uint32_t> bits_of(const std::vector<float>& v) {
    std::vector<std::uint32_t> b(v.size());
    std::memcpy(b.data(), v.data(), v.size() * sizeof(float));
    return b;
}

// Every voicing, with and without the cabinet, quiet to hard driven, in
// blocks of uneven lengths: the same bits in both channels, the same filter
// states after, the same peak meters as one channel after the other.
TEST(Amp, BothChannelsInLanesGiveTheOneChannelBits) {
    std::vector<float> left(6000), right(6000);
    // A fixed seed and wrapping unsigned arithmetic make the noise the same on each run.
    std::uint32_t noise = 0x9E3779B9u;
    for (std::size_t i = 0; i < left.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        // The upper 24 bits times 2^-23 cover 0 up to just under 2, so `n` lies in [-1, 1) and
        // each value is exact in a float.
        const float n = static_cast<float>(noise >> 8) * 0x1p-23f - 1.0f;
        left[i] = 0.6f * std::sin(0.031f * static_cast<float>(i)) + 0.3f * n;
        // The right channel is zero in every second stretch of 700 samples while the left plays
        // on, so anything leaking between the lanes would show.
        right[i] = (i / 700) % 2 ? 0.0f : 0.9f * std::sin(0.0077f * static_cast<float>(i)) - 0.2f * n;
    }
    // The lengths add up to 6000, so each is used once. They include a single sample and lengths
    // that are not multiples of the 16 frames between flushes.
    const std::size_t blocks[] = {1, 7, 64, 333, 1024, 4571};
    for (int model = 0; model < 3; ++model)
        for (double cab : {0.0, 1.0})
            for (double gain : {0.0, 24.0, 48.0}) {
                const ParamMap params = {{"model", double(model)}, {"cab", cab}, {"gain_db", gain}, {"bass", 4}, {"presence", -3}};
                AmpState lanes = new_amp_state(), one = new_amp_state();
                for (AmpState* s : {&lanes, &one}) {
                    amp_prepare(*s, 48000.0f);
                    amp_apply_params(*s, params);
                }
                std::vector<float> l = left, r = right, want_l = left, want_r = right;
                OneChannelAtATime ref;
                // `k` moves on only after `at` has been advanced, so the body and the step use the
                // same block length.
                for (std::size_t at = 0, k = 0; at < l.size(); at += blocks[k++ % 6]) {
                    const std::size_t n = std::min(blocks[k % 6], l.size() - at);
                    amp_process(lanes, std::span<float>(l).subspan(at, n), std::span<float>(r).subspan(at, n));
                    // Works in place: `want_l` holds input from `i` onwards and finished output
                    // before it.
                    for (std::size_t i = at; i < at + n; ++i) want_l[i] = ref.sample(one, one.channels[0], want_l[i]);
                    for (std::size_t i = at; i < at + n; ++i) want_r[i] = ref.sample(one, one.channels[1], want_r[i]);
                }
                const std::string name = "model " + std::to_string(model) + " cab " + std::to_string(cab) + " gain " + std::to_string(gain);
                ASSERT_EQ(bits_of(l), bits_of(want_l)) << name;
                ASSERT_EQ(bits_of(r), bits_of(want_r)) << name;
                for (int c = 0; c < 2; ++c) {
                    const AmpChannel &a = lanes.channels[c], &b = one.channels[c];
                    // The states have to match as well as the output, since a difference there
                    // could stay unheard until later samples.
                    for (int k = 0; k < 6; ++k) EXPECT_EQ(bits_of({a.cab[k].z1, a.cab[k].z2}), bits_of({b.cab[k].z1, b.cab[k].z2})) << name;
                    EXPECT_EQ(bits_of({a.input_hp.z1, a.push.z2, a.couple_hp.z1, a.stage_lp.z2, a.stage2_hp.z1, a.bass_shelf.z2,
                                       a.mid_peak.z1, a.treble_shelf.z2, a.presence_peak.z1}),
                              bits_of({b.input_hp.z1, b.push.z2, b.couple_hp.z1, b.stage_lp.z2, b.stage2_hp.z1, b.bass_shelf.z2,
                                       b.mid_peak.z1, b.treble_shelf.z2, b.presence_peak.z1}))
                        << name;
                }
                // (the meters read the last block's peaks)
                OneChannelAtATime last;
                AmpState again = new_amp_state();
                amp_prepare(again, 48000.0f);
                amp_apply_params(again, params);
                std::vector<float> tail_l(left.end() - 100, left.end()), tail_r(right.end() - 100, right.end());
                for (float& v : tail_l) v = last.sample(again, again.channels[0], v);
                for (float& v : tail_r) v = last.sample(again, again.channels[1], v);
                AmpState meter = new_amp_state();
                amp_prepare(meter, 48000.0f);
                amp_apply_params(meter, params);
                std::vector<float> ml(left.end() - 100, left.end()), mr(right.end() - 100, right.end());
                amp_process(meter, ml, mr);
                EXPECT_EQ(meter.taps.record->readout(0), last.in_peak) << name;
                EXPECT_EQ(meter.taps.record->readout(1), last.entry_peak) << name;
                EXPECT_EQ(meter.taps.record->readout(2), last.out_peak) << name;
            }
}

// Nonzero but below the smallest normal float, about 1.175e-38.
bool denormal(float v) { return v != 0.0f && std::fabs(v) < 1.17549435e-38f; }

// All 15 filters of a channel, nine single ones and the six of the cabinet, so that the check
// below can go through them in one loop.
std::vector<const BiquadSection*> sections(const AmpChannel& c) {
    std::vector<const BiquadSection*> all = {&c.input_hp, &c.push, &c.couple_hp, &c.stage_lp, &c.stage2_hp,
                                             &c.bass_shelf, &c.mid_peak, &c.treble_shelf, &c.presence_peak};
    for (const BiquadSection& b : c.cab) all.push_back(&b);
    return all;
}

// After a loud note the chain falls silent: every section's states end at
// exactly 0, and neither they nor the output ever hold a denormal.
TEST(Amp, SilenceAfterANoteLeavesNoDenormals) {
    struct Case {
        int model;
        double cab;
        float rate;
    };
    // Covers the three models, three sample rates and the cabinet both on and off, since all of
    // these change how the filters decay.
    for (const Case c : {Case{0, 1, 48000.0f}, Case{1, 1, 44100.0f}, Case{2, 1, 96000.0f}, Case{1, 0, 48000.0f},
                         Case{2, 0, 44100.0f}}) {
        SCOPED_TRACE(::testing::Message() << "model " << c.model << " cab " << c.cab << " rate " << c.rate);
        Amp amp({{"model", double(c.model)}, {"cab", c.cab}, {"bass", 6}, {"presence", 4}}, c.rate);
        amp.run(sine(4800, 0.8f, 110.0f));
        int denormals = 0;
        // 400 blocks of 256 frames are 102400 samples, a little over one second even at 96 kHz.
        // States are examined after each block, so a denormal that appears only during the decay
        // is counted too.
        for (int block = 0; block < 400; ++block) {
            for (float v : amp.run(std::vector<float>(256, 0.0f))) denormals += denormal(v);
            for (const AmpChannel& ch : amp.s.channels)
                for (const BiquadSection* b : sections(ch)) denormals += denormal(b->z1) + denormal(b->z2);
        }
        EXPECT_EQ(denormals, 0);
        for (const AmpChannel& ch : amp.s.channels)
            for (const BiquadSection* b : sections(ch)) {
                // A tiny leftover is not enough: the states must have been flushed to zero, or
                // they would go on decaying towards the denormal range.
                EXPECT_EQ(b->z1, 0.0f);
                EXPECT_EQ(b->z2, 0.0f);
            }
    }
}

// Goes through the builtin factory with the highest-gain model and expects a latency of 0 samples.
TEST(Amp, FactoryBuiltAmpRunsWithoutAllocating) {
    std::vector<float> l = sine(512, 0.5f, 110.0f), r = l;
    testing::BuiltinRun run = testing::run_builtin_rt("amp", {}, {{"model", 2}, {"bass", 6}}, l, r, {});
    ASSERT_TRUE(run.built);
    EXPECT_TRUE(run.counts.clean());
    EXPECT_EQ(run.latency, 0u);
}

}  // namespace
}  // namespace quelvor
