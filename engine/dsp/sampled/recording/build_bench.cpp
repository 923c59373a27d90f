// Building an instrument from one 60 s take of 12 notes (plucked and held, two
// loudness levels): note finding, planning, the across-keys fit, filling,
// loops, the self-check and all files. Aim: well under 5 s.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "dsp/sampled/recording/build.h"
#include "dsp/sampled/recording/recipe.h"
#include "dsp/sampled/recording/recording_fixture.h"
#include "services/audio/flac_writer.h"

namespace quelvor {
namespace {

void build_twelve_notes(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / "quelvor-bench-recording";
    std::filesystem::remove_all(dir);
    testing::TakeWriter w;
    const int notes[12] = {40, 43, 47, 50, 53, 57, 60, 64, 67, 71, 74, 77};
    for (int i = 0; i < 12; ++i) {
        w.silence(1.0);
        if (i % 2) w.pluck(notes[i], 3.0, i % 4 == 1 ? 0.15f : 0.5f);
        else w.sine(notes[i], 3.0, i % 4 == 0 ? 0.4f : 0.1f, 2.0);
        w.silence(1.0);
    }
    w.samples.resize(48000 * 60, 0.0f);
    if (!write_flac(dir / "take.flac", {w.samples}, 48000)) {
        state.SkipWithError("cannot write the take");
        return;
    }
    Recipe recipe{.name = "Bench"};
    if (!add_recording_take(dir / "inst", recipe, dir / "take.flac", {})) {
        state.SkipWithError("cannot add the take");
        return;
    }
    for (auto _ : state) {
        auto built = build_from_recording(dir / "inst");
        if (!built) state.SkipWithError(built.error().c_str());
        benchmark::DoNotOptimize(built);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(build_twelve_notes)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace quelvor
