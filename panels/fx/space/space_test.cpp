// The space panels' value texts, LFO curves, tap bars and envelope, the
// tempo-sync picker's rules, the echo and reverb graph maths, the graph
// cache, and the panels driven through a headless frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fx/curves.h"
#include "fx/effect_memory.h"
#include "fx/space/space_panels.h"
#include "test_support/effect_rig.h"
#include "test_support/frame_text.h"

namespace quelvor::panel {
namespace {

using testing::PanelHost;

using PanelRig = testing::EffectPanelRig;
using testing::count_kind;

// Inputs sit just inside the thresholds where a number gives way to a word, such as 0.4 for the
// feel (under 0.5) and 1.004 for the echo width (within 0.005 of 1).
TEST(SpaceText, KnobValueTexts) {
    struct Case {
        std::string (*f)(double);
        double v;
        const char* text;
    };
    // The repeat counts come from dividing 60 dB by the loss per pass: feedback 0.35 loses 9.12
    // dB, 60 / 9.12 = 6.58, rounded up to 7. At 0.95 the result would be 135 and is capped at 99.
    const Case cases[] = {
        {format_echo_feedback, 0.0, "0 % \u00b7 1 rep."},   {format_echo_feedback, 0.35, "35 % \u00b7 7 rep."},
        {format_echo_feedback, 0.95, "95 % \u00b7 99 rep."}, {format_echo_feedback, 0.5, "50 % \u00b7 10 rep."},
        {format_echo_feel, 0.4, "straight"},                {format_echo_feel, 33, "+33 %"},
        {format_echo_feel, -12, "-12 %"},                   {format_echo_width, 1.004, "as is"},
        {format_echo_width, 0, "mono"},                     {format_echo_width, 2, "200 %"},
        {format_reverb_width, 0.004, "mono"},               {format_reverb_width, 0.8, "80 %"},
        {format_reverb_early, 0.01, "tail only"},           {format_reverb_early, 0.99, "early only"},
        {format_reverb_early, 0.5, "50 %"},                 {format_reverb_speed, 0.6, "0.60 Hz"},
        {format_lfo_rate, 0.4, "0.40 Hz"},                  {format_lfo_rate, 1, "1.0 Hz"},
        {format_signed_percent, -0.9, "-90 %"},             {format_signed_percent, 0, "+0 %"},
        {format_clip_shape, 0, "hard"},                     {format_clip_shape, 1, "soft"},
        {format_clip_shape, 0.3, "30 %"},                   {format_clip_shape, 0.01, "hard"},
        {format_attack_us, 200, "200 \u00b5s"},             {format_degrees, 90, "90\u00b0"},
        {format_smoothing_ms, 2, "2.0 ms"},                 {format_decay_seconds, 1.8, "1.8 s"},
        {format_decay_seconds, 12.4, "12 s"},
    };
    // The input is printed on failure because the loop runs many formatters through one line.
    for (const Case& c : cases) EXPECT_EQ(c.f(c.v), c.text) << c.v;
    // A value under 0.0001 drops the unit, so the zero line reads "0" and not "0.0 ms".
    EXPECT_EQ(format_flanger_axis(0.00005f), "0");
    EXPECT_EQ(format_flanger_axis(2.5f), "2.5 ms");
    EXPECT_EQ(format_flanger_axis(-1.0f), "-1.0 ms");
    EXPECT_EQ(format_tremolo_axis(0.75f), "75 %");
    EXPECT_EQ(format_phaser_axis(1000.0f), "1.00 kHz");
    EXPECT_EQ(format_phaser_axis(100.0f), "100 Hz");
}

// Checks where the sweeps start, how far they reach and which channel leads, since the graphs draw
// these same functions.
TEST(SpaceText, LfoCurves) {
    // Full depth sweeps 2.5 octaves to either side of 800 Hz, from about 141 Hz to about 4525 Hz.
    const PhaserCurve ph{800.0f, 1.0f, 0.25f};
    EXPECT_NEAR(phaser_lfo_value(ph, 0.0f, 0), 800.0f / std::exp2(2.5f), 0.01f);  // lowest at the start
    EXPECT_NEAR(phaser_lfo_value(ph, 0.5f, 0), 800.0f * std::exp2(2.5f), 0.1f);
    // With an offset of 0.25 the right channel at phase 0.25 already stands where the left one
    // arrives at 0.5.
    EXPECT_NEAR(phaser_lfo_value(ph, 0.25f, 1), phaser_lfo_value(ph, 0.5f, 0), 0.1f);  // right leads
    // The two curves differ in the through-zero flag alone: the plain one is floored at 0.02 ms,
    // the other may swing below zero.
    FlangerCurve fl{2.0f, 1.0f, 0.0f, false};
    FlangerCurve tz{2.0f, 1.0f, 0.0f, true};
    int negative = 0;
    for (int i = 0; i < 100; ++i) {
        const float t = static_cast<float>(i) / 100.0f;
        EXPECT_GE(flanger_lfo_value(fl, t, 0), 0.02f);
        if (flanger_lfo_value(tz, t, 0) < 0.0f) ++negative;
    }
    // The through-zero triangle is negative in the first and last quarter of the cycle. The
    // samples at 0.25 and 0.75 are exactly zero and don't count, hence the tolerance.
    EXPECT_NEAR(negative, 50, 2);
    // The fields are shape, mix, depth and offset. A mix of 0 must give a gain of 1 at any phase,
    // whatever the depth.
    TremoloCurve dry{0, 0.0f, 1.0f, 0.0f};
    TremoloCurve square{2, 1.0f, 0.6f, 0.0f};
    for (float t : {0.0f, 0.3f, 0.7f}) EXPECT_FLOAT_EQ(tremolo_lfo_value(dry, t, 0), 1.0f);
    EXPECT_FLOAT_EQ(tremolo_lfo_value(square, 0.49f, 0), 1.0f);
    // In the low half of the square the gain is 1 - 0.6 = 0.4.
    EXPECT_FLOAT_EQ(tremolo_lfo_value(square, 0.51f, 0), 0.4f);
    EXPECT_FLOAT_EQ(tremolo_lfo_value(TremoloCurve{3, 1.0f, 1.0f, 0.0f}, 0.0f, 0), 1.0f);  // saw starts high
    // The triangle starts at its lowest point, so full depth and full mix give silence at phase 0.
    EXPECT_NEAR(tremolo_lfo_value(TremoloCurve{1, 1.0f, 1.0f, 0.0f}, 0.0f, 0), 0.0f, 1e-6f);
}

// Covers the recorded bar shapes and the returned rectangles, then the fixed point layout of the
// envelope: index 0 is the onset, 10 the peak and 90 the end.
TEST(SpaceText, EchoTapBarsAndReverbEnvelope) {
    Picture pic;
    // With neither channel set nothing is recorded, and the returned rectangle collapses onto the
    // baseline at 50.
    const Rect none = paint_echo_tap(pic, 100, 50, 10, 0, false, false, wx::Color::hex(0x4fb3c8), 4);
    EXPECT_TRUE(pic.ops.empty());
    EXPECT_EQ(none.top, 50.0f);
    EXPECT_EQ(none.bottom, 50.0f);
    // -80 dB lies below the 60 dB range, so the bar falls back to its minimum height of 1.5: 50 -
    // 1.5 = 48.5.
    const Rect quiet = paint_echo_tap(pic, 100, 50, 10, -80, true, false, wx::Color::hex(0x4fb3c8), 4);
    EXPECT_FLOAT_EQ(quiet.top, 48.5f);
    // -30 dB is half of the 60 dB range, so half of the maximum height 100 goes up and the same
    // goes down.
    const Rect loud = paint_echo_tap(pic, 100, 50, 10, -30, true, true, wx::Color::hex(0x4fb3c8), 4);
    EXPECT_FLOAT_EQ(loud.top, 0.0f + 50.0f - 50.0f);
    EXPECT_FLOAT_EQ(loud.bottom, 100.0f);
    EXPECT_FLOAT_EQ(loud.left, 8.0f);
    // The baseline corners carry 35 % of the alpha.
    const PictureOp& mesh = pic.ops[pic.ops.size() - 3];
    // The two halves of the loud bar share one mesh and two tip lines follow it, which puts the
    // mesh third from the end.
    ASSERT_EQ(mesh.kind, PictureOp::Kind::mesh);
    // The last vertex of a quad is a baseline corner: 0.35 * 255 = 89.25, floored to 89.
    EXPECT_EQ(mesh.verts.back().color.a, 89);

    const Rect g{0, 0, 100, 60};
    // The arguments after the rectangle are span, pre-delay, build time, peak level and decay, so
    // 2 s cover the 100 px width.
    const auto pts = reverb_envelope_points(g, 2.0, 0.1, 0.2, -3.0, 0.01);
    // One onset point, ten for the rise and eighty for the fall.
    ASSERT_EQ(pts.size(), 91u);
    EXPECT_FLOAT_EQ(pts[0].x, 5.0f);
    EXPECT_FLOAT_EQ(pts[0].y, 60.0f);
    // The peak of -3 dB is a twentieth of the 60 dB range, so it sits 3 px below the top of a 60
    // px graph.
    EXPECT_FLOAT_EQ(pts[10].y, 3.0f);
    EXPECT_NEAR(pts[90].x, 100.0f * (0.3 + 0.02) / 2.0, 1e-4);  // 0.02 s at least
    EXPECT_FLOAT_EQ(pts[90].y, 60.0f);
    // The tail would end at 0.5 + 0.2 + 5 = 5.7 s in a span of 1 s, so its points are held at the
    // right edge.
    const auto late = reverb_envelope_points(g, 1.0, 0.5, 0.2, -3.0, 5.0);
    EXPECT_FLOAT_EQ(late.back().x, 100.0f);
}

// Recognition turns a stored length in beats back into a note row and a modifier; the stops are
// the lengths a note knob can snap to.
TEST(TempoSync, RecognisesLengthsAndDerivesStops) {
    // 0.375 is the quarter-beat row times the dotted factor 1.5.
    auto m = recognise_sync(k_echo_sync, 0.375);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->row, 1u);
    EXPECT_EQ(m->modifier, 1u);
    // A length may miss a table value by less than 0.004 beats: 1.002 still counts as one beat,
    // while 1.01 below does not.
    m = recognise_sync(k_echo_sync, 1.002);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->row, 3u);
    EXPECT_EQ(m->modifier, 0u);
    EXPECT_FALSE(recognise_sync(k_echo_sync, 1.01));
    // Zero means free running and must not match a row.
    EXPECT_FALSE(recognise_sync(k_echo_sync, 0.0));

