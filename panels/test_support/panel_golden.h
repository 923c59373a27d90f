#pragma once
// A whole panel through the panel switch in a headless frame, rasterised on
// the CPU and compared with its golden image under panels/fx/golden.
// QUELVOR_UPDATE_GOLDENS=1 rewrites the image after an intended change. The
// taps of a built-in that heard a sung line stand in for a running engine.
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "builtin/builtin.h"
#include "catalogue/catalogue.h"
#include "switch/panel_switch.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"
#include "wx/raster.h"

namespace quelvor::panel::testing {

// The built-in's taps after two and a half seconds of a sung line: a bright 220 Hz tone
// with vibrato in phrases, louder and softer, with a ringing 2.5 kHz partial.
inline std::shared_ptr<DelayBank> sung_taps(std::string_view id, const ParamMap& extra = {}) {
    BuiltinPtr b = create_builtin(id);
    const double rate = 48000.0;
    b->prepare(static_cast<float>(rate), 1024);
    std::shared_ptr<DelayBank> taps = b->taps();
    ParamMap params = default_param_map(id);
    for (const auto& [k, v] : extra) params[k] = v;
    b->apply_params(params);
    b->poll(true);
    std::vector<float> l(512), r(512);
    double phase = 0.0;
    for (std::uint64_t pos = 0; pos < 5 * 24000; pos += 512) {
        for (std::size_t f = 0; f < 512; ++f) {
            const double t = static_cast<double>(pos + f) / rate;
            const double hz = 220.0 * std::pow(2.0, 0.3 * std::sin(2.0 * M_PI * 5.0 * t) / 12.0);
            phase += hz / rate;
            const double phrase = std::fmod(t, 1.0) < 0.8 ? 0.15 + 0.25 * std::fmod(t, 1.0) : 0.0;
            double x = 0.0;
            for (int k = 1; k <= 8; ++k) x += std::sin(2.0 * M_PI * k * phase) / k;
            x += 0.6 * std::sin(2.0 * M_PI * 2500.0 * t);
            l[f] = r[f] = static_cast<float>(phrase * 0.5 * x);
        }
        ProcessContext ctx;
        ctx.sample_rate = static_cast<float>(rate);
        ctx.playing = true;
        ctx.position = pos;
        b->process(l, r, ctx);
    }
    return taps;
}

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
