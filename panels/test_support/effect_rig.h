#pragma once
// Test rigs of the effect panels: one panel function of a real instance in a
// headless frame with its memory and command context, and a panel drawn
// through the panel switch and compared with its golden image.
// QUELVOR_UPDATE_GOLDENS=1 rewrites the goldens after an intended change.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fx/dispatch.h"
#include "fx/effect_memory.h"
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
    if (std::getenv("QUELVOR_GOLDEN_OUT") != nullptr) return;
    const auto dir = std::filesystem::temp_directory_path() / ("quelvor-golden-" + std::to_string(::getpid()));
    ::setenv("QUELVOR_GOLDEN_OUT", dir.c_str(), 0);
}

// The id's panel through the switch, second frame, against panels/fx/golden/<name>.png.
inline wx::GoldenResult render_panel_golden(std::string_view id, wx::Vec2 size, const std::string& name,
                                            const std::function<void(PanelHost&)>& setup = {}) {
    use_own_golden_folder();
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
    return wx::compare_golden(image, std::filesystem::path(QUELVOR_SOURCE_DIR) / "panels/fx/golden" / (name + ".png"));
}

}  // namespace quelvor::panel::testing
