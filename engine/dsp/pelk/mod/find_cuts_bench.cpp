/*
 * Times a single find_cuts call in notes mode on a synthetic two-minute melody with vibrato and
 * gaps.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dsp/pelk/mod/find_cuts.h"

namespace {

// Cutting two minutes of a sung-like line by notes, the longest a new source can be.
void bm_find_cuts_notes_120s(benchmark::State& state) {
    constexpr double rate = 48000;
    std::vector<float> x(static_cast<std::size_t>(120 * rate));
    double phase = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        // Steps through notes 57 to 63, one each half second, with 0.2 semitones of 5 Hz vibrato.
        const double note = 57 + static_cast<double>(static_cast<int>(t / 0.5) % 7) + 0.2 * std::sin(2 * M_PI * 5 * t);
        // Accumulating the phase keeps the sine continuous while its frequency changes.
        phase += 2 * M_PI * 440 * std::pow(2.0, (note - 69) / 12) / rate;
        // The last 50 ms of each half second are silent.
        const double gap = std::fmod(t, 0.5) < 0.45 ? 1.0 : 0.0;
        x[i] = static_cast<float>(0.5 * gap * std::sin(phase));
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(quelvor::find_cuts(x, 48000.0f, {quelvor::CutMethod::notes}, 48));
}
BENCHMARK(bm_find_cuts_notes_120s)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
