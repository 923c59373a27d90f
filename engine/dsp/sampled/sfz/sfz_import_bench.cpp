// SFZ import speed: a 2,000-region library without conversion, and the
// conversion's throughput in seconds of audio per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "dsp/sampled/sfz/sfz_import.h"
#include "services/audio/wav_writer.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;

// Whatever an earlier run left under this fixed name is deleted first, so a run that stopped
// before its own remove_all can't mix old files into the new library.
fs::path bench_folder(const char* name) {
    fs::path p = fs::temp_directory_path() / name;
    fs::remove_all(p);
    fs::create_directories(p / "Samples");
    return p;
}

// 2,000 regions over 100 files: 20 keys x 5 layers x 20 round robins, in
// mixed-case paths with backslashes as libraries written elsewhere have them.
void BM_SfzImport2000Regions(benchmark::State& state) {
    fs::path src = bench_folder("quelvor-bench-sfz-import");
    // The folder on disk is "Samples", so the import has to match the lower-case name where the
    // file system tells case apart. The trailing backslash is the only separator between folder
    // and file name.
    std::string sfz = "<control> default_path=samples\\\n";
    for (int key = 0; key < 20; ++key) {
        for (int layer = 0; layer < 5; ++layer) {
            std::string file = "N" + std::to_string(key) + "_V" + std::to_string(layer) + ".wav";
            (void)write_wav_file(src / "Samples" / file, AudioChannels{std::vector<float>(4800, 0.1f)}, 48000.0);
            // Layer 0 takes velocities 1 to 25 and layer 4 takes 101 to 125, so the layers never
            // overlap.
            sfz += "<group> lovel=" + std::to_string(layer * 25 + 1) + " hivel=" + std::to_string(layer * 25 + 25) + "\n";
            for (int rr = 1; rr <= 20; ++rr) {
                // The 20 regions of one stack share a file and differ only in seq_position and
                // offset (10 to 200).
                sfz += "<region> sample=" + file + " key=" + std::to_string(40 + key) + " seq_position=" + std::to_string(rr) +
                       " offset=" + std::to_string(rr * 10) + " amp_veltrack=100\n";
            }
        }
    }
    std::ofstream(src / "big.sfz") << sfz;
    for (auto _ : state) {
        Result<SfzImportResult> r = import_sfz(src / "big.sfz", src / "lib", {});
        // The count is checked as well as the error, so an import that dropped regions can't pass
        // for a fast one.
        if (!r || r->report.imported_regions != 2000) state.SkipWithError("import failed");
        benchmark::DoNotOptimize(r);
    }
    fs::remove_all(src);
}
BENCHMARK(BM_SfzImport2000Regions)->Unit(benchmark::kMillisecond);

// 24 files of 5 s at 44.1 kHz, converted to 48 kHz 24-bit FLAC on 4 workers.
void BM_SfzConvert(benchmark::State& state) {
    fs::path src = bench_folder("quelvor-bench-sfz-convert");
    std::string sfz;
    std::vector<float> tone(44100 * 5);
    // 0.05 radians a sample is about 351 Hz at 44.1 kHz. A real tone gives the encoder work that
    // silence would not.
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<float>(0.3 * std::sin(0.05 * static_cast<double>(i)));
    for (int i = 0; i < 24; ++i) {
        std::string file = "t" + std::to_string(i) + ".wav";
        (void)write_wav_file(src / file, AudioChannels{tone, tone}, 44100.0);
        sfz += "<region> sample=" + file + " key=" + std::to_string(40 + i) + "\n";
    }
    std::ofstream(src / "convert.sfz") << sfz;
    for (auto _ : state) {
        // Each iteration imports into the same library folder, so those after the first replace
        // the samples of the one before.
        Result<SfzImportResult> r = import_sfz(src / "convert.sfz", src / "lib", {.copy = true});
        if (!r) state.SkipWithError("conversion failed");
    }
    // One iteration converts 24 x 5 = 120 s of audio; ten iterations in 6 s would show as 200.
    state.counters["audio_s_per_s"] =
        benchmark::Counter(24.0 * 5.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    fs::remove_all(src);
}
// The workers' CPU time isn't counted on the benchmark's own thread, so both the time and the rate
// use the wall clock.
BENCHMARK(BM_SfzConvert)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quelvor