    // The lists are written in rising order because the stops come back sorted, with straight,
    // dotted and triplet lengths interleaved. For the modulation rows, dotted 16 beats would be
    // 24, over the maximum of 16, and is absent.
    const std::vector<double> mod = {2.0 / 3, 1, 4.0 / 3, 1.5, 2, 8.0 / 3, 3, 4, 16.0 / 3, 6, 8, 32.0 / 3, 12, 16};
    const std::vector<double> trem = {1.0 / 12, 0.125, 1.0 / 6, 0.1875, 0.25, 1.0 / 3, 0.375, 0.5,
                                      2.0 / 3,  0.75,  1,       4.0 / 3, 1.5,  2,       3};
    const std::vector<double> pre = {1.0 / 24, 1.0 / 16, 1.0 / 12, 3.0 / 32, 0.125, 1.0 / 6,
                                     0.1875,   0.25,     1.0 / 3,  0.375,    0.5,   0.75};
    // The explicit spans give the three tuples one common type, which the braced list in the loop
    // needs.
    for (auto [rows, max, want] : {std::tuple{std::span<const SyncRow>(k_mod_sync), 16.0, &mod},
                                   std::tuple{std::span<const SyncRow>(k_tremolo_sync), 16.0, &trem},
                                   std::tuple{std::span<const SyncRow>(k_predelay_sync), 1.0, &pre}}) {
        const auto got = sync_stops(rows, max);
        ASSERT_EQ(got.size(), want->size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], (*want)[i], 1e-9) << i;
    }
    // Dotted 4 beats makes 6, over the limit of 4, so that one length is missing from the echo
    // stops.
    EXPECT_EQ(sync_stops(k_echo_sync, 4.0).size(), 14u);
}

