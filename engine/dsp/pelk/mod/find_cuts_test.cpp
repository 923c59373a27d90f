// Cutting generated recordings, judged by measurement: where the cuts start
// and which pitch each carries.
#include "dsp/pelk/mod/find_cuts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quelvor {
namespace {

constexpr float k_sr = 48000.0f;

// Sine notes with 5 Hz vibrato of +-20 cents, 40 ms gaps; note k starts at k * 0.4 s.
std::vector<float> sung_line(const std::vector<double>& midi) {
    // The extra 4800 samples leave 100 ms of silence after the last note's slot.
    std::vector<float> x(static_cast<std::size_t>(0.4 * k_sr * static_cast<double>(midi.size())) + 4800, 0.0f);
    for (std::size_t k = 0; k < midi.size(); ++k) {
        const std::size_t at = static_cast<std::size_t>(0.4 * k_sr * static_cast<double>(k));
        const std::size_t len = static_cast<std::size_t>(0.36 * k_sr);
        double phase = 0;
        for (std::size_t i = 0; i < len; ++i) {
            const double t = static_cast<double>(i) / k_sr;
            const double hz = 440.0 * std::pow(2.0, (midi[k] - 69.0 + 0.2 * std::sin(2 * M_PI * 5 * t)) / 12.0);
            // The phase is summed sample by sample, because the vibrato changes the frequency
            // within the note.
            phase += 2 * M_PI * hz / k_sr;
            // 10 ms ramps at both ends of the 360 ms note avoid steps in the signal that could act
            // as extra transients.
            const double env = std::min({1.0, t / 0.01, (0.36 - t) / 0.01});
            x[at + i] = static_cast<float>(0.5 * env * std::sin(phase));
        }
    }
    return x;
}

// Decaying noise clicks at the given times.
std::vector<float> clicks(const std::vector<double>& at, double seconds, const std::vector<float>& levels = {}) {
    std::vector<float> x(static_cast<std::size_t>(seconds * k_sr), 0.0f);
    // The fixed seed makes the noise the same on every run and in every call with the same
    // arguments.
    std::uint32_t s = 7;
    for (std::size_t c = 0; c < at.size(); ++c) {
        const double a = at[c];
        // Clicks without a level of their own get 0.8, so an empty list gives equal levels.
        const float level = c < levels.size() ? levels[c] : 0.8f;
        const auto from = static_cast<std::size_t>(a * k_sr);
        for (std::size_t i = 0; i < 9600 && from + i < x.size(); ++i) {
            s ^= s << 13; s ^= s >> 17; s ^= s << 5;
            // The remainder 0 to 2000 maps to -1 to 1. The envelope falls by a factor e every 800
            // samples, so after the 9600 samples of a click it is down to about e^-12.
            x[from + i] = level * std::exp(-static_cast<float>(i) / 800.0f) * (static_cast<float>(s % 2001) / 1000.0f - 1.0f);
        }
    }
    return x;
}

std::vector<float> tone(double hz, double seconds, float level = 0.5f) {
    std::vector<float> x(static_cast<std::size_t>(seconds * k_sr));
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = level * static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(i) / k_sr));
    return x;
}

// Compares exactly, without tolerance: both lists are expected to come from the same computation
// on the same input.
bool same_cuts(const std::vector<Slice>& a, const std::vector<Slice>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].s != b[i].s || a[i].e != b[i].e || a[i].pitch != b[i].pitch) return false;
    return true;
}

