// The bass enhancer's panel: the bar model of a note and its harmonics, the
// ADDED meter, and the crossover line's drag.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "fx/colour_test_support.h"
#include "fx/bassenh_panel.h"
#include "param/midi_learn.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

using testing::PanelHost;

TEST(BassEnhancerPanel, BarModelOfTheNoteAndItsHarmonics) {
    const auto bars = bassenh_bar_model(100, 0.5f, 0, 48000);
    EXPECT_FLOAT_EQ(bars[0].frequency, 55);
    EXPECT_FLOAT_EQ(bars[0].level_db, -6);
    const float amps[] = {0.2925f, 0.17875f, 0.08125f};
    for (int h = 2; h <= 4; ++h) {
        EXPECT_FLOAT_EQ(bars[std::size_t(h - 1)].frequency, 55.0f * float(h));
        // The band filter (100 Hz to 600 Hz, counted twice) only takes level away, and little inside the band.
        const float raw = 20.0f * std::log10(amps[h - 2]);
        EXPECT_LT(bars[std::size_t(h - 1)].level_db, raw + 0.5f) << h;
        EXPECT_GT(bars[std::size_t(h - 1)].level_db, raw - 9.0f) << h;
    }
    EXPECT_FLOAT_EQ(bassenh_bar_model(40, 0.5f, 0, 48000)[0].frequency, 25);
    const auto none = bassenh_bar_model(100, 0.0f, -24, 48000);
    EXPECT_FLOAT_EQ(none[0].level_db, -30);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(none[std::size_t(i)].level_db, -120.0f);
}

TEST(BassEnhancerPanel, MeterAndDragFrequency) {
    EXPECT_EQ(bassenh_meter_text(-59.4f), "-59");
    EXPECT_EQ(bassenh_meter_text(-60.0f), "\u2014");
    float s = 0.0f;
    s = bassenh_meter_step(s, -140.0f);
    EXPECT_EQ(bassenh_meter_text(s), "-11");
    for (int i = 2; i <= 6; ++i) s = bassenh_meter_step(s, -140.0f);
    EXPECT_NE(bassenh_meter_text(s), "\u2014");  // 6th frame
    s = bassenh_meter_step(s, -140.0f);
    EXPECT_EQ(bassenh_meter_text(s), "\u2014");  // 7th frame
    EXPECT_EQ(bassenh_meter_step(-30.0f, -10.0f), -10.0f);
    EXPECT_NEAR(bassenh_drag_frequency(100, 500, 500), 10000.0, 1e-6);
    EXPECT_NEAR(bassenh_drag_frequency(100, 0, 500), 100.0, 1e-9);
}

// The panel of a real instance in a 900 x 562 frame.
struct BassRig {
    wx::Harness ui{{900, 562}};
    PanelHost host{"bassenh"};
    EffectPanelMemory memory;
    CommandContext command = make_command_context("bassenh", {}, std::nullopt);
    std::function<void(wx::Ui&)> draw = [this](wx::Ui& root) {
        host.ctx().time = root.time();
        EffectPanelContext fx{root.time(), host.ctx(), make_song_record(120.0, 48000.0), memory, 0.0, true};
        draw_bassenh_panel(fx, root, {0, 0, 900, 562}, command);
    };
};

TEST(BassEnhancerPanel, CrossoverLineDragsTheFrequency) {
    BassRig r;
    auto& ui = r.ui;
    auto& host = r.host;
    const auto& draw = r.draw;
    auto out = ui.frame(draw);
    EXPECT_NE(find_text(out, "100 Hz"), nullptr);
    EXPECT_NE(find_text(out, "NOTE"), nullptr);
    EXPECT_NE(find_text(out, "4\u00d7"), nullptr);
    const float L = 12, PR = 888 - 48, pw = PR - L, y = 200;
    const float x100 = L + std::log(5.0f) / std::log(100.0f) * pw;
    // Half an octave of plot to the right: 100 x 2^0.5 Hz, written as a whole number.
    ui.drag({x100, y}, {x100 + 0.5f * std::log(2.0f) / std::log(100.0f) * pw, y}, 6, draw);
    EXPECT_EQ(host.value_of("freq"), 141.0);
    ui.frames(2, draw);
    const float x141 = L + std::log(141.0f / 20.0f) / std::log(100.0f) * pw;
    ui.drag({x141, y}, {x141 + pw, y}, 6, draw);  // past the end: the range's top
    EXPECT_EQ(host.value_of("freq"), 250.0);
    out = ui.frames(2, draw);
    EXPECT_NE(find_text(out, "250 Hz"), nullptr);
}

TEST(BassEnhancerPanel, RightClickOnTheCrossoverLineOpensTheParameterMenu) {
    BassRig r;
    auto& ui = r.ui;
    auto& host = r.host;
    const auto& draw = r.draw;
    ui.frame(draw);
    const float L = 12, pw = 888 - 48 - L;
    const float x100 = L + std::log(5.0f) / std::log(100.0f) * pw;
    ui.click({x100, 200}, draw, wx::Button::secondary);
    ui.frames(2, draw);
    EXPECT_EQ(host.value_of("freq"), 100.0);  // opening the menu writes nothing
    ASSERT_FALSE(learn_status_of(host.inst(), "freq")->armed);
    // The menu opens at the pointer; its first entry is "MIDI Learn".
    ui.click({x100 + 20, 200 + 5 + 8}, draw);
    EXPECT_TRUE(learn_status_of(host.inst(), "freq")->armed);
}

}  // namespace
}  // namespace quelvor::panel
