// A capture rig's calibration: the string phrase through the new rig and its
// gated level, per load; and the phrase synthesis that is kept after the first.
#include <benchmark/benchmark.h>

#include "dsp/hendrove/excite.h"

namespace quelvor::hendrove {
namespace {

Capture standard_wavenet() {
    Capture c;
    c.name = "Standard";
    c.architecture = "WaveNet";
    c.gear_type = "amp";
    c.config = *json::parse(
        R"({"layers":[{"channels":16,"dilations":[1,2,4,8,16,32,64,128,256,512]},)"
        R"({"channels":8,"dilations":[1,2,4,8,16,32,64,128,256,512]}]})");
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
