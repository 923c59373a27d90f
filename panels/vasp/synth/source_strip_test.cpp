/*
 * Tests which source the strip falls back to and what the card does with clicks, levels and
 * selection. Frames are drawn headlessly; results are read from the frame's texts and from the
 * panel memory.
 */
#include "vasp/synth/source_strip.h"

#include <gtest/gtest.h>

#include "dsp/vasp/params.h"
#include "test_support/frame_text.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

TEST(VaspSourceStrip, DefaultSelection) {
    VaspPanelMemory m;
    LiveModState live;
    EXPECT_EQ(vasp_strip_source(m, live), 5u);  // nothing routed: LFO 1
    m.selected_source = 1;
    // The second field of a route is its source. Source 9 comes first but is passed over, as the
    // fallback looks at 2 to 8.
    live.routes = {{0, 9, 20, 0.5, 0}, {1, 3, 20, 0.5, 0}};
    EXPECT_EQ(vasp_strip_source(m, live), 3u);  // the amp envelope has no tab
    m.selected_source = 12;
    EXPECT_EQ(vasp_strip_source(m, live), 12u);
}

// The draw closure captures this and reads the members at call time, so tests can change them
// between frames. For the same reason a rig must not be copied or moved.
struct CardRig {
    testing::PanelHost host{"vasp"};
    VaspPanelMemory memory;
    LiveModState live;
    CommandContext panel;
    wx::Rect card{{10, 10}, {910, 200}};
    wx::Harness ui{{960, 240}};
    std::function<void(wx::Ui&)> draw = [this](wx::Ui& root) {
        draw_vasp_source_card(host.ctx(), root, memory, live, card, panel);
    };
};

TEST(VaspSourceStrip, TabsSelectAndExplainTheSource) {
    CardRig rig;
    auto out = rig.ui.frame(rig.draw);
    EXPECT_EQ(rig.memory.selected_source, std::optional<std::size_t>(5));
    EXPECT_TRUE(testing::has_text(out, "SHAPE"));
    EXPECT_TRUE(testing::has_text(out, "RATE"));  // not synced
    rig.memory.picker_open = true;
    rig.ui.click(testing::find_text(out, "VEL")->rect.center(), rig.draw);
    // The click changes the memory, but out still holds the LFO frame; a new one is drawn before
    // the velocity texts are checked.
    EXPECT_EQ(rig.memory.selected_source, std::optional<std::size_t>(9));
    EXPECT_FALSE(rig.memory.picker_open);
    out = rig.ui.frame(rig.draw);
    EXPECT_TRUE(testing::has_text(out, "PLAY A NOTE TO SEE IT MOVE"));
    bool explained = false;
    for (const auto& s : out.shapes) explained |= s.kind == wx::Shape::Kind::text && s.text.starts_with("How hard each note");
    EXPECT_TRUE(explained);
    // Without the live flag a velocity level would read as 0, whatever the array holds.
    rig.live.live = true;
    rig.live.levels[9] = -0.4f;
    EXPECT_TRUE(testing::has_text(rig.ui.frame(rig.draw), "NOW  -0.40"));
    // Envelope 3 shows its editor's knobs, hold included.
    rig.memory.selected_source = 4;
    out = rig.ui.frame(rig.draw);
    EXPECT_TRUE(testing::has_text(out, "HOLD"));
    rig.ui.click(testing::find_text(out, "Mod page  \u203a")->rect.center(), rig.draw);
    EXPECT_EQ(rig.memory.view, VaspView::mod);
}

}  // namespace
}  // namespace quelvor::panel
