/*
 * Runs steady tones, silence and low rumble through the level rider and checks its readouts and
 * the state it leaves. A small wrapper prepares a state at 48 kHz, applies the parameters and then
 * feeds audio in blocks of 256; the ride carries over from one run to the next, so the order of
 * runs is part of a test. Readout slot 0 is the ride in dB, slot 1 is 1 under the gate and 0 while
 * riding, and slot 2 is the measured input level in dB.
 */
#include "dsp/rider/rider.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/fx_harness.h"
#include "support/rt_check.h"

namespace quelvor {
namespace {

using testing::Stereo;

// A 1 kHz sine at an RMS level in dB.
Stereo tone_at(std::size_t n, float rms_db) {
    // The square root of 2 turns an RMS into the peak of a sine: -12 dB is an RMS of 0.251 and a
    // peak of 0.355.
    return testing::sine(n, 1000.0f, 48000.0f, std::sqrt(2.0f) * std::pow(10.0f, rms_db / 20.0f));
}

struct Rider {
    RiderState s = new_rider_state();
    explicit Rider(const ParamMap& p) {
        rider_prepare(s, 48000.0f);
        rider_apply_params(s, p);
    }
    void run(Stereo& x) {
        testing::run_blocks(x, 256, [&](std::span<float> l, std::span<float> r) { rider_process(s, l, r); });
    }
    float slot(std::size_t k) const { return s.taps.record->readout(k); }
};

TEST(Rider, BuiltInCoefficientsMatchA48kPrepare) {
    RiderState fresh = new_rider_state();
    Rider prepared({});
    EXPECT_NEAR(fresh.ride_coef, prepared.s.ride_coef, 1e-8f);
    EXPECT_NEAR(fresh.slow_coef, prepared.s.slow_coef, 1e-7f);
    EXPECT_NEAR(fresh.fast_coef, prepared.s.fast_coef, 1e-7f);
    EXPECT_NEAR(fresh.release_coef, prepared.s.release_coef, 1e-7f);
    EXPECT_NEAR(fresh.highpass.b0, prepared.s.highpass.b0, 1e-5f);
    EXPECT_NEAR(fresh.highpass.a1, prepared.s.highpass.a1, 1e-5f);
    EXPECT_NEAR(fresh.highpass.a2, prepared.s.highpass.a2, 1e-5f);
}

TEST(Rider, QuietVoiceRisesToTheRangeAtTheSpeed) {
    // The tone lies 12 dB under the target, so the 6 dB range caps the boost. After one time
    // constant of 250 ms a one-pole glide from 0 would stand at 6 * (1 - 1/e) = 3.8 dB, inside the
    // window below.
    Rider r({{"target_db", -18}, {"range_db", 6}, {"speed_ms", 250}});
    Stereo a = tone_at(12000, -30);  // 250 ms
    r.run(a);
    const float quarter = r.slot(0);
    EXPECT_GT(quarter, 2.5f);
    EXPECT_LT(quarter, 4.5f);
    Stereo b = tone_at(72000, -30);
    r.run(b);
    EXPECT_NEAR(r.slot(0), 6.0f, 0.1f);
    EXPECT_EQ(r.slot(1), 0.0f);
    EXPECT_NEAR(r.slot(2), -30.0f, 0.3f);
    // The run leaves the ridden signal in b, so its last 250 ms measure -30 + 6 = -24 dB, an RMS
    // of 0.063.
    EXPECT_NEAR(testing::rms(b.l, 60000, 72000), std::pow(10.0f, -24.0f / 20.0f), 0.002f);
}

TEST(Rider, UnderTheGateBoostsDecayAndCutsHold) {
    const struct {
        float level_db;
        float ride_db;
        float after_silence;
    } cases[] = {{-30, 6, 0}, {-8, -6, -6}};
    for (auto c : cases) {
        Rider r({});
        Stereo loud = tone_at(96000, c.level_db);
        r.run(loud);
        ASSERT_NEAR(r.slot(0), c.ride_db, 0.1f);
        Stereo silence(24000);
        r.run(silence);
        EXPECT_EQ(r.slot(1), 1.0f);
        EXPECT_NEAR(r.slot(0), c.after_silence, 0.05f) << c.level_db;
    }
}

TEST(Rider, SuddenDropHoldsTheRideUntilTheLevelsAgree) {
    Rider r({});
    Stereo a = tone_at(96000, -12);  // ridden down to -6 dB
    r.run(a);
    // The fast level falls more than 6 dB under the slow one from about
    // 16 ms after the drop until past 100 ms: the ride holds meanwhile.
    Stereo drop = tone_at(960, -35);
    r.run(drop);
    // Read 20 ms after the drop, once the hold has begun, because the ride may still move before
    // that. The comparison at 100 ms is exact: a held ride must not change at all.
    const float held = r.slot(0);
    Stereo more = tone_at(3840, -35);
    r.run(more);
    EXPECT_EQ(r.slot(0), held);
    Stereo later = tone_at(24000, -35);
    r.run(later);
    EXPECT_GT(r.slot(0), held + 0.2f);  // riding again, toward the +6 dB boost
}

TEST(Rider, VoiceOnlyIgnoresRumble) {
    const struct {
        double voice_only;
        bool rides;
    } cases[] = {{1, false}, {0, true}};
    for (auto c : cases) {
        Rider r({{"voice_only", c.voice_only}, {"gate_db", -40}});
        // A peak of 0.1 is an RMS near -23 dB, well above the -40 dB gate, so the gate closes here
        // just when voice_only keeps the rumble out of the measured level.
        Stereo rumble = testing::sine(48000, 20.0f, 48000.0f, 0.1f);
        r.run(rumble);
        EXPECT_EQ(r.slot(1) == 0.0f, c.rides) << c.voice_only;
    }
}

// The mean squares decay under silence to exactly 0, never to a denormal
// that stays.
TEST(Rider, SilenceTakesTheMeanSquaresToZero) {
    const struct {
        double voice_only;
        float rate;
    } cases[] = {{1, 48000.0f}, {0, 48000.0f}, {1, 44100.0f}, {0, 96000.0f}};
    for (auto c : cases) {
        SCOPED_TRACE(::testing::Message() << "voice_only " << c.voice_only << " rate " << c.rate);
        RiderState s = new_rider_state();
        rider_prepare(s, c.rate);
        rider_apply_params(s, {{"voice_only", c.voice_only}});
        Stereo voice = tone_at(24000, -12);
        testing::run_blocks(voice, 256, [&](std::span<float> l, std::span<float> r) { rider_process(s, l, r); });
        int denormals = 0;
        for (int block = 0; block < 2000; ++block) {
            Stereo silence(256);
            rider_process(s, silence.l, silence.r);
            // The constant is the smallest normal float; a nonzero value below it is a denormal.
            for (float v : {s.ms_slow, s.ms_fast}) denormals += v != 0.0f && std::fabs(v) < 1.17549435e-38f;
        }
        EXPECT_EQ(denormals, 0);
        EXPECT_EQ(s.ms_slow, 0.0f);
        EXPECT_EQ(s.ms_fast, 0.0f);
    }
}

TEST(Rider, OnlySpeedRecomputesCoefficients) {
    Rider r({});
    const float ride = r.s.ride_coef;
    rider_apply_params(r.s, {{"target_db", -10}, {"gate_db", -30}});
    EXPECT_EQ(r.s.ride_coef, ride);
    rider_apply_params(r.s, {{"speed_ms", 50}});
    // 50 ms at 48 kHz is 2400 samples, which gives a coefficient of about 0.000417.
    EXPECT_NEAR(r.s.ride_coef, 1.0f - std::exp(-1.0f / (0.05f * 48000.0f)), 1e-9f);
    // Bad input must land on usable values: a NaN range becomes 0 and a negative speed becomes 1
    // ms.
    rider_apply_params(r.s, {{"range_db", std::nan("")}, {"speed_ms", -5}});
    EXPECT_EQ(r.s.range_db, 0.0f);
    EXPECT_EQ(r.s.speed_ms, 1.0f);
}

TEST(Rider, BuiltinProcessesWithoutAllocating) {
    BuiltinPtr b = create_builtin("rider");
    ASSERT_NE(b, nullptr);
    b->prepare(44100.0f, 512);
    b->apply_params({{"output_db", -3}});
    EXPECT_EQ(b->latency(), 0u);
    ASSERT_NE(b->taps(), nullptr);
    Stereo x = tone_at(44100, -35);
    // Counting starts here, after the builtin and the tone have taken their memory.
    testing::RtScope scope;
    testing::run_blocks(x, 512, [&](std::span<float> l, std::span<float> r) { b->process(l, r, ProcessContext{}); });
    Stereo empty(0);
    b->process(empty.l, empty.r, ProcessContext{});
    b->reset();
    EXPECT_TRUE(scope.counts().clean());
}

}  // namespace
}  // namespace quelvor
