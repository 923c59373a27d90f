// The analog synth's load at 48 kHz in blocks of 256 frames: the default patch
// in duo with both LFOs routed, tape delay and spring on and the sequencer
// running; and the default patch as it stands playing a mono melody.
// "core_fraction" is the share of one core it needs in real time,
// "cpu_core_fraction" the same from the thread's CPU time.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <vector>

#include "catalogue/catalogue.h"
#include "dsp/vintrel/processor.h"

namespace quelvor {
namespace {

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Renders 256-frame blocks, `next` setting up each block's context; the
// share of one core the process calls take in real time, and the thread's
// own CPU time per second of audio (which other work on a shared machine
// does not inflate).
template <class Next>
void run_blocks(benchmark::State& state, VintrelProcessor& v, ProcessContext& ctx, Next&& next) {
    std::vector<float> l(256), r(256);
    double rendered = 0.0, spent = 0.0;
    const double cpu0 = thread_cpu_seconds();
    for (auto _ : state) {
        next();
        auto t0 = std::chrono::steady_clock::now();
        vintrel_process(v, l, r, ctx);
        spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        rendered += 256.0 / 48000.0;
        benchmark::DoNotOptimize(l.data());
    }
    const double cpu = thread_cpu_seconds() - cpu0;
    state.counters["core_fraction"] = rendered > 0.0 ? spent / rendered : 0.0;
    state.counters["cpu_core_fraction"] = rendered > 0.0 ? cpu / rendered : 0.0;
}

void BM_VintrelDuoSequencerEffects(benchmark::State& state) {
    auto v = make_vintrel_processor();
    vintrel_prepare(*v, 48000.0f);
    ParamMap p = default_param_map("vintrel");
    for (auto [k, x] : std::initializer_list<std::pair<const char*, double>>{
             {"voicing", 1}, {"mod1_wheel", 0}, {"mod2_src", 2}, {"mod2_dst", 3}, {"mod2_amount", 0.2},
             {"delay_on", 1}, {"spring_on", 1}, {"seq_on", 1}, {"seq_latch", 1}, {"mix_sub", 0.4},
             {"mix_noise", 0.1}, {"feedback", 0.2}, {"out_drive", 0.3}})
        p[k] = x;
    vintrel_apply_params(*v, &p);
    std::vector<float> l(256), r(256);
    std::vector<MidiEvent> keys = {{0, 0x90, 48, 100, 3}, {0, 0x90, 55, 100, 3}};
    ProcessContext ctx;
    ctx.playing = true;
    ctx.events = keys;
    vintrel_process(*v, l, r, ctx);
    ctx.events = {};
    run_blocks(state, *v, ctx, [&] { ctx.position += 256; });
}
BENCHMARK(BM_VintrelDuoSequencerEffects);

// Eighth notes at 120 bpm (6000 frames each, held for 4500), a phrase of eight
// notes over and over, the events at their frames inside the blocks.
void BM_VintrelDefaultMonoMelody(benchmark::State& state) {
    auto v = make_vintrel_processor();
    vintrel_prepare(*v, 48000.0f);
    ParamMap p = default_param_map("vintrel");
    vintrel_apply_params(*v, &p);
    static constexpr std::uint8_t phrase[8] = {48, 55, 60, 58, 63, 60, 55, 51};
    constexpr std::uint64_t note_frames = 6000, held_frames = 4500;
    std::vector<MidiEvent> events;
    events.reserve(8);
    ProcessContext ctx;
    std::uint64_t at = 0;
    run_blocks(state, *v, ctx, [&] {
        events.clear();
        for (std::uint64_t f = at; f < at + 256; ++f) {
            const std::uint64_t n = f / note_frames, in_note = f % note_frames;
            const std::uint8_t key = phrase[n % 8];
            const auto offset = static_cast<std::uint32_t>(f - at);
            if (in_note == 0) events.push_back({offset, 0x90, key, 100, 3});
            if (in_note == held_frames) events.push_back({offset, 0x80, key, 0, 3});
        }
        ctx.events = events;
        ctx.position = at;
        at += 256;
    });
}
BENCHMARK(BM_VintrelDefaultMonoMelody);

}  // namespace
}  // namespace quelvor
