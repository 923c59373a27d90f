/*
 * Checks the graph arithmetic against values worked out by hand, one test for each kind of graph.
 * Small round rectangles make pixel positions easy to read as levels, and the cases sit on
 * breakpoints, range ends and out-of-range indices.
 */
#include "fx/generic_graphs.h"

#include <gtest/gtest.h>

namespace quelvor::panel {
namespace {

TEST(BandGain, CurveShape) {
    struct Case { float level, gain; } cases[] = {
        {-80, 0}, {-70, 9}, {-64, 14.4f}, {-60, 15.6f}, {-40, 3.6f}, {-34, 0}, {-16, 0}, {-8, -6}, {0, -12},
    };
    for (const auto& c : cases) EXPECT_NEAR(band_gain_db(1.0f, c.level), c.gain, 1e-4f) << c.level;
    // The 18 dB cap is reached only at -64 dB and below, where the fade is 0.8 or less, so the
    // gain itself peaks at 15.6.
    for (float l = -80; l <= 0; l += 1) {
        EXPECT_LT(band_gain_db(1.0f, l), 18.0f);
        EXPECT_EQ(band_gain_db(0.0f, l), 0.0f);
    }
    // Amount 0 gives a flat line at mid height. Band 1 of a 300 px plot starts at 100 and is 100 -
    // 12 = 88 px wide.
    auto pts = band_gain_points(0.0f, {0, 0, 300, 100}, 1);
    ASSERT_EQ(pts.size(), 81u);
    EXPECT_EQ(pts.front(), (Point{100, 50}));
    EXPECT_EQ(pts.back(), (Point{188, 50}));
}

TEST(BarLevel, GateAndPumpCycles) {
    EXPECT_EQ(bar_cycles(13), 16.0);
    EXPECT_EQ(bar_cycles(3), 1.0);
    EXPECT_EQ(bar_cycles(7), 4.0);
    EXPECT_EQ(bar_cycles(0), bar_cycles(1));
    EXPECT_EQ(bar_cycles(99), bar_cycles(15));
    // Gater, 16 open steps of a sixteenth, each closed for its last fifth.
    int open = 0;
    for (int k = 0; k < 1600; ++k) open += bar_level_gain(false, 1, 13, 1.0f, k / 1600.0f) == 1.0f;
    EXPECT_NEAR(open / 1600.0, 0.8, 0.01);
    // Position 1.5 / 16 is halfway through the second step, before the closed last fifth, so the
    // pattern alone shuts it.
    EXPECT_EQ(bar_level_gain(false, 0, 13, 1.0f, 1.5f / 16.0f), 0.0f);  // pattern 0: step 2 is closed
    EXPECT_EQ(bar_level_gain(false, 0, 13, 0.25f, 1.5f / 16.0f), 0.75f);
    EXPECT_EQ(bar_level_gain(false, 99, 13, 1.0f, 3.5f / 16.0f), 0.0f);  // pattern 7, step 4 closed
    auto pts = bar_level_points(true, 2, 3, 1.0f, {0, 0, 600, 100});
    ASSERT_EQ(pts.size(), 601u);
    EXPECT_EQ(pts.front().y, 100.0f);  // p^2 starts closed
    // The last sample stops at 0.9999 of the cycle, so the level is just short of full.
    EXPECT_NEAR(pts.back().y, 0.0f, 0.1f);
}

TEST(TailDecay, SpanTicksAndLines) {
    EXPECT_EQ(tail_span_seconds(2.0f), 4.0f);
    EXPECT_EQ(tail_tick_step(4.0f), 1.0f);
    EXPECT_EQ(tail_span_seconds(40.0f), 52.0f);
    EXPECT_EQ(tail_tick_step(52.0f), 9.0f);
    // At 60 px high, one pixel is one dB.
    Rect p{0, 0, 100, 60};
    auto line = tail_decay_points(2.0f, false, p);
    ASSERT_EQ(line.size(), 101u);
    EXPECT_EQ(line[50].y, 60.0f);  // 2 s of 4: at the bottom
    EXPECT_EQ(line[100].y, 60.0f);
    EXPECT_LT(line[49].y, 60.0f);
    for (auto q : tail_decay_points(2.0f, true, p)) EXPECT_EQ(q.y, 0.0f);
    auto halo = tail_halo_points(8.0f, 1.0f, p);
    EXPECT_NEAR(halo[0].y, 14.0f, 1e-4f);  // 14 dB under the top
}

TEST(Partials, ShiftAndRing) {
    // 200 + 500 = 700 is kept and 200 - 500 is dropped as negative; for partial 10 the sum 2500 is
    // too high and the difference 1500 stays.
    EXPECT_EQ(shifted_partials(1, 500, true), (std::vector<float>{700}));
    EXPECT_EQ(shifted_partials(10, 500, true), (std::vector<float>{1500}));
    EXPECT_EQ(shifted_partials(3, 0, false), (std::vector<float>{600}));
    // The tenth partial lands exactly on 0 Hz, which the range excludes.
    for (int j = 1; j <= 10; ++j) EXPECT_TRUE(shifted_partials(j, -2000, false).empty());
}

TEST(Transfer, MixZeroIsTheIdentity) {
    Rect box = transfer_box({0, 0, 300, 100});
    EXPECT_EQ(box.width(), 160.0f);
    EXPECT_EQ(box.height(), 100.0f);
    // With mix 0 the curve's type and drive have no effect.
    auto curve = transfer_points(box, 1, 12.0f, 0.0f, -1.0f, 1.0f, 201);
    ASSERT_EQ(curve.size(), 201u);
    for (std::size_t i = 0; i < curve.size(); ++i) {
        float u = -1.0f + static_cast<float>(i) / 100.0f;
        EXPECT_NEAR(curve[i].y, box.centre_y() - u * 50.0f, 1e-3f);
    }
    EXPECT_EQ(whole_number(-3.0), 0u);
    EXPECT_EQ(whole_number(2.9), 2u);
}

}  // namespace
}  // namespace quelvor::panel
