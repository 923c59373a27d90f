/*
 * Checks the card's layout as plain arithmetic on rectangles, then clicks the drawn latches in a
 * headless panel and reads back the parameters. The click points come from the same layout
 * function that the drawing uses, so they follow the controls if these are moved.
 */
#include "vasp/fxview/output_voice.h"

#include <gtest/gtest.h>

#include "commands/command_context.h"
#include "dsp/vasp/params.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

TEST(VaspOutputVoice, KnobRowsFitTheCardAndKeepTheirGroups) {
    struct Case {
        const char* what;
        wx::Rect r;
        std::size_t knobs;
        float cell;
    };
    // The 240-wide column leaves 220 between its margins, hence cells of 220 / 3; the wider cards
    // meet the cap of 86. Heights 147 and 148 lie on either side of the limit for one row, and at
    // 230 the second row ends at 190, within the limit of 192.
    const Case cases[] = {
        {"the right column of a 1000-wide page", {{760, 142}, {1000, 600}}, 9, 220.0f / 3.0f},
        {"a wide editor area", {{0, 142}, {900, 600}}, 9, 86.0f},
        {"short: rows of 80 reach the bottom line", {{0, 0}, {300, 147}}, 0, 86.0f},
        {"one row", {{0, 0}, {300, 148}}, 3, 86.0f},
        {"two rows", {{0, 0}, {300, 230}}, 6, 86.0f},
    };
    for (const Case& c : cases) {
        const VaspOutputLayout l = vasp_output_voice_layout(c.r);
        EXPECT_EQ(l.knobs.size(), c.knobs) << c.what;
        EXPECT_NEAR(l.cell, c.cell, 1e-4) << c.what;
        // The bottom line is always there.
        EXPECT_EQ(l.voices.max.y, c.r.max.y - 10.0f) << c.what;
        EXPECT_NEAR(l.soft_clip.min.x - l.legato.max.x, 6.0f, 1e-4) << c.what;
        EXPECT_EQ(l.soft_clip.max.x, c.r.max.x - 10.0f) << c.what;
    }
    const VaspOutputLayout l = vasp_output_voice_layout({{0, 0}, {400, 500}});
    const std::size_t order[] = {vasp_row::level_db,   vasp_row::velocity_amp,   vasp_row::mono_below,
                                 vasp_row::glide_ms,   vasp_row::pitch,          vasp_row::fine,
                                 vasp_row::bend_range, vasp_row::mpe_bend_range, vasp_row::chaos_rate};
    ASSERT_EQ(l.knobs.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(l.knobs[i].row, order[i]);
        // i / 3 * 3 is the first knob of the same line: 3 for i = 3, 4 and 5.
        EXPECT_EQ(l.knobs[i].centre.y, l.knobs[i / 3 * 3].centre.y);  // three to a row, never wrapped
    }
    // Three cells of 86 start at 71, so the middle knob sits at 71 + 129 = 200, half of the card's
    // width.
    EXPECT_NEAR(l.knobs[1].centre.x, 200.0f, 1e-4);  // each row centred
}

TEST(VaspOutputVoice, TheLatchesWriteTheirRows) {
    testing::PanelHost host("vasp");
    ASSERT_TRUE(host.ok());
    wx::Harness h({800, 600});
    CommandContext command;
    command.origin = "plugin";
    LiveModState live;
    const wx::Rect card{{20, 20}, {320, 480}};
    auto draw = [&](wx::Ui& ui) {
        host.ctx().time = ui.time();
        draw_vasp_output_voice(host.ctx(), ui, std::nullopt, live, card, command);
    };
    h.frames(2, draw);
    // Both starting values are read first, so the checks hold whichever way the latches stand by
    // default.
    const double soft = host.value_of("soft_clip"), legato = host.value_of("glide_legato");
    const VaspOutputLayout l = vasp_output_voice_layout(card);
    h.click(l.soft_clip.center(), draw);
    EXPECT_EQ(host.value_of("soft_clip"), soft > 0.5 ? 0.0 : 1.0);
    // The other latch must keep its value, which shows that a click writes one row and not both.
    EXPECT_EQ(host.value_of("glide_legato"), legato);
    h.click(l.legato.center(), draw);
    EXPECT_EQ(host.value_of("glide_legato"), legato > 0.5 ? 0.0 : 1.0);
}

}  // namespace
}  // namespace quelvor::panel
