/*
 * Tests the page grid as plain arithmetic, then draws the upper cards headlessly to check their
 * texts, their vertical order and a reference image. The grid tests need no UI.
 */
#include "vasp/synth/synth_page.h"

#include <gtest/gtest.h>

#include "test_support/frame_text.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

TEST(VaspSynthPage, GridOfA1200By800Page) {
    const VaspSynthGrid g = vasp_synth_grid({{0, 0}, {1200, 800}});
    EXPECT_FLOAT_EQ(g.bottom, 195.0f);
    EXPECT_FLOAT_EQ(g.top, 328.0f);
    EXPECT_FLOAT_EQ(g.sub.width(), 162.0f);
    EXPECT_FLOAT_EQ(g.osc[0].width(), 336.0f);
    // Two steps of 336 + 10 lead to the third oscillator, which ends at 1028, 10 px before the 162
    // px column.
    EXPECT_FLOAT_EQ(g.osc[2].max.x, 2.0f * 346.0f + 336.0f);
    EXPECT_FLOAT_EQ(g.filter.min.y, 338.0f);
    EXPECT_FLOAT_EQ(g.filter.max.y, 595.0f);
    EXPECT_FLOAT_EQ(g.noise.max.y, 328.0f);
    EXPECT_FLOAT_EQ(g.effects.max.x, 1200.0f);
    EXPECT_FLOAT_EQ(g.destinations.max.x, 1200.0f);
}

TEST(VaspSynthPage, ClampsOfRowsAndColumns) {
    struct Case {
        float w, h, bottom, source_column, macros;
    };
    // The first case hits the lower limits: 0.25 * 480 = 120 becomes 150, 135 becomes 160 and 220
    // becomes 240. The last hits the upper ones for the columns, with 256.5 cut to 210 and 418 to
    // 400. In between, 0.22 * 1184 = 260.48 passes unclamped.
    for (const Case c : {Case{1000, 500, 150, 160, 240}, Case{1184, 1400, 230, 160, 260.48f}, Case{1600, 800, 195, 210, 352},
                         Case{1900, 800, 195, 210, 400}}) {
        const VaspSynthGrid g = vasp_synth_grid({{0, 0}, {c.w, c.h}});
        EXPECT_FLOAT_EQ(g.bottom, c.bottom) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(g.sub.width(), c.source_column) << c.w;
        EXPECT_NEAR(g.macros.width(), c.macros, 1e-3f) << c.w;
    }
}

TEST(VaspSynthPage, CardsDrawInSignalOrder) {
    testing::PanelHost host("vasp");
    VaspPanelMemory memory;
    LiveModState live;
    CommandContext panel;
    wx::Harness ui({1200, 800});
    auto draw = [&](wx::Ui& root) { draw_vasp_synth_cards(host.ctx(), root, memory, live, {{0, 0}, {1200, 800}}, panel); };
    // The first frame is thrown away; texts and image are taken from the second.
    ui.frame(draw);
    const auto out = ui.frame(draw);
    for (std::string_view t : {"OSC 1", "OSC 2", "OSC 3", "SUB", "NOISE", "FILTER 1", "02", "03", "AMP"})
        EXPECT_TRUE(testing::has_text(out, t)) << t;
    auto osc1 = testing::find_text(out, "OSC 1");
    auto amp = testing::find_text(out, "AMP");
    // Stops the test before either pointer is used if a title is absent.
    ASSERT_TRUE(osc1 && amp);
    EXPECT_LT(osc1->rect.max.y, amp->rect.min.y);
    // A deliberate change to how these cards look also needs a new reference image.
    const auto r = testing::compare_frame_golden(ui, out, "panels/vasp/golden/synth_cards.png", wx::Color::hex(0x050e12));
    EXPECT_TRUE(r.matches) << r.message;
}

}  // namespace
}  // namespace quelvor::panel
