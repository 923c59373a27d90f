// The saturator's panel: the drawn curve, the meters' smoothing and zones,
// the harmonics, the curve cache, and what its controls write.
#include <gtest/gtest.h>

#include <cmath>

#include "catalogue/catalogue.h"
#include "dsp/saturator/saturator.h"
#include "dsp/shape/shape.h"
#include "fx/colour_common.h"
#include "fx/colour_test_support.h"
#include "fx/saturator_panel.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

using testing::PanelHost;

// Mix 0 must leave only the output gain: at -6 dB the factor is about 0.501, so 0.5 comes out as
// about 0.251 whatever the drive or mode.
TEST(SaturatorPanel, CurveFromTheParameters) {
    const SaturatorCurve dry = saturator_curve(4, 12, false, true, 0.0, -6.0);
    for (float x : {-1.0f, -0.3f, 0.5f, 1.0f}) EXPECT_NEAR(dry(x), x * std::pow(10.0f, -6.0f / 20.0f), 1e-6f);
    const SaturatorCurve punished = saturator_curve(4, 36, true, false, 1.0, 0.0);
    // The 36 dB drive and punish's 18 dB add up to 54 dB, a linear gain of about 501, so the
    // makeup checked next is about 0.045.
    EXPECT_NEAR(20.0f * std::log10(punished.drive), 54.0f, 1e-4f);
    EXPECT_NEAR(punished.makeup, 1.0f / std::sqrt(punished.drive), 1e-6f);  // auto off: 1 / sqrt(g)
    // 2.5 tells rounding away from zero from rounding to even, which would give 2. The next two
    // cases leave the range after rounding and land on its ends.
    EXPECT_EQ(saturator_curve(2.5, 0, false, false, 1, 0).mode, 3);
    EXPECT_EQ(saturator_curve(-2.5, 0, false, false, 1, 0).mode, 0);
    EXPECT_EQ(saturator_curve(40, 0, false, false, 1, 0).mode, 8);
    // Mode 0 at full mix and 0 dB output reduces to makeup times tanh, so the curve can be checked
    // in closed form: a drive of 6 dB is about 1.995, and 0.4 goes in as tanh(0.798).
    const SaturatorCurve wet = saturator_curve(0, 6, false, true, 1.0, 0.0);
    EXPECT_NEAR(wet(0.4f), wet.makeup * std::tanh(wet.drive * 0.4f), 1e-6f);
    // Compared exactly, not within a tolerance, so the panel's makeup must be the very value
    // saturator_auto_gain gives.
    EXPECT_EQ(wet.makeup, saturator_auto_gain(0, wet.drive, true));
}

TEST(SaturatorPanel, MeterSmoothingAndZones) {
    float l = 0.0f;
    l = saturator_level_step(l, 0.5f);
    EXPECT_EQ(l, 0.5f);  // a rise is taken at once
    // A falling level keeps 92% per step: 0.5, 0.46, 0.4232, then about 0.389.
    for (int i = 0; i < 3; ++i) l = saturator_level_step(l, 0.0f);
    EXPECT_NEAR(l, 0.5f * std::pow(0.92f, 3.0f), 1e-6f);
    // One step covers 6% of the distance, here 0.06 times -140, which gives -8.4.
    EXPECT_NEAR(saturator_drive_step(0.0f, -140.0f), -8.4f, 1e-5f);
    struct Case {
        float d;
        int zone;
    };
    // The cases sit on the zone edges: -12, 0 and 12 already belong to the zone above, while -24
    // itself still counts as no zone and -23.9 is the first of zone 0.
    for (Case c : {Case{-30, -1}, {-24, -1}, {-23.9f, 0}, {-12, 1}, {-0.01f, 1}, {0, 2}, {12, 3}, {30, 3}})
        EXPECT_EQ(saturator_zone(c.d), c.zone) << c.d;
    EXPECT_EQ(saturator_zone_name(2), "DRIVEN");
    EXPECT_EQ(saturator_zone_name(-1), "\u2014");
}

