/*
 * Tests the chain order, the choice of mix rows and the drawn card in a headless window. Each test
 * builds a CardRig, switches every effect off so that defaults do not matter, and then turns on
 * the ones it needs. Drawn text is looked up in a frame's output, and clicks are checked through
 * the panel memory they change.
 */
#include "vasp/synth/effects_card.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "dsp/vasp/fx_unit.h"
#include "test_support/frame_text.h"
#include "test_support/panel_host.h"
#include "vasp/fxview/fx_chain.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

// The draw function captures this, so a copied rig would still draw from the original; build it in
// place. It reads memory and card anew each frame, so a test may change them between frames.
struct CardRig {
    testing::PanelHost host{"vasp"};
    VaspPanelMemory memory;
    LiveModState live;
    CommandContext panel;
    wx::Rect card{{10, 10}, {400, 260}};
    wx::Harness ui{{500, 300}};
    std::function<void(wx::Ui&)> draw = [this](wx::Ui& root) {
        draw_vasp_effects_card(host.ctx(), root, memory, live, card, panel);
    };
    void set(std::string_view key, double v) { set_params(host.ctx(), {{std::string(key), v}}); }
    void all_off() {
        for (std::size_t k = 0; k < vasp_fx_unit_count; ++k) set(fmt::format("fx_{}_on", vasp_fx_id(k)), 0.0);
    }
};

TEST(VaspEffectsCard, ChainFollowsPositionsThenKinds) {
    CardRig rig;
    EXPECT_EQ(vasp_fx_id(0), "dist");
    EXPECT_EQ(vasp_fx_id(16), "pump");
    rig.all_off();
    EXPECT_TRUE(vasp_fx_chain_on(rig.host.ctx().view).empty());
    auto out = rig.ui.frame(rig.draw);
    EXPECT_TRUE(testing::has_text(out, "Dry: no effects are on."));
    bool count = false;
    // Looks at the end of the text because the line starts with a number that depends on the
    // chain.
    for (const auto& s : out.shapes) count |= s.kind == wx::Shape::Kind::text && s.text.ends_with("in the rack, off");
    EXPECT_FALSE(count);
    rig.set("fx_dist_on", 1);
    rig.set("fx_dist_pos", 3);
    rig.set("fx_chorus_on", 1);
    rig.set("fx_chorus_pos", 1);
    rig.set("fx_filter_on", 1);
    rig.set("fx_filter_pos", 5);
    rig.set("fx_reverb_on", 1);
    rig.set("fx_reverb_pos", 5);
    // Positions 1 and 3 put chorus (2) before dist (0). Filter (1) and reverb (8) share position
    // 5, so the lower kind comes first.
    EXPECT_EQ(vasp_fx_chain_on(rig.host.ctx().view), (std::vector<std::size_t>{2, 0, 1, 8}));
    rig.set("fx_eq_on", 1);
    rig.set("fx_eq_pos", 0);
    // With eq at position 0 the chain has five effects, one more than the limit passed below.
    const auto chain = vasp_fx_chain_on(rig.host.ctx().view);
    const auto mix = vasp_fx_mix_rows(chain, 4);
    ASSERT_EQ(mix.size(), 4u);  // eq has no mix row: chorus, dist, filter, reverb
    EXPECT_EQ(mix.front().first, 2u);
    EXPECT_EQ(mix.back().first, 8u);
}

TEST(VaspEffectsCard, OnlyEqShowsOneChipAndTheCountAndChipsOpenTheRack) {
    CardRig rig;
    rig.all_off();
    rig.set("fx_eq_on", 1);
    auto out = rig.ui.frame(rig.draw);
    EXPECT_TRUE(testing::has_text(out, "eq"));
    EXPECT_FALSE(testing::has_text(out, "MIX"));
    EXPECT_TRUE(testing::has_text(out, "16 more in the rack, off"));
    rig.ui.click(testing::find_text(out, "eq")->rect.center(), rig.draw);
    // 5 is the kind of eq, not its place in the chain, which is 0 here.
    EXPECT_EQ(rig.memory.fx_rack.open, std::optional<int>(5));
    EXPECT_EQ(rig.memory.view, VaspView::fx);
    // The chip click has already selected the rack, so the view is put back to show that the
    // button selects it too.
    rig.memory.view = VaspView::synth;
    out = rig.ui.frame(rig.draw);
    rig.ui.click(testing::find_text(out, "Rack  \u203a")->rect.center(), rig.draw);
    EXPECT_EQ(rig.memory.view, VaspView::fx);
}

}  // namespace
}  // namespace quelvor::panel
