/*
 * Checks what packing stores and what the cubic reader returns inside, at the edges of and far
 * outside a sample. Most expectations are exact: packed_frame serves as the reference for whole
 * positions, and the general reader as the reference for the inline one. Two tests sweep positions
 * in steps of 0.37 from before the first frame to past the last, so that edge and interior
 * branches both run.
 */
#include "services/samples/packed_samples.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "support/rt_check.h"

namespace quelvor {
namespace {

// A sine whose amplitude falls steadily to about half by the last frame, so its cycles differ in
// height.
std::vector<float> wave(std::size_t n, float scale = 0.8f) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = scale * std::sin(static_cast<float>(i) * 0.05f) * (1.0f - static_cast<float>(i) / (2.0f * static_cast<float>(n)));
    return x;
}

TEST(PackPcm, WhatIsStored) {
    auto a = wave(300);
    // With zero here the difference between channels is exactly the value set below: 1e-7 sits on
    // the limit and counts as equal, 2e-7 is past it and keeps both channels.
    a[100] = 0.0f;
    auto near = a;
    near[100] = 1e-7f;
    auto apart = a;
    apart[100] = 2e-7f;
    struct Case {
        const char* name;
        AudioChannels in;
        std::uint64_t channels, frames, blocks;
        bool stereo;
    };
    // The expected values are stored channels, frames, blocks per channel and stereo source. With
    // no channels the block count stays at its default of 1, while no scales are stored.
    const Case cases[] = {
        {"none", {}, 0, 0, 1, false},
        {"mono, no frames", {{}}, 1, 0, 1, false},
        {"mono", {a}, 1, 300, 2, false},
        {"equal stereo", {a, near}, 1, 300, 2, true},
        {"stereo", {a, apart}, 2, 300, 2, true},
        {"six channels", {a, apart, a, a, a, a}, 2, 300, 2, true},
        {"256 frames", {wave(256)}, 1, 256, 1, false},
        {"257 frames", {wave(257)}, 1, 257, 2, false},
    };
    for (const auto& c : cases) {
        const auto p = pack_pcm(c.in, 44100.0f);
        EXPECT_EQ(p.channels, c.channels) << c.name;
        EXPECT_EQ(p.frames, c.frames) << c.name;
        EXPECT_EQ(p.blocks_per_channel, c.blocks) << c.name;
        EXPECT_EQ(p.stereo_source, c.stereo) << c.name;
        EXPECT_EQ(p.sample_rate, 44100.0f) << c.name;
        EXPECT_EQ(p.samples.size(), c.channels * c.frames) << c.name;
        EXPECT_EQ(p.scales.size(), c.channels * c.blocks) << c.name;
    }
    // One channel without frames still has its one block, with scale 0.
    EXPECT_EQ(pack_pcm({{}}, 48000.0f).scales, std::vector<float>{0.0f});
}

TEST(PackPcm, EachBlockIsScaledToItsPeak) {
    std::vector<float> x(600, 0.0f);
    for (std::size_t i = 0; i < 256; ++i) x[i] = 0.25f * std::sin(static_cast<float>(i));
    // The sine stays within 0.25, so this sample sets the peak of block 0, and being negative it
    // shows that magnitude is what counts.
    x[10] = -0.5f;
    // Block 1 stays silent; block 2 holds a NaN that counts for nothing.
    x[520] = 0.125f;
    x[530] = std::numeric_limits<float>::quiet_NaN();
    const auto p = pack_pcm({x}, 48000.0f);
    ASSERT_EQ(p.scales.size(), 3u);
    EXPECT_EQ(p.scales[0], 0.5f / 32767.0f);
    EXPECT_EQ(p.samples[10], -32767);
    EXPECT_EQ(p.scales[1], 0.0f);
    for (std::size_t i = 256; i < 512; ++i) EXPECT_EQ(p.samples[i], 0);
    EXPECT_EQ(p.scales[2], 0.125f / 32767.0f);
    EXPECT_EQ(p.samples[520], 32767);
    EXPECT_EQ(p.samples[530], 0);
    // Rounding to the nearest step is off by at most half the block's scale; the small extra term
    // allows for float error.
    for (std::size_t i = 0; i < 256; ++i)
        EXPECT_NEAR(packed_frame(p, 0, i), x[i], p.scales[0] * 0.5f + 1e-9f) << i;
    EXPECT_EQ(packed_frame(p, 0, 10), -0.5f);
}

TEST(PackPcm, RoundsHalvesAwayFromZero) {
    // A peak of 32767 makes the scale exactly 1, so the other values are rounded as they stand.
    const auto p = pack_pcm({{32767.0f, 2.5f, -2.5f, 1.5f, -0.4f}}, 48000.0f);
    ASSERT_EQ(p.scales[0], 1.0f);
    EXPECT_EQ(p.samples, (std::vector<std::int16_t>{32767, 3, -3, 2, 0}));
}

TEST(ReadPcmCubic, Positions) {
    std::vector<float> left = wave(100), right(100);
    for (std::size_t i = 0; i < 100; ++i) {
        // The sine starts at 0; the offset makes frame 0 non-zero, without which the edge checks
        // below would prove nothing.
        left[i] += 0.15f;
        right[i] = -left[i] * 0.5f + 0.01f;
    }
    const auto p = pack_pcm({left, right}, 48000.0f);
    ASSERT_EQ(p.channels, 2u);
    const float f0 = packed_frame(p, 0, 0), f1 = packed_frame(p, 0, 1);

    // At a whole position t is 0 and the cubic reduces to p1, hence exact equality. Channel 5
    // falls back to the last stored one, channel 1.
    EXPECT_EQ(read_pcm_cubic(p, 0, 10.0), packed_frame(p, 0, 10));
    EXPECT_EQ(read_pcm_cubic(p, 1, 10.0), packed_frame(p, 1, 10));
    EXPECT_EQ(read_pcm_cubic(p, 5, 10.0), packed_frame(p, 1, 10));
    // Between silence and frame 0: p0 = p1 = 0, p2 = frame 0, p3 = frame 1.
    {
        const float t = 0.5f, c1 = 0.5f * f0, c2 = 2.0f * f0 - 0.5f * f1, c3 = -1.5f * f0 + 0.5f * f1;
        EXPECT_FLOAT_EQ(read_pcm_cubic(p, 0, -0.5), ((c3 * t + c2) * t + c1) * t);
    }
    // Here only p3 is frame 0 and the rest are silence. With t = 0.5 the cubic gives -0.0625 times
    // frame 0: smaller, and of opposite sign.
    const float before = read_pcm_cubic(p, 0, -1.5);
    EXPECT_NE(before, 0.0f);
    EXPECT_LT(std::fabs(before), std::fabs(f0));
    EXPECT_TRUE(std::signbit(before) != std::signbit(f0) || f0 == 0.0f);
    for (double at : {-2.0, -3.5, -1e300, 101.0, 101.5, 1e300})
        EXPECT_EQ(read_pcm_cubic(p, 0, at), 0.0f) << at;
    // Position 100.5 is past the last frame, 99, but that frame is still p0, so the read is not
    // yet silent.
    EXPECT_NE(read_pcm_cubic(p, 0, 100.5), 0.0f);

    const auto mono = pack_pcm({left}, 48000.0f);
    EXPECT_EQ(read_pcm_cubic(mono, 1, 42.25), read_pcm_cubic(mono, 0, 42.25));
    const auto empty = pack_pcm({}, 48000.0f);
    EXPECT_EQ(read_pcm_cubic(empty, 0, 0.0), 0.0f);
    EXPECT_EQ(read_pcm_cubic(pack_pcm({{}}, 48000.0f), 0, 0.0), 0.0f);
}

TEST(ReadPcmCubic, IsRealTimeSafe) {
    // Packing allocates its vectors, so it is done before the scope opens and the reads alone run
    // inside it.
    const auto p = pack_pcm({wave(2000), wave(2000, 0.3f)}, 48000.0f);
    float sum = 0.0f;
    testing::RtScope scope;
    for (double pos = -4.0; pos < 2004.0; pos += 0.37) sum += read_pcm_cubic(p, 0, pos) + read_pcm_cubic(p, 1, pos);
    EXPECT_TRUE(scope.counts().clean());
    EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace quelvor

namespace quelvor {
namespace {

TEST(ReadPcmCubic, FastPathReadsTheSameValues) {
    // 700 frames make three blocks, so the sweep also crosses places where neighbours have
    // different scales.
    AudioChannels ch(2, std::vector<float>(700));
    for (std::size_t i = 0; i < 700; ++i) {
        ch[0][i] = std::sin(0.05f * static_cast<float>(i));
        ch[1][i] = 0.5f * std::cos(0.11f * static_cast<float>(i));
    }
    const PackedSamples s = pack_pcm(ch, 48000.0f);
    for (double pos = -4.0; pos < 705.0; pos += 0.37)
        for (std::uint64_t c = 0; c < 3; ++c)
            EXPECT_EQ(read_pcm_cubic_fast(s, c, pos), read_pcm_cubic(s, c, pos)) << pos << " channel " << c;
}

}  // namespace
}  // namespace quelvor
