// The transcription network with the stand-in weights, in seconds of audio
// per second with 1 and 6 workers (aim: 20 or more on one). audio_s_per_s is
// against the wall clock, audio_s_per_cpu_s against the CPU time of the
// whole process (all workers), which a loaded machine does not inflate.
// The Dense run fills the layers with seeded random values: the cost trained
// weights would have, since the product skips the stand-in's zero weights.
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <random>
#include <vector>

#include "dsp/lurra/net.h"

namespace {

using namespace quelvor::lurra;

double process_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

const LurraWeights& dense_weights() {
    static const LurraWeights w = [] {
        std::vector<float> blob = lurra_stand_in_blob();
        std::mt19937 rng(44);
        std::uniform_real_distribution<float> d(-0.1f, 0.1f);
        for (std::size_t i = 18999; i < blob.size(); ++i) blob[i] = d(rng);
        return weights_from_blob(blob);
    }();
    return w;
}

void run_network(benchmark::State& state, const LurraWeights* weights) {
    const std::size_t workers = static_cast<std::size_t>(state.range(0));
    constexpr double seconds = 20.0;
    std::vector<float> x(static_cast<std::size_t>(22050 * seconds));
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.3f * std::sin(0.0627f * static_cast<float>(i));
    load_lurra_weights();
    double cpu = 0.0;
    for (auto _ : state) {
        const double c0 = process_cpu_seconds();
        LurraProgress p;
        auto act = run_lurra_network(x, workers, p, weights);
        benchmark::DoNotOptimize(act);
        cpu += process_cpu_seconds() - c0;
    }
    const double audio = static_cast<double>(state.iterations()) * seconds;
    state.counters["audio_s_per_s"] = benchmark::Counter(audio, benchmark::Counter::kIsRate);
    state.counters["audio_s_per_cpu_s"] = cpu > 0.0 ? audio / cpu : 0.0;
}
void BM_LurraNetwork(benchmark::State& state) { run_network(state, nullptr); }
void BM_LurraNetworkDense(benchmark::State& state) { run_network(state, &dense_weights()); }
BENCHMARK(BM_LurraNetwork)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_LurraNetworkDense)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
