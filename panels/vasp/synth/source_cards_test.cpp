/*
 * Checks the sizing functions and the oscillator, sub and amplifier cards by drawing into a
 * headless UI and searching the frame for text. Parameters are written first, then a frame is
 * drawn and its shapes are inspected; the click test also reads what the card left in the panel
 * memory. Layout cases sit on both sides of a switch, such as captions, the route row or two more
 * knobs.
 */
#include "vasp/synth/source_cards.h"

#include <gtest/gtest.h>

#include "dsp/vasp/params.h"
#include "dsp/vasp/tables/table_info.h"
#include "test_support/frame_text.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

TEST(VaspSourceCards, OscillatorSizesFollowTheContentWidth) {
    struct Case {
        float width, k, kr, dropdown, slot, caption;
    };
    // Widths 330 and 332 lie on either side of the point where captions appear: a slot is 220 / 3
    // - 4 = 69.33 without one and 70 beside a 32 px caption. Widths 200 and 900 give the smallest
    // and largest knobs of the set, 40 and 54.
    for (const Case c : {Case{200, 40, 32, 76, 114.0f / 3.0f - 4.0f, 0}, Case{330, 48.5f, 39, 100, 220.0f / 3.0f - 4.0f, 0},
                         Case{332, 49, 39, 100, 70, 32}, Case{900, 54, 43, 100, 78, 32}}) {
        const auto k = vasp_osc_knob_sizes(c.width);
        const auto t = vasp_osc_tune_slots(c.width);
        EXPECT_FLOAT_EQ(k.k, c.k) << c.width;
        EXPECT_FLOAT_EQ(k.kr, c.kr) << c.width;
        EXPECT_FLOAT_EQ(t.dropdown, c.dropdown) << c.width;
        EXPECT_NEAR(t.slot, c.slot, 1e-4f) << c.width;
        EXPECT_FLOAT_EQ(t.caption, c.caption) << c.width;
    }
}

// Memory and parameters outlive a frame, so a test can set a value, draw, then set another on the
// same rig.
struct CardRig {
    testing::PanelHost host{"vasp"};
    VaspPanelMemory memory;
    LiveModState live;
    CommandContext panel;
    wx::Harness ui{{1200, 800}};
    void set(std::size_t row, double v) { set_vasp_param(host.ctx(), row, v); }
};

TEST(VaspSourceCards, OscillatorCardShowsItsTableAndAsksForTheChooser) {
    CardRig rig;
    const std::size_t b = vasp_row::osc(1);
    const wx::Rect card{{10, 10}, {400, 340}};
    auto draw = [&](wx::Ui& root) { draw_vasp_osc_card(rig.host.ctx(), root, rig.memory, rig.live, card, 1, rig.panel); };
    struct Case {
        double table;
        std::string name;
    };
    // A table value is rounded and held at the low end: 2.5 gives table 3 and -1 gives table 0,
    // while 161 shows as the second user slot.
    for (const Case& c : {Case{2.5, std::string(builtin_table_info(3).name)}, Case{-1, std::string(builtin_table_info(0).name)},
                          Case{161, "User 2"}}) {
        rig.set(b + vasp_row::osc_table, c.table);
        EXPECT_TRUE(testing::has_text(rig.ui.frame(draw), c.name)) << c.table;
    }
    // The loop left a user slot selected; table 3 goes back in because its name is looked up and
    // clicked below.
    rig.set(b + vasp_row::osc_table, 3);
    rig.set(b + vasp_row::osc_on, 0.0);
    // 1.49 still counts as one voice, 1.5 as two.
    rig.set(b + vasp_row::osc_unison, 1.49);
    auto out = rig.ui.frame(draw);
    auto name = testing::find_text(out, "OSC 2");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->fill, wx::Color::hex(0x517077));
    EXPECT_FALSE(testing::has_text(out, "2 VOICES"));
    rig.set(b + vasp_row::osc_unison, 1.5);
    rig.set(b + vasp_row::osc_on, 1);
    out = rig.ui.frame(draw);
    EXPECT_TRUE(testing::has_text(out, "2 VOICES"));
    EXPECT_EQ(testing::find_text(out, "OSC 2")->fill, wx::Color::hex(0xddeeef));
    EXPECT_TRUE(testing::has_text(out, "OCT"));  // content 370 px: captions shown
    auto table = testing::find_text(out, std::string(builtin_table_info(3).name));
    ASSERT_NE(table, nullptr);
    rig.ui.click(table->rect.center(), draw);
    EXPECT_TRUE(rig.memory.table_picker_open);
    // The memory counts oscillators from 0, so the card titled OSC 2 stores 1.
    EXPECT_EQ(rig.memory.picker_oscillator, 1);
}

TEST(VaspSourceCards, SubRouteRowAndAmpKnobsFollowTheirSpace) {
    CardRig rig;
    wx::Rect sub{{10, 10}, {200, 146}};  // content 100 px tall: knob 38, route row shown
    auto draw_sub = [&](wx::Ui& root) { draw_vasp_sub_card(rig.host.ctx(), root, rig.memory, rig.live, sub, rig.panel); };
    EXPECT_TRUE(testing::has_text(rig.ui.frame(draw_sub), "TO"));
    // The lambda holds sub by reference, so the next frame uses the shorter rect.
    sub.max.y = 126;  // 80 px: no route row
    EXPECT_FALSE(testing::has_text(rig.ui.frame(draw_sub), "TO"));

    wx::Rect amp{{10, 10}, {490, 246}};  // content 460 px wide: five knobs
    auto draw_amp = [&](wx::Ui& root) { draw_vasp_amp_card(rig.host.ctx(), root, rig.memory, rig.live, amp, rig.panel); };
    rig.set(vasp_row::soft_clip, 0.0);
    auto out = rig.ui.frame(draw_amp);
    EXPECT_TRUE(testing::has_text(out, "LEVEL"));
    EXPECT_FALSE(testing::has_text(out, "GLIDE"));
    bool summary_off = false;
    // Just the ending of the summary matters here, so the shapes are scanned by suffix.
    for (const wx::Shape& s : out.shapes)
        if (s.kind == wx::Shape::Kind::text && s.text.ends_with("soft clip off")) summary_off = true;
    EXPECT_TRUE(summary_off);
    amp.max.x = 502;  // 472 px: seven knobs
    rig.set(vasp_row::soft_clip, 1);
    out = rig.ui.frame(draw_amp);
    EXPECT_TRUE(testing::has_text(out, "GLIDE"));
    EXPECT_TRUE(testing::has_text(out, "VELOCITY"));
}

}  // namespace
}  // namespace quelvor::panel
