/*
 * Exercises the gate at 48 kHz by feeding constant levels and checking the gain, hold counter and
 * readouts left in its state. A Fixture keeps that state between runs, so a test can drive the
 * gate into a condition with one block and check what the next one changes.
 */
#include "dsp/gate/gate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quelvor {
namespace {

struct Fixture {
    GateState s = new_gate_state();
    explicit Fixture(const ParamMap& params) {
        gate_prepare(s, 48000.0f);
        gate_apply_params(s, params);
    }
    // Processes n equal samples on both channels and returns only the left. Without a ctx the gate
    // gets no sidechain.
    std::vector<float> run(std::size_t n, float level, const ProcessContext& ctx = {}) {
        std::vector<float> l(n, level), r(n, level);
        gate_process(s, l, r, ctx);
        return l;
    }
};

TEST(Gate, Defaults) {
    Fixture f({});
    EXPECT_FLOAT_EQ(f.s.threshold, std::pow(10.0f, -45.0f / 20.0f));
    EXPECT_FLOAT_EQ(f.s.range, 0.01f);
    // 60 ms at 48 kHz: 0.06 * 48000 = 2880.
    EXPECT_EQ(f.s.hold_frames, 2880u);
}

TEST(Gate, ClosesToRangeAndOpensAgain) {
    Fixture f({{"threshold_db", -20.0}, {"range_db", -40.0}, {"hold_ms", 0.0}, {"release_ms", 10.0}});
    f.run(48000, 0.01f);  // -40 dBFS: below the threshold
    EXPECT_NEAR(f.s.gain, 0.01f, 1e-4f);
    EXPECT_NEAR(f.s.taps.record->readout(0), 40.0f, 0.01f);
    f.run(4800, 0.5f);
    EXPECT_NEAR(f.s.gain, 1.0f, 1e-4f);
}

TEST(Gate, HoldZeroStartsClosingAtOnce) {
    Fixture f({{"threshold_db", -20.0}, {"hold_ms", 0.0}});
    f.run(480, 0.5f);
    f.run(1, 0.0f);
    EXPECT_LT(f.s.gain, 1.0f);
}

TEST(Gate, HoldKeepsItOpen) {
    Fixture f({{"threshold_db", -20.0}, {"hold_ms", 10.0}});
    f.run(480, 0.5f);
    float before = f.s.gain;
    f.run(480, 0.0f);  // exactly the hold time
    EXPECT_EQ(f.s.gain, before);
    f.run(1, 0.0f);
    EXPECT_LT(f.s.gain, before);
}

TEST(Gate, RangeZeroNeverAttenuates) {
    // The input of 0.001 is -60 dBFS, so it stays under the 0 dB threshold; a 0 dB range makes the
    // closed gain 1.
    Fixture f({{"range_db", 0.0}, {"threshold_db", 0.0}});
    std::vector<float> out = f.run(9600, 0.001f);
    for (float v : out) EXPECT_FLOAT_EQ(v, 0.001f);
}

TEST(Gate, SilentKeyKeepsLoudInputClosed) {
    Fixture f({{"threshold_db", -40.0}, {"hold_ms", 0.0}, {"release_ms", 10.0}});
    std::vector<float> kl(9600, 0.0f), kr(9600, 0.0f);
    ProcessContext ctx;
    ctx.sidechain.emplace(std::span<const float>(kl), std::span<const float>(kr));
    f.run(9600, 1.0f, ctx);
    EXPECT_NEAR(f.s.gain, 0.01f, 1e-3f);
    EXPECT_EQ(f.s.taps.record->readout(1), 1.0f);
    // Without a sidechain the second readout falls back to 0.
    f.run(16, 1.0f);
    EXPECT_EQ(f.s.taps.record->readout(1), 0.0f);
}

TEST(Gate, ResetOpens) {
    Fixture f({{"threshold_db", -20.0}});
    f.run(48000, 0.0f);
    gate_reset(f.s);
    EXPECT_EQ(f.s.gain, 1.0f);
    EXPECT_EQ(f.s.hold_left, 0u);
}

}  // namespace
}  // namespace quelvor