// A note click always yields a usable length or a return to free time, while a modifier click may
// yield no write at all.
TEST(TempoSync, ClickRules) {
    using W = ParamWrites;
    // The dotted feel of 0.375 carries over to the half-beat row: 0.5 * 1.5 = 0.75. The extra
    // parentheses around the expected list keep the macro from splitting it at its commas.
    EXPECT_EQ(sync_note_click(k_echo_sync, "sync", 0.375, 2, 4.0, std::nullopt), (W{{"sync", 0.75}}));
    EXPECT_EQ(sync_note_click(k_echo_sync, "sync", 0.375, 5, 4.0, std::nullopt), (W{{"sync", 4.0}}));  // 6 > 4
    // 1.01 matches no length, so there is no modifier to carry over and the straight half beat is
    // written.
    EXPECT_EQ(sync_note_click(k_echo_sync, "sync", 1.01, 2, 4.0, std::nullopt), (W{{"sync", 0.5}}));
    // Row 0 has no length. Choosing it clears the sync and also writes the value that free running
    // should continue with.
    EXPECT_EQ(sync_note_click(k_echo_sync, "sync", 1.0, 0, 4.0, RestorePair{"time_ms", 500.0}),
              (W{{"sync", 0.0}, {"time_ms", 500.0}}));
    // A restore value that isn't finite is left out, but the sync is still cleared.
    EXPECT_EQ(sync_note_click(k_echo_sync, "sync", 1.0, 0, 4.0, RestorePair{"time_ms", NAN}), (W{{"sync", 0.0}}));
    // Unlike a note click, a modifier that would go over the limit doesn't fall back to the
    // straight length.
    EXPECT_TRUE(sync_modifier_click(k_mod_sync, "sync", 16.0, 1, 16.0).empty());  // 24 > 16
    EXPECT_TRUE(sync_modifier_click(k_echo_sync, "sync", 1.01, 1, 4.0).empty());
    EXPECT_TRUE(sync_modifier_click(k_echo_sync, "sync", 0.0, 1, 4.0).empty());
    // The size is asserted first because the next line indexes the result.
    ASSERT_EQ(sync_modifier_click(k_echo_sync, "sync", 1.0, 2, 4.0).size(), 1u);
    EXPECT_NEAR(sync_modifier_click(k_echo_sync, "sync", 1.0, 2, 4.0)[0].second, 2.0 / 3.0, 1e-12);
}

