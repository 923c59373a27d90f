// One editor frame of each space, classic-compressor and clipper panel on the
// recording painter at 1200 x 700 with meter taps full of a test signal; the
// echo and reverb also with a parameter that changes every frame, so their
// graphs are rebuilt each time (a knob being turned).
#include <benchmark/benchmark.h>

#include <cmath>

#include "fx/classic/classic_panels.h"
#include "fx/space/space_panels.h"
#include "test_support/effect_bench.h"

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
    testing::EffectFrameBench b;
    b.taps = moving_taps();
    b.turned = turned;
    testing::run_effect_panel_frames(state, id, draw, b);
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
