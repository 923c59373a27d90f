// One editor frame of the chord panel through the panel switch at its default
// size (1280 x 800) on the recording painter: a steady frame, where the chord
// view is kept, and a frame after a parameter moved, where it is rebuilt.
#include <benchmark/benchmark.h>

#include "switch/panel_switch.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

void bexlow_frame(benchmark::State& state, bool rebuild) {
    wx::Harness ui({1280, 800});
    testing::PanelHost host("bexlow");
    PanelMemory memory = make_panel_memory("bexlow");
    auto frame = [&](wx::Ui& root) { draw_panel_switch(root, memory, host.ctx(), PanelColours{}, 0.0); };
    ui.frames(3, frame);
    double gate = 0.3;
    for (auto _ : state) {
        if (rebuild) {
            gate = gate > 0.9 ? 0.3 : gate + 0.01;
            set_params(host.ctx(), {{"arp_gate", gate}});
        }
        benchmark::DoNotOptimize(ui.frame(frame).shapes.size());
    }
}

BENCHMARK_CAPTURE(bexlow_frame, steady, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bexlow_frame, view_rebuilt, true)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quelvor::panel
