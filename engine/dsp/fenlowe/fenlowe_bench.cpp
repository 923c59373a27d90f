// Four stereo stems playing in place of the track with their gains moving.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dsp/fenlowe/fenlowe.h"
#include "dsp/fenlowe/model.h"
#include "dsp/fenlowe/net.h"
#include "dsp/fenlowe/split.h"

namespace {

using namespace quelvor;
using namespace quelvor::fenlowe;

// The set goes straight into the session with publish_stem_set, so neither the stem files nor the
// time to read them enter the measurement. One iteration is one block of 256 frames.
void BM_FenloweFourStems(benchmark::State& state) {
    constexpr float rate = 48000.0f;
    FenloweProcessor proc;
    proc.prepare(rate, 256);
    // The record gives the processor an id and no files. It has to come before proc.live() is
    // dereferenced below, because the set is published into that session.
    proc.set_state(R"({"id":"fnw_bench1","name":"b","start":0,"sr":0,"frames":0})");
    std::vector<AudioChannels> stems(4);
    const std::size_t frames = 48000 * 20;
    for (std::size_t k = 0; k < 4; ++k) {
        stems[k] = {std::vector<float>(frames), std::vector<float>(frames)};
        // Each stem peaks at 0.2, so the four together stay within 0.8 at unity gain.
        for (std::size_t i = 0; i < frames; ++i) stems[k][0][i] = stems[k][1][i] = 0.2f * std::sin(0.001f * (k + 1) * i);
    }
    publish_stem_set(*proc.live(), build_stem_set(stems, rate, 0));
    std::vector<float> l(256, 0.1f), r(256, 0.1f);
    ProcessContext ctx;
    ctx.playing = true;
    std::uint64_t block = 0;
    for (auto _ : state) {
        // A level moving every block keeps the gain followers busy.
        proc.set_param(p_vocals_db, -12.0 + 12.0 * std::sin(0.05 * static_cast<double>(block)));
        // The mute flips every 64 blocks: blocks 0 to 63 play the drums, 64 to 127 mute them, and
        // 128 starts over.
        proc.set_param(p_drums_mute, (block / 64) % 2 ? 1.0 : 0.0);
        // The position wraps at 959744 frames, which is 3749 whole blocks, so a block never
        // reaches past the end of the stems and into the cheaper path outside them.
        ctx.position = (block * 256) % (frames - 256);
        proc.process(l, r, ctx);
        benchmark::DoNotOptimize(l.data());
        ++block;
    }
    // Seconds of audio per second of processing: 200 or more is under 0.5 % of a core.
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 256.0 / rate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FenloweFourStems);

}  // namespace

namespace {

// Seconds of audio the classic split takes apart per second, on 1 and 8 workers.
void BM_FenloweClassicSplit(benchmark::State& state) {
    using namespace quelvor::fenlowe;
    // 20 seconds at 44.1 kHz. The 20.0 in the counter below has to change along with this length.
    const std::size_t n = 44100 * 20;
    quelvor::AudioChannels song(2, std::vector<float>(n));
    for (std::size_t i = 0; i < n; ++i) {
        song[0][i] = 0.3f * std::sin(0.031f * i) + 0.1f * std::sin(0.0077f * i);
        song[1][i] = 0.3f * std::sin(0.029f * i);
    }
    for (auto _ : state) {
        // Both flags are made anew for each iteration, and cancel stays false so that the split
        // runs to its end.
        std::atomic<std::uint32_t> progress{0};
        std::atomic<bool> cancel{false};
        auto stems = split_stems(classic_chunk_masks, song, progress, cancel, static_cast<unsigned>(state.range(0)));
        benchmark::DoNotOptimize(stems);
    }
    state.counters["audio_s_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 20.0, benchmark::Counter::kIsRate);
}
// Real time matters because the work runs on worker threads: the rate counter would otherwise
// divide by the CPU time of the calling thread.
BENCHMARK(BM_FenloweClassicSplit)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// The stand-in model through the network, on 1 and 8 workers.
void BM_FenloweModelSplit(benchmark::State& state) {
    using namespace quelvor::fenlowe;
    // Parsing and building the masks stay outside the timed loop, so the result covers the split
    // alone.
    auto model = parse_split_model(stand_in_model());
    if (!model) {
        state.SkipWithError("stand-in model does not parse");
        return;
    }
    auto masks = network_masks(std::make_shared<const SplitModel>(std::move(*model)));
    const std::size_t n = 44100 * 10;
    quelvor::AudioChannels song(2, std::vector<float>(n));
    for (std::size_t i = 0; i < n; ++i) song[0][i] = song[1][i] = 0.3f * std::sin(0.031f * i);
    for (auto _ : state) {
        std::atomic<std::uint32_t> progress{0};
        std::atomic<bool> cancel{false};
        auto stems = split_stems(masks, song, progress, cancel, static_cast<unsigned>(state.range(0)));
        benchmark::DoNotOptimize(stems);
    }
    state.counters["audio_s_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 10.0, benchmark::Counter::kIsRate);
}
// A single iteration fixes the run at one split for each worker count.
BENCHMARK(BM_FenloweModelSplit)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
