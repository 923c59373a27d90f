// Pravolt playing each factory scene at its heaviest: eight held notes, four
// pads looping, every knob up, and the stick moving to a new diagonal on every
// beat (as a player sweeps it), so all five sounds render; 48 kHz, 256-frame
// blocks. The argument is the scene's index in the factory table. Then the
// heaviest scene over block sizes.
#include <benchmark/benchmark.h>

#include <time.h>

#include <memory>
#include <vector>

#include "catalogue/catalogue.h"
#include "dsp/pravolt/pravolt_engine.h"

namespace quelvor {
namespace {

constexpr float k_rate = 48000.0f;
// Each diagonal weights home and two side sounds; over four beats every side
// sound has weight on two of them, well inside the two-second idle hold.
constexpr float k_stick[4][2] = {{0.5f, 0.5f}, {0.5f, -0.5f}, {-0.5f, -0.5f}, {-0.5f, 0.5f}};

// One scene at its heaviest in blocks of `block` frames; the stick moves every
// beat at 120 bpm whatever the block size.
struct ScenePlayer {
    std::unique_ptr<PravoltEngine> e = new_pravolt_engine();
    std::uint32_t block;
    int beat_blocks;
    std::vector<float> l, r;
    std::uint64_t pos = 0;
    int count = 0;

    ScenePlayer(const Scene& scene, std::uint32_t frames)
        : block(frames), beat_blocks(static_cast<int>(k_rate * 0.5f / static_cast<float>(frames))), l(frames),
          r(frames) {
        pravolt_set_state(*e, write_pravolt_state(state_for_scene(scene)));
        pravolt_prepare(*e, k_rate, 1024);
        ParamMap params = default_param_map("pravolt");
        for (const char* k : {"drive", "pump", "wide", "echo", "space"}) params[k] = 0.6;
        params["tone"] = 0.3;
        params["loops"] = 0.8;
        params["level"] = 0.75;
        pravolt_apply_params(*e, params);
    }
    void play(const std::vector<MidiEvent>& ev) {
        if (count % beat_blocks == 0) {
            const float* at = k_stick[(count / beat_blocks) % 4];
            pravolt_set_param(*e, p_x, at[0]);
            pravolt_set_param(*e, p_y, at[1]);
        }
        ++count;
        ProcessContext ctx;
        ctx.events = ev;
        ctx.position = pos;
        ctx.playing = true;
        pravolt_process(*e, l, r, ctx);
        pos += block;
    }
    // Record four one-beat loops, then hold eight notes and sweep through every
    // diagonal once; true when all five sounds then render.
    bool warm_up() {
        for (std::uint8_t pad = 0; pad < 4; ++pad) {
            play({{0, 0x99, static_cast<std::uint8_t>(36 + pad), 100, 3}, {0, 0x90, static_cast<std::uint8_t>(60 + pad), 100, 3}});
            for (int b = 0; b < 100 * 256 / static_cast<int>(block); ++b) play({});
            play({{0, 0x89, static_cast<std::uint8_t>(36 + pad), 0, 3}, {0, 0x80, static_cast<std::uint8_t>(60 + pad), 0, 3}});
        }
        std::vector<MidiEvent> chord;
        for (std::uint8_t k : {48, 52, 55, 59, 62, 65, 69, 72}) chord.push_back({0, 0x90, k, 100, 3});
        play(chord);
        for (int b = 0; b < 4 * beat_blocks; ++b) play({});
        int rendering = 0;
        for (const SoundSlot& s : e->sounds) rendering += s.active ? 1 : 0;
        return rendering == 5;
    }
};

// The thread's own CPU time: other work on a shared machine does not count.
double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void run_scene(benchmark::State& state, std::size_t index, std::uint32_t block) {
    auto scenes = pravolt_scenes();
    if (index >= scenes.size()) {
        state.SkipWithError("no such scene");
        return;
    }
    state.SetLabel(scenes[index].name);
    ScenePlayer player(scenes[index], block);
    if (!player.warm_up()) {
        state.SkipWithError("not every sound renders");
        return;
    }
    const std::vector<MidiEvent> none;
    const double t0 = cpu_seconds();
    for (auto _ : state) {
        player.play(none);
        benchmark::DoNotOptimize(player.l.data());
    }
    // Share of one core: seconds of work per second of audio, in percent.
    const double spent = cpu_seconds() - t0;
    const double audio = static_cast<double>(state.iterations()) * block / k_rate;
    state.counters["core_percent"] = audio > 0.0 ? 100.0 * spent / audio : 0.0;
}

void BM_PravoltScene(benchmark::State& state) { run_scene(state, static_cast<std::size_t>(state.range(0)), 256); }
BENCHMARK(BM_PravoltScene)->DenseRange(0, 9)->Unit(benchmark::kMicrosecond);

// The cost's growth over block sizes 32 to 1024 frames (the heaviest scene,
// Wide Screen): core_percent should stay flat as the blocks shrink.
void BM_PravoltBlockGrowth(benchmark::State& state) {
    run_scene(state, 4, static_cast<std::uint32_t>(state.range(0)));
}
BENCHMARK(BM_PravoltBlockGrowth)->RangeMultiplier(2)->Range(32, 1024)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quelvor
