/*
 * Pushes known values into delay banks and checks what is read back: histories, a smoothed
 * spectrum, graph points and painted shapes, with some colour and layout arithmetic besides. Each
 * test builds its own bank or rects, so none depends on another's state or on running order. Many
 * expected numbers are worked out from constants in the code under test, so a change to such a
 * constant has to be repeated here.
 */
#include "fx/taps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "fx/cards.h"
#include "fx/layouts.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

// With 100 values pushed and 300 asked for, 200 zeros go in front and index 200 holds the first
// value, 1. The kept list starts at 500 entries to show that it shrinks to the 3 requested and
// loses its old contents.
TEST(TapHistory, NewestSamplesOldestFirst) {
    auto bank = new_delay_bank(1, 8192);
    for (int i = 1; i <= 100; ++i) bank->push(0, static_cast<float>(i));
    auto h = recent_history(*bank, 0, 300);
    ASSERT_EQ(h.size(), 300u);
    EXPECT_TRUE(std::all_of(h.begin(), h.begin() + 200, [](float v) { return v == 0.0f; }));
    EXPECT_EQ(h[200], 1.0f);
    EXPECT_EQ(h.back(), 100.0f);
    std::vector<float> kept(500, 9.0f);
    read_tap_history(*bank, 0, 3, kept);
    EXPECT_EQ(kept, (std::vector<float>{98, 99, 100}));
}

// A sine at the centre of a bin (bin k is k x 48000 / 8192 Hz).
void feed_sine(DelayBank& bank, int samples, int& phase, double bin = 256.0) {
    // The caller owns phase, so a second call would continue the sine without a jump.
    for (int i = 0; i < samples; ++i, ++phase)
        bank.push(0, static_cast<float>(std::sin(2.0 * std::numbers::pi * bin * phase / 8192.0)));
}

// The tilt pivots at 1 kHz: log2(46.875 / 1000) is about -4.42 octaves, so 3 dB per octave puts
// the column near -13.2 dB. The bin stays at 0 dB because the tilt reaches display, not spectrum.
TEST(Spectrum, FullScaleSineReadsZeroAndTiltAddsPerOctave) {
    auto bank = new_delay_bank(1, 8192);
    int phase = 0;
    feed_sine(*bank, 8192, phase, 8.0);
    // One narrow column centred on bin 8 (46.9 Hz): interpolated, not averaged.
    const double f = 8.0 * 48000.0 / 8192.0;
    FreqGraph centred{{0, 0, 100, 100}, f / 1.001, f * 1.001};
    SpectrumAnalyser a = new_spectrum_analyser();
    update_spectrum(a, *bank, 0, 48000.0, centred, 1, 1.0, 3.0);  // dt = 1: a rise lands at once
    EXPECT_NEAR(a.spectrum[8], 0.0f, 0.05f);
    EXPECT_NEAR(a.display[0], 3.0 * std::log2(f / 1000.0), 0.1);
}

TEST(Spectrum, SmoothingAndStaleInput) {
    auto bank = new_delay_bank(1, 8192);
    int phase = 0;
    feed_sine(*bank, 8192, phase);
    FreqGraph graph{{0, 0, 200, 100}, 20.0, 20000.0};
    SpectrumAnalyser at_once = new_spectrum_analyser();
    update_spectrum(at_once, *bank, 0, 48000.0, graph, 64, 1.0, 0.0);
    SpectrumAnalyser a = new_spectrum_analyser();
    update_spectrum(a, *bank, 0, 48000.0, graph, 64, 1.0 / 60.0, 0.0);
    ASSERT_EQ(a.display.size(), 64u);
    // One frame of 1/60 s covers half the way from the -140 dB floor, so a target of 0 dB reads
    // -70.
    for (std::size_t i = 0; i < 64; ++i) EXPECT_NEAR(a.display[i], -140.0f + 0.5f * (at_once.display[i] + 140.0f), 1e-3f);
    // Without new samples the display still follows for 0.15 s, then falls 26 dB/s.
    int frames = 0;
    // The first update took in new samples, so stale time counts from 0 here, and nine steps of
    // 1/60 s reach 0.15 s.
    while (a.stale_seconds < 0.15f) {
        update_spectrum(a, *bank, 0, 48000.0, graph, 64, 1.0 / 60.0, 0.0);
        ++frames;
    }
    EXPECT_EQ(frames, 9);
    std::vector<float> before = a.display;
    update_spectrum(a, *bank, 0, 48000.0, graph, 64, 1.0 / 60.0, 0.0);
    for (std::size_t i = 0; i < 64; ++i) EXPECT_NEAR(a.display[i], std::max(before[i] - 26.0f / 60.0f, -140.0f), 1e-4f);
    SpectrumAnalyser silent = new_spectrum_analyser();
    auto quiet = new_delay_bank(1, 8192);
    for (int i = 0; i < 40; ++i) update_spectrum(silent, *quiet, 0, 48000.0, graph, 64, 1.0 / 60.0, 0.0);
    for (float v : silent.display) EXPECT_EQ(v, -140.0f);
}

