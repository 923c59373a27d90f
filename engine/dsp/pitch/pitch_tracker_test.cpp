/*
 * Feeds synthetic tones, vibrato, noise and silence through the tracker and checks when it locks,
 * how close the period comes and how it lets go. Most signal tests go through a helper that pushes
 * samples in order and keeps a snapshot after each analysis, so hysteresis can be checked step by
 * step. Signals that carry a phase or a noise seed rely on being called exactly once per sample.
 */
#include "dsp/pitch/pitch_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "support/rt_check.h"

namespace quelvor {
namespace {

constexpr double two_pi = 6.283185307179586;

// Sample is the host index of the push that ran the analysis, while period counts analysis
// samples; multiply it by the tracker's factor before comparing with host-rate values.
struct Analysis {
    std::size_t sample;
    bool locked;
    float period;
    float clarity;
    std::uint8_t unvoiced_count;
};

// Every analysis the tracker reports while fed `n` samples of `signal`.
std::vector<Analysis> run(PitchTracker& t, std::size_t n, const std::function<float(std::size_t)>& signal) {
    std::vector<Analysis> out;
    // Sized for the densest case here: at 8000 Hz the factor is 1 and a locked tracker analyses
    // every 16 samples. The vector would still grow if this fell short.
    out.reserve(n / 16 + 1);
    for (std::size_t i = 0; i < n; ++i)
        if (pitch_tracker_push(t, signal(i))) out.push_back({i, t.locked, t.period, t.clarity, t.unvoiced_count});
    return out;
}

PitchTracker tracker_at(float rate, float lo, float hi) {
    PitchTracker t = new_pitch_tracker();
    pitch_tracker_set_rate(t, rate);
    pitch_tracker_set_range(t, lo, hi);
    return t;
}

TEST(PitchTracker, DecimationFactorPerRate) {
    // The factor is the rate over 12000, rounded, and at least 1: 44100 gives 3.675, so 4 and an
    // analysis rate of 11025, while 8000 gives 0.67, so 1 and no decimation.
    const struct {
        float rate;
        std::uint64_t factor;
    } cases[] = {{48000, 4}, {44100, 4}, {96000, 8}, {8000, 1}, {192000, 16}};
    for (auto c : cases) {
        PitchTracker t = new_pitch_tracker();
        pitch_tracker_set_rate(t, c.rate);
        EXPECT_EQ(t.factor, c.factor) << c.rate;
        EXPECT_FLOAT_EQ(t.analysis_rate, c.rate / static_cast<float>(c.factor));
    }
}

TEST(PitchTracker, RangeToLags) {
    // At 12000 Hz, 720 Hz is 16.67 samples, rounded down to 16, and 90 Hz is 133.3, rounded up to
    // 134, so rounding widens the range.
    PitchTracker t = tracker_at(48000, 90, 720);
    EXPECT_EQ(t.lag_min, 16u);
    EXPECT_EQ(t.lag_max, 134u);
    pitch_tracker_set_range(t, 60, 1200);
    EXPECT_EQ(t.lag_min, 10u);
    EXPECT_EQ(t.lag_max, 200u);
    // Both ends hit their limits: 20000 Hz would be lag 0 and is raised to 3, and 20 Hz would be
    // lag 600 and is cut to 258.
    pitch_tracker_set_range(t, 20, 20000);
    EXPECT_EQ(t.lag_min, 3u);
    EXPECT_EQ(t.lag_max, 258u);
    pitch_tracker_set_rate(t, 44100);  // the range survives a new rate
    EXPECT_EQ(t.lag_max, 258u);
}

TEST(PitchTracker, SteadySineLocksOnThirdVoicedAnalysis) {
    PitchTracker t = tracker_at(48000, 60, 1200);
    auto a = run(t, 48000, [](std::size_t i) { return 0.5f * static_cast<float>(std::sin(two_pi * 220.0 * i / 48000.0)); });
    std::size_t first_voiced = a.size(), first_locked = a.size();
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (first_voiced == a.size() && a[k].period > 0) first_voiced = k;
        if (first_locked == a.size() && a[k].locked) first_locked = k;
    }
    ASSERT_LT(first_locked, a.size());
    // The agreement count reaches 1, 2 and 3 on successive voiced analyses, and locking needs more
    // than 2.
    EXPECT_EQ(first_locked, first_voiced + 2);
    const Analysis& last = a.back();
    EXPECT_TRUE(last.locked);
    EXPECT_NEAR(static_cast<float>(t.factor) * last.period, 48000.0f / 220.0f, 0.5f);
    EXPECT_GT(last.clarity, 0.95f);
    // Locked analyses run every 2 ms (24 analysis samples = 96 host samples).
    EXPECT_EQ(a.back().sample - a[a.size() - 2].sample, 96u);
}

struct ToneCase {
    float rate;
    double hz;
    float lo, hi;
};

// The 1 percent tolerance rules out octave errors and also whole-lag answers: 880 Hz at 96000 is
// 13.64 analysis samples, and rounding that to 14 would be 2.7 percent off. This makes the peak
// interpolation part of what is tested.
TEST(PitchTracker, TracksTonesAcrossRatesAndRanges) {
    const ToneCase cases[] = {
        {48000, 110, 60, 440}, {44100, 330, 90, 720}, {96000, 880, 140, 1200}, {48000, 65, 60, 1200}, {8000, 200, 90, 720},
    };
    for (auto c : cases) {
        PitchTracker t = tracker_at(c.rate, c.lo, c.hi);
        // A buzzy tone with harmonics, as a voice has.
        auto a = run(t, static_cast<std::size_t>(c.rate), [&](std::size_t i) {
            double ph = two_pi * c.hz * static_cast<double>(i) / c.rate;
            return static_cast<float>(0.4 * std::sin(ph) + 0.25 * std::sin(2 * ph + 0.3) + 0.15 * std::sin(3 * ph + 1.1));
        });
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(a.back().locked) << c.rate << " " << c.hz;
        EXPECT_NEAR(static_cast<double>(t.factor) * a.back().period, c.rate / c.hz, 0.01 * c.rate / c.hz) << c.hz;
    }
}

TEST(PitchTracker, FollowsVibratoInNoise) {
    PitchTracker t = tracker_at(48000, 90, 720);
    std::uint32_t seed = 12345;
    double phase = 0;
    std::vector<double> true_hz(48000 * 2);
    auto a = run(t, true_hz.size(), [&](std::size_t i) {
        // Swings half a semitone, or 50 cents, either way, so a tracker stuck at 300 Hz would miss
        // the 40-cent limit. The phase is accumulated because computing it from the current
        // frequency and time would make the tone jump as the pitch moves.
        double hz = 300.0 * std::pow(2.0, 0.5 / 12.0 * std::sin(two_pi * 5.5 * i / 48000.0));
        true_hz[i] = hz;
        phase += two_pi * hz / 48000.0;
        // Xorshift noise from a fixed seed, so runs repeat; the seed must not be zero, or it would
        // stay zero. The scale maps the 32-bit value to about -0.5 to 0.5.
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        float noise = static_cast<float>(seed) * 2.3283064e-10f - 0.5f;
        return static_cast<float>(0.3 * std::sin(phase) + 0.15 * std::sin(2 * phase) + 0.02 * noise);
    });
    std::size_t locked = 0, checked = 0;
    for (const auto& x : a) {
        if (x.sample < 24000) continue;
        ++checked;
        if (!x.locked) continue;
        ++locked;
        double hz = 48000.0 / (static_cast<double>(t.factor) * x.period);
        double err_cents = 1200.0 * std::log2(hz / true_hz[x.sample]);
        EXPECT_LT(std::fabs(err_cents), 40.0) << x.sample;  // the analysis window lags the vibrato a little
    }
    EXPECT_EQ(locked, checked);
}

TEST(PitchTracker, StoppedNoteHoldsOneAnalysisThenClears) {
    PitchTracker t = tracker_at(48000, 90, 720);
    auto tone = [](std::size_t i) { return 0.5f * static_cast<float>(std::sin(two_pi * 220.0 * i / 48000.0)); };
    run(t, 24000, tone);
    ASSERT_TRUE(t.locked);
    float held = t.period;
    // Silence: the ring needs a few analyses to empty before the gate closes.
    std::vector<Analysis> after = run(t, 9600, [](std::size_t) { return 0.0f; });
    std::size_t first_unvoiced = after.size();
    for (std::size_t k = 0; k < after.size(); ++k)
        if (after[k].unvoiced_count == 1) {
            first_unvoiced = k;
            break;
        }
    // The next entry is read below, so it has to exist as well.
    ASSERT_LT(first_unvoiced + 1, after.size());
    EXPECT_TRUE(after[first_unvoiced].locked);
    EXPECT_GT(after[first_unvoiced].period, 0.0f);
    // The period need not equal the one before silence: analyses whose window holds part tone and
    // part silence can still count as voiced and shift it slightly.
    EXPECT_NEAR(after[first_unvoiced].period, held, 0.05f * held);
    EXPECT_EQ(after[first_unvoiced + 1].unvoiced_count, 2u);
    EXPECT_FALSE(after[first_unvoiced + 1].locked);
    EXPECT_EQ(after[first_unvoiced + 1].period, 0.0f);
}

TEST(PitchTracker, JumpNeedsThreeAgreeingAnalyses) {
    PitchTracker t = tracker_at(48000, 90, 720);
    double phase = 0;
    double hz = 400;
    auto tone = [&](std::size_t) {
        phase += two_pi * hz / 48000.0;
        return 0.5f * static_cast<float>(std::sin(phase));
    };
    run(t, 24000, tone);
    ASSERT_TRUE(t.locked);
    const float old_period = t.period;
    hz = 200;  // an octave down: the old period is no peak any more
    auto a = run(t, 9600, tone);
    // While the window fills with the new note the period may drift with the
    // mixture; once the far peak wins, the held period is reported twice and
    // the new one from the third analysis.
    std::size_t first_new = a.size();
    for (std::size_t k = 0; k < a.size(); ++k)
        if (std::fabs(a[k].period / (2 * old_period) - 1) < 0.05f) {
            first_new = k;
            break;
        }
    ASSERT_LT(first_new, a.size());
    ASSERT_GE(first_new, 2u);
    // Exact equality holds because a pending jump reports the previous period itself, not a new
    // measurement.
    EXPECT_EQ(a[first_new - 1].period, a[first_new - 2].period);
    EXPECT_LT(std::fabs(a[first_new - 1].period / old_period - 1), 0.2f);
    EXPECT_TRUE(a[first_new].locked);
    EXPECT_EQ(t.jump_count, 0u);  // later analyses find the new period near
}

TEST(PitchTracker, QuietOrFadedInputStaysUnvoiced) {
    {
        PitchTracker t = tracker_at(48000, 90, 720);
        // Mean power 2e-7 after the filters: below the floor.
        auto a = run(t, 24000, [](std::size_t i) { return 6.3e-4f * static_cast<float>(std::sin(two_pi * 220.0 * i / 48000.0)); });
        for (const auto& x : a) EXPECT_FALSE(x.locked);
    }
    {
        PitchTracker t = tracker_at(48000, 90, 720);
        // Mean power falls from about 0.125 to 1.25e-5, well above the absolute floor but below
        // 2.5e-4 of the peak, about 3.1e-5. The peak fades 2 percent per analysis, so the run must
        // stay short: after roughly 45 analyses the quiet tone would pass the gate again.
        run(t, 24000, [](std::size_t i) { return 0.5f * static_cast<float>(std::sin(two_pi * 220.0 * i / 48000.0)); });
        ASSERT_TRUE(t.locked);
        // 40 dB down right after a loud passage: the power peak gates it.
        auto a = run(t, 4800, [](std::size_t i) { return 0.005f * static_cast<float>(std::sin(two_pi * 220.0 * i / 48000.0)); });
        EXPECT_FALSE(a.back().locked);
        EXPECT_EQ(a.back().clarity, 0.0f);
    }
}

TEST(PitchTracker, WhiteNoiseNeverLocksAndClearForgets) {
    PitchTracker t = tracker_at(48000, 60, 1200);
    std::uint32_t seed = 99;
    auto a = run(t, 48000, [&](std::size_t) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return static_cast<float>(seed) * 2.3283064e-10f - 0.5f;
    });
    for (const auto& x : a) EXPECT_FALSE(x.locked);
    run(t, 24000, [](std::size_t i) { return 0.5f * static_cast<float>(std::sin(two_pi * 220.0 * i / 48000.0)); });
    ASSERT_TRUE(t.locked);
    // Clearing must drop the lock and the history yet keep the configured range, so lag_min is
    // still 12000 / 1200 = 10.
    pitch_tracker_clear(t);
    EXPECT_FALSE(t.locked);
    EXPECT_EQ(t.period, 0.0f);
    EXPECT_EQ(t.write_count, 0u);
    EXPECT_EQ(t.lag_min, 10u);
}

TEST(PitchTracker, PushAllocatesNothing) {
    PitchTracker t = tracker_at(48000, 60, 1200);
    // Opened after construction and setup, so only the pushes and the sine fall inside the
    // measured scope.
    testing::RtScope scope;
    for (std::size_t i = 0; i < 48000; ++i) pitch_tracker_push(t, 0.5f * static_cast<float>(std::sin(two_pi * 220.0 * i / 48000.0)));
    EXPECT_TRUE(scope.counts().clean());
}

}  // namespace
}  // namespace quelvor
