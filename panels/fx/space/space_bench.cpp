// One editor frame of each space, classic-compressor and clipper panel on the
// recording painter at 1200 x 700 with meter taps full of a test signal; the
// echo and reverb also with a parameter that changes every frame, so their
// graphs are rebuilt each time (a knob being turned).
#include <benchmark/benchmark.h>

#include <cmath>

#include "fx/classic/classic_panels.h"
#include "fx/space/space_panels.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

std::shared_ptr<DelayBank> moving_taps() {
    auto taps = new_delay_bank(4, 1024);
    for (std::size_t r = 0; r < taps->ring_count(); ++r)
        for (int i = 0; i < 1024; ++i)
            taps->push(r, r == 2 ? 3.0f + 2.0f * std::sin(float(i) * 0.01f) : 0.4f + 0.3f * std::sin(float(i) * 0.05f));
    for (std::size_t k = 0; k < 4; ++k) taps->set_readout(k, 0.5f);
    return taps;
}

void panel_frame(benchmark::State& state, const char* id, EffectPanelFn draw, const char* turned) {
    wx::Harness ui({1200, 700});
    ui.ctx().set_recording(true);
    testing::PanelHost host(id);
    EffectPanelMemory memory;
    memory.taps = moving_taps();
    auto song = make_song_record(120.0, 48000.0);
    CommandContext command = make_command_context(id, {}, std::nullopt);
    auto frame = [&](wx::Ui& root) {
        EffectPanelContext fx{root.time(), host.ctx(), song, memory, 0.0, true};
        draw(fx, root, {0, 0, 1200, 700}, command);
    };
    ui.frames(3, frame);
    bool flip = false;
    for (auto _ : state) {
        if (turned != nullptr) set_params(host.ctx(), {{turned, (flip = !flip) ? 0.3 : 0.4}});
        for (std::size_t r = 0; r < memory.taps->ring_count(); ++r) memory.taps->push(r, 0.25f);
        benchmark::DoNotOptimize(ui.frame(frame).shapes.size());
    }
}

BENCHMARK_CAPTURE(panel_frame, delay, "delay", draw_delay_panel, nullptr);
BENCHMARK_CAPTURE(panel_frame, delay_turned, "delay", draw_delay_panel, "feedback");
BENCHMARK_CAPTURE(panel_frame, reverb, "reverb", draw_reverb_panel, nullptr);
BENCHMARK_CAPTURE(panel_frame, reverb_turned, "reverb", draw_reverb_panel, "damping");
BENCHMARK_CAPTURE(panel_frame, phaser, "phaser", draw_phaser_panel, nullptr);
BENCHMARK_CAPTURE(panel_frame, flanger, "flanger", draw_flanger_panel, nullptr);
BENCHMARK_CAPTURE(panel_frame, tremolo, "tremolo", draw_tremolo_panel, nullptr);
BENCHMARK_CAPTURE(panel_frame, opto, "opto", draw_opto_panel, nullptr);
BENCHMARK_CAPTURE(panel_frame, fet, "fet", draw_fet_panel, nullptr);
BENCHMARK_CAPTURE(panel_frame, buscomp, "buscomp", draw_buscomp_panel, nullptr);
BENCHMARK_CAPTURE(panel_frame, clipper, "clipper", draw_clipper_panel, nullptr);

}  // namespace
}  // namespace quelvor::panel
