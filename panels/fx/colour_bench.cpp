// One editor frame of each colour and tuning panel on the recording painter
// at 1200 x 700, with meter taps full of a test signal that keeps moving.
#include <benchmark/benchmark.h>

#include <cmath>

#include "fx/bassenh_panel.h"
#include "fx/retro_panel.h"
#include "fx/saturator_panel.h"
#include "fx/tubeeq_panel.h"
#include "fx/tune_panel.h"
#include "test_support/effect_bench.h"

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
    testing::EffectFrameBench b;
    b.taps = test_signal_taps();
    b.pushed = [](std::size_t r) { return r < 3 ? 69.5f : 0.25f; };  // the tuner's pitch histories stay voiced
    b.snapshot_values = true;
    testing::run_effect_panel_frames(state, id, draw, b);
}

BENCHMARK_CAPTURE(colour_frame, tune, "tune", draw_tune_panel);
BENCHMARK_CAPTURE(colour_frame, saturator, "saturator", draw_saturator_panel);
BENCHMARK_CAPTURE(colour_frame, tubeeq, "tubeeq", draw_tubeeq_panel);
BENCHMARK_CAPTURE(colour_frame, bassenh, "bassenh", draw_bassenh_panel);
BENCHMARK_CAPTURE(colour_frame, retro, "retro", draw_retro_panel);

}  // namespace
}  // namespace quelvor::panel
