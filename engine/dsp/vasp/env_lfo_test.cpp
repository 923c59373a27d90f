/*
 * Checks the envelope, LFO and chaos functions by calling them on small local states and comparing
 * the results with values worked out by hand. The envelope tests step one state through several
 * stages, so each expectation depends on the steps before it. The LFO tests cover the pure shape
 * lookup first, then seeding and running, where phase and held values persist between calls. The
 * chaos test checks range and movement rather than exact values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "dsp/vasp/env.h"
#include "dsp/vasp/lfo.h"

namespace quelvor {
namespace {

// A default envelope is idle, and stepping it would just return 0, so the tests begin in the
// attack at level 0.
VaspEnvelope attack_start() { return VaspEnvelope{0.0f, 0.0f, 0.0f, EnvStage::attack}; }

TEST(VaspEnvelope, CurveShapes) {
    EXPECT_FLOAT_EQ(env_curve(0.3f, 0.0f), 0.3f);
    EXPECT_FLOAT_EQ(env_curve(0.3f, 0.0005f), 0.3f);
    // Positive curves rise early: at the midpoint with c = 1 the value is about 0.953, against
    // about 0.047 with c = -1.
    EXPECT_NEAR(env_curve(0.5f, 1.0f), (1.0f - std::exp(-3.0f)) / (1.0f - std::exp(-6.0f)), 1e-6f);
    EXPECT_LT(env_curve(0.5f, -1.0f), 0.5f);  // negative starts slowly
    EXPECT_NEAR(env_curve(1.0f, 0.7f), 1.0f, 1e-6f);
}

TEST(VaspEnvelope, StagesAndCarriedTime) {
    VaspEnvSettings s;
    s.attack = 10.0f;
    s.hold = 5.0f;
    s.decay = 20.0f;
    s.sustain = 0.5f;
    s.release = 100.0f;
    VaspEnvelope e = attack_start();
    EXPECT_NEAR(vasp_env_step(e, 5.0f, s), 0.5f, 1e-6f);  // linear attack half way
    EXPECT_EQ(e.stage, EnvStage::attack);
    EXPECT_NEAR(vasp_env_step(e, 7.0f, s), 1.0f, 1e-6f);  // 2 ms into the hold
    EXPECT_EQ(e.stage, EnvStage::hold);
    EXPECT_NEAR(e.position, 0.4f, 1e-5f);
    // Position goes from 0.4 to 0.4 + 13/5 = 3.0, so 5 * (3.0 - 1) = 10 ms carries over, which is
    // half of the 20 ms decay.
    vasp_env_step(e, 13.0f, s);  // 3 ms left of the hold, 10 into the decay
    EXPECT_EQ(e.stage, EnvStage::decay);
    EXPECT_NEAR(e.level, 1.0f - 0.5f * 0.5f, 1e-5f);
    vasp_env_step(e, 100.0f, s);
    EXPECT_EQ(e.stage, EnvStage::sustain);
    EXPECT_EQ(e.level, 0.5f);
    s.sustain = 0.8f;  // a modulated sustain moves the level at once
    EXPECT_EQ(vasp_env_step(e, 1.0f, s), 0.8f);
    vasp_env_release(e);
    EXPECT_EQ(e.stage, EnvStage::release);
    // The release starts from 0.8, the modulated sustain, so half way through a linear release the
    // level is 0.4.
    EXPECT_NEAR(vasp_env_step(e, 50.0f, s), 0.4f, 1e-5f);  // release scaled by the level it started from
    vasp_env_step(e, 60.0f, s);
    EXPECT_EQ(e.stage, EnvStage::idle);
    EXPECT_EQ(e.level, 0.0f);
}

TEST(VaspEnvelope, ZeroAttackPassesIntoTheDecayKeepingTheStep) {
    VaspEnvSettings s;
    s.attack = 0.0f;
    s.hold = 0.0f;
    s.decay = 10.0f;
    s.sustain = 0.0f;
    VaspEnvelope e = attack_start();
    // The attack floor of 0.01 ms takes its share first, leaving 0.99 ms; over a 10 ms decay that
    // gives position 0.099.
    vasp_env_step(e, 1.0f, s);
    EXPECT_EQ(e.stage, EnvStage::decay);
    EXPECT_NEAR(e.position, 0.099f, 1e-4f);  // 0.99 ms of the step went to the decay
    EXPECT_NEAR(e.level, 1.0f - 0.099f, 1e-4f);
}

TEST(VaspEnvelope, CurvedDecayAndRetrigger) {
    VaspEnvSettings s;
    s.attack = 0.0f;
    s.decay = 100.0f;
    s.sustain = 0.0f;
    s.decay_curve = 0.5f;
    VaspEnvelope e = attack_start();
    vasp_env_step(e, 50.0f, s);
    // The floored attack uses 0.01 of the 50 ms, hence 0.4999 rather than 0.5.
    EXPECT_NEAR(e.level, 1.0f - env_curve(0.4999f, 0.5f), 1e-3f);
    vasp_env_retrigger(e);
    EXPECT_EQ(e.stage, EnvStage::attack);
    EXPECT_EQ(e.start, e.level);
    // Settings are read on every step, so a change after the retrigger still sets the length of
    // this attack.
    s.attack = 10.0f;
    float before = e.start;
    EXPECT_NEAR(vasp_env_step(e, 5.0f, s), before + (1.0f - before) * 0.5f, 1e-5f);
}

TEST(VaspLfo, Shapes) {
    VaspLfoSettings st;
    float steps[16] = {};
    struct Case { std::uint64_t shape; float phase, value; };
    // Each row is shape, phase, expected value. Shape 4 flips exactly at phase 0.5, shape 5 stays
    // at the first held value, and shape 6 moves from 0.3 to 0.7 over the cycle.
    const Case cases[] = {
        {0, 0.25f, 1.0f}, {0, 0.75f, -1.0f}, {1, 0.125f, 0.5f}, {1, 0.5f, 0.0f}, {1, 0.875f, -0.5f},
        {2, 0.25f, -0.5f}, {3, 0.25f, 0.5f}, {4, 0.49f, 1.0f}, {4, 0.5f, -1.0f},
        {5, 0.9f, 0.3f}, {6, 0.0f, 0.3f}, {6, 0.5f, 0.5f}, {6, 1.0f, 0.7f},
    };
    for (const Case& c : cases) {
        st.shape = c.shape;
        EXPECT_NEAR(lfo_shape_value(c.phase, 0.3f, 0.7f, st, steps), c.value, 1e-5f) << c.shape << " " << c.phase;
    }
}

TEST(VaspLfo, DrawnSteps) {
    float s[16];
    // Step i holds i / 10, so an unsmoothed result shows which step was picked: phase 0.3 of 8
    // steps is 2.4, step 2, value 0.2.
    for (int i = 0; i < 16; ++i) s[i] = static_cast<float>(i) / 10.0f;
    VaspLfoSettings st;
    st.shape = 7;
    st.steps = 8;
    st.smooth = 0.0f;
    EXPECT_FLOAT_EQ(lfo_shape_value(0.0f, 0, 0, st, s), 0.0f);
    EXPECT_FLOAT_EQ(lfo_shape_value(0.99f, 0, 0, st, s), 0.7f);
    EXPECT_FLOAT_EQ(lfo_shape_value(0.3f, 0, 0, st, s), 0.2f);
    st.smooth = 1.0f;  // straight lines, the last point gliding back to s1
    EXPECT_NEAR(lfo_shape_value(0.0625f, 0, 0, st, s), 0.05f, 1e-5f);
    // Phase 0.9375 of 8 steps is 7.5, half way from the last value 0.7 back to the first, 0.0.
    EXPECT_NEAR(lfo_shape_value(0.9375f, 0, 0, st, s), 0.35f, 1e-5f);
    st.steps = 40;  // clamped to 16
    EXPECT_FLOAT_EQ(lfo_shape_value(0.99f, 0, 0, {7, 40, 0, 0, 0, 0}, s), 1.5f);
    EXPECT_FLOAT_EQ(lfo_shape_value(0.99f, 0, 0, {7, 0, 0, 0, 0, 0}, s), 0.1f);  // clamped to 2
}

TEST(VaspLfo, SyncTableAndSeeding) {
    EXPECT_EQ(lfo_sync_beats(1), 16.0);
    EXPECT_EQ(lfo_sync_beats(7), 1.0);
    EXPECT_NEAR(lfo_sync_beats(8), 2.0 / 3.0, 1e-12);
    EXPECT_EQ(lfo_sync_beats(15), 0.125);
    EXPECT_EQ(lfo_sync_beats(99), 0.125);
    VaspLfoState a, b;
    lfo_seed(a, 1.25f, 77);
    lfo_seed(b, -0.75f, 77);
    // Both start phases wrap into 0 to 1, the negative one upward: -0.75 becomes 0.25.
    EXPECT_FLOAT_EQ(a.phase, 0.25f);
    EXPECT_FLOAT_EQ(b.phase, 0.25f);
    EXPECT_EQ(a.held, b.held);
    // Setting the low bit keeps the generator state non-zero, since xorshift maps zero to itself;
    // seeding then advances it twice.
    EXPECT_EQ(a.generator, xorshift32(xorshift32(77u | 1u)));
    EXPECT_GE(a.held, -1.0f);
    EXPECT_LT(a.held, 1.0f);
}

TEST(VaspLfo, FreeRunningWrapsAndFades) {
    VaspLfoState s;
    lfo_seed(s, 0.0f, 5);
    VaspLfoSettings st;
    st.shape = 5;  // sample and hold changes once per cycle
    st.fade_ms = 100.0f;
    const float first = s.held, second = s.next;
    lfo_run(s, st, 1.0f, 500.0f, nullptr);
    EXPECT_FLOAT_EQ(s.phase, 0.5f);
    EXPECT_FLOAT_EQ(s.output, first);  // faded in fully after 500 ms
    // At 1 Hz, 600 ms more takes the phase from 0.5 to 1.1, which wraps to 0.1 and promotes the
    // next value to the held one.
    lfo_run(s, st, 1.0f, 600.0f, nullptr);
    EXPECT_NEAR(s.phase, 0.1f, 1e-5f);
    EXPECT_FLOAT_EQ(s.held, second);
    VaspLfoState t;
    lfo_seed(t, 0.0f, 5);
    lfo_run(t, st, 1.0f, 25.0f, nullptr);
    // The same seed gives the same first value, and 25 ms into a 100 ms fade a quarter of it is
    // heard.
    EXPECT_NEAR(t.output, first * 0.25f, 1e-6f);
}

TEST(VaspChaos, WandersInsideTheRange) {
    ChaosState c;
    // Starting the extremes inverted lets the first sample replace both of them.
    float lo = 1.0f, hi = -1.0f;
    for (int i = 0; i < 20000; ++i) {
        chaos_step(c, 30.0f, 0.333f);
        lo = std::min(lo, c.value);
        hi = std::max(hi, c.value);
        ASSERT_GE(c.value, -1.0f);
        ASSERT_LE(c.value, 1.0f);
    }
    EXPECT_LT(lo, -0.5f);
    EXPECT_GT(hi, 0.5f);
    ChaosState slow;
    chaos_step(slow, 0.02f, 0.333f);
    EXPECT_NE(slow.x, 0.1f);  // the slowest rate still moves
}

}  // namespace
}  // namespace quelvor