TEST(SaturatorPanel, HarmonicsOfCleanAndClippedSines) {
    // Mix 0: a straight line, only the fundamental.
    const auto clean = saturator_harmonics(saturator_curve(2, 0, false, false, 0.0, 0.0), 0.5f);
    // A sine of amplitude 0.5 passes unchanged, so its fundamental keeps that magnitude and the
    // harmonics add almost no distortion.
    EXPECT_NEAR(clean[1], 0.5f, 1e-4f);
    EXPECT_EQ(clean[0], 0.0f);
    EXPECT_LT(saturator_thd(clean), 0.01f);
    // Hard clip driven far: close to a square wave (odd harmonics at 1/n, no even ones).
    const auto square = saturator_harmonics(saturator_curve(2, 36, true, false, 1.0, 0.0), 1.0f);
    EXPECT_NEAR(square[3] / square[1], 1.0f / 3.0f, 0.02f);
    EXPECT_NEAR(square[5] / square[1], 1.0f / 5.0f, 0.02f);
    EXPECT_LT(square[2] / square[1], 1e-3f);
    // The odd harmonics 3, 5, 7 and 9 of a square wave sum to about 0.184 in squares, so the
    // expected figure is about 42.9 percent. The tolerance of 3 leaves room for the curve's short
    // slope around zero.
    EXPECT_NEAR(saturator_thd(square), 100.0f * std::sqrt(1 / 9.0 + 1 / 25.0 + 1 / 49.0 + 1 / 81.0), 3.0f);
    // The tube curve is asymmetric: even harmonics show.
    const auto tube = saturator_harmonics(saturator_curve(4, 24, false, false, 1.0, 0.0), 0.5f);
    EXPECT_GT(tube[2] / tube[1], 0.01f);
}

// Checks both halves of the cache's contract: an entry is reused while its validity value matches,
// and an insertion that finds more than the limit stored clears the cache first.
TEST(SaturatorPanel, CurveCacheRecomputesOnChangeAndEmptiesWhenFull) {
    int made = 0;
    auto make = [&] {
        ++made;
        return std::vector<Point>{{1, 2}};
    };
    const std::uint64_t key = colour_cache_key("cache-test", 10);
    // The arrays differ in their last value alone, which must be enough to change the validity
    // value under the same key.
    const float a[] = {1.0f, 2.0f}, b[] = {1.0f, 2.5f};
    colour_curve_cache(key, colour_cache_valid(a), make);
    colour_curve_cache(key, colour_cache_valid(a), make);
    EXPECT_EQ(made, 1);
    colour_curve_cache(key, colour_cache_valid(b), make);
    EXPECT_EQ(made, 2);
    // The loop runs on the reported size instead of a fixed count, so entries left by earlier
    // calls do not matter. It stops one above the limit, which shows that a cache holding exactly
    // the limit still accepts an entry.
    for (int i = 0; colour_curve_cache_size() <= k_colour_cache_limit; ++i)
        colour_curve_cache(colour_cache_key("list " + std::to_string(i), 0), 1, make);
    EXPECT_EQ(colour_curve_cache_size(), k_colour_cache_limit + 1);
    // This insertion finds the cache above its limit, so everything goes and only the new entry
    // remains.
    colour_curve_cache(colour_cache_key("one more", 1), 1, make);
    EXPECT_EQ(colour_curve_cache_size(), 1u);
}

// Keeps the host, the panel memory and the command alive across frames and draws the panel from
// them. The draw lambda captures this, so a copied or moved rig would still draw through the old
// object.
struct SaturatorRig {
    wx::Harness ui{{900, 562}};
    PanelHost host{"saturator"};
    EffectPanelMemory memory;
    CommandContext command = make_command_context("saturator", {}, std::nullopt);
    // When false, auto_gain is left out of the command's parameters while the host still holds its
    // value.
    bool with_auto_key = true;
    std::function<void(wx::Ui&)> draw;
    SaturatorRig() {
        draw = [this](wx::Ui& root) {
            host.ctx().time = root.time();
            // Rebuilt from the host for each frame, so a value written by a click shows in the
            // next one.
            command.params.clear();
            for (const auto& p : find_builtin("saturator")->params)
                if (with_auto_key || p.key != "auto_gain") command.params[std::string(p.key)] = host.value_of(p.key);
            EffectPanelContext fx{root.time(), host.ctx(), nullptr, memory, 0.0, true};
            draw_saturator_panel(fx, root, {0, 0, 900, 562}, command);
        };
        ui.frame(draw);
    }
};

