// The slicer with every voice busy: 16 looping cuts of a stereo recording,
// stutter, filter with wobble, drive, crush, squash, comp, delay and reverb
// on, 48 kHz, 256-frame blocks. "core" is the share of one core real time
// would take.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>

#include "catalogue/catalogue.h"
#include "dsp/pelk/engine.h"
#include "dsp/pelk/pelk_state.h"
#include "files/utf8_path.h"
#include "services/audio/wav_writer.h"

namespace quelvor {
namespace {

// The static's initialiser writes the file once per process, on the first call; later calls only
// return its path.
const std::string& bench_recording() {
    static const std::string path = [] {
        const auto p = std::filesystem::temp_directory_path() / "quelvor-bench-pelk.wav";
        AudioChannels ch(2, std::vector<float>(4 * 48000));
        // 192,000 frames stored at 44.1 kHz last about 4.35 s, past the last cut's end at 3.2 s.
        // The rate differs from the engine's 48 kHz, so the voices step through the recording by
        // fractions of a sample.
        for (std::size_t i = 0; i < ch[0].size(); ++i) {
            ch[0][i] = 0.4f * static_cast<float>(std::sin(0.031 * static_cast<double>(i)));
            ch[1][i] = 0.4f * static_cast<float>(std::sin(0.023 * static_cast<double>(i)));
        }
        (void)write_wav_file(p, ch, 44100);
        return platform::path_to_utf8(p);
    }();
    return path;
}

void BM_PelkSixteenBusyVoices(benchmark::State& state) {
    PelkEngine e;
    e.prepare(48000.0f, 256);
    e.poll(true);
    PelkState st;
    st.source = bench_recording();
    // Sixteen cuts of 0.2 s, end to end. Cuts 0, 3, 6 and so on are reversed, so both playing
    // directions are timed.
    for (int c = 0; c < 16; ++c) st.slices.push_back({0.2 * c, 0.2 * c + 0.2, 60.0f + 0.1f * c, 0, 0, c % 3 == 0, ""});
    e.set_state(pelk_state_json(st));
    ParamMap params = default_param_map("pelk");
    // Keymap 1 maps note 36 + n to cut n, play 2 loops a cut while its key is held, and stutter 2
    // restarts it every quarter beat.
    const std::pair<const char*, double> on[] = {{"keymap", 1}, {"play", 2},     {"stutter", 2}, {"filter", 1},
                                                 {"wobble", 0.6}, {"drive", 0.4}, {"crush", 0.2}, {"squash", 0.5},
                                                 {"comp", 0.5},   {"delay", 0.4}, {"reverb", 0.4}, {"glide_ms", 20}};
    for (const auto& [k, v] : on) params[k] = v;
    e.apply_params(params);
    std::vector<MidiEvent> notes;
    for (std::uint8_t n = 0; n < 16; ++n) notes.push_back({n, 0x90, static_cast<std::uint8_t>(36 + n), 100, 3});
    std::vector<float> l(256), r(256);
    ProcessContext ctx;
    ctx.playing = true;
    ctx.events = notes;
    e.process(l, r, ctx);
    // The keys go down once and are never released, so the looping voices keep sounding. Left in
    // ctx, the same notes would be struck again in every timed block.
    ctx.events = {};
    std::size_t blocks = 0;
    for (auto _ : state) {
        ctx.position += 256;
        e.process(l, r, ctx);
        benchmark::DoNotOptimize(l.data());
        ++blocks;
    }
    state.counters["voices"] = e.taps()->readout(2);
    // The rate flag divides the audio seconds by the time spent and the invert flag turns that
    // over. A block is 5.33 ms of audio, so 53.3 microseconds per block reads as 0.01.
    state.counters["core"] = benchmark::Counter(static_cast<double>(blocks) * 256.0 / 48000.0,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_PelkSixteenBusyVoices)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quelvor