// Keys repeated in the list would collapse in the map, so the size of 14 also shows that the echo
// keys are distinct.
TEST(TempoSync, SpaceParameterMapIsSortedByKey) {
    PanelHost h("delay");
    const ParamValues map = read_space_param_map(h.ctx().view, k_echo_keys);
    ASSERT_EQ(map.size(), 14u);
    EXPECT_EQ(map.begin()->first, "duck");
    EXPECT_EQ(map.at("time_ms"), 350.0);
}

// Follows taps from the parameters to times, levels and channels, then the bar width that depends
// on how close they lie.
TEST(EchoGraph, SpanTapsAndWidths) {
    // At 0.5 s per beat, two bars of four beats last 4 s.
    const EchoSpan span = echo_span(0.35, 0.35, 0, 0.0, 0.5);
    EXPECT_EQ(span.bars, 2u);
    EXPECT_DOUBLE_EQ(span.seconds, 4.0);
    ParamValues map{{"feedback", 0.35}, {"time_ms", 350.0}, {"style", 0.0}};
    const auto taps = echo_taps(map, 120.0, span.seconds);
    // The first tap is at full level and each later one loses 9.12 dB, so the eighth stands at 7 *
    // 9.12 = 63.8 dB below it.
    ASSERT_EQ(taps.size(), 8u);
    EXPECT_NEAR(taps[1].time, 0.70, 1e-9);
    EXPECT_NEAR(taps[1].level_db, -9.12f, 0.01f);
    EXPECT_NEAR(taps[7].level_db, -63.8f, 0.1f);
    EXPECT_TRUE(taps[1].up && taps[1].down);

    // In this style the taps alternate between the channels, beginning with the upper, left side.
    map["style"] = 4.0;
    const auto pp = echo_taps(map, 120.0, span.seconds);
    EXPECT_TRUE(pp[0].up && !pp[0].down);
    EXPECT_TRUE(!pp[1].up && pp[1].down);
    map["style"] = 3.0;
    map["ping_pong"] = 1.0;
    map["heads"] = 6.0;
    map["time_ms"] = 100.0;
    const auto space = echo_taps(map, 120.0, 4.0);
    ASSERT_GE(space.size(), 6u);
    // The taps come evenly, 0.1 s apart, from 0.1 s to 0.6 s.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(space[i].time, 0.1 * (i + 1), 1e-9);
    // -4.77 dB is a third of the power. The fourth tap lies a further 9.12 dB down, the loss of
    // one feedback pass, so three taps make up a pass here.
    EXPECT_NEAR(space[0].level_db, -4.77f, 0.01f);
    EXPECT_NEAR(space[3].level_db, -4.77f - 9.12f, 0.02f);
    EXPECT_TRUE(space[0].up && space[0].down);  // space echo ignores ping-pong

    // A feel of 50 % stretches the first gap from 0.3 s to 0.45 s and shrinks the second to 0.15
    // s, so a pair still lasts 0.6 s.
    map = {{"feedback", 0.35}, {"time_ms", 300.0}, {"feel", 50.0}};
    const auto swung = echo_taps(map, 120.0, 8.0);
    EXPECT_NEAR(swung[0].time, 0.45, 1e-9);
    EXPECT_NEAR(swung[1].time - swung[0].time, 0.15, 1e-9);
    // The span has to follow the stretched time: 0.3 s at 50 % feel needs as many bars as a
    // straight 0.45 s.
    EXPECT_EQ(echo_span(0.35, 0.3, 0, 50.0, 0.5).bars, echo_span(0.35, 0.45, 0, 0.0, 0.5).bars);

    // Taps 0.05 ms apart count as one position and leave the width at 14, while a gap of 1 ms in
    // the second list narrows the bars to 2.5.
    const EchoTap close[] = {{1.0}, {1.00005}, {2.0}};
    EXPECT_FLOAT_EQ(echo_bar_width(close, 1.0, 4.0, 400.0f), 14.0f);
    const EchoTap dense[] = {{1.0}, {1.001}};
    EXPECT_FLOAT_EQ(echo_bar_width(dense, 1.0, 4.0, 400.0f), 2.5f);
}

