// Real-time factor of the wavetable synth: seconds of audio rendered per
// second of processing, at 48 kHz in host blocks of 256 frames.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "dsp/vasp/engine.h"

namespace quelvor {
namespace {

// Holds the given number of notes and times blocks in which no new events arrive. full_patch adds
// the other oscillators, the sub, noise, both filters and two modulation routes.
void run_synth(benchmark::State& state, int voices, int unison, bool full_patch) {
    VaspEngine e = new_vasp();
    vasp_prepare(e, 48000.0f, 256);
    ParamMap p = {{"voices", 32}, {"osc1_unison", unison}, {"env1_release_ms", 500}};
    if (full_patch) {
        p.insert({{"osc2_on", 1}, {"osc2_unison", unison}, {"osc3_on", 1}, {"osc3_unison", unison},
                  {"sub_on", 1}, {"noise_on", 1}, {"filter1_on", 1}, {"filter1_type", 1}, {"filter1_cutoff", 2000},
                  {"filter2_on", 1}, {"filter2_type", 7}, {"mod1_src", 5}, {"mod1_dst", 33}, {"mod1_amt", 0.2},
                  {"mod2_src", 2}, {"mod2_dst", 1}, {"mod2_amt", 0.5}, {"osc2_pos", 0.4}});
    }
    vasp_apply_params(e, p);
    std::vector<MidiEvent> notes;
    // Notes lie three semitones apart from 36, so 16 voices end at 81. Up to 31 voices stay within
    // the MIDI range of 0..127.
    for (int i = 0; i < voices; ++i)
        notes.push_back({0, 0x90, static_cast<std::uint8_t>(36 + 3 * i), 100, 3});
    std::vector<float> l(256), r(256);
    ProcessContext ctx;
    ctx.events = notes;
    // The block that starts the notes runs before the loop. The events are then emptied, or each
    // timed block would start the notes again.
    vasp_process(e, l.data(), 256, r.data(), 256, ctx);
    ctx.events = {};
    double rendered = 0.0, spent = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        vasp_process(e, l.data(), 256, r.data(), 256, ctx);
        // Adds up the time inside vasp_process alone, so the loop's own bookkeeping stays out of
        // the factor.
        spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        rendered += 256.0 / 48000.0;
        benchmark::DoNotOptimize(l.data());
    }
    // One block is 256 / 48000 = 5.33 ms of audio, so a block that takes 0.1 ms gives a factor of
    // about 53. The test on spent avoids a division by zero.
    state.counters["realtime_factor"] = spent > 0.0 ? rendered / spent : 0.0;
}

void BM_VaspOneVoice(benchmark::State& s) { run_synth(s, 1, 1, false); }
void BM_VaspEightVoices(benchmark::State& s) { run_synth(s, 8, 1, false); }
void BM_VaspSixteenVoicesUnison(benchmark::State& s) { run_synth(s, 16, 8, false); }
void BM_VaspSixteenVoicesFullPatch(benchmark::State& s) { run_synth(s, 16, 8, true); }
BENCHMARK(BM_VaspOneVoice);
BENCHMARK(BM_VaspEightVoices);
BENCHMARK(BM_VaspSixteenVoicesUnison);
BENCHMARK(BM_VaspSixteenVoicesFullPatch);

// One voice through the rack's reverb, shimmer and chorus: 0 switched off,
// 1 on with every mix at 0 (they run on, unheard), 2 on and heard.
void BM_VaspRackMix(benchmark::State& state) {
    VaspEngine e = new_vasp();
    vasp_prepare(e, 48000.0f, 256);
    // Comparing mode 1 with mode 0 gives the cost of effects that run at zero mix, and mode 2 with
    // mode 1 what hearing them adds.
    const int mode = static_cast<int>(state.range(0));
    const double on = mode > 0 ? 1.0 : 0.0, mix = mode == 2 ? 0.3 : 0.0;
    vasp_apply_params(e, {{"fx_reverb_on", on}, {"fx_reverb_mix", mix}, {"fx_shimmer_on", on},
                          {"fx_shimmer_mix", mix}, {"fx_chorus_on", on}, {"fx_chorus_mix", mix}});
    const std::vector<MidiEvent> note = {{0, 0x90, 57, 100, 3}};
    std::vector<float> l(256), r(256);
    ProcessContext ctx;
    ctx.events = note;
    // As in run_synth, the note starts in an untimed block and is held through the loop.
    vasp_process(e, l.data(), 256, r.data(), 256, ctx);
    ctx.events = {};
    for (auto _ : state) {
        vasp_process(e, l.data(), 256, r.data(), 256, ctx);
        benchmark::DoNotOptimize(l.data());
    }
}
BENCHMARK(BM_VaspRackMix)->DenseRange(0, 2)->ArgName("mode")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quelvor
