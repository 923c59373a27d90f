// Packing and the cubic reader, per sample.
#include <cmath>

#include <benchmark/benchmark.h>

#include "services/samples/packed_samples.h"

namespace quelvor {
namespace {

// The two channels differ, so packing stores both; equal ones would be kept once and halve the
// measured work.
AudioChannels stereo(std::size_t frames) {
    AudioChannels ch(2, std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i) {
        ch[0][i] = 0.5f * std::sin(static_cast<float>(i) * 0.01f);
        ch[1][i] = 0.4f * std::sin(static_cast<float>(i) * 0.013f);
    }
    return ch;
}

void BM_PackPcmStereo60s(benchmark::State& state) {
    // Built outside the loop, so that the packing alone is timed.
    const auto audio = stereo(60 * 48000);
    for (auto _ : state) benchmark::DoNotOptimize(pack_pcm(audio, 48000.0f));
    // Both channels count: 2 * 2,880,000 samples for each iteration.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(2 * audio[0].size()));
}
BENCHMARK(BM_PackPcmStereo60s)->Unit(benchmark::kMillisecond);

// One voice reading both channels at a pitched-up rate, as a sampler does.
void BM_ReadPcmCubic(benchmark::State& state) {
    const auto store = pack_pcm(stereo(10 * 48000), 48000.0f);
    // A fractional step makes the reads fall between frames.
    const double step = 1.0594630943592953;
    double pos = 0.0;
    for (auto _ : state) {
        float l = read_pcm_cubic(store, 0, pos);
        float r = read_pcm_cubic(store, 1, pos);
        benchmark::DoNotOptimize(l);
        benchmark::DoNotOptimize(r);
        pos += step;
        // Starts over at the end, since positions further out would take the reader's early return
        // for silence and look cheaper.
        if (pos >= static_cast<double>(store.frames)) pos = 0.0;
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_ReadPcmCubic);

}  // namespace
}  // namespace quelvor
