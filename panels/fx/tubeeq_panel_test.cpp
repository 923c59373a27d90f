// The program EQ's panel: selector indexes, the drawn sections and range,
// header texts, and what its selectors and curve handles write.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "catalogue/catalogue.h"
#include "fx/colour_test_support.h"
#include "fx/tubeeq_panel.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

using testing::PanelHost;

float db_at(const widgets::Biquad& b, float f, float fs = 48000) {
    return tubeeq_section_db(b, 2.0f * std::numbers::pi_v<float> * f / fs);
}

TEST(TubeEqPanel, IndexesRangesAndTexts) {
    EXPECT_EQ(tubeeq_index(3.6, 3), 3u);
    EXPECT_EQ(tubeeq_index(-0.4, 3), 0u);
    EXPECT_EQ(tubeeq_index(9.0, 6), 6u);
    EXPECT_EQ(tubeeq_index(1.5, 6), 2u);
    EXPECT_EQ(tubeeq_index(std::nan(""), 6), 0u);
    struct Case {
        float lb, ha, range;
    };
    for (Case c : {Case{0, 0, 6}, {4.5f, 0, 6}, {4.6f, 0, 12}, {0, 10, 12}, {0, 10.1f, 18}}) {
        TubeEqSettings s;
        s.low_boost = c.lb, s.low_cut = 0, s.high_boost = 0, s.high_cut = c.ha;
        EXPECT_EQ(tubeeq_range(s), c.range) << c.lb << " " << c.ha;
    }
    EXPECT_EQ(tubeeq_low_label(0.5f, 0.5f), "");
    EXPECT_EQ(tubeeq_low_label(0.51f, 0.51f), "LOW: BOOST + CUT = DEEP AND TIGHT");
    EXPECT_EQ(tubeeq_low_label(3, 0), "LOW: SHELF BOOST");
    EXPECT_EQ(tubeeq_low_label(0, 3), "LOW: SHELF CUT");
    EXPECT_EQ(tubeeq_tube_note(0.01f), "TUBE OFF");
    EXPECT_EQ(tubeeq_tube_note(0.011f), "TUBE 1 %");
    EXPECT_EQ(tubeeq_tube_note(0.25f), "TUBE 25 %");
}

TEST(TubeEqPanel, SectionsDrawWhatTheKnobsSay) {
    TubeEqSettings s;
    s.low_freq = 60, s.low_boost = 0, s.low_cut = 10, s.high_boost = 6, s.high_freq = 8000, s.high_cut = 5,
    s.top_freq = 10000, s.width = 0;
    const auto sec = tubeeq_sections(s, 48000);
    EXPECT_NEAR(db_at(sec[0], 20), 0.0f, 1e-3f);       // no boost: flat
    EXPECT_NEAR(db_at(sec[1], 5), -6.0f, 0.05f);       // 10 dB of cut draws 6 dB below the corner
    EXPECT_NEAR(db_at(sec[1], 5000), 0.0f, 0.05f);
    EXPECT_NEAR(db_at(sec[2], 8000), 6.0f, 1e-2f);     // the bell peaks at its frequency
    EXPECT_NEAR(db_at(sec[2], 2000), 0.0f, 0.3f);      // sharp at width 0 (Q 2.4)
    EXPECT_NEAR(db_at(sec[3], 20000), -5.0f, 0.3f);
    EXPECT_NEAR(db_at(sec[3], 100), 0.0f, 0.05f);
    // Broad width lowers Q to 0.408: the bell reaches further down.
    s.width = 1;
    EXPECT_GT(db_at(tubeeq_sections(s, 48000)[2], 2000), 1.0f);
}

struct TubeRig {
    wx::Harness ui{{900, 562}};
    PanelHost host{"tubeeq"};
    EffectPanelMemory memory;
    CommandContext command = make_command_context("tubeeq", {}, std::nullopt);
    std::function<void(wx::Ui&)> draw;
    TubeRig() {
        draw = [this](wx::Ui& root) {
            host.ctx().time = root.time();
            EffectPanelContext fx{root.time(), host.ctx(), make_song_record(120.0, 48000.0), memory, 0.0, true};
            draw_tubeeq_panel(fx, root, {0, 0, 900, 562}, command);
        };
        ui.frame(draw);
    }
};

TEST(TubeEqPanel, DefaultsAndSelectors) {
    TubeRig rig;
    auto out = rig.ui.frame(rig.draw);
    EXPECT_NE(find_text(out, "TUBE 25 %"), nullptr);
    EXPECT_NE(find_text(out, "LOW: BOOST + CUT = DEEP AND TIGHT"), nullptr);  // defaults 3 and 2 dB
    EXPECT_NE(find_text(out, "+6"), nullptr);
    EXPECT_NE(find_text(out, "-3"), nullptr);
    // LOW FREQUENCY: four cells from L + 12 to S - 12.
    const float L = 12, XR = 888, S = L + 0.36f * (XR - L), G = 550 - (2 * 85 + 8);
    const float cell = (S - 12 - (L + 12)) / 4;
    rig.ui.click({L + 12 + 3.5f * cell, G + 33}, rig.draw);
    EXPECT_EQ(rig.host.value_of("low_freq"), 3.0);
    const float hx = S + 10, HW = XR - 6 - hx;
    const float top_cell = 0.3472f * HW / 3;
    rig.ui.click({hx + 0.5f * top_cell, G + 85 + 25}, rig.draw);
    EXPECT_EQ(rig.host.value_of("high_atten_freq"), 0.0);
    set_param(rig.host.ctx(), "drive", 0.0);
    out = rig.ui.frame(rig.draw);
    EXPECT_NE(find_text(out, "TUBE OFF"), nullptr);
}

TEST(TubeEqPanel, HandleDragsTheGainOnTheCurve) {
    TubeRig rig;
    set_params(rig.host.ctx(), {{"high_boost_db", 2.0}, {"high_atten_db", 0.0}});
    auto out = rig.ui.frame(rig.draw);
    auto cap = find_text(out, "BOOST +2.0");
    ASSERT_NE(cap, nullptr);
    // The handle sits 15 px under its caption.
    const wx::Vec2 at{cap->rect.center().x, cap->rect.center().y + 15};
    const float ppd = ((550 - 178 - 8 - (12 + 21)) / 2.0f - 16) / 6;
    rig.ui.drag(at, {at.x, at.y - 2 * ppd}, 8, rig.draw);  // 2 dB of travel up (the range stays 6)
    EXPECT_NEAR(rig.host.value_of("high_boost_db"), 4.0, 0.11);
    // The low CUT handle moves 0.6 dB of graph per unit: 1.2 dB of travel down adds 2.
    out = rig.ui.frames(2, rig.draw);
    auto cut = find_text(out, "CUT \u22122.0");
    ASSERT_NE(cut, nullptr);
    const wx::Vec2 c{cut->rect.center().x, cut->rect.center().y - 15};
    rig.ui.drag(c, {c.x, c.y + 1.2f * ppd}, 8, rig.draw);
    EXPECT_NEAR(rig.host.value_of("low_atten_db"), 4.0, 0.11);
}

}  // namespace
}  // namespace quelvor::panel
