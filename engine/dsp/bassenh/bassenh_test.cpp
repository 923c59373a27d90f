/*
 * Checks the bass enhancer at three levels: the harmonic shaper alone, the whole effect through a
 * test harness, and the built-in made from its id. Sines go in, and the results are judged by RMS
 * or by the strength of single frequencies, after the filters and glides have had time to settle.
 */
#include "dsp/bassenh/bassenh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/builtin_rt.h"

namespace quelvor {
namespace {

constexpr float k_pi = 3.14159265358979f;

using Bass =
    testing::EffectRun<BassEnhancerState, new_bassenh_state, bassenh_prepare, bassenh_apply_params, bassenh_process>;

std::vector<float> sine(std::size_t n, float amp, float hz) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = amp * std::sin(2.0f * k_pi * hz * static_cast<float>(i) / 48000.0f);
    return v;
}

// Skips the first samples so that start-up transients don't count; from must be less than the
// length, or the mean divides by zero.
float rms(const std::vector<float>& v, std::size_t from) {
    double s = 0;
    for (std::size_t i = from; i < v.size(); ++i) s += double(v[i]) * v[i];
    return static_cast<float>(std::sqrt(s / double(v.size() - from)));
}

// Magnitude of one frequency in a block.
float tone_level(const std::vector<float>& v, float hz) {
    // Correlates with a cosine and a sine, so the result doesn't depend on phase; a steady sine of
    // amplitude 0.5 reads about 0.5.
    double re = 0, im = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        double ph = 2.0 * 3.14159265358979 * hz * double(i) / 48000.0;
        re += v[i] * std::cos(ph);
        im += v[i] * std::sin(ph);
    }
    return static_cast<float>(2.0 * std::hypot(re, im) / double(v.size()));
}

TEST(BassEnhancer, HarmonicsAreWeightedChebyshevTerms) {
    // Feeding env * cos(theta) makes the shaper's ratio cos(theta), for which its polynomials
    // equal cosines of multiples of theta.
    for (float theta : {0.0f, 0.4f, 1.3f, 2.9f}) {
        const float env = 0.3f;
        const float expect =
            (0.9f * std::cos(2 * theta) + 0.55f * std::cos(3 * theta) + 0.25f * std::cos(4 * theta)) * env;
        EXPECT_NEAR(bassenh_harmonics(env * std::cos(theta), env), expect, 1e-5f) << theta;
    }
    EXPECT_EQ(bassenh_harmonics(5e-6f, 5e-6f), 1e-20f);  // too quiet to generate anything
}

TEST(BassEnhancer, CrossoverLimitsAndFlatSum) {
    EXPECT_EQ(Bass({{"freq", 500}}).s.crossover.target, 400.0f);
    EXPECT_EQ(Bass({{"freq", 10}}).s.crossover.target, 20.0f);
    for (float hz : {40.0f, 100.0f, 1000.0f, 8000.0f}) {
        Bass bass({{"harmonics", 0}});
        // One second at 48 kHz, of which the second half is measured against a sine's RMS,
        // amplitude over sqrt 2.
        std::vector<float> out = bass.run(sine(48000, 0.5f, hz));
        EXPECT_NEAR(rms(out, 24000) / (0.5f / std::sqrt(2.0f)), 1.0f, 0.01f) << hz;
    }
    Bass quiet({{"harmonics", 0}, {"bass_db", -24}});
    std::vector<float> low = quiet.run(sine(48000, 0.5f, 30.0f));
    // -24 dB alone would leave about 0.063 of the level; 0.2 leaves room for what the high band
    // lets through.
    EXPECT_LT(rms(low, 24000), 0.5f / std::sqrt(2.0f) * 0.2f);
}

TEST(BassEnhancer, FiftyHertzMakesItsHarmonics) {
    Bass bass({{"harmonics", 1}, {"bass_db", -24}});
    bass.run(sine(24000, 0.5f, 50.0f));
    std::vector<float> added(8192);
    // Tap 2 carries the added harmonics alone, before output gain, so the dry sine can't mask
    // them.
    bass.s.taps.record->newest(2, added);
    const float h2 = tone_level(added, 100.0f), h3 = tone_level(added, 150.0f), h4 = tone_level(added, 200.0f);
    const float fundamental = tone_level(added, 50.0f);
    EXPECT_GT(h2, 0.01f);
    EXPECT_GT(h3, 4 * fundamental);
    EXPECT_GT(h4, 0.01f);
    EXPECT_GT(tone_level(added, 150.0f), 10 * tone_level(added, 1500.0f));
    EXPECT_GT(bass.s.taps.record->readout(1), 0.0f);
    // A tolerance of zero asks for equality: the readout is the envelope after the last sample.
    EXPECT_NEAR(bass.s.taps.record->readout(0), bass.s.envelope, 0.0f);
}

TEST(BassEnhancer, PassesAudioUntilGivenParameters) {
    BassEnhancerState s = new_bassenh_state();
    bassenh_prepare(s, 48000.0f);
    // Processing works in place, so l0 keeps the input for comparison.
    std::vector<float> l = sine(256, 0.5f, 80.0f), r = l, l0 = l;
    bassenh_process(s, l, r);
    EXPECT_EQ(l, l0);
}

TEST(BassEnhancer, FactoryBuiltEnhancerRunsWithoutAllocating) {
    std::vector<float> l = sine(512, 0.5f, 60.0f), r = l;
    testing::BuiltinRun run = testing::run_builtin_rt("bassenh", {}, {{"freq", 200}}, l, r, {});
    ASSERT_TRUE(run.built);
    EXPECT_TRUE(run.counts.clean());
}

}  // namespace
}  // namespace quelvor
