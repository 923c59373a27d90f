// One editor frame of each dynamics, synth and stereo panel on the recording
// painter at 1200 x 700, with meter taps full of a test signal.
#include <benchmark/benchmark.h>

#include <cmath>

#include "fx/dynamics_panels.h"
#include "test_support/effect_bench.h"

namespace quelvor::panel {
namespace {

// Fills eight rings with 8192 samples each, enough rings for the de-esser to take its live
// spectrum path. Ring 2 swings between 1 and 5; the others are half-scale sines whose frequency
// rises with the ring number.
std::shared_ptr<DelayBank> test_signal_taps() {
    auto taps = new_delay_bank(8, 8192);
    for (std::size_t r = 0; r < taps->ring_count(); ++r)
        for (int i = 0; i < 8192; ++i)
            taps->push(r, r == 2 ? 3.0f + 2.0f * std::sin(float(i) * 0.01f)
                                 : 0.5f * std::sin(float(i) * 0.07f * float(r + 1)));
    // Twelve readouts cover the drum pads; 0.3 lights a pad to b = 0.66, past the switch to dark
    // text.
    for (std::size_t k = 0; k < 12; ++k) taps->set_readout(k, 0.3f);
    // Must follow the loop, which would otherwise overwrite slot 0.
    taps->set_readout(0, 3.0f);  // voices, reduction
    return taps;
}

// The signal is built before the harness is called.
void panel_frame(benchmark::State& state, const char* id, EffectPanelFn draw) {
    testing::EffectFrameBench b;
    b.taps = test_signal_taps();
    b.with_song = false;
    testing::run_effect_panel_frames(state, id, draw, b);
}

// Id and function are passed separately, so nothing here checks that they belong together.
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
