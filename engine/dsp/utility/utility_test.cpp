#include "dsp/utility/utility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quelvor {
namespace {

struct Fixture {
    UtilityState s = new_utility_state();
    explicit Fixture(const ParamMap& params, float rate = 48000.0f) {
        utility_prepare(s, rate);
        utility_apply_params(s, params);
    }
};

TEST(Utility, DelayFramesAtRates) {
    EXPECT_EQ(Fixture({{"delay_ms", 20.0}}).s.delay_frames, 960u);
    EXPECT_EQ(Fixture({{"delay_ms", 20.0}}, 384000.0f).s.delay_frames, 4095u);
    EXPECT_EQ(Fixture({{"delay_ms", 99.0}}, 192000.0f).s.delay_frames, 3840u);
    EXPECT_EQ(Fixture({{"delay_ms", -5.0}}).s.delay_frames, 0u);
}

TEST(Utility, ImpulseIsDelayedAtHighRates) {
    Fixture f({{"delay_ms", 20.0}}, 384000.0f);
    std::vector<float> l(5000, 0.0f), r(5000, 0.0f);
    l[3] = 1.0f;
    utility_process(f.s, l, r);
    for (std::size_t i = 0; i < l.size(); ++i) EXPECT_EQ(l[i], i == 3 + 4095 ? 1.0f : 0.0f) << i;
}

struct PolarityCase {
    double polarity;
    bool mono;
    float out_left, out_right;  // for a mono source of 1.0
};

TEST(Utility, PolarityAndMonoTable) {
    const PolarityCase table[] = {
        {0, false, 1, 1},   {1, false, -1, -1}, {2, false, -1, 1}, {3, false, 1, -1},
        {1.6, false, -1, 1}, {-1, false, 1, 1},  {7, false, 1, 1},  {1, true, -1, -1},
        {2, true, 0, 0},    {0, true, 1, 1},
    };
    for (const PolarityCase& c : table) {
        Fixture f({{"polarity", c.polarity}, {"mono", c.mono ? 1.0 : 0.0}});
        std::vector<float> l(4, 1.0f), r(4, 1.0f);
        utility_process(f.s, l, r);
        EXPECT_EQ(l[0], c.out_left) << c.polarity << " mono " << c.mono;
        EXPECT_EQ(r[0], c.out_right) << c.polarity << " mono " << c.mono;
    }
}

TEST(Utility, GainIsClamped) {
    Fixture f({{"gain_db", 40.0}});
    EXPECT_FLOAT_EQ(f.s.gain, std::pow(10.0f, 24.0f / 20.0f));
}

TEST(Utility, ResetClearsTheDelay) {
    Fixture f({{"delay_ms", 1.0}});
    std::vector<float> l(10, 1.0f), r(10, 1.0f);
    utility_process(f.s, l, r);
    utility_reset(f.s);
    std::vector<float> zl(60, 0.0f), zr(60, 0.0f);
    utility_process(f.s, zl, zr);
    for (float v : zl) EXPECT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace quelvor
