// The mix reference at 48 kHz in blocks of 256 frames: metering alone, and
// metering while a reference song plays in place of the mix.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dsp/mireth/mireth.h"

namespace {

using namespace quelvor;
using namespace quelvor::mireth;

// Times process() on one block per iteration. Both variants have the song ready and selected; they
// differ only in whether the listen readout is set.
void run(benchmark::State& state, bool listening) {
    MirethProcessor proc;
    proc.prepare(48000.0f, 256);
    proc.set_state(R"({"refs":[{"path":"/bench/song.wav"}]})");
    proc.apply_params({{"reference", 1.0}});
    auto song = std::make_shared<ReferenceAudio>();
    song->path = "/bench/song.wav";
    song->left.resize(48000 * 10);
    for (std::size_t i = 0; i < song->left.size(); ++i) song->left[i] = 0.1f * std::sin(0.013f * static_cast<float>(i));
    song->right = song->left;
    song->loudness = -23.0f;
    // The song goes into slot 0 by hand. Its path has to equal the one in the state text, or
    // refresh_references() would pass it over.
    proc.shared_slots()->slots[0].store(song);
    if (listening) proc.taps()->set_readout(slot_listen, 1.0f);
    std::vector<float> l(256), r(256);
    ProcessContext ctx;
    ctx.playing = true;
    std::uint64_t pos = 0;
    for (auto _ : state) {
        // Listening overwrites the buffers in place, so the tone is written afresh for each block.
        for (std::size_t i = 0; i < 256; ++i) l[i] = r[i] = 0.2f * std::sin(0.03f * static_cast<float>(pos + i));
        ctx.position = pos;
        proc.process(l, r, ctx);
        benchmark::DoNotOptimize(l.data());
        pos += 256;
    }
    // One block of 256 frames lasts 5.333 ms of audio.
    state.counters["core_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 256.0 / 48000.0, benchmark::Counter::kIsRate |
                                                                                     benchmark::Counter::kInvert);
}

void BM_MirethMeters(benchmark::State& state) { run(state, false); }
void BM_MirethListening(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_MirethMeters);
BENCHMARK(BM_MirethListening);

}  // namespace
