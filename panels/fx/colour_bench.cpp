// One editor frame of each colour and tuning panel on the recording painter
// at 1200 x 700, with meter taps full of a test signal that keeps moving.
#include <benchmark/benchmark.h>

#include <cmath>

#include "fx/bassenh_panel.h"
#include "fx/retro_panel.h"
#include "fx/saturator_panel.h"
#include "fx/tubeeq_panel.h"
#include "fx/tune_panel.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

std::shared_ptr<DelayBank> test_signal_taps() {
    auto taps = new_delay_bank(4, 8192);
    for (std::size_t r = 0; r < taps->ring_count(); ++r)
        for (int i = 0; i < 8192; ++i)
            taps->push(r, r < 3 ? 69.0f + 2.0f * std::sin(float(i) * 0.01f)  // pitch histories of the tuner
                                : 0.5f * std::sin(float(i) * 0.07f));
    for (std::size_t k = 0; k < 10; ++k) taps->set_readout(k, 0.3f);
    taps->set_readout(0, 69.3f);
    taps->set_readout(1, 69.0f);
    taps->set_readout(3, 1.0f);
    return taps;
}

void colour_frame(benchmark::State& state, const char* id, EffectPanelFn draw) {
    wx::Harness ui({1200, 700});
    ui.ctx().set_recording(true);
    testing::PanelHost host(id);
    EffectPanelMemory memory;
    memory.taps = test_signal_taps();
    CommandContext command = make_command_context(id, {}, std::nullopt);
    for (const auto& p : find_builtin(id)->params) command.params[std::string(p.key)] = host.value_of(p.key);
    const auto song = make_song_record(120.0, 48000.0);
    auto frame = [&](wx::Ui& root) {
        EffectPanelContext fx{root.time(), host.ctx(), song, memory, 0.0, true};
        draw(fx, root, {0, 0, 1200, 700}, command);
    };
    ui.frames(3, frame);
    for (auto _ : state) {
        for (std::size_t r = 0; r < memory.taps->ring_count(); ++r) memory.taps->push(r, r < 3 ? 69.5f : 0.25f);
        benchmark::DoNotOptimize(ui.frame(frame).shapes.size());
    }
}

BENCHMARK_CAPTURE(colour_frame, tune, "tune", draw_tune_panel);
BENCHMARK_CAPTURE(colour_frame, saturator, "saturator", draw_saturator_panel);
BENCHMARK_CAPTURE(colour_frame, tubeeq, "tubeeq", draw_tubeeq_panel);
BENCHMARK_CAPTURE(colour_frame, bassenh, "bassenh", draw_bassenh_panel);
BENCHMARK_CAPTURE(colour_frame, retro, "retro", draw_retro_panel);

}  // namespace
}  // namespace quelvor::panel
