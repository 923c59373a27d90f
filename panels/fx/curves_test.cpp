/*
 * Pins the curve functions against values that can be worked out by hand: filter sums, bin
 * positions, decay times, handle hits and cache keys. The cases call those functions directly with
 * plain numbers, with no audio or painter involved. Pixel expectations come from one shared graph,
 * so a change to its rect or frequency range shifts the handle and bin cases together.
 */
#include "fx/curves.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quelvor::panel {
namespace {

// Three decades over 400 px, so 1 kHz falls at x = 400 * log10(50) / 3, about 226.5.
const FreqGraph k_graph{{0, 0, 400, 200}, 20.0, 20000.0};

std::vector<float> xs() {
    std::vector<float> v;
    for (int i = 0; i <= 400; i += 8) v.push_back(static_cast<float>(i));
    return v;
}

// Decibel responses add, so the same 6 dB peak twice must give double the curve at each x, and an
// empty chain must give exactly 0.
TEST(ResponseCurve, SectionsSumInDecibels) {
    auto x = xs();
    FilterSection flat{1000.0f, 1.0f, 2, 0.0f};
    for (float v : response_curve_db(std::vector{flat}, 48000.0f, k_graph, x)) EXPECT_NEAR(v, 0.0f, 1e-4f);
    EXPECT_TRUE(std::ranges::all_of(response_curve_db({}, 48000.0f, k_graph, x), [](float v) { return v == 0.0f; }));
    FilterSection peak{1000.0f, 1.0f, 2, 6.0f};
    auto one = response_curve_db(std::vector{peak}, 48000.0f, k_graph, x);
    auto two = response_curve_db(std::vector{peak, peak}, 48000.0f, k_graph, x);
    for (std::size_t i = 0; i < one.size(); ++i) EXPECT_NEAR(two[i], 2.0f * one[i], 1e-4f);
    const float at_1k = response_curve_db(std::vector{peak}, 48000.0f, k_graph, std::vector{k_graph.x_of(1000.0)})[0];
    EXPECT_NEAR(at_1k, 6.0f, 0.05f);
    // Above 0.49 of the rate everything is evaluated at 0.49 of the rate.
    FilterSection lp{2000.0f, 0.7f, 0, 0.0f};
    // The graph runs to 40 kHz so that x positions past the limit exist: 0.49 * 48000 = 23520 Hz,
    // and 39 kHz must read the same as that.
    FreqGraph wide{{0, 0, 100, 100}, 20.0, 40000.0};
    auto high = response_curve_db(std::vector{lp}, 48000.0f, wide, std::vector{wide.x_of(23520.0), wide.x_of(39000.0)});
    EXPECT_NEAR(high[0], high[1], 1e-3f);
}

TEST(FilterCurve, BinsSpanTheAudibleRange) {
    VaspFilterSettings s;
    s.type = 0;
    s.cutoff = 1000.0f;
    Rect plot{0, 0, 100, 60};
    // Both end bins are included, hence 141 points for 0..140.
    auto pts = filter_curve_points(k_graph, plot, s, 0, 140);
    ASSERT_EQ(pts.size(), 141u);
    EXPECT_NEAR(pts.front().x, k_graph.x_of(20.0), 1e-3f);
    EXPECT_NEAR(pts.back().x, k_graph.rect.right, 1e-2f);
    EXPECT_EQ(pts.back().y, plot.bottom);  // far below -36 dB at 20 kHz
    EXPECT_LT(pts.front().y, plot.bottom);
}

TEST(ReverbDecay, ClassicAndNetworkAlgorithms) {
    ParamValues classic{{"algo", 0}, {"size", 1}, {"damping", 0}};
    // A 1378-sample loop at 44.1 kHz with gain 0.98 loses 60 dB in 3 * 0.03125 / 0.00877, about
    // 10.7 s. The want stays tied to 44100 although the call passes 48000.
    const double want = -3.0 * (1378.0 / 44100.0) / std::log10(0.98);
    for (double f : {50.0, 1000.0, 15000.0}) EXPECT_NEAR(reverb_decay_curve(classic, 48000, f), want, 1e-9);
    EXPECT_NEAR(want, 10.7, 0.05);
    ParamValues undamped{{"algo", 2}, {"decay_s", 3.0}, {"damping", 0.0005}};
    EXPECT_NEAR(reverb_decay_curve(undamped, 48000, 100), reverb_decay_curve(undamped, 48000, 10000), 1e-9);
    EXPECT_NEAR(reverb_decay_curve(undamped, 48000, 100), 3.0, 1e-6);  // the loop gain sets exactly T
    ParamValues damped{{"algo", 2}, {"decay_s", 3.0}, {"damping", 0.6}};
    EXPECT_GT(reverb_decay_curve(damped, 48000, 100), reverb_decay_curve(damped, 48000, 8000));
}

TEST(EqBandHit, OnlyGainBandsWithARangeHaveAHandle) {
    // 24 dB covers 100 px up from y = 100, so a +12 dB range puts its handle at y = 50.
    EqGraphMapping m{k_graph, 100.0f, 24.0f, 100.0f, 1.0f};
    const float x = k_graph.x_of(1000.0);
    // Band 3's 1 dB range lies about 4 px above its main handle, close enough for the two to
    // overlap.
    std::vector<EqBand> bands{{1000.0, 0.0, 12.0, 0}, {1000.0, 0.0, 0.05, 0}, {1000.0, 0.0, 12.0, 3}, {1000.0, 0.0, 1.0, 0}};
    EXPECT_TRUE(eq_band_hit(bands, 0, m, {x, 50.0f}));   // the dynamic handle at +12 dB
    EXPECT_FALSE(eq_band_hit(bands, 0, m, {x, 100.0f})); // the main handle
    EXPECT_FALSE(eq_band_hit(bands, 1, m, {x, 99.8f}));  // range 0.05 or less
    EXPECT_FALSE(eq_band_hit(bands, 2, m, {x, 50.0f}));  // a low cut
    EXPECT_FALSE(eq_band_hit(bands, 3, m, {x, 96.0f}));  // overlapping handles: the main one wins
}

TEST(CacheKeys, ChangeWithTheirInputs) {
    std::vector<float> v{1.0f, 2.0f, 3.0f};
    const auto k = hash_values(v);
    EXPECT_EQ(k, hash_values(v));
    // The smallest possible float step must already change the key, or a cached curve could go
    // stale.
    v[1] = std::nextafter(v[1], 3.0f);
    EXPECT_NE(k, hash_values(v));
    EXPECT_NE(hash_label("ab", 1), hash_label("ab", 2));
    // The extra byte must not count as one more character of the text.
    EXPECT_NE(hash_label("ab", 0), hash_label("a", 'b'));
    std::vector<double> d{1.0, 2.0};
    Rect r{0, 0, 10, 10};
    EXPECT_EQ(hash_points_rect(d, r, 7), hash_points_rect(d, r, 7));
    EXPECT_NE(hash_points_rect(d, r, 7), hash_points_rect(d, {0, 0, 10, 11}, 7));
    EXPECT_NE(hash_points_rect(d, r, 7), hash_points_rect(d, r, 8));
}

}  // namespace
}  // namespace quelvor::panel
