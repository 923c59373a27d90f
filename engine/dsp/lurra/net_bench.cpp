// The transcription network with the stand-in weights, in seconds of audio
// per second with 1 and 6 workers (aim: 20 or more on one).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dsp/lurra/net.h"

namespace {

using namespace quelvor::lurra;

void BM_LurraNetwork(benchmark::State& state) {
    const std::size_t workers = static_cast<std::size_t>(state.range(0));
    std::vector<float> x(22050 * 20);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.3f * std::sin(0.0627f * static_cast<float>(i));
    load_lurra_weights();
    for (auto _ : state) {
        LurraProgress p;
        auto act = run_lurra_network(x, workers, p);
        benchmark::DoNotOptimize(act);
    }
    state.counters["audio_s_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 20.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LurraNetwork)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
