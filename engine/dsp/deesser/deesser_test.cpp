/*
 * Feeds sine tones below and above the split through a prepared de-esser and checks the output,
 * the reduction and the meter rings. Both channels carry the same signal, so checking the left one
 * is enough.
 */
#include "dsp/deesser/deesser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quelvor {
namespace {

struct Fixture {
    DeEsserState s = new_deesser_state();
    explicit Fixture(const ParamMap& params) {
        deesser_prepare(s, 48000.0f);
        deesser_apply_params(s, params);
    }
    std::vector<float> tone(std::size_t n, float amp, float hz, std::vector<float>* input = nullptr) {
        std::vector<float> l(n), r(n);
        // t lives in the fixture, so a second call would continue the sine without a phase jump.
        for (std::size_t i = 0; i < n; ++i, ++t) l[i] = r[i] = amp * std::sin(2.0f * 3.14159265f * hz * t / 48000.0f);
        if (input) *input = l;
        deesser_process(s, l, r);
        return l;
    }
    std::size_t t = 0;
};

float peak(const std::vector<float>& v, std::size_t from = 0) {
    float m = 0.0f;
    for (std::size_t i = from; i < v.size(); ++i) m = std::max(m, std::fabs(v[i]));
    return m;
}

TEST(DeEsser, LowContentPassesUnchanged) {
    Fixture f({});
    std::vector<float> in;
    std::vector<float> out = f.tone(9600, 0.9f, 200.0f, &in);
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], in[i], 1e-5f);
    EXPECT_NEAR(f.s.reduction_db, 0.0f, 1e-3f);
}

TEST(DeEsser, SibilanceIsTurnedDownWithinAmount) {
    // The tone is far more than 8 dB over the threshold, so the amount sets the reduction.
    Fixture f({{"threshold_db", -40.0}, {"amount_db", 8.0}});
    std::vector<float> out = f.tone(48000, 0.5f, 9000.0f);
    EXPECT_LE(f.s.reduction_db, 8.0f);
    EXPECT_NEAR(f.s.reduction_db, 8.0f, 0.01f);
    // The first 40000 samples are left for settling. The expected peak is about 0.199, and the
    // tolerance leaves room for the tone's low-band share, which is not turned down.
    EXPECT_NEAR(peak(out, 40000), 0.5f * std::pow(10.0f, -8.0f / 20.0f), 0.02f);
    EXPECT_NEAR(f.s.taps.record->readout(0), f.s.reduction_db, 1e-6f);
}

TEST(DeEsser, AmountZeroNeverReduces) {
    Fixture f({{"threshold_db", -60.0}, {"amount_db", 0.0}});
    f.tone(9600, 1.0f, 9000.0f);
    // The target is min(0, over) = 0 on every sample, so the result is exactly zero.
    EXPECT_EQ(f.s.reduction_db, 0.0f);
}

TEST(DeEsser, RawRingsCarryMonoInputAndOutput) {
    Fixture f({});
    std::vector<float> in;
    std::vector<float> out = f.tone(64, 0.3f, 1000.0f, &in);
    std::vector<float> ring(64);
    f.s.taps.record->newest(2, ring);
    // With equal channels the mono mix (x + x) * 0.5 gives x back without rounding.
    for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(ring[i], in[i]);
    f.s.taps.record->newest(3, ring);
    for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(ring[i], out[i]);
}

TEST(DeEsser, ResetClearsState) {
    Fixture f({{"threshold_db", -40.0}});
    f.tone(4800, 0.5f, 9000.0f);
    deesser_reset(f.s);
    EXPECT_EQ(f.s.detector, 0.0f);
    EXPECT_EQ(f.s.reduction_db, 0.0f);
    EXPECT_EQ(f.s.high[1][1].z1, 0.0f);
}

}  // namespace
}  // namespace quelvor
