// One editor frame of each dynamics, synth and stereo panel on the recording
// painter at 1200 x 700, with meter taps full of a test signal.
#include <benchmark/benchmark.h>

#include <cmath>

#include "fx/dynamics_panels.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

std::shared_ptr<DelayBank> test_signal_taps() {
    auto taps = new_delay_bank(8, 8192);
    for (std::size_t r = 0; r < taps->ring_count(); ++r)
        for (int i = 0; i < 8192; ++i)
            taps->push(r, r == 2 ? 3.0f + 2.0f * std::sin(float(i) * 0.01f)
                                 : 0.5f * std::sin(float(i) * 0.07f * float(r + 1)));
    for (std::size_t k = 0; k < 12; ++k) taps->set_readout(k, 0.3f);
    taps->set_readout(0, 3.0f);  // voices, reduction
    return taps;
}

void panel_frame(benchmark::State& state, const char* id, EffectPanelFn draw) {
    wx::Harness ui({1200, 700});
    ui.ctx().set_recording(true);
    testing::PanelHost host(id);
    EffectPanelMemory memory;
    memory.taps = test_signal_taps();
    CommandContext command = make_command_context(id, {}, std::nullopt);
    auto frame = [&](wx::Ui& root) {
        EffectPanelContext fx{root.time(), host.ctx(), nullptr, memory, 0.0, true};
        draw(fx, root, {0, 0, 1200, 700}, command);
    };
    ui.frames(3, frame);
    // The rings keep moving, so the spectra analyse every frame as they do while audio plays.
    for (auto _ : state) {
        for (std::size_t r = 0; r < memory.taps->ring_count(); ++r) memory.taps->push(r, 0.25f);
        benchmark::DoNotOptimize(ui.frame(frame).shapes.size());
    }
}

BENCHMARK_CAPTURE(panel_frame, compressor, "compressor", draw_compressor_panel);
BENCHMARK_CAPTURE(panel_frame, gate, "gate", draw_gate_panel);
BENCHMARK_CAPTURE(panel_frame, synth, "synth", draw_synth_panel);
BENCHMARK_CAPTURE(panel_frame, chorus, "chorus", draw_chorus_panel);
BENCHMARK_CAPTURE(panel_frame, imager, "imager", draw_imager_panel);
BENCHMARK_CAPTURE(panel_frame, deesser, "deesser", draw_deesser_panel);
BENCHMARK_CAPTURE(panel_frame, limiter, "limiter", draw_limiter_panel);
BENCHMARK_CAPTURE(panel_frame, multiband, "multiband", draw_multiband_panel);
BENCHMARK_CAPTURE(panel_frame, transient, "transient", draw_transient_panel);
BENCHMARK_CAPTURE(panel_frame, drums, "drums", draw_drums_panel);

}  // namespace
}  // namespace quelvor::panel
