// The signal chain strip driven through a host: bypass, remove, add, reorder, drop out.
#include "vasp/fxview/signal_chain.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support/panel_host.h"
#include "vasp/fxview/fx_chain.h"
#include "wx/editor_look.h"
#include "wx/headless.h"
#include "wx/raster.h"

namespace quelvor::panel {
namespace {

TEST(VaspSignalChain, SlotsShareTheWidthUpToTheLargestCard) {
    const wx::Rect c{{10, 28}, {990, 124}};  // the content of a 1000-wide strip
    struct Case {
        std::size_t n;
        bool compact;
        float w;
    };
    for (const Case& k : {Case{0, false, 0.0f}, Case{1, false, 196.0f}, Case{2, false, 196.0f},
                          Case{5, false, (772.0f - 48.0f) / 5.0f}, Case{1, true, 150.0f}}) {
        const VaspStripSlots s = vasp_strip_slots(c, k.n, k.compact);
        EXPECT_NEAR(s.w, k.w, 1e-4) << k.n;
    }
    const VaspStripSlots s = vasp_strip_slots(c, 3, false);
    EXPECT_EQ(s.xs, 56.0f);
    EXPECT_EQ(vasp_strip_drop_index(s, 2, 60.0f), 0u);
    EXPECT_EQ(vasp_strip_drop_index(s, 2, s.x(0) + s.w / 2 + 1), 1u);
    EXPECT_EQ(vasp_strip_drop_index(s, 2, 999.0f), 2u);
    EXPECT_EQ(vasp_fx_mix_row(14), std::nullopt);  // tape has no mix
    EXPECT_EQ(vasp_param_table()[*vasp_fx_mix_row(8)].key, "fx_reverb_mix");
}

struct StripRig {
    testing::PanelHost host{"vasp"};
    wx::Harness h{{1000.0f, 400.0f}};
    std::unique_ptr<VaspPanelMemory> m = new_vasp_panel_memory();
    std::vector<std::size_t> chain;
    const wx::Rect strip{{0, 0}, {1000, 132}};

