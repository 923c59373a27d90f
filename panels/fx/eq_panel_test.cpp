// The EQ panel: its golden image, the band edits' writes and request, the
// graph's mapping and hit rules, and the graph, strip and menu driven through
// a real instance in headless frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "fx/eq_panel.h"
#include "param/panel_jobs.h"
#include "switch/panel_switch.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"
#include "wx/raster.h"

namespace quelvor::panel {
namespace {

using testing::HostEvent;
using testing::PanelHost;

constexpr Rect k_rect{0, 0, 900, 540};

// The EQ panel of a real instance in a 900 x 540 frame; the panel context's
// clock follows the harness.
struct EqRig {
    wx::Harness ui{{900, 540}};
    PanelHost host{"eq"};
    EffectPanelMemory memory;
    CommandContext command = make_command_context("eq", {}, std::nullopt);
    Rect rect = k_rect;
    std::function<void(wx::Ui&)> draw = [this](wx::Ui& root) {
        host.ctx().time = root.time();
        receive_panel_replies(host.ctx());
        command.params = {};
        EffectPanelContext fx{root.time(), host.ctx(), make_song_record(120.0, 48000.0), memory, 0.0, true};
        draw_eq_panel(fx, root, rect, command);
    };
    EqRig() {
        ui.frame(draw);
        (void)host.drain();
    }
    EqGraphGeometry geo() {
        const Rect plot{12, 41, 888, 540 - 12 - 52 - 8};
        return eq_graph_geometry(plot, memory.eq.range, param_value(host.ctx().view, "scale"));
    }
    EqBandSettings band(int n) {
        ParamMap m;
        for (int f = 0; f < k_eq_band_fields; ++f) {
            const auto key = eq_band_key(n, f);
            m[std::string(key.view())] = host.value_of(key.view());
        }
        return eq_band_from_params(m, n);
    }
    // Runs frames until the band-add reply was taken (or half a second passed).
    void settle_reply() {
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ui.frame(draw);
            if (memory.eq.selected_band || host.jobs.status) break;
        }
    }
};

TEST(EqPanelGolden, BandsThroughThePanelSwitch) {
    wx::Harness ui({900, 562});
    PanelHost h("eq");
    set_params(h.ctx(), {{"b1_on", 1.0}, {"b1_gain", 4.0}, {"b1_q", 1.4},
                         {"b4_on", 1.0}, {"b4_type", 3.0}, {"b4_slope", 24.0},
                         {"b3_on", 1.0}, {"b3_type", 2.0}, {"b3_gain", -3.0}, {"b3_place", 3.0},
                         {"b6_on", 1.0}, {"b6_type", 0.0}, {"b6_gain", 5.0}, {"b6_dyn_range", -6.0}, {"b6_q", 2.0},
                         {"b2_on", 1.0}, {"b2_type", 5.0}, {"b2_bypass", 1.0}});
    PanelMemory memory = make_panel_memory("eq");
    memory.effects->eq.selected_band = 5;
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    ui.frame(draw);
    auto out = ui.frame(draw);
    wx::TextureStore store;
    store.apply(ui.ctx().all_textures());
    store.apply(out.textures);
    const wx::Image image = wx::rasterise(out.draw, store, PanelColours{}.background);
    auto r = wx::compare_golden(image, std::filesystem::path(QUELVOR_SOURCE_DIR) / "panels/fx/golden/eq.png");
    EXPECT_TRUE(r.matches) << r.message;
}

}  // namespace
}  // namespace quelvor::panel