// Six notes are above the three that note cutting needs before it falls back to transients, and a
// cap of 16 leaves room for them all.
TEST(FindCuts, SungLineGivesOneCutPerNoteAtItsPitch) {
    const std::vector<double> midi = {57, 60, 64, 62, 67, 55};
    const auto x = sung_line(midi);
    const auto cuts = find_cuts(x, k_sr, {CutMethod::notes}, 16);
    ASSERT_EQ(cuts.size(), midi.size());
    for (std::size_t k = 0; k < cuts.size(); ++k) {
        ASSERT_TRUE(cuts[k].pitch) << k;
        EXPECT_NEAR(*cuts[k].pitch, midi[k], 0.3) << k;
        EXPECT_NEAR(cuts[k].s, 0.4 * static_cast<double>(k), 0.035) << k;  // onset or 30 ms lead, then a crossing
        // The notes sound for 0.36 s, so a cut must reach almost to the end of its note.
        EXPECT_GT(cuts[k].e, 0.4 * static_cast<double>(k) + 0.34) << k;
        if (k > 0) {
            EXPECT_GE(cuts[k].s, cuts[k - 1].e);
        }
        // Cut times are sample indices divided by the rate; rounding recovers the index, where
        // truncation could land one sample low.
        const auto u = static_cast<std::size_t>(std::lround(cuts[k].s * k_sr));
        bool crossing_near = false;  // then the start must sit on one
        // 96 samples are the 2 ms that aligned_start searches on either side at 48 kHz.
        for (std::size_t i = u - 96; i < u + 96; ++i) crossing_near |= x[i - 1] <= 0.0f && x[i] > 0.0f;
        if (crossing_near) {
            EXPECT_TRUE(x[u - 1] <= 0.0f && x[u] > 0.0f) << k;
        }
    }
}