    std::function<void(wx::Ui&)> draw() {
        return [this](wx::Ui& ui) {
            host.ctx().time = ui.time();
            VaspFxRackMemory& fx = m->fx_rack;
            vasp_fx_kept_upkeep(host.inst(), fx.kept, fx.kept_preset, m->preset_name);
            const VaspRackOrder rack = vasp_fx_rack_order(host.inst());
            chain = vasp_fx_chain_units(rack, host.inst(), fx.kept);
            draw_vasp_signal_chain(host.ctx(), ui, *m, 0.0, false, strip, 1, rack, chain, fx.open, false, false);
            if (!ui.any_button_down()) m->effect_drag.reset();  // as the panel's frame does
        };
    }
};

// With delay and reverb on, the cards stand at x 56-252 and 264-460, from y 28 to 124.
TEST(VaspSignalChain, PowerBypassesAndKeepsTheCardTheCrossRemovesIt) {
    StripRig rig;
    ASSERT_TRUE(rig.host.ok());
    set_param(rig.host.ctx(), "fx_delay_on", 1.0);
    set_param(rig.host.ctx(), "fx_reverb_on", 1.0);
    rig.h.frames(2, rig.draw());
    ASSERT_EQ(rig.chain, (std::vector<std::size_t>{7, 8}));
    rig.h.click({70, 44}, rig.draw());
    rig.h.frames(2, rig.draw());
    EXPECT_EQ(rig.host.value_of("fx_delay_on"), 0.0);
    EXPECT_EQ(rig.m->fx_rack.kept, std::vector<std::size_t>{7});
    EXPECT_EQ(rig.chain, (std::vector<std::size_t>{7, 8}));
    EXPECT_EQ(rig.m->fx_rack.open, 7);
    // Switched on again: written 1, the kept entry leaves at the next frame's upkeep.
    rig.h.click({70, 44}, rig.draw());
    rig.h.frames(2, rig.draw());
    EXPECT_EQ(rig.host.value_of("fx_delay_on"), 1.0);
    EXPECT_TRUE(rig.m->fx_rack.kept.empty());
    // The cross of the hovered card takes it out and closes it.
    rig.h.click({240, 44}, rig.draw());
    rig.h.frames(2, rig.draw());
    EXPECT_EQ(rig.chain, std::vector<std::size_t>{8});
    EXPECT_EQ(rig.m->fx_rack.open, std::nullopt);
}

TEST(VaspSignalChain, TheMenuAddsAtTheEndAndOpensIt) {
    StripRig rig;
    ASSERT_TRUE(rig.host.ok());
    set_param(rig.host.ctx(), "fx_delay_on", 1.0);
    rig.h.frames(2, rig.draw());
    // One card: the tile stands at x 264-368.
    rig.h.click({316, 76}, rig.draw());
    rig.h.frames(2, rig.draw());
    for (float y = 130; y < 220 && rig.chain.size() == 1; y += 3) rig.h.click({320, y}, rig.draw());
    rig.h.frames(2, rig.draw());
    EXPECT_EQ(rig.chain, (std::vector<std::size_t>{7, 0}));  // Distortion heads the menu
    EXPECT_EQ(rig.host.value_of("fx_dist_pos"), 2.0);
    EXPECT_EQ(rig.m->fx_rack.open, 0);
}

// A second click on the ADD EFFECT tile closes the menu the first one opened.
TEST(VaspSignalChain, TheTileOpensAndClosesTheMenu) {
    StripRig rig;
    ASSERT_TRUE(rig.host.ok());
    set_param(rig.host.ctx(), "fx_delay_on", 1.0);
    rig.h.frames(2, rig.draw());
    const wx::Vec2 tile{316, 76};
    const wx::Vec2 first_row{320, 150};  // inside the open menu's first rows
    auto menu_shown = [&] {
        rig.h.move(first_row);
        const bool shown = !rig.h.frames(2, rig.draw()).hover_text.empty();
        rig.h.move(tile);
        rig.h.frames(2, rig.draw());
        return shown;
    };
    EXPECT_FALSE(menu_shown());
    rig.h.click(tile, rig.draw());
    EXPECT_TRUE(menu_shown());
    rig.h.click(tile, rig.draw());
    EXPECT_FALSE(menu_shown());
    rig.h.click(tile, rig.draw());
    EXPECT_TRUE(menu_shown());
    EXPECT_EQ(rig.chain, std::vector<std::size_t>{7});
}

// The open add-effect menu with the pointer on Distortion, which the chain
// holds: the entry is ticked and dimmed and shows no hover text; the next one does.
TEST(VaspSignalChain, MenuGolden) {
    StripRig rig;
    ASSERT_TRUE(rig.host.ok());
    wx::apply_editor_look(rig.h.ctx());
    rig.h.set_size({1000.0f, 720.0f}, 1.0f);  // room for the whole menu
    set_param(rig.host.ctx(), "fx_dist_on", 1.0);
    rig.h.frames(2, rig.draw());
    rig.h.click({316, 76}, rig.draw());
    const wx::Vec2 distortion{320, 158};
    rig.h.move({distortion.x, distortion.y + 22.0f});
    EXPECT_EQ(rig.h.frames(3, rig.draw()).hover_text, vasp_fx_description(14));  // Tape Stop
    rig.h.move(distortion);
    rig.h.frames(8, rig.draw());
    const wx::FrameOutput out = rig.h.frame(rig.draw());
    EXPECT_TRUE(out.hover_text.empty());
    wx::TextureStore store;
    store.apply(rig.h.ctx().all_textures());
    const auto r = wx::compare_golden(wx::rasterise(out.draw, store, wx::Color::hex(0x061116)),
                                      std::filesystem::path(QUELVOR_SOURCE_DIR) / "panels/vasp/golden/add_effect_menu.png");
    EXPECT_TRUE(r.matches) << r.message;
}

TEST(VaspSignalChain, DraggingReordersAndDroppingFarBelowRemoves) {
    StripRig rig;
    ASSERT_TRUE(rig.host.ok());
    set_param(rig.host.ctx(), "fx_delay_on", 1.0);
    set_param(rig.host.ctx(), "fx_reverb_on", 1.0);
    rig.h.frames(2, rig.draw());
    rig.h.drag({362, 90}, {60, 90}, 8, rig.draw());
    rig.h.frames(12, rig.draw());
    EXPECT_EQ(rig.chain, (std::vector<std::size_t>{8, 7}));
    EXPECT_EQ(rig.host.value_of("fx_reverb_pos"), 1.0);
    EXPECT_EQ(rig.m->fx_rack.open, 8);
    EXPECT_FALSE(rig.m->effect_drag);
    // Just below the strip nothing happens; more than 30 below takes it out.
    rig.h.drag({150, 90}, {150, 150}, 8, rig.draw());
    rig.h.frames(2, rig.draw());
    EXPECT_EQ(rig.chain, (std::vector<std::size_t>{8, 7}));
    rig.h.drag({150, 90}, {150, 180}, 8, rig.draw());
    rig.h.frames(2, rig.draw());
    EXPECT_EQ(rig.chain, std::vector<std::size_t>{7});
}

}  // namespace
}  // namespace quelvor::panel
