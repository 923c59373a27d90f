#include <benchmark/benchmark.h>

#include "dsp/vasp/tables/frames.h"
#include "dsp/vasp/tables/previews.h"
#include "dsp/vasp/tables/table_info.h"
#include "dsp/vasp/tables/user_tables.h"

namespace {

// Building a table from scratch (no cache): the frame loop and the 21 levels.
// 32 FM Feedback (four passes per frame), 7 Saw Sync Sweep and 48 Wavefolder
// are the costliest waveform rows, 123 FM Feedback Saw the costliest recipe,
// 136 Shred a folded growl, 86 Shimmer Partials the widest additive one.
void bm_build_builtin_table(benchmark::State& state) {
    const auto index = static_cast<std::size_t>(state.range(0));
    const std::size_t frames = quelvor::builtin_table_info(index).frames;
    for (auto _ : state) {
        auto spectra = quelvor::table_frame_spectra(index, frames);
        quelvor::Wavetable t = quelvor::build_wavetable(spectra);
        benchmark::DoNotOptimize(t.samples.data());
    }
    state.SetLabel(std::string(quelvor::builtin_table_info(index).name));
    state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(bm_build_builtin_table)->Arg(0)->Arg(7)->Arg(32)->Arg(48)->Arg(86)->Arg(123)->Arg(136)->Unit(benchmark::kMillisecond);

// Only the frame spectra, to tell the producers' cost from the level rendering.
void bm_table_frame_spectra(benchmark::State& state) {
    const auto index = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(quelvor::table_frame_spectra(index, 64).data());
}
BENCHMARK(bm_table_frame_spectra)->Arg(13)->Arg(32)->Arg(123)->Unit(benchmark::kMillisecond);

// Memory of a 64-frame table: reported as the "bytes" counter.
void bm_memory_of_64_frame_table(benchmark::State& state) {
    std::vector<quelvor::FrameSpectrum> spectra(64);
    for (auto& s : spectra) s.bins[1] = {0.0f, -1.0f};
    std::size_t bytes = 0;
    for (auto _ : state) {
        quelvor::Wavetable t = quelvor::build_wavetable(spectra);
        bytes = t.samples.capacity() * sizeof(float) + sizeof(t);
        benchmark::DoNotOptimize(t.samples.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(bm_memory_of_64_frame_table)->Unit(benchmark::kMillisecond);

void bm_build_table_preview(benchmark::State& state) {
    auto spectra = quelvor::table_frame_spectra(21, 48);
    for (auto _ : state) benchmark::DoNotOptimize(quelvor::build_table_preview(spectra).points.data());
}
BENCHMARK(bm_build_table_preview)->Unit(benchmark::kMillisecond);

void bm_build_user_wavetable(benchmark::State& state) {
    auto table = quelvor::find_builtin_user_table("Gnash");
    for (auto _ : state) benchmark::DoNotOptimize(quelvor::build_user_wavetable(*table).get());
}
BENCHMARK(bm_build_user_wavetable)->Unit(benchmark::kMillisecond);

}  // namespace
