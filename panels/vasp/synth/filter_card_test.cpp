/*
 * Tests the filter card's arithmetic directly and its drawing through a headless window. The
 * drawing tests change the card width or the panel memory, run frames, and find the controls by
 * their drawn text. Results are read from the memory for the tabs and from the parameters for
 * routing and balance.
 */
#include "vasp/synth/filter_card.h"

#include <gtest/gtest.h>

#include "dsp/vasp/params.h"
#include "test_support/frame_text.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

TEST(VaspFilterCard, KnobSizesAndBalanceDrag) {
    EXPECT_EQ(vasp_filter_knob_sizes(300), std::make_pair(56.0f, 35.0f));
    EXPECT_EQ(vasp_filter_knob_sizes(120), std::make_pair(40.0f, 25.0f));
    EXPECT_DOUBLE_EQ(vasp_balance_drag_value(0.5, -75.0f, false), 1.0);
    // 75 px with Shift is 0.125, and 0.625 lands on the grid at 0.63. The next case would reach
    // -1.5 and stops at 0.
    EXPECT_NEAR(vasp_balance_drag_value(0.5, -75.0f, true), 0.63, 1e-12);
    EXPECT_DOUBLE_EQ(vasp_balance_drag_value(0.5, 300.0f, false), 0.0);
}

// The draw function holds a pointer to this rig, so the rig must stay where it was built. Changes
// to card and memory take effect at the next frame.
struct CardRig {
    testing::PanelHost host{"vasp"};
    VaspPanelMemory memory;
    LiveModState live;
    CommandContext panel;
    wx::Rect card{{10, 10}, {458, 300}};
    wx::Harness ui{{700, 400}};
    std::function<void(wx::Ui&)> draw = [this](wx::Ui& root) {
        draw_vasp_filter_card(host.ctx(), root, memory, live, card, panel);
    };
    double value(std::string_view key) { return param_value(host.ctx().view, key); }
};

TEST(VaspFilterCard, HeaderFollowsTheWidthAndTabsSwitchTheFilter) {
    CardRig rig;
    // 448 is the widest card without the routing and balance controls, and one pixel more brings
    // them in.
    rig.card.max.x = 10 + 448;
    EXPECT_FALSE(testing::has_text(rig.ui.frame(rig.draw), "Serial"));
    rig.card.max.x = 10 + 449;
    auto out = rig.ui.frame(rig.draw);
    EXPECT_TRUE(testing::has_text(out, "Serial"));
    EXPECT_TRUE(testing::has_text(out, "50%"));
    auto tab2 = testing::find_text(out, "FILTER 2");
    ASSERT_NE(tab2, nullptr);
    rig.ui.click(tab2->rect.center(), rig.draw);
    // The card reads its tab before it handles the click, so the switch is visible one frame
    // later.
    rig.ui.frame(rig.draw);
    EXPECT_EQ(rig.memory.filter_tab, 1);
    EXPECT_EQ(rig.memory.compact_filter, 0) << "the compact view keeps its own choice";
    // The shown filter follows the card's own field only.
    rig.memory.compact_filter = 0;
    out = rig.ui.frame(rig.draw);
    const auto shown = testing::find_text(out, "FILTER 2");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->fill, wx::Color::hex(0xddeeef));
    rig.memory.filter_tab = 0;
    // The two fields now hold opposite choices, so a card that followed the wrong one would light
    // the other tab.
    rig.memory.compact_filter = 1;
    out = rig.ui.frame(rig.draw);
    EXPECT_EQ(testing::find_text(out, "FILTER 1")->fill, wx::Color::hex(0xddeeef));
    // The segments write the routing.
    out = rig.ui.frame(rig.draw);
    // "Parallel" is the second segment, and its index 1 is what gets written as the parameter
    // value.
    rig.ui.click(testing::find_text(out, "Parallel")->rect.center(), rig.draw);
    EXPECT_DOUBLE_EQ(rig.value("routing"), 1.0);
}

TEST(VaspFilterCard, BalanceFieldDragsAndResets) {
    CardRig rig;
    rig.card.max.x = 600;
    auto out = rig.ui.frame(rig.draw);
    auto field = testing::find_text(out, "50%");
    ASSERT_NE(field, nullptr);
    // The point is kept because the text changes with the value, so the field could not be found
    // as "50%" after the drag.
    const wx::Vec2 at = field->rect.center();
    rig.ui.drag(at, {at.x, at.y - 75.0f}, 6, rig.draw);
    rig.ui.frames(3, rig.draw);
    EXPECT_DOUBLE_EQ(rig.value("filter_balance"), 1.0);
    // Two clicks at the same point make the double click that resets the balance to one half.
    rig.ui.click(at, rig.draw);
    rig.ui.click(at, rig.draw);
    rig.ui.frames(2, rig.draw);
    EXPECT_DOUBLE_EQ(rig.value("filter_balance"), 0.5);
}

}  // namespace
}  // namespace quelvor::panel
