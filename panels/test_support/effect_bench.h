#pragma once
// One editor frame of an effect panel on the recording painter at 1200 x 700,
// timed while its taps keep moving (the spectra analyse every frame, as they
// do while audio plays). The panel benchmarks differ only in their taps and
// in what they turn between frames.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

#include "fx/dispatch.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"

namespace quelvor::panel::testing {

struct EffectFrameBench {
    std::shared_ptr<DelayBank> taps;
    std::function<float(std::size_t ring)> pushed = [](std::size_t) { return 0.25f; };  // each frame, per ring
    const char* turned = nullptr;   // a parameter flipped between 0.3 and 0.4 every frame
    bool with_song = true;          // hand the panel a 120 BPM song record
    bool snapshot_values = false;   // fill the command snapshot with the instance's values
};

inline void run_effect_panel_frames(benchmark::State& state, const char* id, EffectPanelFn draw, const EffectFrameBench& b) {
    wx::Harness ui({1200, 700});
    ui.ctx().set_recording(true);
    PanelHost host(id);
    EffectPanelMemory memory;
    memory.taps = b.taps;
    CommandContext command = make_command_context(id, {}, std::nullopt);
    if (b.snapshot_values)
        for (const auto& p : find_builtin(id)->params) command.params[std::string(p.key)] = host.value_of(p.key);
    const auto song = b.with_song ? make_song_record(120.0, 48000.0) : nullptr;
    auto frame = [&](wx::Ui& root) {
        EffectPanelContext fx{root.time(), host.ctx(), song, memory, 0.0, true};
        draw(fx, root, {0, 0, 1200, 700}, command);
    };
    ui.frames(3, frame);
    bool flip = false;
    for (auto _ : state) {
        if (b.turned != nullptr) set_params(host.ctx(), {{b.turned, (flip = !flip) ? 0.3 : 0.4}});
        for (std::size_t r = 0; r < memory.taps->ring_count(); ++r) memory.taps->push(r, b.pushed(r));
        benchmark::DoNotOptimize(ui.frame(frame).shapes.size());
    }
}

}  // namespace quelvor::panel::testing
