// Pravolt playing each factory scene at its heaviest: eight held notes, four
// pads looping, every knob up, and the stick moving to a new diagonal on every
// beat (as a player sweeps it), so all five sounds render; 48 kHz, 256-frame
// blocks. The argument is the scene's index in the factory table.
#include <benchmark/benchmark.h>

#include <time.h>

#include <vector>

#include "catalogue/catalogue.h"
#include "dsp/pravolt/pravolt_engine.h"

namespace quelvor {
namespace {

constexpr std::uint32_t k_block = 256;
constexpr float k_rate = 48000.0f;
// One beat at 120 bpm in blocks.
constexpr int k_beat_blocks = static_cast<int>(k_rate * 0.5f / k_block);
// Each diagonal weights home and two side sounds; over four beats every side
// sound has weight on two of them, well inside the two-second idle hold.
constexpr float k_stick[4][2] = {{0.5f, 0.5f}, {0.5f, -0.5f}, {-0.5f, -0.5f}, {-0.5f, 0.5f}};

void BM_PravoltScene(benchmark::State& state) {
    auto scenes = pravolt_scenes();
    auto index = static_cast<std::size_t>(state.range(0));
    if (index >= scenes.size()) {
        state.SkipWithError("no such scene");
        return;
    }
    state.SetLabel(scenes[index].name);
    auto e = new_pravolt_engine();
    pravolt_set_state(*e, write_pravolt_state(state_for_scene(scenes[index])));
    pravolt_prepare(*e, k_rate, 1024);
    ParamMap params = default_param_map("pravolt");
    for (const char* k : {"drive", "pump", "wide", "echo", "space"}) params[k] = 0.6;
    params["tone"] = 0.3;
    params["loops"] = 0.8;
    params["level"] = 0.75;
    pravolt_apply_params(*e, params);
    std::vector<float> l(k_block), r(k_block);
    std::uint64_t pos = 0;
    int block = 0;
    auto play = [&](const std::vector<MidiEvent>& ev) {
        if (block % k_beat_blocks == 0) {
            const float* at = k_stick[(block / k_beat_blocks) % 4];
            pravolt_set_param(*e, p_x, at[0]);
            pravolt_set_param(*e, p_y, at[1]);
        }
        ++block;
        ProcessContext ctx;
        ctx.events = ev;
        ctx.position = pos;
        ctx.playing = true;
        pravolt_process(*e, l, r, ctx);
        pos += k_block;
    };
    // Record four one-beat loops, then hold eight notes and sweep through every diagonal once.
    for (std::uint8_t pad = 0; pad < 4; ++pad) {
        play({{0, 0x99, static_cast<std::uint8_t>(36 + pad), 100, 3}, {0, 0x90, static_cast<std::uint8_t>(60 + pad), 100, 3}});
        for (int b = 0; b < 100; ++b) play({});
        play({{0, 0x89, static_cast<std::uint8_t>(36 + pad), 0, 3}, {0, 0x80, static_cast<std::uint8_t>(60 + pad), 0, 3}});
    }
    std::vector<MidiEvent> chord;
    for (std::uint8_t k : {48, 52, 55, 59, 62, 65, 69, 72}) chord.push_back({0, 0x90, k, 100, 3});
    play(chord);
    const std::vector<MidiEvent> none;
    for (int b = 0; b < 4 * k_beat_blocks; ++b) play(none);
    int rendering = 0;
    for (const SoundSlot& s : e->sounds) rendering += s.active ? 1 : 0;
    if (rendering != 5) {
        state.SkipWithError("not every sound renders");
        return;
    }
    // The thread's own CPU time: other work on a shared machine does not count.
    auto cpu_seconds = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    };
    const double t0 = cpu_seconds();
    for (auto _ : state) {
        play(none);
        benchmark::DoNotOptimize(l.data());
    }
    // Share of one core: seconds of work per second of audio, in percent.
    const double spent = cpu_seconds() - t0;
    const double audio = static_cast<double>(state.iterations()) * k_block / k_rate;
    state.counters["core_percent"] = audio > 0.0 ? 100.0 * spent / audio : 0.0;
}
BENCHMARK(BM_PravoltScene)->DenseRange(0, 9)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quelvor