TEST(EchoGraph, ColoursDarkenWithRepeatsAndTexts) {
    const wx::Color accent = wx::Color::hex(0x4fb3c8);
    const wx::Color first = echo_tap_colour(accent, 0, 7000, 150, 0.35, 0);
    const wx::Color late = echo_tap_colour(accent, 0, 7000, 150, 0.35, 20);
    EXPECT_GT(first.g, late.g);
    // Later repeats get darker but stay opaque.
    EXPECT_EQ(late.a, 255);
    const wx::Color tape = echo_tap_colour(accent, 1, 20000, 150, 0.35, 3);
    EXPECT_EQ(tape, echo_tap_colour(accent, 1, 5200, 150, 0.35, 3));  // tape caps the band at 5.2 kHz

    // 0.75 beats at 0.5 s per beat are 375 ms, a dotted eighth. With the sync at 0 the next line
    // shows the time first and the nearest note after it.
    EXPECT_EQ(echo_time_text(0.75, 0.375, 0.5), "1/8 D \u00b7 375 ms");
    EXPECT_EQ(echo_time_text(0.0, 0.5, 0.5), "500 ms \u00b7 \u2248 1/4");
    // Feedback 0.35 takes 7 repeats to fall 60 dB, and 7 * 0.5 s = 3.5 s. A time of zero must
    // still give a length above zero.
    EXPECT_EQ(echo_note_text(120.0, 0.35, 0.5), "120 BPM \u00b7 -60 dB after 3.5 s");
    EXPECT_EQ(echo_note_text(120.0, 0.35, 0.0), "120 BPM \u00b7 -60 dB after 0.3 s");
}