TEST(FindCuts, ClicksCutByTransientsAndNotesFallBack) {
    const std::vector<double> at = {0.0, 0.25, 0.5, 0.8, 1.1};
    const auto x = clicks(at, 1.5);
    const auto cuts = find_cuts(x, k_sr, {CutMethod::transients}, 16);
    ASSERT_EQ(cuts.size(), at.size());
    for (std::size_t k = 0; k < at.size(); ++k) {
        EXPECT_NEAR(cuts[k].s, at[k], 0.004) << k;
        // A cut may not run into the next click; the 4 ms allow for the tolerance on where that
        // click's onset is found.
        EXPECT_LE(cuts[k].e, k + 1 < at.size() ? at[k + 1] + 0.004 : 1.5);
        // The clicks are noise, so too few frames have a pitch for the cut to carry one.
        EXPECT_FALSE(cuts[k].pitch) << k;
    }
    // Fewer than three notes: the notes method is the transients result.
    EXPECT_TRUE(same_cuts(find_cuts(x, k_sr, {CutMethod::notes}, 16), cuts));
    // Cap 2 keeps the two strongest clicks, back in time order; cap 0 keeps one.
    const auto y = clicks(at, 1.5, {0.3f, 0.8f, 0.5f, 0.9f, 0.4f});
    // The clicks share one decay, so their level should decide the score: 0.8 at 0.25 s and 0.9 at
    // 0.8 s stay.
    const auto two = find_cuts(y, k_sr, {CutMethod::transients}, 2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_NEAR(two[0].s, 0.25, 0.004);
    EXPECT_NEAR(two[1].s, 0.8, 0.004);
    const auto one = find_cuts(y, k_sr, {CutMethod::transients}, 0);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NEAR(one[0].s, 0.8, 0.004);
}

TEST(FindCuts, LateFirstOnsetGetsACutFromTheFirstAudibleSample) {
    // Quiet lead-in then a click: the lead-in starts its own cut.
    auto x = clicks({0.5}, 1.0);
    // The lead-in runs from 0.1 s to 0.5 s at level 0.1. The click peaks at 0.8 or less, so the 3
    // % threshold is at most 0.024, which the sine passes within about ten samples.
    for (std::size_t i = 4800; i < 24000; ++i) x[i] += 0.1f * static_cast<float>(std::sin(2 * M_PI * 220 * static_cast<double>(i) / k_sr));
    const auto cuts = find_cuts(x, k_sr, {CutMethod::transients}, 16);
    ASSERT_GE(cuts.size(), 2u);
    EXPECT_NEAR(cuts.front().s, 0.1, 0.003);
    EXPECT_NEAR(cuts.back().s, 0.5, 0.004);
}

TEST(FindCuts, GridStepsAndLimits) {
    const auto x = tone(330, 2.0);
    // The step is grid * 60 / bpm after the limits: tempos 0 and 10 count as 20, giving 0.5 * 60 /
    // 20 = 1.5 s, and grids 0 and -2 count as 0.0625 beats, giving 31.25 ms.
    struct Case { double grid, bpm; double step; } cases[] = {
        {0.5, 120, 0.25}, {0.5, 0, 1.5}, {0.5, 10, 1.5}, {0, 120, 0.03125}, {-2, 120, 0.03125}, {0.75, 60, 0.75},
    };
    for (const auto& c : cases) {
        const auto cuts = find_cuts(x, k_sr, {CutMethod::grid, c.grid, c.bpm}, 48);
        // 31.25 ms cells are 60 ms or less and are all dropped.
        if (c.step < 0.06) {
            EXPECT_TRUE(cuts.empty()) << c.grid;
            continue;
        }
        // A shorter last cell still counts: 2.0 / 0.75 = 2.67 gives three cuts. Subtracting 1e-9
        // stops a rounding error from turning an exact 8 into 9.
        ASSERT_EQ(cuts.size(), static_cast<std::size_t>(std::ceil(2.0 / c.step - 1e-9))) << c.grid << " " << c.bpm;
        for (std::size_t k = 0; k < cuts.size(); ++k) {
            // Ends are not moved to a crossing, so they match the grid to rounding error, unlike
            // the starts.
            EXPECT_NEAR(cuts[k].e, std::min(2.0, c.step * static_cast<double>(k + 1)), 1e-9);
            EXPECT_NEAR(cuts[k].s, c.step * static_cast<double>(k), 0.002);  // moved to a crossing within 2 ms
            ASSERT_TRUE(cuts[k].pitch);
            EXPECT_NEAR(*cuts[k].pitch, 12 * std::log2(330.0 / 440) + 69, 0.1);
        }
    }
    // Quiet cells (1 % of the peak or less) are dropped.
    auto y = tone(330, 1.0);
    // Silences the second of four 0.25 s cells almost fully: its RMS is about 0.0035, under 1 % of
    // the 0.5 peak. The cut at index 1 is therefore the third cell, at 0.5 s.
    for (std::size_t i = 12000; i < 24000; ++i) y[i] *= 0.01f;
    const auto cuts = find_cuts(y, k_sr, {CutMethod::grid, 0.5, 120}, 48);
    ASSERT_EQ(cuts.size(), 3u);
    EXPECT_NEAR(cuts[1].s, 0.5, 0.002);
}

TEST(FindCuts, SilenceAndTinyInputsGiveNothing) {
    const std::vector<float> silence(96000, 0.0f);
    for (auto kind : {CutMethod::notes, CutMethod::transients, CutMethod::grid})
        EXPECT_TRUE(find_cuts(silence, k_sr, {kind}, 16).empty()) << int(kind);
    const std::vector<float> one = {0.5f};
    // A single sample gives an empty track, so the notes method falls back to transients, where a
    // one-sample segment is far below the 60 ms minimum.
    EXPECT_TRUE(find_cuts(one, k_sr, {CutMethod::notes}, 16).empty());
    EXPECT_TRUE(find_cuts({}, k_sr, {CutMethod::grid}, 16).empty());
    EXPECT_TRUE(cut_pitch_track(one, k_sr).empty());
}

TEST(FindCuts, PitchTrackRangeAndSmoothing) {
    // 96 kHz: the lag stops at 1023, so 80 Hz is not found but 200 Hz is.
    const auto low = cut_pitch_track(std::vector<float>(tone(80, 0.5)), 96000.0f);
    for (float p : low) EXPECT_FALSE(p > 0.0f && std::fabs(p - 80.0f) < 2.0f);
    std::vector<float> hi(48000);
    // 200 Hz at 96 kHz is a period of 480 samples, well inside the searched lags of 87 to 1023.
    for (std::size_t i = 0; i < hi.size(); ++i) hi[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 200 * static_cast<double>(i) / 96000));
    const auto track = cut_pitch_track(hi, 96000.0f);
    ASSERT_FALSE(track.empty());
    // The middle frame has neighbours on both sides, so this value has gone through the median.
    EXPECT_NEAR(track[track.size() / 2], 200.0f, 0.5f);
}

}  // namespace
}  // namespace quelvor
