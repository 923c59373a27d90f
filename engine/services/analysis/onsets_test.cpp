#include "services/analysis/onsets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quelvor {
namespace {

// Quiet noise with short loud bursts at the given sample positions.
std::vector<float> bursts(std::size_t length, std::initializer_list<std::size_t> at) {
    std::vector<float> x(length, 0.0f);
    std::uint32_t s = 0x9e3779b9u;
    auto noise = [&] {
        s ^= s << 13; s ^= s >> 17; s ^= s << 5;
        return float(s % 20001) / 10000.0f - 1.0f;
    };
    for (float& v : x) v = 0.001f * noise();
    for (std::size_t p : at)
        for (std::size_t i = p; i < std::min(length, p + 2000); ++i)
            x[i] = 0.8f * noise() * std::exp(-float(i - p) / 400.0f);
    return x;
}

TEST(Onsets, TooShortOrSilentGivesNothing) {
    EXPECT_TRUE(detect_onsets(std::vector<float>(1000, 0.5f), 48000.0f).empty());
    EXPECT_TRUE(detect_onsets(bursts(1024 + 2 * 256, {700}), 48000.0f).empty());  // three frames
    EXPECT_TRUE(detect_onsets(std::vector<float>(48000, 0.0f), 48000.0f).empty());
}

TEST(Onsets, FourFramesAllowOnlyTheInnerFrames) {
    auto x = bursts(1024 + 3 * 256, {1100});
    auto onsets = detect_onsets(x, 48000.0f);
    ASSERT_EQ(onsets.size(), 1u);
    // frame 1 or 2: the search ends at 1280 or 1536 samples
    EXPECT_GE(onsets[0], 1u);
    EXPECT_LE(onsets[0], 1536u);
}

TEST(Onsets, BurstsAreFoundOnTheGrid) {
    const std::size_t at[] = {10000, 30000, 52000};
    auto x = bursts(70000, {10000, 30000, 52000});
    auto onsets = detect_onsets(x, 48000.0f);
    ASSERT_EQ(onsets.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_LE(onsets[k], at[k] + 32) << k;
        EXPECT_GE(onsets[k] + 64, at[k]) << k;
        // on the 32-sample grid of its search range, which starts at 256 (j - 1)
        EXPECT_EQ(onsets[k] % 32, 0u) << k;
    }
}

TEST(Onsets, MinimumGapMergesCloseTransients) {
    // 48 kHz: 2880 samples / 256 = 11 frames; bursts 5 frames apart give one onset
    auto x = bursts(40000, {10000, 10000 + 5 * 256});
    EXPECT_EQ(detect_onsets(x, 48000.0f).size(), 1u);
    // at a low rate the gap is one frame and both are found
    auto y = bursts(40000, {10000, 10000 + 8 * 256});
    EXPECT_EQ(detect_onsets(y, 48000.0f).size(), 1u);
    EXPECT_EQ(detect_onsets(y, 8000.0f).size(), 2u);
}

TEST(Onsets, TransientNearTheStartSearchesFromSampleOne) {
    std::vector<float> x(8192, 0.0f);
    for (std::size_t i = 1; i < 8192; ++i) x[i] = (i % 2 ? 0.9f : -0.9f) * std::exp(-float(i) / 300.0f);
    x[0] = 0.0f;
    auto onsets = detect_onsets(x, 48000.0f);
    ASSERT_FALSE(onsets.empty());
    EXPECT_EQ(onsets[0], 1u);
}

NoteMeasure measure(std::vector<float> pitches, NoteMeasureContext ctx = {3, 256, 48000.0f},
                    std::uint64_t first = 10) {
    std::vector<NoteMeasure> out;
    measure_note_segment(ctx, NoteSegment{first, std::move(pitches)}, out);
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? NoteMeasure{} : out[0];
}

TEST(NoteMeasure, SteadyPitches) {
    struct Case { float pitch; std::int32_t note; float cents; };
    for (Case c : {Case{60.25f, 60, 25.0f}, Case{61.5f, 62, -50.0f}, Case{-0.5f, -1, 50.0f}, Case{69.0f, 69, 0.0f}}) {
        NoteMeasure m = measure(std::vector<float>(20, c.pitch));
        EXPECT_EQ(m.note, c.note) << c.pitch;
        EXPECT_FLOAT_EQ(m.cents, c.cents) << c.pitch;
        EXPECT_EQ(m.pitch, c.pitch);
        EXPECT_EQ(m.drift_cents, 0.0f);
        EXPECT_EQ(m.wobble_cents, 0.0f);
        EXPECT_EQ(m.start_frame, 10u);
        EXPECT_EQ(m.end_frame, 30u);
        EXPECT_EQ(m.start_sample, 2560u);
        EXPECT_EQ(m.end_sample, 30u * 256u);
    }
}

TEST(NoteMeasure, TrimmedMedianOfThirtyFrames) {
    // 30 frames trim 5 at each end: the outliers there do not move the median
    std::vector<float> p(30, 60.0f);
    for (int i = 0; i < 5; ++i) p[i] = 50.0f, p[29 - i] = 70.0f;
    for (int i = 5; i < 25; ++i) p[i] = 60.0f + 0.01f * float(i - 5);  // 60.00 .. 60.19
    NoteMeasure m = measure(p);
    EXPECT_FLOAT_EQ(m.pitch, 60.10f);  // upper middle of 20 values
    EXPECT_EQ(m.note, 60);
}

TEST(NoteMeasure, DriftAndWobble) {
    // hop 480 at 48 kHz: h = 8640 / 480 / 2 = 9 frames either side
    NoteMeasureContext ctx{1, 480, 48000.0f};
    std::vector<float> p(60);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = 60.0f + (i % 2 ? 0.1f : -0.1f);
    NoteMeasure wobbly = measure(p, ctx);
    EXPECT_NEAR(wobbly.wobble_cents, 10.0f, 0.6f);
    EXPECT_LT(wobbly.drift_cents, 1.5f);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = 60.0f + float(i) / 59.0f;  // one semitone up
    NoteMeasure rising = measure(p, ctx);
    // the slow line over frames 8 .. 51 runs from the mean of frames 0 .. 17
    // to that of 42 .. 59 (clipped at both ends): 42/59 of a semitone
    EXPECT_NEAR(rising.drift_cents, 100.0f * 42.0f / 59.0f, 1e-3f);
    EXPECT_LT(rising.wobble_cents, 10.0f);
}

TEST(NoteMeasure, AbsentOrShortSegmentsAppendNothing) {
    std::vector<NoteMeasure> out;
    NoteMeasureContext ctx{8, 256, 48000.0f};
    measure_note_segment(ctx, std::nullopt, out);
    measure_note_segment(ctx, NoteSegment{0, std::vector<float>(7, 60.0f)}, out);
    measure_note_segment(ctx, NoteSegment{0, {}}, out);
    EXPECT_TRUE(out.empty());
    measure_note_segment(ctx, NoteSegment{0, std::vector<float>(8, 60.0f)}, out);
    EXPECT_EQ(out.size(), 1u);
}

}  // namespace
}  // namespace quelvor
