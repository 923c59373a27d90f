// Golden images of whole panels through the panel switch, rasterised on the
// CPU. QUELVOR_UPDATE_GOLDENS=1 rewrites them after an intended change.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "switch/panel_switch.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"
#include "wx/raster.h"

namespace quelvor::panel {
namespace {

using testing::PanelHost;

wx::GoldenResult render(std::string_view id, wx::Vec2 size, const std::function<void(PanelHost&)>& setup = {}) {
    wx::Harness ui(size);
    PanelHost h(id);
    if (setup) setup(h);
    PanelMemory memory = make_panel_memory(id);
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    ui.frame(draw);
    auto out = ui.frame(draw);
    wx::TextureStore store;
    store.apply(ui.ctx().all_textures());
    store.apply(out.textures);
    const wx::Image image = wx::rasterise(out.draw, store, PanelColours{}.background);
    const std::filesystem::path golden =
        std::filesystem::path(QUELVOR_SOURCE_DIR) / "panels/fx/golden" / (std::string(id) + ".png");
    return wx::compare_golden(image, golden);
}

TEST(PanelGolden, GenericPanels) {
    for (const char* id : {"ott", "distortion", "gater", "shimmer", "shifter"}) {
        auto r = render(id, {900, 562});
        EXPECT_TRUE(r.matches) << id << ": " << r.message;
    }
}

TEST(PanelGolden, HalftimePanel) {
    auto r = render("halftime", {900, 562}, [](PanelHost& h) {
        set_params(h.ctx(), {{"mode", 1.0}, {"slice_beats", 1.0}, {"pattern", 137.0}});
    });
    EXPECT_TRUE(r.matches) << r.message;
}

TEST(PanelGolden, AmpPanel) {
    auto wide = render("amp", {900, 562}, [](PanelHost& h) { set_params(h.ctx(), {{"model", 2.0}, {"bass", 6.0}}); });
    EXPECT_TRUE(wide.matches) << wide.message;
}

}  // namespace
}  // namespace quelvor::panel
