/*
 * Drives the output stage with small synthetic blocks and checks the gain ramp, the clip curve,
 * the low-end fold and the fade around a chain reorder. Each case sets the engine's rows and
 * remembered levels directly, so only the behaviour under test moves the signal. State carries
 * over between blocks of one Stage, which the multi-block cases depend on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "dsp/vasp/engine.h"
#include "dsp/vasp/output.h"

namespace quelvor {
namespace {

struct Stage {
    VaspEngine e = new_vasp();
    ProcessContext ctx;
    Stage() { vasp_prepare(e, 48000.0f, 1024); }
    // One control block of a constant or a given signal through the output stage.
    void block(float* l, float* r, std::size_t n) {
        // The dry bus is silent, and voices are reported in use so that the silence count never
        // builds up during a test.
        float dry[vasp_max_block] = {};
        e.idle = false;
        vasp_output_block(e, l, r, dry, dry, n, true, ctx);
    }
};

// Starting at -36 dB (gain 0.0158), the first of 16 frames already has gain 0.0774, and the last
// reaches 1.
TEST(VaspOutput, LevelChangesRampAcrossTheBlock) {
    Stage s;
    s.e.out_gain = std::pow(10.0f, -36.0f / 20.0f);
    s.e.level_value = 0.0f;
    float l[16], r[16];
    for (int i = 0; i < 16; ++i) l[i] = r[i] = 0.5f;
    s.e.raw[vasp_row::soft_clip] = 0.0f;
    s.block(l, r, 16);
    const float g0 = std::pow(10.0f, -36.0f / 20.0f);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(l[i], 0.5f * (g0 + (1.0f - g0) * (i + 1) / 16.0f), 1e-6f) << i;
    EXPECT_EQ(s.e.out_gain, 1.0f);
}

TEST(VaspOutput, SoftClipCurve) {
    EXPECT_EQ(vasp_soft_clip(0.7f), 0.7f);
    // At 1.0 the scaled excess w is 1, giving 0.708 + 0.292 * 28/36, about 0.935. At 1.584 w
    // reaches its cap of 3, where the fraction is exactly 1.
    EXPECT_NEAR(vasp_soft_clip(1.0f), 0.708f + 0.292f * 28.0f / 36.0f, 1e-6f);
    EXPECT_NEAR(vasp_soft_clip(-1.0f), -(0.708f + 0.292f * 28.0f / 36.0f), 1e-6f);
    EXPECT_NEAR(vasp_soft_clip(1.584f), 1.0f, 1e-6f);
    EXPECT_NEAR(vasp_soft_clip(2.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(vasp_soft_clip(100.0f), 1.0f, 1e-6f);
    // The knee test is written as a negated comparison, so NaN takes the early return unchanged.
    EXPECT_TRUE(std::isnan(vasp_soft_clip(std::nanf(""))));
}

// Only the left channel is fed, so whatever reaches the right comes from the fold. The energy
// ratio is near 1 for mono and near 0 when the pan survives.
TEST(VaspOutput, MonoBelowFoldsTheLowEnd) {
    auto balance = [](float freq) {
        Stage s;
        s.e.raw[vasp_row::mono_below] = 120.0f;
        s.e.raw[vasp_row::soft_clip] = 0.0f;
        s.e.level_value = 0.0f;
        s.e.out_gain = 1.0f;
        double el = 0.0, er = 0.0;
        for (int b = 0; b < 6000; ++b) {
            float l[16], r[16];
            for (int i = 0; i < 16; ++i) {
                l[i] = 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * freq * (b * 16 + i) / 48000.0f);
                r[i] = 0.0f;
            }
            s.block(l, r, 16);
            // Skips the first second (3000 blocks of 16) so the filter's start-up does not count
            // towards the energies.
            if (b < 3000) continue;
            for (int i = 0; i < 16; ++i) {
                el += l[i] * l[i];
                er += r[i] * r[i];
            }
        }
        return er / el;
    };
    EXPECT_GT(balance(30.0f), 0.9);   // almost mono far below the corner
    EXPECT_LT(balance(2000.0f), 0.01);  // the top keeps its pan, but for the filter's phase
}

// Each block moves the level by 1/12, so it falls to 0.917 after the first and to zero around the
// twelfth. Block 18 is then about 7/12 of the way up, and the looser bound leaves room for one
// extra block from rounding.
TEST(VaspOutput, ChainOrderChangeFadesOutAndBackIn) {
    Stage s;
    s.e.pending = true;
    s.e.pending_order = s.e.order;
    std::swap(s.e.pending_order[0], s.e.pending_order[1]);
    s.e.raw[vasp_row::soft_clip] = 0.0f;
    s.e.level_value = 0.0f;
    s.e.out_gain = 1.0f;
    std::vector<float> levels;
    for (int b = 0; b < 40; ++b) {
        float l[16], r[16];
        for (int i = 0; i < 16; ++i) l[i] = r[i] = 1.0f;
        s.block(l, r, 16);
        levels.push_back(l[15]);
    }
    // 4 ms out (12 blocks of 16 at 48 kHz, give or take rounding), the new order, 4 ms back in.
    EXPECT_NEAR(levels[0], 1.0f - 16.0f / 192.0f, 1e-5f);
    EXPECT_LT(levels[11], 1e-6f);
    EXPECT_FALSE(s.e.pending);
    EXPECT_EQ(s.e.order[0], 1);
    EXPECT_GT(levels[18], 0.4f);
    EXPECT_NEAR(levels[26], 1.0f, 1e-6f);
}

}  // namespace
}  // namespace quelvor
