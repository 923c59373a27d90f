// The sampled player playing Tine Keys with both outputs blended: a held
// chord whose notes change under long overlapping releases, about 32 voices
// (and a denser one that keeps all 64 busy), 48 kHz, 256-frame blocks. The
// "core" counter is the share of one core that real time would take.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>

#include "catalogue/catalogue.h"
#include "dsp/sampled/instrument_generator.h"
#include "dsp/sampled/player.h"
#include "files/utf8_path.h"

namespace quelvor {
namespace {

const std::filesystem::path& bench_keys() {
    // The instrument is generated into the temporary folder on first use; a later run finds
    // instrument.json there and skips the work.
    static const std::filesystem::path p = [] {
        auto dir = std::filesystem::temp_directory_path() / "quelvor-bench-tine-keys";
        if (!std::filesystem::exists(dir / "instrument.json")) (void)generate_tine_keys(dir);
        return dir;
    }();
    return p;
}

// Waits for the load before timing starts, so decoding is not measured. The parameters are set
// before the first block and therefore apply at once, without a glide.
void run_chords(benchmark::State& state, std::uint32_t step_frames, std::size_t held) {
    SampledPlayer p;
    p.prepare(48000.0f, 256);
    p.set_state(write_sampled_asset({platform::path_to_utf8(bench_keys()), std::nullopt, std::nullopt}));
    p.apply_params({{"blend", 0.5}, {"release_ms", 2000.0}, {"tone", 0.3}});
    p.poll(true);
    std::vector<float> l(256), r(256);
    std::vector<std::uint8_t> playing;
    std::uint64_t frame = 0;
    std::size_t step = 0, blocks = 0;
    double voices = 0, most = 0;
    std::vector<MidiEvent> events;
    events.reserve(8);
    for (auto _ : state) {
        events.clear();
        // True when a multiple of step_frames falls within this block. With a step of 5000 and
        // frame 4864, the block reaches 5120 and the change lands at offset 136.
        if (frame / step_frames != (frame + 256) / step_frames) {
            const auto at = static_cast<std::uint32_t>(step_frames - frame % step_frames) % step_frames;
            // 19 and 56 share no factor, so the sequence visits 56 different notes, 33 to 88,
            // before one repeats.
            const auto note = static_cast<std::uint8_t>(33 + (step * 19) % 56);
            // The oldest note is let go on the frame the new one starts; its two-second release
            // then overlaps the notes that follow.
            if (playing.size() >= held) {
                events.push_back({at, 0x80, playing.front(), 0});
                playing.erase(playing.begin());
            }
            events.push_back({at, 0x90, note, static_cast<std::uint8_t>(45 + (step * 37) % 80)});
            playing.push_back(note);
            ++step;
        }
        ProcessContext ctx;
        ctx.events = events;
        p.process(l, r, ctx);
        benchmark::DoNotOptimize(l.data());
        frame += 256;
        voices += static_cast<double>(p.active_voices());
        most = std::max(most, static_cast<double>(p.active_voices()));
        ++blocks;
    }
    state.counters["voices"] = voices / static_cast<double>(std::max<std::size_t>(blocks, 1));
    state.counters["most"] = most;
    // Seconds of audio made, as an inverted rate: measured time divided by audio time. Two seconds
    // of audio in 0.1 s gives 0.05.
    state.counters["core"] = benchmark::Counter(static_cast<double>(blocks) * 256.0 / 48000.0,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A change about every 104 ms with 8 notes held, against one about every 21 ms with 32 held below.
void BM_SampledChord32(benchmark::State& state) { run_chords(state, 5000, 8); }
void BM_SampledChord64(benchmark::State& state) { run_chords(state, 1000, 32); }

BENCHMARK(BM_SampledChord32)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_SampledChord64)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
}  // namespace quelvor