// Pins the scale of the time axis, the build and pre-delay times, and the decay at a low and a
// high frequency.
TEST(ReverbGraph, SpanStepBuildAndPredelay) {
    EXPECT_EQ(reverb_time_span(1.8, 0.02), 2.5);
    // The grid step follows the span, so the axis has five or six divisions in the cases tested
    // here.
    EXPECT_EQ(reverb_grid_step(2.5), 0.5);
    EXPECT_EQ(reverb_time_span(0.0, 0.5), 0.5);
    EXPECT_EQ(reverb_grid_step(0.5), 0.1);
    EXPECT_EQ(reverb_time_span(100.0, 0.0), 120.0);
    // A NaN decay takes the longest span, so it can't spread into the graph's coordinates.
    EXPECT_EQ(reverb_time_span(NAN, 0.0), 120.0);
    EXPECT_EQ(reverb_grid_step(120.0), 20.0);
    // For algorithm 1 at size 0.6 this comes to 52.9 * 1.1 = 58.19 ms; algorithm 0 gives 30 ms.
    EXPECT_NEAR(reverb_build_time(1, 0.6), (2 * 11.3 + 30.3) * 1.1 / 1000.0, 1e-6);
    EXPECT_EQ(reverb_build_time(0, 0.6), 0.03);
    // A quarter beat at 120 BPM is 0.25 * 0.5 s. With no entries in the map the pre-delay is 20
    // ms.
    EXPECT_DOUBLE_EQ(reverb_predelay({{"predelay_sync", 0.25}}, 120.0), 0.125);
    EXPECT_DOUBLE_EQ(reverb_predelay({}, 120.0), 0.02);
    // The stored number is rounded to the nearest index, held at 5 from above, and NaN becomes 0.
    EXPECT_EQ(reverb_algo_index(2.6), 3u);
    EXPECT_EQ(reverb_algo_index(7.0), 5u);
    EXPECT_EQ(reverb_algo_index(NAN), 0u);
    const ParamValues plate{{"algo", 1}, {"decay_s", 1.8}, {"size", 0.6}, {"damping", 0.4}};
    // The same settings must decay faster at 6 kHz than at 250 Hz, and with algorithm 0 faster
    // still at both frequencies.
    EXPECT_NEAR(reverb_decay_curve(plate, 48000.0, 250.0), 1.80, 0.01);
    EXPECT_NEAR(reverb_decay_curve(plate, 48000.0, 6000.0), 1.38, 0.01);
    ParamValues classic = plate;
    classic["algo"] = 0;
    EXPECT_NEAR(reverb_decay_curve(classic, 48000.0, 250.0), 1.52, 0.01);
    EXPECT_NEAR(reverb_decay_curve(classic, 48000.0, 6000.0), 1.06, 0.01);
}

TEST(ModulationGraph, AxisLabelsAndTexts) {
    // Values outside the axis are held at its ends.
    EXPECT_FLOAT_EQ(lfo_axis_position(2.0f, 0.0f, 1.0f, false), 1.0f);
    EXPECT_FLOAT_EQ(lfo_axis_position(-1.0f, 0.0f, 1.0f, false), 0.0f);
    // On a logarithmic axis 1000 lies halfway between 100 and 10000.
    EXPECT_NEAR(lfo_axis_position(1000.0f, 100.0f, 10000.0f, true), 0.5f, 1e-6f);
    const float ys[] = {100.0f, 90.0f, 80.0f};
    // The label at 90 is 10 px from the first and is dropped. The one at 80 is then measured
    // against 100, not 90, so it has room.
    EXPECT_EQ(lfo_label_indices(ys), (std::vector<std::size_t>{0, 2}));  // a skipped label keeps the reference
    // Two stages make one notch and an odd stage is ignored: 6 gives 3, while 3 gives 1 and the
    // singular word.
    EXPECT_EQ(phaser_note_text(0.0, 0.4, 6), "0.40 Hz \u00b7 3 notches");
    EXPECT_EQ(phaser_note_text(0.0, 0.4, 3), "0.40 Hz \u00b7 1 notch");
    EXPECT_EQ(phaser_note_text(0.0, 0.4, 4), "0.40 Hz \u00b7 2 notches");
    // With a sync above zero the text gives the note length, here 4 beats as one bar, and not the
    // rate in Hz.
    EXPECT_EQ(phaser_note_text(4.0, 0.4, 6), "1 bar per sweep \u00b7 3 notches");
    EXPECT_EQ(modulation_rate_text(1.0, 4.0, true), "1/4 per cycle");
    EXPECT_EQ(tremolo_mode_item(90), "STEREO TREMOLO");
    // An angle within half a degree of 180 still counts as auto-pan.
    EXPECT_EQ(tremolo_mode_item(179.5), "AUTO-PAN");
    EXPECT_EQ(tremolo_mode_item(0), "TREMOLO");
}

