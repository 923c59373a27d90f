/*
 * Exercises the transient shaper through its state functions, without the built-in wrapper. Each
 * behaviour test builds a prepared state, runs synthetic audio through transient_process, and then
 * judges either the samples or shaper_gain_db, the gain left in the state by the last processed
 * block. The signals are a decaying hit, a steady tone and silence, so onset, level independence,
 * tail and recovery are checked apart.
 */
#include "dsp/transient/transient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace quelvor {
namespace {

// Prepares before applying parameters, so the settings land on a state that already has its 48 kHz
// rate.
struct Fixture {
    TransientState s = new_transient_state();
    explicit Fixture(const ParamMap& params) {
        transient_prepare(s, 48000.0f);
        transient_apply_params(s, params);
    }
};

// A drum-like hit: instant onset, 80 ms exponential decay, on a 200 Hz tone.
std::vector<float> hit(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = std::exp(-static_cast<float>(i) / 3840.0f) * std::sin(2.0f * 3.14159265f * 200.0f * i / 48000.0f);
    return v;
}

// An empty map means default settings. The comparison is exact, so a gain that is only close to
// one fails.
TEST(Transient, NeutralSettingsAreExact) {
    Fixture f({});
    std::vector<float> l = hit(4800), r = hit(4800), in = l;
    transient_process(f.s, l, r);
    for (std::size_t i = 0; i < l.size(); ++i) EXPECT_EQ(l[i], in[i]);
}

// The two amplitudes lie about 39 dB apart. Equal gains at the end show that the shaper reacts to
// the form of the signal and not to its level.
TEST(Transient, SteadyToneGainIsLevelIndependent) {
    float gains[2];
    const float amps[2] = {0.01f, 0.9f};
    for (int k = 0; k < 2; ++k) {
        Fixture f({{"attack_db", 12.0}, {"sustain_db", 12.0}});
        std::vector<float> l(48000), r(48000);
        for (std::size_t i = 0; i < l.size(); ++i)
            l[i] = r[i] = amps[k] * std::sin(2.0f * 3.14159265f * 200.0f * i / 48000.0f);
        transient_process(f.s, l, r);
        gains[k] = f.s.shaper_gain_db;
    }
    EXPECT_NEAR(gains[0], gains[1], 1e-3f);
    EXPECT_LT(std::fabs(gains[0]), 3.5f);  // only the ripple of the sine's peaks remains
}

TEST(Transient, AttackBoostsTheOnset) {
    Fixture f({{"attack_db", 12.0}});
    std::vector<float> l = hit(9600), r = l;
    float max_gain = 0.0f;
    std::size_t at = 0;
    // Blocks of 16 frames give 600 readings of a gain that is visible only between calls. The
    // position kept is the start of a block.
    for (std::size_t i = 0; i < l.size(); i += 16) {
        std::span<float> bl(l.data() + i, 16), br(r.data() + i, 16);
        transient_process(f.s, bl, br);
        // The strict comparison keeps the earliest block when several reach the same maximum.
        if (f.s.shaper_gain_db > max_gain) {
            max_gain = f.s.shaper_gain_db;
            at = i;
        }
    }
    EXPECT_GT(max_gain, 9.0f);
    EXPECT_LE(max_gain, 12.0f);
    EXPECT_LT(at, 960u);  // within 20 ms of the onset
    EXPECT_LT(f.s.shaper_gain_db, 3.0f);
}

// One second is 12.5 decay constants, so the hit has fallen by about 109 dB when the gain is read.
TEST(Transient, SustainCutsTheTail) {
    Fixture f({{"sustain_db", -12.0}});
    std::vector<float> l = hit(48000), r = l;
    transient_process(f.s, l, r);
    EXPECT_LT(f.s.shaper_gain_db, -6.0f);
    EXPECT_GE(f.s.shaper_gain_db, -12.0f);
}

TEST(Transient, SilenceDecaysToUnity) {
    Fixture f({{"attack_db", 12.0}, {"sustain_db", 12.0}});
    std::vector<float> l = hit(4800), r = l;
    transient_process(f.s, l, r);
    std::vector<float> zl(480000, 0.0f), zr(480000, 0.0f);  // the hold envelope needs about 9 s
    transient_process(f.s, zl, zr);
    EXPECT_NEAR(f.s.shaper_gain_db, 0.0f, 1e-3f);
}

// Checks construction alone: these slot settings must hold before any prepare or audio.
TEST(Transient, GainRingKeepsLatestValue) {
    TransientState s = new_transient_state();
    EXPECT_EQ(s.taps.slots[2].reset, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(s.taps.slots[0].reset, 0.0f);
    EXPECT_TRUE(s.taps.slots[1].keep_max);
}

}  // namespace
}  // namespace quelvor
