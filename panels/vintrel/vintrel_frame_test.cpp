#include "vintrel/vintrel_frame.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "commands/vintrel/vintrel_patch.h"
#include "dsp/vintrel/presets.h"
#include "switch/panel_switch.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"
#include "wx/raster.h"

namespace quelvor::panel {
namespace {

TEST(VintrelFrame, MeterAndSteps) {
    EXPECT_FLOAT_EQ(vintrel_smoothed_level(1.0f, 0.5f), 0.88f);
    EXPECT_FLOAT_EQ(vintrel_smoothed_level(0.1f, 0.5f), 0.5f);
    EXPECT_EQ(vintrel_meter_fill(1.0f), 1.0f);
    EXPECT_EQ(vintrel_meter_fill(0.0f), 0.0f);
    EXPECT_NEAR(vintrel_meter_fill(std::pow(10.0f, -24.0f / 20.0f)), 0.5f, 1e-5f);
    EXPECT_EQ(vintrel_step_pick(0, 10, -1), 9u);
    EXPECT_EQ(vintrel_step_pick(9, 10, 1), 0u);
    EXPECT_EQ(vintrel_step_pick(std::nullopt, 10, -1), 0u);
    EXPECT_EQ(vintrel_step_pick(std::nullopt, 10, 1), 0u);
}

TEST(VintrelFrame, NextPresetButtonLoadsThePreset) {
    testing::PanelHost h("vintrel");
    ASSERT_TRUE(h.ok());
    PanelMemory memory = make_panel_memory("vintrel");
    wx::Harness ui({1040, 662});
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    auto out = ui.frame(draw);
    auto next = std::find_if(out.shapes.begin(), out.shapes.end(), [](const wx::Shape& s) { return s.text == "\u203a"; });
    ASSERT_NE(next, out.shapes.end());
    ui.click(next->rect.center(), draw);
    ui.frame(draw);
    const auto presets = vintrel_factory_presets();
    ASSERT_FALSE(presets.empty());
    EXPECT_EQ(parse_vintrel_asset(h.inst().state_text), presets[0].name);  // "Init" is not listed: the first one
    const std::filesystem::path golden = std::filesystem::path(QUELVOR_SOURCE_DIR) / "panels/vintrel/golden/frame.png";
    out = ui.frame(draw);
    wx::TextureStore store;
    store.apply(ui.ctx().all_textures());
    auto r = wx::compare_golden(wx::rasterise(out.draw, store, wx::Color::hex(0x0f0c0b)), golden);
    EXPECT_TRUE(r.matches) << r.message;
}

}  // namespace
}  // namespace quelvor::panel
