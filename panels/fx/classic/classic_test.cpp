// The classic compressor and clipper panels: stepped choices, status texts,
// the clipper's transfer curve and ceiling drag, the drive display, and the
// panels driven through a headless frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fx/classic/classic_panels.h"
#include "fx/effect_memory.h"
#include "fx/param_handle.h"
#include "test_support/effect_rig.h"

namespace quelvor::panel {
namespace {

using testing::PanelHost;

using PanelRig = testing::EffectPanelRig;
using testing::count_kind;

// Values near the middle of two steps show that the distance is logarithmic; the turning point is
// the geometric mean, not the arithmetic one.
TEST(ClassicPieces, NearestStepOnALogScale) {
    constexpr double ratios[] = {4, 8, 12, 20};
    constexpr double attacks[] = {0.1, 0.3, 1, 3, 10, 30};
    constexpr double releases[] = {0.1, 0.3, 0.6, 1.2};
    // 6 is equally far from 4 and 8 on a linear scale, but 8/6 is a smaller ratio than 6/4.
    EXPECT_EQ(nearest_log_step(6.0, ratios), 1u);
    EXPECT_EQ(nearest_log_step(16.0, ratios), 3u);
    EXPECT_EQ(nearest_log_step(0.0, ratios), 0u);
    // The turning point between 3 and 10 is the root of 30, about 5.48, so 5.5 and 5.0 fall on
    // different sides.
    EXPECT_EQ(nearest_log_step(5.5, attacks), 4u);
    EXPECT_EQ(nearest_log_step(5.0, attacks), 3u);
    // The turning point between 0.3 and 0.6 is about 0.42.
    EXPECT_EQ(nearest_log_step(0.45, releases), 2u);
    constexpr double pair[] = {1.0, 4.0};
    EXPECT_EQ(nearest_log_step(2.0, pair), 0u);  // a tie takes the lower step
}

TEST(ClassicPieces, StatusTexts) {
    EXPECT_EQ(opto_hold_note(0.3f, 4.0f, 2.0f), "");
    // 2.25 is exact in binary, and the formatter rounds such a tie to the even digit, hence 2.2.
    EXPECT_EQ(opto_hold_note(0.31f, 4.0f, 2.25f), "HOLDING 4.0 dB \u00b7 LETS GO OVER 2.2 s");
    EXPECT_EQ(opto_release_text(0.0f), "release 1.0 s");
    EXPECT_EQ(opto_release_text(1.5f), "release 5.0 s");
    EXPECT_EQ(fet_colour_word(0.01f), "clean");
    EXPECT_EQ(fet_colour_word(0.3f), "warm");
    EXPECT_EQ(fet_colour_word(0.6f), "gritty");
    EXPECT_EQ(fet_colour_word(1.5f), "crushed");
    EXPECT_EQ(fet_colour_fill(1.5f), wx::Color::hex(0xe06a4a));
    EXPECT_EQ(fet_colour_fill(0.0f), wx::Color::hex(0xe3a545));
    const Rect G{0, 0, 100, 75};  // a 54 px plot under the 21 px legend band
    // One pixel is one dB here, so 0 dB lies 6 px below the legend band.
    EXPECT_FLOAT_EQ(bus_threshold_y(G, 0.0f), 21.0f + 6.0f);
    EXPECT_FLOAT_EQ(bus_threshold_y(G, -48.0f), 75.0f);
    // Plain signed formatting would give "-0.0 dB" for this value.
    EXPECT_EQ(threshold_label(-0.04f), "0.0 dB");
    EXPECT_EQ(threshold_label(-10.0f), "-10.0 dB");
    EXPECT_EQ(threshold_label(3.0f), "+3.0 dB");
}

TEST(ClipperGraph, TransferCurveShapes) {
    const float c = std::pow(10.0f, -6.0f / 20.0f);
    // At shape 0 the curve is a hard clip: the input passes unchanged up to the ceiling of about
    // 0.501.
    for (float x : {0.1f, 0.3f, 0.49f}) EXPECT_FLOAT_EQ(clipper_transfer(x, -6.0f, 0.0f), x);
    EXPECT_FLOAT_EQ(clipper_transfer(1.5f, -6.0f, 0.0f), c);
    // At shape 1 the knee starts at zero, which leaves a pure tanh scaled to the ceiling.
    for (float x : {0.1f, 0.5f, 1.9f}) EXPECT_NEAR(clipper_transfer(x, -6.0f, 1.0f), c * std::tanh(x / c), 1e-6f);
    EXPECT_LT(clipper_transfer(2.0f, -6.0f, 1.0f), c);
    EXPECT_FLOAT_EQ(clipper_transfer(0.5f, 0.0f, 0.3f), 0.5f);  // below the knee start 0.7
    EXPECT_LE(clipper_transfer(2.0f, 0.0f, 0.3f), 1.0f);
    const auto pts = clipper_curve_points({0, 0, 200, 100}, -1.0f, 0.3f);
    ASSERT_EQ(pts.size(), 161u);
    // The last point is input 2, which is the right edge; the first is input 0, which lies on the
    // bottom edge.
    EXPECT_FLOAT_EQ(pts.back().x, 200.0f);
    EXPECT_FLOAT_EQ(pts.front().y, 100.0f);
}

TEST(ClipperGraph, CeilingDragDriveDisplayAndLatency) {
    // Ten pixels up on a 200 px plot add 0.1 to the amplitude: 0.891 becomes 0.991, or -0.076 dB.
    // The next line checks that this is quantised to -0.1.
    EXPECT_NEAR(clipper_ceiling_drag(-1.0, -10.0f, 200.0f, false), -0.076, 0.001);
    EXPECT_EQ(quantise_handle_value("dB", clipper_ceiling_drag(-1.0, -10.0f, 200.0f, false), -24.0, 0.0), -0.1);
    const double fine = std::pow(10.0, clipper_ceiling_drag(-1.0, -10.0f, 200.0f, true) / 20.0);
    // Shift takes a quarter of the movement, so the amplitude grows by 0.025 rather than 0.1.
    EXPECT_NEAR(fine - std::pow(10.0, -1.0 / 20.0), 0.025, 1e-9);
    // The amplitude stops at 0.063, just under -24 dB, so the quantised value can reach the
    // range's lower end.
    EXPECT_NEAR(clipper_ceiling_drag(-1.0, 5000.0f, 200.0f, false), -24.01, 0.01);
    EXPECT_EQ(quantise_handle_value("dB", clipper_ceiling_drag(-1.0, 5000.0f, 200.0f, false), -24.0, 0.0), -24.0);
    // The drag formula has no upper limit; here the quantiser brings the result back to 0 dB.
    EXPECT_EQ(quantise_handle_value("dB", clipper_ceiling_drag(-1.0, -5000.0f, 200.0f, false), -24.0, 0.0), 0.0);

    float d = 0.2f;
    d = drive_display_step(d, 1.0f);
    EXPECT_EQ(d, 1.0f);
    int frames = 0;
    while (d > 0.003f) {
        d = drive_display_step(d, 0.0f);
        ++frames;
    }
    // Each step keeps 88 % of the level, and 0.88 to the power of 46 is the first below 0.003.
    EXPECT_EQ(frames, 46);
    EXPECT_EQ(clipper_latency_text(48000.0), "1.0 ms \u00b7 48 smp");
    EXPECT_EQ(clipper_latency_text(44100.0), "1.1 ms \u00b7 48 smp");
    EXPECT_EQ(clipper_latency_text(96000.0), "0.5 ms \u00b7 48 smp");
}

TEST(FetPanel, RatioCellsAndAll) {
    PanelRig rig("fet", draw_fet_panel);
    // Starts with "all" on, so the first click must both clear it and set the ratio.
    set_params(rig.host.ctx(), {{"all", 1.0}});
    rig.ui.frame(rig.draw);
    (void)rig.host.drain();
    rig.ui.click({137, 496}, rig.draw);  // "12"
    EXPECT_EQ(rig.host.value_of("all"), 0.0);
    EXPECT_EQ(rig.host.value_of("ratio"), 12.0);
    rig.ui.click({229, 496}, rig.draw);  // "ALL"
    EXPECT_EQ(rig.host.value_of("all"), 1.0);
    // Choosing "ALL" leaves the stored ratio as it was.
    EXPECT_EQ(rig.host.value_of("ratio"), 12.0);
}

TEST(OptoPanel, ClickingTheSelectedModeWritesNothing) {
    PanelRig rig("opto", draw_opto_panel);
    rig.ui.click({57, 496}, rig.draw);  // "Compress", already selected
    // The empty event list shows that no write was made, which a check of the value alone could
    // not tell.
    EXPECT_TRUE(rig.host.drain().empty());
    rig.ui.click({127, 496}, rig.draw);  // "Limit"
    EXPECT_EQ(rig.host.value_of("limit"), 1.0);
}

TEST(BusCompressorPanel, ReleaseCellsAndThresholdDrag) {
    PanelRig rig("buscomp", draw_buscomp_panel);
    EXPECT_EQ(rig.host.value_of("auto_release"), 1.0);
    rig.ui.click({415, 496}, rig.draw);  // ".3" while "Auto" is selected
    EXPECT_EQ(rig.host.value_of("auto_release"), 0.0);
    EXPECT_DOUBLE_EQ(rig.host.value_of("release_s"), 0.3);
    (void)rig.host.drain();
    // The handle at -10 dB on the wide graph: plot 333 px tall, 54 dB on it.
    const float y = 426.0f - 38.0f / 54.0f * 333.0f;
    // 37 px of a 333 px plot that spans 54 dB are 6 dB, which takes the threshold from -10 to -4.
    rig.ui.drag({450, y}, {450, y - 37.0f}, 6, rig.draw);
    rig.ui.frame(rig.draw);
    const auto ev = rig.host.drain();
    // The drag runs over six steps but must give one event of each of these kinds. The events of
    // the earlier click were drained before it.
    EXPECT_EQ(count_kind(ev, 'b'), 1);
    EXPECT_EQ(count_kind(ev, 'e'), 1);
    EXPECT_NEAR(rig.host.value_of("threshold_db"), -4.0, 1e-9);
}

TEST(ClipperPanel, CeilingHandleDrags) {
    PanelRig rig("clipper", draw_clipper_panel);
    // The ceiling at -1 dB on the wide graph's 352 px plot (bottom 448).
    const float yc = 448.0f - std::pow(10.0f, -1.0f / 20.0f) * 176.0f;
    rig.ui.drag({300, yc}, {300, yc - 10.0f}, 4, rig.draw);
    rig.ui.frame(rig.draw);
    auto ev = rig.host.drain();
    EXPECT_EQ(count_kind(ev, 'b'), 1);
    EXPECT_EQ(count_kind(ev, 'e'), 1);
    // 10 px are 20/352 = 0.057 in amplitude: 0.891 + 0.057 is about -0.46 dB, which is quantised
    // to -0.5.
    EXPECT_NEAR(rig.host.value_of("ceiling_db"), -0.5, 1e-9);
    // The second drag must start where the handle now lies, so its y is computed again from -0.5
    // dB.
    const float y2 = 448.0f - std::pow(10.0f, -0.5f / 20.0f) * 176.0f;
    rig.ui.drag({300, y2}, {300, y2 + 5000.0f}, 8, rig.draw);
    rig.ui.frame(rig.draw);
    EXPECT_EQ(rig.host.value_of("ceiling_db"), -24.0);
}

TEST(ClipperPanel, DriveDisplayFollowsTheTaps) {
    PanelRig rig("clipper", draw_clipper_panel);
    rig.memory.taps = new_delay_bank(3, 64);
    rig.memory.taps->set_readout(1, 0.8f);
    rig.ui.frame(rig.draw);
    // A rising level is taken over in one frame; the next frame, with the readout at 0, closes 12
    // % of the gap.
    EXPECT_FLOAT_EQ(rig.memory.clipper_drive, 0.8f);
    rig.memory.taps->set_readout(1, 0.0f);
    rig.ui.frame(rig.draw);
    EXPECT_NEAR(rig.memory.clipper_drive, 0.8f * 0.88f, 1e-6f);
}

}  // namespace
}  // namespace quelvor::panel
