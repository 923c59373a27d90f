// One editor frame of the EQ and vocal panels on the recording painter at
// 1200 x 700, with meter taps full of a test signal; the EQ with all 24 bands
// on, half of them dynamic (its heaviest frame), and with six.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "fx/eq_panel.h"
#include "fx/vocal_panels.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

std::shared_ptr<DelayBank> test_signal_taps() {
    auto taps = new_delay_bank(3, 8192);
    for (std::size_t r = 0; r < taps->ring_count(); ++r)
        for (int i = 0; i < 8192; ++i) taps->push(r, 0.3f * std::sin(float(i) * 0.05f * float(r + 1)) + 0.31f);
    for (std::size_t k = 0; k < 25; ++k) taps->set_readout(k, -1.5f);
    taps->set_readout(0, 60.0f);  // the voice shifter's sung note
    taps->set_readout(3, 1.0f);   // voiced, analysed
    taps->set_readout(7, 64.0f);
    return taps;
}

void panel_frame(benchmark::State& state, const char* id, EffectPanelFn draw, int eq_bands = 24) {
    wx::Harness ui({1200, 700});
    ui.ctx().set_recording(true);
    testing::PanelHost host(id);
    if (std::string_view(id) == "eq")
        for (int n = 1; n <= eq_bands; ++n) {
            const std::string b = "b" + std::to_string(n) + "_";
            set_params(host.ctx(), {{b + "on", 1.0}, {b + "type", double(n % 8)}, {b + "gain", 3.0},
                                    {b + "dyn_range", n % 2 == 0 ? -6.0 : 0.0}, {b + "place", double(n % 5)}});
        }
    EffectPanelMemory memory;
    memory.taps = test_signal_taps();
    CommandContext command = make_command_context(id, {}, std::nullopt);
    auto frame = [&](wx::Ui& root) {
        host.ctx().time = root.time();
        EffectPanelContext fx{root.time(), host.ctx(), make_song_record(120.0, 48000.0), memory, 0.0, true};
        draw(fx, root, {0, 0, 1200, 700}, command);
    };
    ui.frames(3, frame);
    for (auto _ : state) {
        for (std::size_t r = 0; r < memory.taps->ring_count(); ++r) memory.taps->push(r, 0.25f);
        benchmark::DoNotOptimize(ui.frame(frame).shapes.size());
    }
}

BENCHMARK_CAPTURE(panel_frame, eq, "eq", draw_eq_panel);
BENCHMARK_CAPTURE(panel_frame, eq_six_bands, "eq", draw_eq_panel, 6);
BENCHMARK_CAPTURE(panel_frame, rider, "rider", draw_rider_panel);
BENCHMARK_CAPTURE(panel_frame, voice, "voice", draw_voice_panel);
BENCHMARK_CAPTURE(panel_frame, resonance, "resonance", draw_resonance_panel);

}  // namespace
}  // namespace quelvor::panel
