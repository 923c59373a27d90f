/*
 * Times onset detection, a 1024-point real FFT and note measurement on synthetic input. Each
 * benchmark builds its input before the timed loop, so the figures leave out the cost of making
 * it. Results go through DoNotOptimize, without which the compiler could drop the work being
 * timed.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "services/analysis/onsets.h"
#include "services/fft/fft.h"

namespace {

// Decaying noise bursts every half second; items are samples.
void bm_detect_onsets(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0)) * 48000;
    std::vector<float> x(n);
    std::uint32_t s = 1;
    for (std::size_t i = 0; i < n; ++i) {
        // Xorshift with a fixed seed repeats the same noise on every run; the seed must not be
        // zero, since zero maps to itself.
        s ^= s << 13; s ^= s >> 17; s ^= s << 5;
        float env = std::exp(-float(i % 24000) / 2000.0f);
        x[i] = env * (float(s % 2001) / 1000.0f - 1.0f);
    }
    for (auto _ : state) benchmark::DoNotOptimize(quelvor::detect_onsets(x, 48000.0f));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(bm_detect_onsets)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);

void bm_real_fft_1024(benchmark::State& state) {
    quelvor::RealFft fft(1024);
    std::vector<float> x(1024, 0.25f);
    std::vector<quelvor::Complex> out(fft.bins());
    for (auto _ : state) {
        fft.forward(x, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(bm_real_fft_1024);

void bm_note_segment(benchmark::State& state) {
    std::vector<float> pitches(400);
    for (std::size_t i = 0; i < pitches.size(); ++i) pitches[i] = 60.0f + 0.2f * std::sin(float(i) * 0.3f);
    quelvor::NoteMeasureContext ctx{8, 256, 48000.0f};
    std::vector<quelvor::NoteMeasure> out;
    for (auto _ : state) {
        // Clearing keeps the capacity, so later iterations append without allocating again.
        out.clear();
        quelvor::measure_note_segment(ctx, quelvor::NoteSegment{0, pitches}, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(bm_note_segment);

}  // namespace
