// A capture rig's calibration: the string phrase through the new rig and its
// gated level, per load; and the phrase synthesis that is kept after the first.
#include <benchmark/benchmark.h>

#include "dsp/hendrove/excite.h"
#include "dsp/hendrove/neural/test_support/capture_fixture.h"

namespace quelvor::hendrove {
namespace {

// The standard WaveNet shape (16 and 8 channels, ten dilations each), seeded weights.
Capture standard_wavenet() {
    auto specs = neural::fixture::standard_wavenet();
    auto c = neural::fixture::capture("WaveNet", neural::fixture::wavenet_config(specs),
                                      neural::fixture::random_weights(neural::fixture::wavenet_weight_count(specs), 3, 0.2f));
    c.gear_type = "amp";
    return c;
}

void BM_RigFromCapture(benchmark::State& state) {
    const bool bass = state.range(0) != 0;
    (void)string_phrase(bass ? Instrument::bass : Instrument::guitar);
    for (auto _ : state) benchmark::DoNotOptimize(rig_from_capture(standard_wavenet(), bass, std::nullopt));
    state.SetLabel(bass ? "bass" : "guitar");
}
BENCHMARK(BM_RigFromCapture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_StringPhraseSynthesis(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(synthesize_string_phrase(Instrument::guitar));
}
BENCHMARK(BM_StringPhraseSynthesis)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quelvor::hendrove
