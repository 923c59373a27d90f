/*
 * Times echo_process at 48 kHz in blocks of 64 and 512 frames for several styles and routings.
 * bench_echo prepares the state before applying parameters, because the filters are designed for
 * the prepared rate.
 */
#include "dsp/common/bench_block.h"
#include "dsp/echo/echo.h"

namespace quelvor {
namespace {

void bench_echo(benchmark::State& state, const ParamMap& map) {
    EchoState s;
    echo_prepare(s, 48000.0f);
    echo_apply_params(s, map);
    bench_blocks(state, [&](std::span<float> l, std::span<float> r, const ProcessContext& c) { echo_process(s, l, r, c); });
}

void BM_echo_digital(benchmark::State& state) { bench_echo(state, {}); }
// Wobble and ducking keep this one out of the steady loop that the default settings can settle
// into.
void BM_echo_tape_full(benchmark::State& state) {
    bench_echo(state, {{"style", 1.0}, {"wobble", 0.5}, {"saturation", 0.5}, {"duck", 0.5}, {"width", 1.5}});
}
// The default heads value of 6 reads all three heads.
void BM_echo_space(benchmark::State& state) { bench_echo(state, {{"style", 3.0}, {"saturation", 0.3}}); }
// The product's own echo: tape, ping-pong, light saturation.
void BM_echo_tape_pong(benchmark::State& state) {
    bench_echo(state, {{"style", 1.0}, {"ping_pong", 1.0}, {"saturation", 0.2}, {"feedback", 0.42}, {"mix", 1.0}});
}

BENCHMARK(BM_echo_digital)->Arg(64)->Arg(512);
BENCHMARK(BM_echo_tape_full)->Arg(64)->Arg(512);
BENCHMARK(BM_echo_space)->Arg(64)->Arg(512);
BENCHMARK(BM_echo_tape_pong)->Arg(64)->Arg(512);

}  // namespace
}  // namespace quelvor