// The rect is 60 px high for 12 dB, or 5 px per dB: 3 dB lands at 20 + 15 = 35 and 12 dB on the
// bottom edge. A one-point graph places its point at the left edge.
TEST(HistoryGraphs, PointsSpanTheRect) {
    auto bank = new_delay_bank(3, 1024);
    bank->push(2, 3.0f);
    bank->push(2, 12.0f);
    TapGraph g{bank.get(), {10, 20, 110, 80}, 2, 0.0f, 12.0f};
    auto pts = history_line_points(g);
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[0], (Point{10, 35}));
    EXPECT_EQ(pts[1], (Point{110, 80}));
    bank->push(0, 1.0f);
    TapGraph level{bank.get(), {0, 0, 100, 60}, 1, -60.0f, 0.0f};
    EXPECT_EQ(dynamics_graph_points(level, 0)[0], (Point{0, 0}));
}

TEST(HistoryGraphs, OpacitiesZeroDrawNothingVisible) {
    auto bank = new_delay_bank(3, 1024);
    for (int i = 0; i < 50; ++i) bank->push(0, 0.5f);
    TapGraph g{bank.get(), {0, 0, 200, 100}, 50, -60.0f, 0.0f};
    wx::Harness ui({300, 200});
    auto out = ui.frame([&](wx::Ui& root) { paint_dynamics_graph(g, root.painter(), 0, wx::Color::hex(0xe06a4a), 0.0f, 0.0f); });
    for (const auto& s : out.shapes) {
        EXPECT_NE(s.kind, wx::Shape::Kind::mesh);
        if (s.kind == wx::Shape::Kind::polyline) { EXPECT_TRUE(s.stroke.none()); }
    }
    // This second frame shows that a visible fill does come out as a mesh, which gives the check
    // above its meaning.
    out = ui.frame([&](wx::Ui& root) { paint_history_line(g, root.painter()); });
    EXPECT_TRUE(std::any_of(out.shapes.begin(), out.shapes.end(), [](const wx::Shape& s) { return s.kind == wx::Shape::Kind::mesh; }));
}

// Opacity 0.42 becomes 107 of 255, and premultiplying turns red 224 into 94. Opacities above 1
// count as 1.
TEST(Cards, WithAlpha) {
    const wx::Color c = wx::Color::hex(0xe06a4a);
    EXPECT_EQ(with_alpha(c, 0.42f), wx::Color::premultiplied(94, 44, 31, 107));
    EXPECT_EQ(with_alpha(c, 0.0f), wx::Color::transparent());
    EXPECT_EQ(with_alpha(c, 1.5f), c);
    EXPECT_EQ(with_opacity(c, 107), with_alpha(c, 0.42f));
}

// Widths 779 and 780 sit on either side of the breakpoint between the narrow and wide forms.
TEST(Layouts, BreakpointsAndSizes) {
    auto narrow = fx_layout_rects({0, 0, 779, 500}, 170);
    EXPECT_FALSE(narrow.wide);
    EXPECT_EQ(narrow.footer.height(), 72.0f);
    EXPECT_FLOAT_EQ(narrow.side.width(), 0.72f * 170);
    EXPECT_EQ(narrow.footer.left, 8.0f);
    auto wide = fx_layout_rects({0, 0, 780, 500}, 170);
    EXPECT_TRUE(wide.wide);
    EXPECT_EQ(wide.footer.height(), 82.0f);
    EXPECT_EQ(wide.footer.left, 12.0f);
    EXPECT_EQ(wide.graph.right, wide.side.left - 8.0f);
    EXPECT_EQ(wide.meter_width, std::min(112.0f, std::max(46.0f, 0.52f * 170)));
    auto classic = classic_layout_rects({0, 0, 800, 300}, true);
    EXPECT_EQ(classic.meter_size, 90.0f);
    EXPECT_EQ(classic.left.width(), 150.0f);
    EXPECT_EQ(classic.centre.left, 158.0f);
    auto space = space_layout_rects({0, 0, 800, 400});
    EXPECT_EQ(space.card.bottom, 388.0f);
    EXPECT_EQ(space.second_row.bottom - space.second_row.top, 33.0f + 34.0f);
    auto strip = knob_strip_rects({0, 0, 800, 400}, 1);
    EXPECT_EQ(strip.strip.top, 400 - 12 - (78 + 8));
}

}  // namespace
}  // namespace quelvor::panel
