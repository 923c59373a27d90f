/*
 * Times the loudness measurement and the peak estimate on synthetic 48 kHz sines, which are built
 * before the timed loops so that only the analysis is measured.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "services/loudness/loudness.h"

namespace {

std::vector<float> tone(std::size_t n, double hz, double rate) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz * double(i) / rate));
    return x;
}

// A song-length stereo pair; items are frames.
void bm_measure_loudness(benchmark::State& state) {
    // The argument is in seconds: 30 gives 1440000 frames per channel.
    const std::size_t n = static_cast<std::size_t>(state.range(0)) * 48000;
    auto left = tone(n, 997.0, 48000.0), right = tone(n, 440.0, 48000.0);
    for (auto _ : state) benchmark::DoNotOptimize(quelvor::measure_loudness(left, right, 48000.0f));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(bm_measure_loudness)->Arg(30)->Arg(240)->Unit(benchmark::kMillisecond);

void bm_true_peak(benchmark::State& state) {
    // A steady tone keeps the peak near 0.5, so roughly half of the segments pass the 0.7 test and
    // run the cubic.
    auto x = tone(48000 * 60, 997.0, 48000.0);
    for (auto _ : state) benchmark::DoNotOptimize(quelvor::true_peak(x));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * x.size()));
}
BENCHMARK(bm_true_peak)->Unit(benchmark::kMillisecond);

}  // namespace
