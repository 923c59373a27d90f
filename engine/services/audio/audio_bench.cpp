// Throughput of decoding and resampling, in seconds of audio per second.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>

#include <benchmark/benchmark.h>

#include "services/audio/decode_audio_file.h"
#include "files/utf8_path.h"
#include "services/audio/flac_writer.h"
#include "services/audio/resample.h"
#include "services/audio/wav_writer.h"

namespace quelvor {
namespace {

constexpr double k_seconds = 60.0;

// Gives each channel its own sine and adds hiss of at most 0.01, with opposite sign left and
// right. The fixed seed makes the input the same on every run.
AudioChannels stereo_minute(double rate) {
    const auto n = static_cast<std::size_t>(k_seconds * rate);
    AudioChannels ch(2, std::vector<float>(n));
    std::uint32_t noise = 2463534242u;
    for (std::size_t i = 0; i < n; ++i) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        const double t = static_cast<double>(i) / rate;
        const float hiss = (static_cast<float>(noise) / 4294967296.0f - 0.5f) * 0.02f;
        ch[0][i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 220 * t)) + hiss;
        ch[1][i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 330 * t)) - hiss;
    }
    return ch;
}

// The files are written once per run into a folder removed at exit.
struct BenchFiles {
    std::filesystem::path dir;
    std::filesystem::path wav, flac;
    BenchFiles() {
        // mkdtemp replaces the trailing X's in place, so it needs a writable string.
        std::string pattern = platform::path_to_utf8((std::filesystem::temp_directory_path() / "quelvor-bench-XXXXXX"));
        dir = ::mkdtemp(pattern.data());
        wav = dir / "minute.wav";
        flac = dir / "minute.flac";
        const auto audio = stereo_minute(48000);
        (void)write_wav_file(wav, audio, 48000);
        (void)write_flac(flac, audio, 48000);
    }
    ~BenchFiles() {
        // With an error code, a failed removal is ignored rather than thrown out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const BenchFiles& files() {
    // Built on the first call and shared by later ones, so a run of the resampling benchmark alone
    // writes no files.
    static BenchFiles f;
    return f;
}

void report_audio_rate(benchmark::State& state) {
    // This counter kind multiplies by the iterations and divides by the elapsed time: 10
    // iterations in 2 s report 60 * 10 / 2 = 300.
    state.counters["audio_s_per_s"] = benchmark::Counter(k_seconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecodeWav24Stereo60s(benchmark::State& state) {
    // Fetched before the loop, so that writing the files on first use is not timed.
    const auto& f = files();
    for (auto _ : state) benchmark::DoNotOptimize(decode_audio_file(f.wav));
    report_audio_rate(state);
}
BENCHMARK(BM_DecodeWav24Stereo60s)->Unit(benchmark::kMillisecond);

void BM_DecodeFlac24Stereo60s(benchmark::State& state) {
    const auto& f = files();
    for (auto _ : state) benchmark::DoNotOptimize(decode_audio_file(f.flac));
    report_audio_rate(state);
}
BENCHMARK(BM_DecodeFlac24Stereo60s)->Unit(benchmark::kMillisecond);

void BM_ResampleStereo60s(benchmark::State& state) {
    const double from = static_cast<double>(state.range(0)), to = static_cast<double>(state.range(1));
    const auto input = stereo_minute(from);
    for (auto _ : state) {
        // The input is moved into the resampler, so each iteration needs its own copy, made while
        // the clock is stopped.
        state.PauseTiming();
        AudioChannels copy = input;
        state.ResumeTiming();
        benchmark::DoNotOptimize(resample_to_rate(std::move(copy), from, to));
    }
    report_audio_rate(state);
}
// Source and target rates: the first pair is the ratio 160/147, the second an exact halving.
BENCHMARK(BM_ResampleStereo60s)->Args({44100, 48000})->Args({96000, 48000})->Unit(benchmark::kMillisecond);

void BM_WriteFlac24Stereo60s(benchmark::State& state) {
    const auto& f = files();
    const auto audio = stereo_minute(48000);
    // Every iteration writes the same name inside the shared folder, so the folder's removal takes
    // this file along.
    for (auto _ : state) benchmark::DoNotOptimize(write_flac(f.dir / "out.flac", audio, 48000));
    report_audio_rate(state);
}
BENCHMARK(BM_WriteFlac24Stereo60s)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quelvor
