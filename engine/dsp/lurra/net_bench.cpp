// The transcription network with its trained weights, in seconds of audio
// per second with 1 and 4 workers (aim: 20 or more on one). audio_s_per_s is
// against the wall clock, audio_s_per_cpu_s against the CPU time of the
// whole process (all workers), which a loaded machine does not inflate.
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <vector>

#include "dsp/lurra/net.h"

namespace {

using namespace quelvor::lurra;

double process_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

void BM_LurraNetwork(benchmark::State& state) {
    const std::size_t workers = static_cast<std::size_t>(state.range(0));
    constexpr double seconds = 20.0;
    std::vector<float> x(static_cast<std::size_t>(22050 * seconds));
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.3f * std::sin(0.0627f * static_cast<float>(i));
    load_lurra_weights();
    double cpu = 0.0;
    for (auto _ : state) {
        const double c0 = process_cpu_seconds();
        LurraProgress p;
        auto act = run_lurra_network(x, workers, p);
        benchmark::DoNotOptimize(act);
        cpu += process_cpu_seconds() - c0;
    }
    const double audio = static_cast<double>(state.iterations()) * seconds;
    state.counters["audio_s_per_s"] = benchmark::Counter(audio, benchmark::Counter::kIsRate);
    state.counters["audio_s_per_cpu_s"] = cpu > 0.0 ? audio / cpu : 0.0;
}
BENCHMARK(BM_LurraNetwork)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
