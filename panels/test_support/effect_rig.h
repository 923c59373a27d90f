#pragma once
// Test rigs of the effect panels: one panel function of a real instance in a
// headless frame with its memory and command context, and a panel drawn
// through the panel switch and compared with its golden image, optionally
// with the taps of a built-in that heard a sung line.
// QUELVOR_UPDATE_GOLDENS=1 rewrites the goldens after an intended change.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "builtin/builtin.h"
#include "catalogue/catalogue.h"
#include "files/utf8_path.h"
#include "fx/dispatch.h"
#include "fx/effect_memory.h"
#include "os/environment.h"
#include "os/process.h"
#include "switch/panel_switch.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"
#include "wx/raster.h"

namespace quelvor::panel::testing {

inline int count_kind(const std::vector<HostEvent>& ev, char kind) {
    return static_cast<int>(std::count_if(ev.begin(), ev.end(), [&](const HostEvent& e) { return e.kind == kind; }));
}

// One panel in a 900 x 562 frame, drawn once, host events drained. A song
// record (tempo, 48 kHz) is given only when asked for.
struct EffectPanelRig {
    wx::Harness ui{{900, 562}};
    PanelHost host;
    EffectPanelMemory memory;
    CommandContext command;
    std::shared_ptr<SongRecord> song;
    std::function<void(wx::Ui&)> draw;
    EffectPanelRig(const char* id, EffectPanelFn fn, double tempo = 0.0)
        : host(id), command(make_command_context(id, {}, std::nullopt)),
          song(tempo > 0.0 ? make_song_record(tempo, 48000.0) : nullptr) {
        draw = [this, fn](wx::Ui& root) {
            host.ctx().time = root.time();
            EffectPanelContext fx{root.time(), host.ctx(), song, memory, 0.0, true};
            fn(fx, root, {0, 0, 900, 562}, command);
        };
        ui.frame(draw);
        (void)host.drain();
    }
    struct Parts {
        wx::Harness& ui;
        PanelHost& host;
        std::function<void(wx::Ui&)>& draw;
    };
    Parts parts_{ui, host, draw};
    Parts& parts() { return parts_; }
};

// Mismatch images go to a folder of this process, so parallel runs of other trees never mix them.
inline void use_own_golden_folder() {
    if (quelvor::platform::environment_variable("QUELVOR_GOLDEN_OUT")) return;
    const auto dir = std::filesystem::temp_directory_path() / ("quelvor-golden-" + std::to_string(quelvor::platform::process_id()));
    quelvor::platform::set_environment_variable("QUELVOR_GOLDEN_OUT", quelvor::platform::path_to_utf8(dir));
}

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

// The id's panel through the switch, its second frame, with the textures as a
// painter holds them after it. The draw data stays valid while this lives.
// `taps` stand in for a running engine's; `memory` sets the panel memory up before the frames.
struct SwitchFrame {
    wx::Harness ui;
    PanelHost host;
    PanelMemory memory;
    wx::FrameOutput out;
    wx::TextureStore store;
    SwitchFrame(std::string_view id, wx::Vec2 size) : ui(size), host(id), memory(make_panel_memory(id)) {}
};
inline std::unique_ptr<SwitchFrame> draw_switch_frame(std::string_view id, wx::Vec2 size,
                                                      const std::function<void(PanelHost&)>& setup = {},
                                                      std::shared_ptr<DelayBank> taps = nullptr,
                                                      const std::function<void(PanelMemory&)>& memory_setup = {}) {
    auto f = std::make_unique<SwitchFrame>(id, size);
    if (setup) setup(f->host);
    if (taps) f->host.ctx().taps = std::move(taps);
    if (memory_setup) memory_setup(f->memory);
    SwitchFrame& s = *f;
    auto draw = [&s](wx::Ui& root) { draw_panel_switch(root, s.memory, s.host.ctx(), PanelColours{}, 0.0); };
    s.ui.frame(draw);
    s.out = s.ui.frame(draw);
    s.store.apply(s.ui.ctx().all_textures());
    s.store.apply(s.out.textures);
    return f;
}

// The id's panel through the switch, second frame, against panels/fx/golden/<name>.png.
inline wx::GoldenResult render_panel_golden(std::string_view id, wx::Vec2 size, const std::string& name,
                                            const std::function<void(PanelHost&)>& setup = {},
                                            std::shared_ptr<DelayBank> taps = nullptr,
                                            const std::function<void(PanelMemory&)>& memory_setup = {}) {
    use_own_golden_folder();
    const auto f = draw_switch_frame(id, size, setup, std::move(taps), memory_setup);
    const wx::Image image = wx::rasterise(f->out.draw, f->store, PanelColours{}.background);
    return wx::compare_golden(image, std::filesystem::path(QUELVOR_SOURCE_DIR) / "panels/fx/golden" / (name + ".png"));
}

}  // namespace quelvor::panel::testing