// Reuse needs the same key and the same content value; a full cache is emptied as a whole.
TEST(SpaceGraphCache, StoresFindsAndEmptiesWhenFull) {
    SpaceGraphCache cache;
    SpaceGraphEntry e;
    e.content = 7;
    // A picture is required because find() treats an entry without one as a miss.
    e.picture = std::make_shared<Picture>();
    cache.store(1, e);
    EXPECT_NE(cache.find(1, 7), nullptr);
    EXPECT_EQ(cache.find(1, 8), nullptr);
    // The size is checked before inserting, so the 97th entry still fits; the next store finds 97
    // entries, clears them and leaves its own.
    for (std::uint64_t k = 2; k <= 97; ++k) cache.store(k, e);
    EXPECT_EQ(cache.size(), 97u);
    cache.store(500, e);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_NE(cache.find(500, 7), nullptr);
}

TEST(EchoPanel, StyleStripClearsPingPongAndFreeRestoresTheTime) {
    PanelRig rig("delay", draw_delay_panel, 120.0);
    // Both parameters are set before the first click, and a frame is drawn so that the panel has
    // seen them. The events of this set-up are drained, which leaves those of the click to be
    // counted.
    set_params(rig.host.ctx(), {{"ping_pong", 1.0}, {"sync", 0.5}});
    rig.ui.frame(rig.draw);
    (void)rig.host.drain();
    rig.ui.click({106, 48}, rig.draw);  // "Digital", shown unselected: ping-pong counts as cell 4
    EXPECT_EQ(rig.host.value_of("style"), 0.0);
    EXPECT_EQ(rig.host.value_of("ping_pong"), 0.0);
    const auto ev = rig.host.drain();
    // The 'b' and 'e' events have to pair up, also when one click writes two parameters.
    EXPECT_EQ(count_kind(ev, 'b'), count_kind(ev, 'e'));
    rig.ui.click({48, 413}, rig.draw);  // "Free" of the sync picker, synced at 1/8 and 120 BPM
    EXPECT_EQ(rig.host.value_of("sync"), 0.0);
    // Half a beat at 120 BPM lasts 250 ms, so the echo keeps its spacing when the sync is cleared.
    EXPECT_EQ(rig.host.value_of("time_ms"), 250.0);
    rig.ui.click({622, 48}, rig.draw);  // "Space echo"
    EXPECT_EQ(rig.host.value_of("style"), 3.0);
}

// Builds the context by hand instead of using the rig, because it needs its own panel height and a
// ducking readout.
TEST(EchoPanel, ShortGraphShowsTheDuckingNoteInTheProportionalFace) {
    wx::Harness ui({640, 330});
    PanelHost host("delay");
    // The memory is declared outside the lambda so that it lasts across both frames, while the
    // context is made anew in each.
    EffectPanelMemory memory;
    memory.taps = testing::sung_taps("delay");
    memory.taps->set_readout(1, 6.4f);  // the repeats ducked by 6.4 dB
    CommandContext command = make_command_context("delay", {}, std::nullopt);
    auto song = make_song_record(120.0, 48000.0);
    const auto out = ui.frames(2, [&](wx::Ui& root) {
        EffectPanelContext fx{root.time(), host.ctx(), song, memory, 0.0, true};
        draw_delay_panel(fx, root, {0, 0, 640, 330}, command);
    });
    // The readout of 6.4 dB is shown as a whole number with a minus sign.
    const auto note = testing::find_text(out, "ducking -6 dB");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->font.family, wx::Family::proportional);
    EXPECT_EQ(note->font.size, 9.0f);
    EXPECT_FALSE(testing::has_text(out, "REPEATS"));  // a short graph has no header
}

