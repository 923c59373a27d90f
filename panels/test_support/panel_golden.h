#pragma once
// A whole panel through the panel switch in a headless frame, rasterised on
// the CPU and compared with its golden image under panels/fx/golden.
// QUELVOR_UPDATE_GOLDENS=1 rewrites the image after an intended change.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "switch/panel_switch.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"
#include "wx/raster.h"

namespace quelvor::panel::testing {

struct GoldenSetup {
    std::function<void(PanelHost&)> params;         // parameter writes before the frames
    std::shared_ptr<DelayBank> taps;                // the engine's taps, or none
    std::function<void(PanelMemory&)> memory;       // panel memory before the frames
};

inline wx::GoldenResult render_panel_golden(std::string_view id, wx::Vec2 size, const GoldenSetup& setup = {}) {
    wx::Harness ui(size);
    PanelHost h(id);
    if (setup.params) setup.params(h);
    h.ctx().taps = setup.taps;
    PanelMemory memory = make_panel_memory(id);
    if (setup.memory) setup.memory(memory);
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    ui.frame(draw);
    auto out = ui.frame(draw);
    wx::TextureStore store;
    store.apply(ui.ctx().all_textures());
    store.apply(out.textures);
    const wx::Image image = wx::rasterise(out.draw, store, PanelColours{}.background);
    return wx::compare_golden(image, std::filesystem::path(QUELVOR_SOURCE_DIR) / "panels/fx/golden" /
                                         (std::string(id) + ".png"));
}

}  // namespace quelvor::panel::testing
