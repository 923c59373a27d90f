// Per-block cost of the tone effects and the two small instruments at 48 kHz.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "builtin/builtin.h"
#include "dsp/common/bench_block.h"

namespace quelvor {
namespace {

// Creation, preparation and parameters happen once before the measured loop, so only process is
// timed. An id the factory cannot build is reported as an error and skipped instead of being
// dereferenced.
void run_tone(benchmark::State& state, const char* id, ParamMap params) {
    BuiltinPtr b = create_builtin(id);
    if (!b) {
        state.SkipWithError("not built");
        return;
    }
    b->prepare(48000.0f, 1024);
    b->apply_params(params);
    bench_blocks(state,
                 [&](std::span<float> l, std::span<float> r, const ProcessContext& ctx) { b->process(l, r, ctx); });
}

// An instrument gets a chord of new notes at the start of every eighth block.
void run_instrument(benchmark::State& state, const char* id, std::vector<std::uint8_t> notes) {
    BuiltinPtr b = create_builtin(id);
    if (!b) {
        state.SkipWithError("not built");
        return;
    }
    b->prepare(48000.0f, 1024);
    b->apply_params({});
    // The chord is built once up front, so the timed blocks do not pay for filling it.
    std::vector<MidiEvent> events;
    for (std::uint8_t n : notes) events.push_back({0, 0x90, n, 100, 3});
    std::uint64_t block = 0;
    bench_blocks(state, [&](std::span<float> l, std::span<float> r, const ProcessContext& ctx) {
        // The context arrives const, so the chord is attached to a copy. Blocks 0, 8, 16 and so on
        // get it, and no note-offs are ever sent, so sustained notes pile up.
        ProcessContext c = ctx;
        if (block++ % 8 == 0) c.events = events;
        b->process(l, r, c);
    });
}

// Spreads settings over the bands so one run exercises many paths: type cycles through 0 to 7,
// place through 0 to 4, and gain is 3 on odd bands and -3 on even ones. Band 10, for example, gets
// type 1, place 4 and gain -3.
ParamMap eq_all_bands(bool dynamic) {
    ParamMap p;
    for (int n = 1; n <= 24; ++n) {
        std::string k = "b" + std::to_string(n) + "_";
        p[k + "on"] = 1;
        p[k + "type"] = (n - 1) % 8;
        p[k + "gain"] = n % 2 ? 3 : -3;
        p[k + "slope"] = 24;
        p[k + "place"] = (n - 1) % 5;
        if (dynamic) p[k + "dyn_range"] = -6;
    }
    return p;
}

ParamMap eq_three_bells() {
    return {{"b1_on", 1}, {"b1_gain", 3}, {"b2_on", 1}, {"b2_gain", -2}, {"b3_on", 1}, {"b3_gain", 4}};
}

BENCHMARK_CAPTURE(run_tone, eq_three_bells, "eq", eq_three_bells())->Arg(64)->Arg(512);
BENCHMARK_CAPTURE(run_tone, eq_24_bands, "eq", eq_all_bands(false))->Arg(64)->Arg(512);
// Differs from the case above only in dyn_range, so the gap between the two results is the cost of
// the dynamic part.
BENCHMARK_CAPTURE(run_tone, eq_24_dynamic_bands, "eq", eq_all_bands(true))->Arg(64)->Arg(512);
BENCHMARK_CAPTURE(run_tone, tubeeq, "tubeeq", ParamMap{})->Arg(64)->Arg(512);
BENCHMARK_CAPTURE(run_tone, bassenh, "bassenh", ParamMap{})->Arg(64)->Arg(512);
BENCHMARK_CAPTURE(run_tone, saturator_2x, "saturator", ParamMap{{"mode", 4}, {"auto_gain", 1}})->Arg(64)->Arg(512);
BENCHMARK_CAPTURE(run_tone, saturator_4x_tone, "saturator",
                  ParamMap{{"mode", 6}, {"oversample", 1}, {"tilt_db", 2}, {"low_cut_hz", 80}, {"tone_hz", 9000}})
    ->Arg(64)
    ->Arg(512);
BENCHMARK_CAPTURE(run_tone, retro, "retro", ParamMap{{"digital", 0.5}})->Arg(64)->Arg(512);
BENCHMARK_CAPTURE(run_tone, retro_thin, "retro", ParamMap{{"digital", 0.5}, {"tone", 1.0}})->Arg(64)->Arg(512);
BENCHMARK_CAPTURE(run_tone, amp, "amp", ParamMap{{"model", 2}})->Arg(64)->Arg(512);
BENCHMARK_CAPTURE(run_instrument, drums, "drums", std::vector<std::uint8_t>{36, 38, 42, 49})->Arg(64)->Arg(512);
// Eight notes fill half of the synth's sixteen voices. From the second chord on all of them sound,
// and each later chord steals the oldest eight, so the steady cost is that of full polyphony.
BENCHMARK_CAPTURE(run_instrument, synth, "synth", std::vector<std::uint8_t>{48, 52, 55, 60, 64, 67, 72, 76})
    ->Arg(64)
    ->Arg(512);

}  // namespace
}  // namespace quelvor