// The address of the cached picture tells whether the graph was rebuilt: an unchanged address
// means the cached one was reused.
TEST(ReverbPanel, StripWritesAlgoAndGraphRebuildsOnlyOnChange) {
    PanelRig rig("reverb", draw_reverb_panel, 120.0);
    // This must be the key under which the panel stores its graph; otherwise peek() finds nothing.
    const std::uint64_t key = hash_label("plugin", 1);
    // peek() ignores the content value, so the test can look at the entry without knowing the hash
    // of its inputs.
    const SpaceGraphEntry* e = space_graph_cache().peek(key);
    ASSERT_NE(e, nullptr);
    const Picture* first = e->picture.get();
    ASSERT_EQ(e->values.size(), 93u);
    // The first cached value is the decay at the low end of the graph, the same 1.80 s that the
    // decay curve test expects for algorithm 1.
    EXPECT_NEAR(e->values[0].first, 1.80f, 0.01f);
    rig.ui.frame(rig.draw);
    EXPECT_EQ(space_graph_cache().peek(key)->picture.get(), first);
    rig.song->sample_rate = 96000.0;  // not an input of the picture
    rig.ui.frame(rig.draw);
    EXPECT_EQ(space_graph_cache().peek(key)->picture.get(), first);
    rig.ui.click({808, 48}, rig.draw);  // "Classic"
    EXPECT_EQ(rig.host.value_of("algo"), 0.0);
    // The click writes the parameter; a further frame is drawn so the panel can rebuild from the
    // new value.
    rig.ui.frame(rig.draw);
    // Comparing addresses works because store() receives the finished new picture while the cache
    // still holds the old one.
    EXPECT_NE(space_graph_cache().peek(key)->picture.get(), first);
    EXPECT_NEAR(space_graph_cache().peek(key)->values[0].first, 1.52f, 0.02f);
}

}  // namespace
}  // namespace quelvor::panel

namespace quelvor::panel {
namespace {

// Leaving the sync must not jump the LFO speed, and clicks on the rows beside the second-row knobs
// must reach their parameters.
TEST(ModulationPanels, FreeTakesOverAtTheSyncedRateAndRowsWrite) {
    PanelRig phaser("phaser", draw_phaser_panel, 120.0);
    set_params(phaser.host.ctx(), {{"sync", 1.0}});
    phaser.ui.frame(phaser.draw);
    phaser.ui.click({48, 413}, phaser.draw);  // "Free"
    EXPECT_EQ(phaser.host.value_of("sync"), 0.0);
    EXPECT_DOUBLE_EQ(phaser.host.value_of("rate_hz"), 2.0);  // 120 / 60 / 1 beat
    // At a sync of 0 no row is recognised, so a modifier has nothing to act on.
    phaser.ui.click({127, 438}, phaser.draw);  // "Dotted" while free: nothing
    EXPECT_EQ(phaser.host.value_of("sync"), 0.0);

    PanelRig tremolo("tremolo", draw_tremolo_panel, 120.0);
    // The rows left of the second-row knobs: (22, 488) to 0.58 of the row, 20 px each.
    const float right = 12.0f + 0.58f * 876.0f - 6.0f;
    // This repeats the rectangle returned by draw_rate_sync_row(): 12 + 10 = 22 on the left and
    // about 514 on the right, so a quarter is about 123 px.
    const float cell = (right - 22.0f) / 4.0f;
    // 2.5 cells from the left is the middle of the third cell.
    tremolo.ui.click({22.0f + 2.5f * cell, 498}, tremolo.draw);  // "Square"
    EXPECT_EQ(tremolo.host.value_of("shape"), 2.0);
    tremolo.ui.click({22.0f + 3.0f * cell, 523}, tremolo.draw);  // "Auto-pan (side to side)"
    EXPECT_EQ(tremolo.host.value_of("phase"), 180.0);
}

// The pre-delay picker uses the same restore rule as the echo time, with milliseconds as the free
// unit.
TEST(ReverbPanel, FreeRestoresTheHeardPredelay) {
    PanelRig rig("reverb", draw_reverb_panel, 120.0);
    set_params(rig.host.ctx(), {{"predelay_sync", 0.25}});
    rig.ui.frame(rig.draw);
    (void)rig.host.drain();
    rig.ui.click({505, 413}, rig.draw);  // "Free" of the pre-delay picker
    EXPECT_EQ(rig.host.value_of("predelay_sync"), 0.0);
    // A quarter beat at 120 BPM is 0.125 s.
    EXPECT_DOUBLE_EQ(rig.host.value_of("predelay_ms"), 125.0);
    const auto ev = rig.host.drain();
    // One click writes two parameters, the cleared sync and the restored time, and each has its
    // own pair of events.
    EXPECT_EQ(count_kind(ev, 'b'), 2);
    EXPECT_EQ(count_kind(ev, 'e'), 2);
}

}  // namespace
}  // namespace quelvor::panel