TEST(SaturatorPanel, ControlRowAndChipsWrite) {
    SaturatorRig rig;
    auto out = rig.ui.frame(rig.draw);
    EXPECT_NE(find_text(out, "Classic\u2026"), nullptr);  // mode 4 is of the family
    // Transistor is the fifth of five cells from 12 to min(888 - 230, 572).
    const float cell = (572.0f - 12.0f) / 5.0f;
    // A cell is 112 px wide, so the click lands at x = 516, the middle of the fifth cell.
    rig.ui.click({12 + 4.5f * cell, 25}, rig.draw);
    EXPECT_EQ(rig.host.value_of("mode"), 8.0);
    // The dropdown: "Fuzz" is the fifth row; "Classic…" the first writes nothing.
    set_param(rig.host.ctx(), "mode", 5.0);
    // Opens the list; the two frames that follow let it be laid out before a row is clicked.
    rig.ui.click({578 + 30, 25}, rig.draw);
    rig.ui.frames(2, rig.draw);
    rig.ui.click({578 + 20, 38 + 6 + 17 * 0 + 8}, rig.draw);
    EXPECT_EQ(rig.host.value_of("mode"), 5.0);
    rig.ui.frames(2, rig.draw);
    rig.ui.click({578 + 30, 25}, rig.draw);
    rig.ui.frames(2, rig.draw);
    // Rows are 17 px high, so the fifth is hit at y = 38 + 6 + 68 + 8 = 120.
    rig.ui.click({578 + 20, 38 + 6 + 17 * 4 + 8}, rig.draw);
    EXPECT_EQ(rig.host.value_of("mode"), 3.0);
    out = rig.ui.frames(2, rig.draw);
    EXPECT_NE(find_text(out, "Fuzz"), nullptr);
    EXPECT_NE(find_text(out, "FUZZ"), nullptr);
    // AUTO GAIN shows on (default 1): a click writes 0. Oversampling 4x.
    rig.ui.click({660 + 40, 25}, rig.draw);
    EXPECT_EQ(rig.host.value_of("auto_gain"), 0.0);
    rig.ui.click({746 + 42, 25}, rig.draw);
    EXPECT_EQ(rig.host.value_of("oversample"), 1.0);
    out = rig.ui.frame(rig.draw);
    EXPECT_NE(find_text(out, "AUTO OFF"), nullptr);
    // PUNISH +18 sits 18 px right of the drive knob.
    const float k1 = 1.3f * 44, chip_left = 12 + 24 + k1 + 18;
    // The chip's left edge is 12 + 24 + 57.2 + 18 = 111.2, which puts the click at about (151,
    // 494).
    rig.ui.click({chip_left + 40, 562 - 12 - 44 - 42 + 22 + 8}, rig.draw);
    EXPECT_EQ(rig.host.value_of("punish"), 1.0);
}

// Feeds the meters through the tap readouts: 0.25 in slot 0 reads as -12.0 dB, 1.0 in slot 2 as a
// drive of 0 dB, and -3.26 in slot 3 is shown rounded.
TEST(SaturatorPanel, AutoGainNeedsTheSnapshotEntryAndMetersRead) {
    SaturatorRig rig;
    auto taps = new_delay_bank(1, 1024);
    taps->set_readout(0, 0.25f);
    taps->set_readout(2, 1.0f);
    taps->set_readout(3, -3.26f);
    rig.memory.taps = taps;
    auto out = rig.ui.frame(rig.draw);
    EXPECT_NE(find_text(out, "-3.3"), nullptr);
    EXPECT_NE(find_text(out, "DRIVEN"), nullptr);  // 0 dB
    EXPECT_NE(find_text(out, "at the live peak, -12.0 dB"), nullptr);
    // The host's auto_gain is still on here, so AUTO OFF proves that the label follows the
    // command's parameters.
    rig.with_auto_key = false;
    out = rig.ui.frame(rig.draw);
    EXPECT_NE(find_text(out, "AUTO OFF"), nullptr);
    rig.memory.taps.reset();
    // Without taps the harmonics fall back to a fixed -6 dB. The many frames let the smoothed
    // drive sink to -24 dB or lower, where the zone name is a dash.
    out = rig.ui.frames(200, rig.draw);
    EXPECT_NE(find_text(out, "at -6 dB"), nullptr);
    EXPECT_NE(find_text(out, "\u2014"), nullptr);
}

}  // namespace
}  // namespace quelvor::panel
