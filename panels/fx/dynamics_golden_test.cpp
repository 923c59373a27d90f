// Golden images of the dynamics, synth and stereo panels at their defaults,
// wide and narrow, through the panel switch and the CPU rasteriser.
// QUELVOR_UPDATE_GOLDENS=1 rewrites them after an intended change.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "switch/panel_switch.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"
#include "wx/raster.h"

namespace quelvor::panel {
namespace {

using testing::PanelHost;

// Mismatch images go to a folder of this process, so parallel runs of other trees never mix them.
void use_own_golden_folder() {
    if (std::getenv("QUELVOR_GOLDEN_OUT") != nullptr) return;
    const auto dir = std::filesystem::temp_directory_path() / ("quelvor-golden-" + std::to_string(::getpid()));
    ::setenv("QUELVOR_GOLDEN_OUT", dir.c_str(), 0);
}

wx::GoldenResult render(std::string_view id, wx::Vec2 size, std::string_view suffix) {
    use_own_golden_folder();
    wx::Harness ui(size);
    PanelHost h(id);
    PanelMemory memory = make_panel_memory(id);
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    ui.frame(draw);
    auto out = ui.frame(draw);
    wx::TextureStore store;
    store.apply(ui.ctx().all_textures());
    store.apply(out.textures);
    const wx::Image image = wx::rasterise(out.draw, store, PanelColours{}.background);
    const std::filesystem::path golden = std::filesystem::path(QUELVOR_SOURCE_DIR) / "panels/fx/golden" /
                                         (std::string(id) + std::string(suffix) + ".png");
    return wx::compare_golden(image, golden);
}

TEST(DynamicsGolden, EachPanelAtDefaultsWideAndNarrow) {
    for (const char* id : {"compressor", "gate", "chorus", "imager", "synth", "transient", "drums", "limiter", "deesser", "multiband"}) {
        auto wide = render(id, {900, 562}, "");
        EXPECT_TRUE(wide.matches) << id << ": " << wide.message;
        auto narrow = render(id, {640, 420}, "_narrow");
        EXPECT_TRUE(narrow.matches) << id << " narrow: " << narrow.message;
    }
}

// The colour and tuning panels' narrow form at their defaults (their wide goldens are in golden_test.cpp).
TEST(DynamicsGolden, ColourPanelsNarrow) {
    for (const char* id : {"tune", "saturator", "tubeeq", "bassenh", "retro"}) {
        auto narrow = render(id, {640, 420}, "_narrow");
        EXPECT_TRUE(narrow.matches) << id << " narrow: " << narrow.message;
    }
}

}  // namespace
}  // namespace quelvor::panel
